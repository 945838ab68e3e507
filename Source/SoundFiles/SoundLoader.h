#pragma once

#include "SoundFiles/SampleStorage.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

// Keeps the first channel of a sound as it is decoded, block by block, and the second too where
// asked (a loader of its own keeps it, and the two come out as long as the longer), without their
// trailing silence (exact zeros; a NaN is not zero): trailing silence is counted but never stored, so a
// file of a little sound followed by much silence needs memory for the little sound alone, and
// the sound kept is exactly as long as the sound. Samples that cannot be played are replaced as
// they are stored: NaN and infinity, which would make every later output non-finite, by zero, and
// absurdly large values, which would let twelve voices overflow, by the largest playable one;
// anything a real recording holds, even beyond full scale, is untouched. Whether any other channel
// sounds is noted on the way, for a file whose first channel turns out silent.
class SoundLoader
{
public:
    struct Loaded
    {
        SampleStorage sound;             // the first channel; empty when nothing could be read
        SampleStorage secondChannel;     // as long as the first, where two are kept; else empty
        int keptChannels = 1;            // 2 where the second channel was asked for and there is one
        juce::String problem;            // why not, in words for a person
        int numChannels = 0;             // in the file
        double sampleRate = 0.0;         // the rate it was recorded at; 0 where nothing says
        bool otherChannelSounds = false; // a channel but the first holds a finite sample that is not zero
        std::uint64_t digest = 0;        // of the kept samples' bits: equal sounds have equal digests
        // Whether what plays differs from what the source holds: samples not a number, infinite
        // or too large were replaced, or the source's header said otherwise than its audio.
        bool repaired = false;
    };

    // any thread but the audio thread. Keeps the second channel too where channelsKept is 2 and
    // the sound has one.
    SoundLoader (int numChannels, juce::int64 longestSound, int channelsKept = 1);
    ~SoundLoader();

    // any thread but the audio thread. Adds samples of the first channel; false when the sound
    // passes the longest sound or there is no memory for it (finish() then says which).
    bool append (const float* samples, int numSamples);
    // any thread but the audio thread. Whether the second channel is kept, and adds its samples,
    // as many as append() took of the first.
    bool keepsSecondChannel() const noexcept { return second != nullptr; }
    bool appendSecond (const float* samples, int numSamples) { return second->append (samples, numSamples); }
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
    static Loaded load (juce::AudioFormatReader& reader, juce::int64 longestSound, int channelsKept = 1);

    // any thread but the audio thread. Two sounds as the two channels of one: the shorter is made
    // as long as the longer with silence, which takes no memory.
    static Loaded paired (Loaded&& first, Loaded&& second);

    // any thread. The digest a sound of one channel, these samples, is loaded with.
    static std::uint64_t digestOf (const float* samples, juce::int64 numSamples) noexcept;

    // any thread. Why a sound of this many frames is too long.
    static juce::String tooLong (juce::int64 numFrames, juce::int64 longestSound);

    // The largest sample value kept; larger ones are held at it.
    static constexpr float largestPlayable = std::numeric_limits<float>::max() / 16.0f;

private:
    const int numChannels;
    double sampleRate = 0.0;
    const juce::int64 longestSound;
    void addToDigest (const float* samples, juce::int64 numSamples) noexcept;
    std::uint64_t finalDigest() const noexcept;

    static constexpr std::uint64_t digestBasis = 14695981039346656037ull;
    static constexpr int digestLanes = 4;

    Loaded finishChannel (const juce::String& decodingProblem);

    std::unique_ptr<SoundLoader> second;
    SampleStorage kept;
    bool samplesReplaced = false;
    std::array<std::uint64_t, digestLanes> digestLane { digestBasis, digestBasis, digestBasis, digestBasis };
    juce::int64 digestedSamples = 0;
    juce::int64 pendingZeros = 0;
    juce::int64 decodedFrames = 0;
    bool otherChannelSounds = false;
    juce::String problem;
};
