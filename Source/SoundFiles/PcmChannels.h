#pragma once

#include "SoundFiles/PcmLayout.h"
#include "SoundFiles/SoundLoader.h"

// Reads the first channel of a WAV or AIFF file's checked audio, and the second where asked, in one
// pass over the file, a large block at a time, converting its samples to floats exactly as the framework's readers do.
class PcmChannels
{
public:
    // any thread but the audio thread
    static SoundLoader::Loaded load (juce::InputStream& stream, const PcmLayout& layout, juce::int64 longestSound,
                                     int channelsKept = 1);
};
