#pragma once

#include "CheckedSoundFile.h"

// FLAC files from outside. A FLAC header's length may be wrong, missing (the framework's reader
// then decodes the whole stream in its constructor to count it) or truncated by the framework to
// 32 bits, and a few bytes of constant frames decode to millions of samples. So the stream is
// decoded once here, frame by frame in constant memory, to count the frames it really holds,
// stopping as soon as it passes the longest sound the instrument takes; frames whose channels or
// sample size differ from the stream's are refused, since the framework's reader would copy
// channels that are not there.
class FlacFileCheck
{
public:
    // any thread but the audio thread. The stream must be able to seek.
    static CheckedSoundFile check (std::unique_ptr<juce::InputStream> stream, juce::int64 longestSound);
};
