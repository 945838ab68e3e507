#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Reads the first channel of a sound, chunk by chunk, keeping only the sound before its trailing
// silence (exact zeros; a NaN is not zero). Trailing silence is counted but never stored, so a
// file of a little sound followed by much silence needs memory for the little sound alone, and the
// buffer it returns is exactly as long as the kept sound.
class FirstChannelLoader
{
public:
    struct Loaded
    {
        juce::AudioBuffer<float> sound; // one channel; empty when nothing could be read
        juce::String problem;           // why not, in words for a person
    };

    // message thread, or any thread that is not the audio thread. Refuses, reading nothing, a
    // sound longer than longestSound frames or one whose header claims more than its file holds.
    static Loaded load (juce::AudioFormatReader& reader, juce::int64 longestSound);

    // message thread, or any thread that is not the audio thread. Whether a channel other than the
    // first holds a sample that is finite and not zero.
    static bool anyOtherChannelSounds (juce::AudioFormatReader& reader);
};
