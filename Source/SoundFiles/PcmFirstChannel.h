#pragma once

#include "SoundFiles/FirstChannelLoader.h"
#include "SoundFiles/PcmLayout.h"

// Reads the first channel of a WAV or AIFF file's checked audio in one pass over the file, a large
// block at a time, converting its samples to floats exactly as the framework's readers do.
class PcmFirstChannel
{
public:
    // any thread but the audio thread
    static FirstChannelLoader::Loaded load (juce::InputStream& stream, const PcmLayout& layout, juce::int64 longestSound);
};
