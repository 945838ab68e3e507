#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// A stream made of pieces: bytes of its own, and ranges of another stream. A sound file's checked
// structure is handed to the framework's reader this way, rebuilt with only the chunks the reader
// needs (its format and its audio, in that order) while the audio itself is read from the file in
// place: the reader never meets a chunk it could mishandle.
class SplicedInputStream : public juce::InputStream
{
public:
    explicit SplicedInputStream (std::unique_ptr<juce::InputStream> sourceToUse);

    // A header of the stream's own, then one range of the source: a rebuilt file whose audio is
    // read in place.
    static std::unique_ptr<SplicedInputStream> headerThenRange (std::unique_ptr<juce::InputStream> source,
                                                                const juce::MemoryBlock& header, juce::int64 start,
                                                                juce::int64 numBytes);

    // Appends bytes of the spliced stream's own.
    void appendBytes (const juce::MemoryBlock& bytes);
    // Appends a range of the source stream, which must lie inside it.
    void appendRange (juce::int64 start, juce::int64 numBytes);

    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override { return position >= totalLength; }
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    struct Piece
    {
        juce::int64 start; // in the spliced stream
        juce::int64 length;
        juce::int64 sourceStart; // -1 for bytes of its own
        juce::MemoryBlock bytes;
    };

    std::unique_ptr<juce::InputStream> source;
    std::vector<Piece> pieces;
    juce::int64 totalLength = 0;
    juce::int64 position = 0;
};
