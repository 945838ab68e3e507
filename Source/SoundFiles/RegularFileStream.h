#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reads a file from outside (a sound or a MIDI file that a person named) only if it is a regular
// file. Opening a FIFO waits for a writer that may never come, and a device can stream forever:
// the file is opened without waiting, checked on the opened descriptor itself (so it cannot be
// swapped between the check and the open), and refused with the reason otherwise.
class RegularFileStream : public juce::InputStream
{
public:
    struct Opened
    {
        std::unique_ptr<RegularFileStream> stream; // null when the file cannot be read
        juce::String problem;                      // why not, in words for a person, naming the file
    };

    // any thread but the audio thread. The problem calls the file what kindOfFile says.
    static Opened open (const juce::File& file, const juce::String& kindOfFile = "file");

    ~RegularFileStream() override;

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    RegularFileStream (int descriptor, juce::int64 size);

    int fd;
    juce::int64 length;
    juce::int64 position = 0;
};
