#pragma once

#include "CheckedSoundFile.h"

// Ogg Vorbis files from outside. The length an Ogg stream claims comes from the granule position
// of its last page, which may be anything, and the framework truncates it to 32 bits; a stream
// may chain several Vorbis streams whose channel counts differ, and the framework's reader would
// then copy channels that are not there. So the stream is decoded once here in constant memory, to
// count the frames it really holds, stopping as soon as it passes the longest sound the
// instrument takes, and every chained stream must have the channels of the first.
class OggVorbisFileCheck
{
public:
    // any thread but the audio thread. The stream must be able to seek.
    static CheckedSoundFile check (std::unique_ptr<juce::InputStream> stream, juce::int64 longestSound);
};
