/*
 * Produces audio files in memory, either by running a buffer through a JUCE writer or by appending
 * AIFF chunks by hand, and patches FLAC and Ogg files so that their headers claim something else.
 * The patchers take a file by value and return it changed, its size unaltered. An edited Ogg page
 * gets a new checksum, without which decoders drop it. AiffBuilder gathers chunks in call order,
 * and build puts the file header before them.
 */
#include "SoundFormats.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace SoundFormats
{
namespace
{
juce::MemoryBlock write (juce::AudioFormat& format, const juce::AudioBuffer<float>& sound, int bitsPerSample, int quality = 0,
                         double sampleRate = 44100.0)
{
    // The inner scope matters: the writer owns the stream, and their destruction completes the
    // headers and trims the block to the bytes written, so the block is returned only after it.
    juce::MemoryBlock bytes;
    {
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream, sampleRate, (unsigned int) sound.getNumChannels(), bitsPerSample, {}, quality));
        jassert (writer != nullptr);
        writer->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples());
    }
    return bytes;
}

void putExtended (juce::MemoryOutputStream& out, double value)
{
    // 80-bit IEEE extended: sign and exponent, then a 64-bit mantissa with an explicit one.
    int exponent = 0;
    // frexp gives a mantissa from 0.5 up to 1, hence 16382 where the format's bias is 16383. For
    // 44100 it returns about 0.673 and 16, so the exponent field is 16398; scaling by 2^64 puts
    // the leading one in the top bit.
    const double mantissa = std::frexp (value, &exponent);
    out.writeShortBigEndian ((short) (value > 0.0 ? 16382 + exponent : 0));
    const auto bits = (std::uint64_t) std::ldexp (mantissa, 64);
    out.writeInt64BigEndian ((juce::int64) bits);
}

std::uint32_t oggCrc (const juce::uint8* data, size_t size)
{
    // Ogg's CRC starts at zero, takes high bits first and has no final inversion, so a zip-style
    // CRC-32 would not match.
    std::uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (std::uint32_t) data[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}
void setOggPageCrc (juce::uint8* page, size_t pageSize)
{
    // The checksum is taken with its own four bytes at zero and stored low byte first, so this
    // must follow every other change to the page.
    std::memset (page + 22, 0, 4);
    const auto crc = oggCrc (page, pageSize);
    for (int i = 0; i < 4; ++i)
        page[22 + i] = (juce::uint8) (crc >> (8 * i));
}
} // namespace

juce::AudioBuffer<float> ramp (int length, int numChannels)
{
    juce::AudioBuffer<float> sound (numChannels, length);
    // The counter runs from 1 to 30000 and then starts again at 1, so it never gives zero; channel
    // 1 peaks at 30000 / 32768, about 0.916.
    for (int channel = 0; channel < numChannels; ++channel)
        for (int k = 0; k < length; ++k)
            sound.setSample (channel, k, (float) (k % 30000 + 1) / 32768.0f * (float) (channel + 1) * 0.5f);
    return sound;
}

juce::MemoryBlock aiff (const juce::AudioBuffer<float>& sound, int bitsPerSample, double sampleRate)
{
    juce::AiffAudioFormat format;
    return write (format, sound, bitsPerSample, 0, sampleRate);
}

juce::MemoryBlock flac (const juce::AudioBuffer<float>& sound, int bitsPerSample, double sampleRate)
{
    juce::FlacAudioFormat format;
    return write (format, sound, bitsPerSample, 0, sampleRate);
}

// The writer numbers its stream at random; a fixed number makes the same sound the same file.
juce::MemoryBlock oggVorbis (const juce::AudioBuffer<float>& sound, std::uint32_t serialNumber, double sampleRate)
{
    juce::OggVorbisAudioFormat format;
    auto file = write (format, sound, 16, 8, sampleRate);
    auto* bytes = static_cast<juce::uint8*> (file.getData());

    for (size_t page = 0; page + 27 <= file.getSize();)
    {
        // A page is a 27-byte header, a table of segment lengths and the segments: two of 255 and
        // 10 bytes make 27 + 2 + 265 = 294.
        const auto numSegments = bytes[page + 26];
        size_t pageSize = 27 + numSegments;
        for (int i = 0; i < numSegments; ++i)
            pageSize += bytes[page + 27 + (size_t) i];

        // Pages of one stream must carry the same serial number, so each is rewritten, low byte
        // first.
        for (int i = 0; i < 4; ++i)
            bytes[page + 14 + (size_t) i] = (juce::uint8) (serialNumber >> (8 * i));

        setOggPageCrc (bytes + page, pageSize);
        page += pageSize;
    }

    return file;
}

juce::MemoryBlock withFlacClaimedLength (juce::MemoryBlock flacFile, std::uint64_t totalSamples)
{
    // "fLaC", the stream information block's header, then 10 bytes before the 36-bit length.
    auto* bytes = static_cast<juce::uint8*> (flacFile.getData());
    // The high half of this byte belongs to the bit depth and is kept. A length of 0x123456789
    // puts 1 in the low half and 23 45 67 89 in the next four bytes; bits above the 36th are
    // dropped.
    bytes[21] = (juce::uint8) ((bytes[21] & 0xf0) | ((totalSamples >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        bytes[22 + i] = (juce::uint8) (totalSamples >> (24 - 8 * i));
    return flacFile;
}

juce::MemoryBlock withOggClaimedLength (juce::MemoryBlock oggFile, std::int64_t granulePosition)
{
    return withOggGranulePositions (std::move (oggFile), OggPages::last, granulePosition);
}

juce::MemoryBlock withOggGranulePositions (juce::MemoryBlock oggFile, OggPages pages, std::int64_t granulePosition)
{
    auto* bytes = static_cast<juce::uint8*> (oggFile.getData());
    std::vector<size_t> starts, sizes;

    // Pages are listed before any is changed, since the last one is known only at the end of the
    // walk; anything without the page mark ends it.
    for (size_t page = 0; page + 27 <= oggFile.getSize() && std::memcmp (bytes + page, "OggS", 4) == 0;)
    {
        const auto numSegments = bytes[page + 26];
        size_t pageSize = 27 + numSegments;
        for (int i = 0; i < numSegments; ++i)
            pageSize += bytes[page + 27 + (size_t) i];

        starts.push_back (page);
        sizes.push_back (pageSize);
        page += pageSize;
    }

    bool firstAudioSeen = false;

    for (size_t i = 0; i < starts.size(); ++i)
    {
        auto* page = bytes + starts[i];
        std::int64_t position = 0;
        // The position is only compared with zero, so the machine's byte order does not matter
        // here.
        std::memcpy (&position, page + 6, 8);
        const bool audio = position != 0;
        const bool chosen = pages == OggPages::last         ? i + 1 == starts.size()
                            : pages == OggPages::everyAudio ? audio
                                                            : audio && ! firstAudioSeen;
        // Updated after the choice, or the first audio page would rule itself out.
        firstAudioSeen = firstAudioSeen || audio;

        if (! chosen)
            continue;

        for (int b = 0; b < 8; ++b)
            page[6 + b] = (juce::uint8) ((std::uint64_t) granulePosition >> (8 * b));

        setOggPageCrc (page, sizes[i]);
    }

    return oggFile;
}

AiffBuilder& AiffBuilder::common (const Common& c)
{
    juce::MemoryOutputStream body;
    body.writeShortBigEndian ((short) c.numChannels);
    body.writeIntBigEndian ((int) c.numFrames);
    body.writeShortBigEndian ((short) c.bitsPerSample);
    putExtended (body, c.sampleRate);

    // AIFF-C adds six bytes to the 18 of a plain chunk; a compression id must have four
    // characters.
    if (aifc)
    {
        body.write (c.compression != nullptr ? c.compression : "NONE", 4);
        body.writeByte (0); // an empty name, padded to an even length
        body.writeByte (0);
    }

    return chunk ("COMM", body.getMemoryBlock());
}

AiffBuilder& AiffBuilder::pcm16 (const std::vector<int>& samples, std::uint32_t offset, std::optional<std::uint32_t> claimedSize)
{
    // The offset and a block size of zero come first, then `offset` filler bytes that a reader has
    // to skip to reach the samples.
    juce::MemoryOutputStream body;
    body.writeIntBigEndian ((int) offset);
    body.writeIntBigEndian (0);
    for (std::uint32_t i = 0; i < offset; ++i)
        body.writeByte (0);
    for (auto s : samples)
        body.writeShortBigEndian ((short) s);
    return chunk ("SSND", body.getMemoryBlock(), claimedSize);
}

AiffBuilder& AiffBuilder::chunk (const char* id, const juce::MemoryBlock& body, std::optional<std::uint32_t> claimedSize)
{
    chunks.write (id, 4);
    // A claimed size changes this field alone. The padding byte of an odd body is not counted in
    // it.
    chunks.writeIntBigEndian ((int) claimedSize.value_or ((std::uint32_t) body.getSize()));
    chunks.write (body.getData(), body.getSize());
    if (body.getSize() % 2 != 0)
        chunks.writeByte (0);
    return *this;
}

juce::MemoryBlock AiffBuilder::build() const
{
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    // The size leaves out the first eight bytes but counts the form type: with no chunks it is 4
    // in a file of 12 bytes.
    out.writeIntBigEndian ((int) (4 + chunks.getDataSize()));
    out.write (aifc ? "AIFC" : "AIFF", 4);
    out.write (chunks.getData(), chunks.getDataSize());
    return out.getMemoryBlock();
}
} // namespace SoundFormats
