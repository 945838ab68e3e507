/*
 * Assembles a WAV file from chunks appended in the order of the calls, with the RIFF header
 * written only in build. Calls chain, and nothing checks that the format chunk agrees with the
 * samples or that either is there, so a test can make whatever combination it needs.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

// Builds WAV files byte by byte, well-formed or not, for the tests of the load path.
class WavBuilder
{
public:
    struct Format
    {
        int tag = 1; // 1 PCM, 3 float, 0xfffe extensible
        int numChannels = 1;
        std::uint32_t sampleRate = 44100;
        int bitsPerSample = 16;
        std::optional<std::uint32_t> byteRate; // computed when absent
        int subFormatTag = 1;                  // extensible only
    };

    WavBuilder& container (const char* id)
    {
        // Only the pointer is kept: the text must have at least four characters and live until
        // build.
        containerId = id;
        return *this;
    }
    WavBuilder& riffSize (std::uint32_t size)
    {
        riffSizeOverride = size;
        return *this;
    }

    WavBuilder& format (const Format& f)
    {
        juce::MemoryOutputStream body;
        body.writeShort ((short) f.tag);
        body.writeShort ((short) f.numChannels);
        body.writeInt ((int) f.sampleRate);
        // Bytes per frame, rounded down: 16-bit stereo gives 4, and at 44100 Hz a computed byte
        // rate of 176400.
        const auto blockAlign = (std::uint32_t) (f.numChannels * f.bitsPerSample / 8);
        body.writeInt ((int) f.byteRate.value_or (f.sampleRate * blockAlign));
        body.writeShort ((short) blockAlign);
        body.writeShort ((short) f.bitsPerSample);

        if (f.tag == 0xfffe)
        {
            // The extension's 22 bytes are the valid bits (2), the channel mask (4, no speakers
            // assigned) and the subformat id (16), whose first four bytes hold the tag. With this
            // size field the chunk grows from 16 to 40 bytes.
            body.writeShort (22);
            body.writeShort ((short) f.bitsPerSample);
            body.writeInt (0);
            body.writeInt (f.subFormatTag);
            const std::uint8_t rest[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
            body.write (rest, sizeof (rest));
        }

        return chunk ("fmt ", body.getMemoryBlock());
    }

    WavBuilder& pcm16 (const std::vector<int>& samples, std::optional<std::uint32_t> claimedSize = {})
    {
        juce::MemoryOutputStream body;
        for (auto s : samples)
            body.writeShort ((short) s);
        return chunk ("data", body.getMemoryBlock(), claimedSize);
    }

    WavBuilder& floats (const std::vector<float>& samples)
    {
        // The format chunk is not touched: the caller describes these samples with tag 3 and 32
        // bits.
        juce::MemoryOutputStream body;
        for (auto s : samples)
            body.writeFloat (s);
        return chunk ("data", body.getMemoryBlock());
    }

    // A chunk whose size field says claimedSize (when given) whatever it really holds.
    WavBuilder& chunk (const char* id, const juce::MemoryBlock& body, std::optional<std::uint32_t> claimedSize = {})
    {
        chunks.write (id, 4);
        chunks.writeInt ((int) claimedSize.value_or ((std::uint32_t) body.getSize()));
        chunks.write (body.getData(), body.getSize());
        // RIFF chunks start at even offsets; the padding byte is left out of the size.
        if (body.getSize() % 2 != 0)
            chunks.writeByte (0);
        return *this;
    }

    WavBuilder& raw (const juce::MemoryBlock& bytes)
    {
        // Added without id, size or padding, so an odd length shifts the chunks after it.
        chunks.write (bytes.getData(), bytes.getSize());
        return *this;
    }

    juce::MemoryBlock build() const
    {
        juce::MemoryOutputStream out;
        out.write (containerId, 4);
        // Counts "WAVE" and the chunks, not the eight bytes before them; an override leaves the
        // contents as they are.
        out.writeInt ((int) riffSizeOverride.value_or ((std::uint32_t) (4 + chunks.getDataSize())));
        out.write ("WAVE", 4);
        out.write (chunks.getData(), chunks.getDataSize());
        return out.getMemoryBlock();
    }

    static std::vector<int> sine (int length)
    {
        std::vector<int> samples;
        // Setting the lowest bit makes each value odd: 0 becomes 1 and -360 becomes -359, well
        // within 16 bits.
        for (int i = 0; i < length; ++i)
            samples.push_back ((int) (12000.0 * std::sin (i * 0.03)) | 1); // never exactly zero
        return samples;
    }

private:
    const char* containerId = "RIFF";
    std::optional<std::uint32_t> riffSizeOverride;
    juce::MemoryOutputStream chunks;
};
