#pragma once

#include "Settings/SettingValues.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

// What tessolark-render was asked to do, read from its command line. Every value is checked for
// its form and range here; what needs the files themselves (the MIDI file, the sample, whether
// grain starts fit it) is checked before rendering starts.
struct RenderSettings
{
    enum class SampleFormat
    {
        pcm16,
        pcm24,
        float32
    };

    juce::File midiFile;
    juce::File outputFile;
    std::optional<juce::File> sampleFile;                  // the built-in sound when absent
    std::optional<juce::File> stateFile;                   // a saved state to start from
    std::optional<juce::File> tuningFile, keyboardMapFile; // a Scala scale and keyboard map, over the state's
    // Every instrument setting of the settings table, from its default or its option; with a
    // state, only those given on the command line are used, over the state's.
    Settings::Values instrument = Settings::Values::defaults();
    std::array<bool, Settings::numIds> givenOnCommandLine {};
    double sampleRate = 44100.0;
    int blockSize = 512;
    SampleFormat format = SampleFormat::pcm24;
    std::optional<std::vector<float>> grainStarts; // drawn as the instrument draws them when absent
    double tailSeconds = 1.0;
    bool force = false;
    bool helpRequested = false;

    struct Parsed;
    // Reads the arguments after the program's name.
    static Parsed parse (const juce::StringArray& arguments);

    static juce::String usage();

    int bitsPerSample() const { return format == SampleFormat::pcm16 ? 16 : (format == SampleFormat::pcm24 ? 24 : 32); }
};

struct RenderSettings::Parsed
{
    RenderSettings settings;
    juce::String error; // empty when the command line is good
};
