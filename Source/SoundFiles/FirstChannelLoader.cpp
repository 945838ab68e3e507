/*
 * Decodes the first channel of a sound into memory, refusing one that is empty, too long or larger
 * than its file. load() tests the header's figures first, then reads in chunks and hands each to
 * KeptSound, which grows block by block and is finally copied into one contiguous buffer. Zeros at
 * the end are dropped, so a sound of nothing but zeros comes back empty with no problem text.
 * anyOtherChannelSounds() then makes its own pass over the reader to look for sound beyond the
 * first channel.
 */
#include "FirstChannelLoader.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int readChunkSamples = 1 << 16;

// Uncompressed formats store every frame whole, so their headers can be checked against the size
// of the file before anything is read.
bool claimsMoreAudioThanItHolds (const juce::AudioFormatReader& reader)
{
    const auto name = reader.getFormatName();

    if (reader.input == nullptr || (name != "WAV file" && name != "AIFF file"))
        return false;

    const auto fileSize = reader.input->getTotalLength();
    // Two channels of 16 bits make 4 bytes a frame, so a 1000-byte file can hold at most 250
    // frames. An unknown (negative) size, or samples under 8 bits, which give 0 bytes, skip the
    // test, and the division with it.
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) (reader.bitsPerSample / 8);
    return fileSize >= 0 && bytesPerFrame > 0 && reader.lengthInSamples > fileSize / bytesPerFrame;
}

// The kept sound in blocks of a fixed size, with the run of zeros at its end held back as a count.
class KeptSound
{
public:
    void append (const float* samples, int numSamples)
    {
        // For 0.5, 0, 0 the scan stops at index 0: one sample is stored and two zeros wait. Three
        // more zeros make five waiting, and a later 0, 0.2 stores those five before its own two
        // samples, so positions stay exact.
        int last = numSamples - 1;
        while (last >= 0 && samples[last] == 0.0f)
            --last;

        if (last < 0)
        {
            pendingZeros += numSamples;
            return;
        }

        store (nullptr, pendingZeros);
        store (samples, last + 1);
        pendingZeros = numSamples - 1 - last;
    }

    // Copies the sound into a buffer of exactly its length, freeing each block once it is copied.
    juce::AudioBuffer<float> take()
    {
        // The length is narrowed to int, so longestSound must fit one. The blocks go but the
        // counts stay, so this must be the last call.
        juce::AudioBuffer<float> sound (1, (int) stored);

        for (size_t block = 0; block < blocks.size(); ++block)
        {
            const auto start = (juce::int64) block * blockSamples;
            sound.copyFrom (0, (int) start, blocks[block].get(), (int) juce::jmin ((juce::int64) blockSamples, stored - start));
            blocks[block].reset();
        }

        blocks.clear();
        return sound;
    }

private:
    static constexpr int blockSamples = 1 << 20;

    // Stores the samples, or as many zeros when there are none.
    void store (const float* samples, juce::int64 numSamples)
    {
        while (numSamples > 0)
        {
            const auto inBlock = (int) (stored % blockSamples);

            // A remainder of 0 means that there is no block yet or that the last one is exactly
            // full, so blocks.back() below always has room.
            if (inBlock == 0)
                blocks.push_back (std::make_unique<float[]> ((size_t) blockSamples));

            const auto count = (int) juce::jmin (numSamples, (juce::int64) (blockSamples - inBlock));
            auto* destination = blocks.back().get() + inBlock;

            if (samples != nullptr)
            {
                std::copy (samples, samples + count, destination);
                samples += count;
            }
            else
            {
                std::fill (destination, destination + count, 0.0f);
            }

            stored += count;
            numSamples -= count;
        }
    }

    std::vector<std::unique_ptr<float[]>> blocks;
    juce::int64 stored = 0;
    juce::int64 pendingZeros = 0;
};
} // namespace

FirstChannelLoader::Loaded FirstChannelLoader::load (juce::AudioFormatReader& reader, juce::int64 longestSound)
{
    if (reader.numChannels == 0 || reader.lengthInSamples <= 0)
        return { {}, "it holds no audio" };

    if (reader.lengthInSamples > longestSound)
        return { {},
                 "it is " + juce::String (reader.lengthInSamples) + " samples long, longer than the "
                     + juce::String (longestSound) + " samples of the longest sound the instrument takes" };

    if (claimsMoreAudioThanItHolds (reader))
        return { {}, "it claims more audio than the file holds" };

    KeptSound kept;
    std::vector<float> chunk ((size_t) readChunkSamples);

    // Blocks are allocated as sound arrives, so memory can run out midway; the caller then gets a
    // problem text instead of an exception.
    try
    {
        for (juce::int64 position = 0; position < reader.lengthInSamples; position += readChunkSamples)
        {
            const auto numSamples = (int) juce::jmin ((juce::int64) readChunkSamples, reader.lengthInSamples - position);
            float* destination = chunk.data();

            if (! reader.read (&destination, 1, position, numSamples))
                return { {}, "its audio cannot be read to the end" };

            kept.append (chunk.data(), numSamples);
        }

        return { kept.take(), {} };
    }
    catch (const std::bad_alloc&)
    {
        return { {}, "there is not enough memory to hold it" };
    }
}

bool FirstChannelLoader::anyOtherChannelSounds (juce::AudioFormatReader& reader)
{
    if (reader.numChannels < 2)
        return false;

    juce::AudioBuffer<float> chunk ((int) reader.numChannels, readChunkSamples);

    for (juce::int64 position = 0; position < reader.lengthInSamples; position += readChunkSamples)
    {
        const auto numSamples = (int) juce::jmin ((juce::int64) readChunkSamples, reader.lengthInSamples - position);

        // A failed read gives the same answer as silence.
        if (! reader.read (chunk.getArrayOfWritePointers(), chunk.getNumChannels(), position, numSamples))
            return false;

        // NaN compares unequal to zero, so without the finite test it would count as sound.
        for (int channel = 1; channel < chunk.getNumChannels(); ++channel)
            for (int i = 0; i < numSamples; ++i)
                if (const auto value = chunk.getSample (channel, i); value != 0.0f && std::isfinite (value))
                    return true;
    }

    return false;
}
