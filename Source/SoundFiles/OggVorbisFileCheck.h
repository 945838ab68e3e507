#pragma once

#include "SoundFiles/SoundLoader.h"

// Ogg Vorbis files from outside, decoded once from start to end, as a stand-alone decoder plays
// them: the length a stream claims, and where it seeks, come from the granule positions of its
// pages, which may be anything, so they are never used. The first channel is kept as it comes,
// through every chained stream, stopping as soon as it passes the longest sound the instrument
// takes; chained streams must have the channels of the first.
class OggVorbisFileCheck
{
public:
    // any thread but the audio thread
    static SoundLoader::Loaded load (juce::InputStream& stream, juce::int64 longestSound, int channelsKept = 1);
};
