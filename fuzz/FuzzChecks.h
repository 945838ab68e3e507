#pragma once

#include "PluginProcessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What the fuzzers check for each input, shared with the regular test that replays the seed
// corpus and every input a fuzzer ever found at fault. Each run() returns the fault it saw, in
// words, or an empty string; crashes, hangs and bad memory accesses are the sanitizers' to catch.
namespace FuzzChecks
{
// Arbitrary bytes as a sound file: opened and loaded the way a file the user picks is. A refused
// file must leave the sound as it was, and whatever is loaded must play finite samples.
class SoundFileCheck
{
public:
    SoundFileCheck();
    juce::String run (const std::uint8_t* data, std::size_t size);

private:
    QuorvexAudioProcessor processor;
};

// Arbitrary bytes as settings and a MIDI byte stream, split into blocks of varying sizes and fed
// to processBlock after a sound was loaded. The instrument is the application's, whose tempo
// source (MIDI clock) is in the stream too. Every output sample must be finite.
class MidiStreamCheck
{
public:
    MidiStreamCheck();
    juce::String run (const std::uint8_t* data, std::size_t size);

private:
    std::unique_ptr<QuorvexAudioProcessor> processor;
};
// Arbitrary bytes as a plug-in's saved state, given to setStateInformation: the first byte says
// whether the rest is the state block as it is, or XML text framed as the framework frames it. A
// state that is not ours must change nothing; the state then written must read back as itself;
// after any state the instrument must hold a playable sound with grains that fit it, and play
// finite samples.
class StateCheck
{
public:
    StateCheck();
    juce::String run (const std::uint8_t* data, std::size_t size);

private:
    QuorvexAudioProcessor processor;
};

// A fuzz target's body: one check, made on first use and kept; a fault aborts, which libFuzzer
// records with the input.
template <typename Check>
int runOrAbort (const std::uint8_t* data, std::size_t size)
{
    static Check check;

    if (const auto fault = check.run (data, size); fault.isNotEmpty())
    {
        std::fprintf (stderr, "FAULT: %s\n", fault.toRawUTF8());
        std::abort();
    }

    return 0;
}
} // namespace FuzzChecks
