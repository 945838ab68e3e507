#pragma once

#include "SoundFiles/SoundLoader.h"

#include <juce_core/juce_core.h>

// A kept sound packed losslessly, to be carried in a saved state and unpacked bit for bit. Samples
// that are all exactly what 16-bit or 24-bit audio reads as go into FLAC at that depth; any other
// sound goes into deflate, its floats' bytes sorted by significance first.
//
//   "TSND", a format byte (1: FLAC, 16 bits; 2: FLAC, 24 bits; 3: deflated floats), the number of
//   samples (32 bits, little-endian), then the packed samples.
//
// Unpacking trusts nothing: what is not such a sound, holds a different number of samples than it
// says or does not decode gives nothing.
class SoundCarrier
{
public:
    // The longest sound carried, in samples: about three minutes at 44.1 kHz.
    static constexpr int longestCarried = 1 << 23;

    // any thread but the audio thread. Empty for no samples or more than longestCarried.
    static juce::MemoryBlock pack (const float* samples, int numSamples);

    // any thread but the audio thread. The sound, as a loaded sound file gives it, or a problem.
    static SoundLoader::Loaded unpack (const void* data, size_t size);
};
