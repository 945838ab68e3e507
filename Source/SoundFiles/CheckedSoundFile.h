#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// What checking a sound file from outside found: why it cannot be read, or the stream that the
// framework's reader may safely read it from, and the format to read it with.
struct CheckedSoundFile
{
    juce::String problem; // empty when the file may be read
    std::unique_ptr<juce::InputStream> stream;
    std::unique_ptr<juce::AudioFormat> format;
    // Where a header's length is not trusted, the number of frames that decoding the whole stream
    // gave; -1 where the header was checked against the file's size instead.
    juce::int64 decodedLength = -1;

    static CheckedSoundFile refused (const juce::String& why)
    {
        CheckedSoundFile result;
        result.problem = why;
        return result;
    }
};
