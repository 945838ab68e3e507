#pragma once

#include "SoundFiles/SoundLoader.h"

// FLAC files from outside, decoded once: a FLAC header's length may be wrong or missing, and a few
// bytes of constant frames decode to millions of samples, so the stream is decoded frame by frame
// in constant memory, keeping its first channel as it comes and stopping as soon as it passes the
// longest sound the instrument takes: what is kept is exactly the audio the stream holds, whatever
// its header claims. Frames whose channels or sample size differ from the stream's are refused.
class FlacFileCheck
{
public:
    // any thread but the audio thread. The stream must be able to seek.
    static SoundLoader::Loaded load (juce::InputStream& stream, juce::int64 longestSound, int channelsKept = 1);
};
