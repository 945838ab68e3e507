#pragma once

#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace TestSupport
{
// A sound whose sample k holds the value k + 1 (so no sample is zero and an output value names
// the index that was read), `length` samples long.
std::vector<float> indexRamp (int length);

// A WAV file in memory holding these channels (shorter ones end in zeros), in the given format.
juce::MemoryBlock makeWav (const std::vector<std::vector<float>>& channels, int bitsPerSample = 32, double sampleRate = 44100.0);

// A reader over a WAV file in memory; it owns a copy of the bytes.
std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::MemoryBlock& wav);

// Everything a test needs to play notes and look at what came out.
struct Rig
{
    // Prepared at the rate; master volume 1; sound = ramp of rampLength; grains at `starts`.
    explicit Rig (double sampleRate = 44100.0, int rampLength = 20000,
                  std::vector<float> starts = { 0, 1000, 2000, 3000, 4000, 5000, 6000, 7000 });

    // Renders numSamples in blocks of blockSize, with the MIDI given at positions relative to the
    // start of this call, holding the callback lock as a host does; returns the first channel.
    std::vector<float> render (int numSamples, const juce::MidiBuffer& midi = {}, int blockSize = 512);
    // The same, returning every output channel.
    std::vector<std::vector<float>> renderChannels (int numSamples, const juce::MidiBuffer& midi = {}, int blockSize = 512);

    QuorvexAudioProcessor processor;
    MainCloudSample& sample;
    int numOutputChannels = 2;
};

// MIDI for the tests; channels are 1 to 16, values 7-bit unless noted.
juce::MidiMessage noteOn (int channel, int note, int velocity);
juce::MidiMessage noteOff (int channel, int note);
juce::MidiMessage pressure (int channel, int value);
juce::MidiMessage timbre (int channel, int value);
juce::MidiMessage pitchBend (int channel, int value14Bit);

// A note on channel 2 struck softly (pressure zone 0, divider 1) at full timbre, with its bend: at
// 30 beats per minute and 44.1 kHz, step 0 sounds for its first 79,380 samples, long enough to
// measure in. Note 69 unbent reads the sound at its recorded speed.
juce::MidiBuffer longNote (int note = 69, int bend14Bit = 8192);

// Six events of a busy performance at random positions of a block: notes starting and stopping,
// pressure, timbre and bend moving, MPE zones and bend ranges announced, all notes off, on all
// sixteen channels.
juce::MidiBuffer busyMidi (juce::Random& random, int blockSize);

// Renders blocks of busy MIDI on an audio thread, holding the callback lock around each as a host
// does, while the calling thread loads sounds, shuffles and changes every setting; at least
// `minimumBlocks` blocks and 300 control changes. renderBlock does the processing of one block.
struct StressResult
{
    int blocksRendered = 0;
    int nonFiniteSamples = 0;
};
StressResult renderWhileControlsChange (QuorvexAudioProcessor& processor,
                                        const std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)>& renderBlock,
                                        int minimumBlocks = 300);

// A folder of its own for one test, removed afterwards. Its name is unique to the process, so
// tests running in parallel processes never share one.
struct TemporaryFolder
{
    TemporaryFolder();
    ~TemporaryFolder();

    juce::File file (const juce::String& name) const { return directory.getChildFile (name); }
    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes) const;
    // Everything in the folder, hidden files included, so a left-over temporary file shows.
    juce::StringArray names() const;

    juce::File directory;
};

// A host's play head that reports whatever the test sets before each block; nothing at all while
// `reports` is false, as hosts do between their transport messages.
struct ScriptedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override;

    std::optional<double> bpm, quarterNotes;
    std::optional<juce::int64> samplePosition, bar; // in the meter below when the bar is given
    TimeSignature meter { 4, 4 };
    bool playing = true;
    bool reports = true;
};

// Count of leading samples that are non-zero, then of zeros until the next non-zero sample.
struct Run
{
    int sounding = 0;
    int silent = 0;
};
Run firstRun (const std::vector<float>& samples, int from = 0);
} // namespace TestSupport
