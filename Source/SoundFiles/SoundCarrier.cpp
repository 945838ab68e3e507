/*
 * Packs one channel of floats into a block of bytes that describes itself, and turns such a block
 * back into the same floats. Packing tries the samples as 16-bit integers, then as 24-bit ones,
 * and uses FLAC if either gives back every bit, otherwise deflate over reordered bytes. Unpacking
 * checks the header, picks the matching decoder and passes the result through a SoundLoader, so a
 * carried sound gets the same trimming and digest as a decoded file. The FLAC callbacks share one
 * FlacUnpacking through the library's client pointer.
 */
#include "SoundFiles/SoundCarrier.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr char magic[] = { 'T', 'S', 'N', 'D' };
// 4 bytes of magic, 1 of format and 4 of sample count: the packed samples start at byte 9.
constexpr size_t headerSize = sizeof (magic) + 1 + 4;

// These values are written into saved blocks, so renumbering them would make existing blocks
// unreadable.
enum Format : juce::uint8
{
    flac16 = 1,
    flac24 = 2,
    deflatedFloats = 3
};

// As the framework reads integer audio, and as the FLAC reader turns it into floats: the integer in
// the top bits of 32, scaled.
float fromInteger (FLAC__int32 value, int bits) noexcept
{
    // As a float 0x7fffffff rounds to 2^31, so the scale is exactly 2^-31. At 16 bits, 16384 is
    // shifted to 2^30 and comes out as 0.5. The shift is done unsigned because shifting a negative
    // integer left was undefined before C++20.
    constexpr auto scale = 1.0f / static_cast<float> (0x7fffffff);
    return (float) (FLAC__int32) ((FLAC__uint32) value << (32 - bits)) * scale;
}

// The integers the samples were read from, when every one of them was read from `bits` bits.
bool toIntegers (const float* samples, int numSamples, int bits, std::vector<FLAC__int32>& integers)
{
    // 32768 at 16 bits, so the integers may run from -32768 to 32767 and a sample of exactly 1.0
    // does not fit.
    const auto largest = (double) (1 << (bits - 1));
    integers.resize ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto value = std::nearbyint ((double) samples[i] * largest);

        // Negated so that NaN, which fails both comparisons, is refused too.
        if (! (value >= -largest && value < largest))
            return false;

        integers[(size_t) i] = (FLAC__int32) value;
        // Rounding alone would accept any float in range. At 16 bits 0.3 gives 9830.4, is rounded
        // to 9830 and reads back as about 0.29999, so the comparison of bits rejects it.
        const float readBack = fromInteger (integers[(size_t) i], bits);

        if (std::memcmp (&samples[i], &readBack, sizeof (float)) != 0) // -0 too must come back as it was
            return false;
    }

    return true;
}

FLAC__StreamEncoderWriteStatus writeBytes (const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t,
                                           uint32_t, void* clientData)
{
    static_cast<juce::MemoryBlock*> (clientData)->append (buffer, bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// On failure, bytes already written stay in packed, so the caller has to discard the whole block,
// as pack does.
bool packFlac (const std::vector<FLAC__int32>& integers, int bits, juce::MemoryBlock& packed)
{
    std::unique_ptr<FLAC__StreamEncoder, decltype (&FLAC__stream_encoder_delete)> encoder (FLAC__stream_encoder_new(),
                                                                                           &FLAC__stream_encoder_delete);
    if (encoder == nullptr)
        return false;

    FLAC__stream_encoder_set_channels (encoder.get(), 1);
    FLAC__stream_encoder_set_bits_per_sample (encoder.get(), (uint32_t) bits);
    // The rate only fills a field of the stream. Unpacking never looks at it, so sounds of other
    // rates are packed the same way.
    FLAC__stream_encoder_set_sample_rate (encoder.get(), 44100);
    FLAC__stream_encoder_set_compression_level (encoder.get(), 5);
    // The estimate is the exact count, and it is what the stream's header keeps: without a seek
    // callback the encoder cannot go back to correct it. checkStreamInfo compares it when the
    // sound is unpacked.
    FLAC__stream_encoder_set_total_samples_estimate (encoder.get(), integers.size());

    if (FLAC__stream_encoder_init_stream (encoder.get(), writeBytes, nullptr, nullptr, nullptr, &packed)
        != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return false;

    const bool written = FLAC__stream_encoder_process_interleaved (encoder.get(), integers.data(), (uint32_t) integers.size());
    // finish comes first in the condition so that it runs even after a failed process call; it
    // also writes out the last, incomplete block.
    return FLAC__stream_encoder_finish (encoder.get()) && written;
}

// The floats' bytes sorted by significance (every first byte, then every second...) deflate far
// better than the floats as they lie.
juce::MemoryBlock byteLanes (const float* samples, int numSamples)
{
    juce::MemoryBlock lanes ((size_t) numSamples * 4);
    auto* out = static_cast<juce::uint8*> (lanes.getData());
    const auto* bytes = reinterpret_cast<const juce::uint8*> (samples);

    // Byte k of sample i lands at k * numSamples + i. With 3 samples, the last byte of sample 1
    // moves from offset 7 to offset 10.
    for (size_t lane = 0; lane < 4; ++lane)
        for (size_t i = 0; i < (size_t) numSamples; ++i)
            out[lane * (size_t) numSamples + i] = bytes[i * 4 + lane];

    return lanes;
}

void packFloats (const float* samples, int numSamples, juce::MemoryBlock& packed)
{
    const auto lanes = byteLanes (samples, numSamples);
    // Appends after the header that packed already holds. The compressor, declared last, is
    // destroyed first and flushes into this stream, which then trims the block to what was
    // written; packed is complete only once both are gone.
    juce::MemoryOutputStream out (packed, true);
    // Raw deflate has no header of its own, so unpackFloats has to ask for the same form with
    // deflateFormat.
    juce::GZIPCompressorOutputStream deflated (out, 6, juce::GZIPCompressorOutputStream::windowBitsRaw);
    deflated.write (lanes.getData(), lanes.getSize());
}

// State shared by the decoder's callbacks. The packed data is borrowed and must outlive the
// decoding. unpackFlac fills the members by position, so their order matters.
struct FlacUnpacking
{
    const juce::uint8* data;
    size_t size, position = 0;
    int bits;
    juce::int64 expected;
    SoundLoader loader;
    std::vector<float> floats;
    bool broken = false;
    bool headerDiffers = false; // the stream's header says otherwise than its frames
};

// Gives the decoder no more than it asks for and no more than is left; once nothing is left, it
// reports the end of the stream.
FLAC__StreamDecoderReadStatus readPacked (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* clientData)
{
    auto& unpacking = *static_cast<FlacUnpacking*> (clientData);
    *bytes = juce::jmin (*bytes, unpacking.size - unpacking.position);
    std::memcpy (buffer, unpacking.data + unpacking.position, *bytes);
    unpacking.position += *bytes;
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus unpackFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                            const FLAC__int32* const buffer[], void* clientData)
{
    auto& unpacking = *static_cast<FlacUnpacking*> (clientData);
    const auto numSamples = (int) frame->header.blocksize;

    // Each frame states its own channels and depth, so each is checked: at another depth
    // fromInteger would scale the samples wrongly.
    if (frame->header.channels != 1 || (int) frame->header.bits_per_sample != unpacking.bits)
    {
        unpacking.broken = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    unpacking.floats.resize ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        unpacking.floats[(size_t) i] = fromInteger (buffer[0][i], unpacking.bits);

    // The loader was made with the expected count as its limit, so frames that add up to more make
    // it refuse and decoding stops here.
    return unpacking.loader.append (unpacking.floats.data(), numSamples) ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                                                                         : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
}

// A header that disagrees with the frames is only noted: it marks the sound as repaired, whereas a
// bad frame makes it damaged.
void checkStreamInfo (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* clientData)
{
    auto& unpacking = *static_cast<FlacUnpacking*> (clientData);

    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;

    const auto& info = metadata->data.stream_info;
    unpacking.headerDiffers = info.channels != 1 || (int) info.bits_per_sample != unpacking.bits
                              || (juce::int64) info.total_samples != unpacking.expected;
}

// The decoder can find its place again after an error and carry on, so the error is remembered
// until unpackFlac judges the result.
void noteBrokenFrame (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* clientData)
{
    static_cast<FlacUnpacking*> (clientData)->broken = true;
}

SoundLoader::Loaded unpackFlac (const juce::uint8* data, size_t size, int bits, juce::int64 numSamples)
{
    FlacUnpacking unpacking { data, size, 0, bits, numSamples, SoundLoader (1, numSamples), {}, false, false };
    std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (FLAC__stream_decoder_new(),
                                                                                           &FLAC__stream_decoder_delete);
    // The decoder accepts this setting only before it is initialised.
    if (decoder != nullptr)
        FLAC__stream_decoder_set_md5_checking (decoder.get(), true);

    if (decoder == nullptr
        || FLAC__stream_decoder_init_stream (decoder.get(), readPacked, nullptr, nullptr, nullptr, nullptr, unpackFrame,
                                             checkStreamInfo, noteBrokenFrame, &unpacking)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return unpacking.loader.finish ("its carried sound cannot be decoded");

    const bool decoded = FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    const bool intact = FLAC__stream_decoder_finish (decoder.get()); // its checksum holds
    auto loaded = unpacking.loader.finish();

    // The loader may have taken the samples it was given without complaint, so damage seen by the
    // decoder has to be added to its result here.
    if (! decoded || ! intact || unpacking.broken)
        loaded.problem = "its carried sound is damaged";

    loaded.repaired |= unpacking.headerDiffers;

    return loaded;
}

// The bytes come lane by lane (every sample's first byte, then every second one, ...): each goes
// straight to its place in the sound's own storage, so a restore holds no other copy of the sound.
SoundLoader::Loaded unpackFloats (const juce::uint8* data, size_t size, juce::int64 numSamples)
{
    SoundLoader loader (1, numSamples);
    SampleStorage sound;

    // Claims the full length at once, as zeros, so that each byte can be stored by its index
    // without the storage growing or moving.
    if (! sound.append (nullptr, numSamples))
        return loader.finish ("there is not enough memory to hold it");

    juce::MemoryInputStream packed (data, size, false);
    juce::GZIPDecompressorInputStream inflated (&packed, false, juce::GZIPDecompressorInputStream::deflateFormat);
    auto* out = reinterpret_cast<juce::uint8*> (sound.data());
    std::vector<juce::uint8> chunk (1 << 16);
    juce::int64 lane = 0, index = 0;

    while (true)
    {
        // A failed read ends the loop just as the end of the data does; the lane reached by then
        // tells whether the sound is complete.
        const auto got = inflated.read (chunk.data(), (int) chunk.size());
        if (got <= 0)
            break;

        // One byte more than the sound needs says that something follows it.
        if ((4 - lane) * numSamples - index < got)
            return loader.finish ("its carried sound does not hold as many samples as it says");

        // The check above keeps the writes inside the sound: with 3 samples, at lane 2 and index
        // 1, (4 - 2) * 3 - 1 = 5 bytes are still wanted.
        for (int k = 0; k < got; ++k)
        {
            // Undoes byteLanes: with 3 samples, inflated byte 10 arrives at lane 3, index 1 and
            // goes to offset 7.
            out[index * 4 + lane] = chunk[(size_t) k];
            if (++index == numSamples)
            {
                index = 0;
                ++lane;
            }
        }
    }

    if (lane != 4)
        return loader.finish ("its carried sound does not hold as many samples as it says");

    return loader.finish (std::move (sound));
}
} // namespace

// The samples must not end in a zero: SoundLoader drops trailing zeros, so unpack would find fewer
// samples than the header gives and refuse the block.
juce::MemoryBlock SoundCarrier::pack (const float* samples, int numSamples)
{
    if (samples == nullptr || numSamples <= 0 || numSamples > longestCarried)
        return {};

    juce::MemoryBlock packed (magic, sizeof (magic));
    std::vector<FLAC__int32> integers;
    // The smaller depth goes first because samples that fit 16 bits also fit 24. The integers left
    // behind are those of the last depth tried, which are the ones packFlac needs.
    const auto format = toIntegers (samples, numSamples, 16, integers)   ? flac16
                        : toIntegers (samples, numSamples, 24, integers) ? flac24
                                                                         : deflatedFloats;
    packed.append (&format, 1);
    const auto count = juce::ByteOrder::swapIfBigEndian ((juce::uint32) numSamples);
    packed.append (&count, 4);

    if (format == deflatedFloats)
        packFloats (samples, numSamples, packed);
    else if (! packFlac (integers, format == flac16 ? 16 : 24, packed))
        return {};

    return packed;
}

SoundLoader::Loaded SoundCarrier::unpack (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);

    // The size is tested before the header is read, so the magic, format and count are all known
    // to be there.
    if (data == nullptr || size < headerSize || std::memcmp (bytes, magic, sizeof (magic)) != 0)
        return SoundLoader (1, 0).finish ("it carries no sound");

    const auto format = bytes[sizeof (magic)];
    // Read as unsigned and then widened, so a count with its top bit set becomes a large positive
    // number and is refused below.
    const auto numSamples = (juce::int64) juce::ByteOrder::littleEndianInt (bytes + sizeof (magic) + 1);

    if (numSamples <= 0 || numSamples > longestCarried)
        return SoundLoader (1, 0).finish ("its carried sound is " + juce::String (numSamples) + " samples long");

    auto loaded = format == flac16           ? unpackFlac (bytes + headerSize, size - headerSize, 16, numSamples)
                  : format == flac24         ? unpackFlac (bytes + headerSize, size - headerSize, 24, numSamples)
                  : format == deflatedFloats ? unpackFloats (bytes + headerSize, size - headerSize, numSamples)
                                             : SoundLoader (1, 0).finish ("its carried sound has an unknown format");

    // FLAC says its length itself: it must be the one given.
    if (loaded.problem.isEmpty() && loaded.sound.size() != numSamples)
        loaded.problem = "its carried sound does not hold as many samples as it says";

    return loaded;
}
