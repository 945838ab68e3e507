/*
 * Serves bytes held in memory and ranges of one source stream as a single continuous stream.
 * Appending places a piece at the current end, so the pieces stay sorted and without gaps, which
 * read() relies on to find the one under the position. The source is moved only during reads, so
 * setPosition() alone never touches it.
 */
#include "SplicedInputStream.h"

#include <algorithm>
#include <cstring>

SplicedInputStream::SplicedInputStream (std::unique_ptr<juce::InputStream> sourceToUse) : source (std::move (sourceToUse))
{
}

std::unique_ptr<SplicedInputStream> SplicedInputStream::headerThenRange (std::unique_ptr<juce::InputStream> source,
                                                                         const juce::MemoryBlock& header, juce::int64 start,
                                                                         juce::int64 numBytes)
{
    auto spliced = std::make_unique<SplicedInputStream> (std::move (source));
    spliced->appendBytes (header);
    spliced->appendRange (start, numBytes);
    return spliced;
}

void SplicedInputStream::appendBytes (const juce::MemoryBlock& bytes)
{
    pieces.push_back ({ totalLength, (juce::int64) bytes.getSize(), -1, bytes });
    totalLength += (juce::int64) bytes.getSize();
}

void SplicedInputStream::appendRange (juce::int64 start, juce::int64 numBytes)
{
    jassert (start >= 0 && numBytes >= 0 && start + numBytes <= source->getTotalLength());
    pieces.push_back ({ totalLength, numBytes, start, {} });
    totalLength += numBytes;
}

int SplicedInputStream::read (void* destBuffer, int maxBytesToRead)
{
    auto* destination = static_cast<char*> (destBuffer);
    int total = 0;

    // Finds the first piece that ends beyond the position, which passes over empty pieces. With
    // pieces of 44 and 1000 bytes, position 44 gives the second at offset 0, and position 1044
    // gives none, so the read returns 0.
    auto piece = std::upper_bound (pieces.begin(), pieces.end(), position,
                                   [] (juce::int64 where, const Piece& p) { return where < p.start + p.length; });

    for (; piece != pieces.end() && total < maxBytesToRead; ++piece)
    {
        const auto offset = position - piece->start;
        const auto wanted = (int) std::min ((juce::int64) (maxBytesToRead - total), piece->length - offset);
        int got = wanted;

        if (piece->sourceStart < 0)
        {
            std::memcpy (destination + total, static_cast<const char*> (piece->bytes.getData()) + offset, (size_t) wanted);
        }
        else
        {
            if (source->getPosition() != piece->sourceStart + offset)
                source->setPosition (piece->sourceStart + offset);
            got = source->read (destination + total, wanted);
        }

        total += juce::jmax (0, got);
        position += juce::jmax (0, got);

        // Going on after a short read would put the next piece's bytes where the missing ones
        // belong. The position moved only by what was got.
        if (got < wanted)
            break;
    }

    return total;
}

bool SplicedInputStream::setPosition (juce::int64 newPosition)
{
    position = juce::jlimit ((juce::int64) 0, totalLength, newPosition);
    return true;
}
