#pragma once

#include "SoundFiles/SampleStorage.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

// Keeps the first channel of a sound as it is decoded, block by block, without its trailing
// silence (exact zeros; a NaN is not zero): trailing silence is counted but never stored, so a
// file of a little sound followed by much silence needs memory for the little sound alone, and
// the sound kept is exactly as long as the sound. Samples that cannot be played are replaced as
// they are stored: NaN and infinity, which would make every later output non-finite, by zero, and
// absurdly large values, which would let twelve voices overflow, by the largest playable one;
// anything a real recording holds, even beyond full scale, is untouched. Whether any other channel
// sounds is noted on the way, for a file whose first channel turns out silent.
class FirstChannelLoader
{
public:
    struct Loaded
    {
        SampleStorage sound;             // the first channel; empty when nothing could be read
        juce::String problem;            // why not, in words for a person
        int numChannels = 0;             // in the file
        double sampleRate = 0.0;         // the rate it was recorded at; 0 where nothing says
        bool otherChannelSounds = false; // a channel but the first holds a finite sample that is not zero
        std::uint64_t digest = 0;        // of the kept samples' bits: equal sounds have equal digests
        // Whether what plays differs from what the source holds: samples not a number, infinite
        // or too large were replaced, or the source's header said otherwise than its audio.
        bool repaired = false;
    };

    // any thread but the audio thread
    FirstChannelLoader (int numChannels, juce::int64 longestSound);

    // any thread but the audio thread. Adds samples of the first channel; false when the sound
    // passes the longest sound or there is no memory for it (finish() then says which).
    bool append (const float* samples, int numSamples);
    // any thread but the audio thread. The rate the sound was recorded at, as its source says.
    void noteSampleRate (double rate) noexcept { sampleRate = rate > 0.0 && std::isfinite (rate) ? rate : 0.0; }
    // any thread but the audio thread. Looks at samples of another channel until one sounds.
    void lookAtOtherChannel (const float* samples, int numSamples);
    // any thread but the audio thread. Notes that another channel sounds.
    void noteOtherChannelSounds() noexcept { otherChannelSounds = true; }
    // any thread but the audio thread. Whether lookAtOtherChannel still has anything to find.
    bool stillLooksAtOtherChannels() const noexcept { return numChannels > 1 && ! otherChannelSounds; }

    // any thread but the audio thread. The sound kept, cut to its length, or why it was refused;
    // a problem found while decoding goes in front of the loader's own.
    Loaded finish (const juce::String& decodingProblem = {});
    // any thread but the audio thread. For a loader given nothing yet: a sound decoded whole into
    // storage of its own, kept in place as append() would keep it, so no second copy is made.
    Loaded finish (SampleStorage&& wholeSound);

    // message thread, or any thread that is not the audio thread. The first channel of a reader's
    // sound. Refuses, reading nothing, a sound longer than longestSound frames or one whose header
    // claims more than its file holds.
    static Loaded load (juce::AudioFormatReader& reader, juce::int64 longestSound);

    // any thread. Why a sound of this many frames is too long.
    static juce::String tooLong (juce::int64 numFrames, juce::int64 longestSound);

    // The largest sample value kept; larger ones are held at it.
    static constexpr float largestPlayable = std::numeric_limits<float>::max() / 16.0f;

private:
    const int numChannels;
    double sampleRate = 0.0;
    const juce::int64 longestSound;
    void addToDigest (const float* samples, juce::int64 numSamples) noexcept;

    static constexpr std::uint64_t digestBasis = 14695981039346656037ull;
    static constexpr int digestLanes = 4;

    SampleStorage kept;
    bool samplesReplaced = false;
    std::array<std::uint64_t, digestLanes> digestLane { digestBasis, digestBasis, digestBasis, digestBasis };
    juce::int64 digestedSamples = 0;
    juce::int64 pendingZeros = 0;
    juce::int64 decodedFrames = 0;
    bool otherChannelSounds = false;
    juce::String problem;
};
