/*
 * Turns the raw sample bytes of a WAV or AIFF file into floats and feeds them to a SoundLoader.
 * load() reads blocks of whole frames, and convertChannel() picks one channel out of a block,
 * choosing the convert() instance that fits the layout. The layout is taken as already checked:
 * its frame size must not be zero, and its data start and frame count steer the reading. The
 * loader can end the pass early by refusing samples.
 */
#include "SoundFiles/PcmChannels.h"

#include <cstring>
#include <vector>

namespace
{
// Small enough that a block's samples stay in the cache between converting and storing them.
constexpr int readBlockBytes = 1 << 18;

// An integer sample placed in the top bits of 32, scaled as the framework scales it, so that a
// sound reads the same whichever way it arrives.
float fromTopBits (juce::int32 value) noexcept
{
    constexpr auto scale = 1.0f / static_cast<float> (0x7fffffff);
    return (float) value * scale;
}

template <int numBytes, bool bigEndian>
juce::uint32 readUnsigned (const juce::uint8* bytes) noexcept
{
    juce::uint32 value = 0;

    // Takes the most significant byte first: little-endian bytes 0x34, 0x12 are read from the
    // back, giving 0x12 << 8, then 0x34, so 0x1234.
    for (int i = 0; i < numBytes; ++i)
        value |= (juce::uint32) bytes[bigEndian ? i : numBytes - 1 - i] << (8 * (numBytes - 1 - i));

    return value;
}

// The sample format is a set of template arguments so that it is settled at compile time and not
// tested again for each sample.
template <int numBytes, bool bigEndian, bool isFloat, bool unsignedBytes>
void convert (const juce::uint8* bytes, int frameBytes, int numFrames, float* destination) noexcept
{
    for (int i = 0; i < numFrames; ++i, bytes += frameBytes)
    {
        auto value = readUnsigned<numBytes, bigEndian> (bytes);

        if constexpr (isFloat)
        {
            // The four bytes already are a float's bit pattern, so they are copied, not converted;
            // isFloat therefore needs numBytes to be 4.
            std::memcpy (destination + i, &value, sizeof (float));
        }
        else
        {
            // Unsigned bytes have their middle at 0x80. Flipping the top bit makes 0x80 into 0,
            // 0xFF into 127 and 0x00 into -128.
            if constexpr (unsignedBytes)
                value ^= 0x80;

            // The shift puts the sample's sign bit at bit 31, so no separate sign extension is
            // needed: 24-bit 0xFFFFFF, which is -1, becomes 0xFFFFFF00, or -256.
            destination[i] = fromTopBits ((juce::int32) (value << (32 - 8 * numBytes)));
        }
    }
}

// One channel's samples out of a block of whole frames.
void convertChannel (const juce::uint8* frames, int numFrames, int channel, const PcmLayout& layout, float* destination) noexcept
{
    const auto frameBytes = layout.bytesPerFrame();
    const auto* bytes = frames + channel * (layout.bitsPerSample / 8);
    const auto big = layout.bigEndian;

    switch (layout.bitsPerSample)
    {
        case 8:
            return layout.unsignedBytes ? convert<1, false, false, true> (bytes, frameBytes, numFrames, destination)
                                        : convert<1, false, false, false> (bytes, frameBytes, numFrames, destination);
        case 16:
            return big ? convert<2, true, false, false> (bytes, frameBytes, numFrames, destination)
                       : convert<2, false, false, false> (bytes, frameBytes, numFrames, destination);
        case 24:
            return big ? convert<3, true, false, false> (bytes, frameBytes, numFrames, destination)
                       : convert<3, false, false, false> (bytes, frameBytes, numFrames, destination);
        // Any other size is read as four bytes, so the layout must hold no sizes but 8, 16, 24 and
        // 32. The float flag counts here alone.
        default:
            if (layout.isFloat)
                return big ? convert<4, true, true, false> (bytes, frameBytes, numFrames, destination)
                           : convert<4, false, true, false> (bytes, frameBytes, numFrames, destination);

            return big ? convert<4, true, false, false> (bytes, frameBytes, numFrames, destination)
                       : convert<4, false, false, false> (bytes, frameBytes, numFrames, destination);
    }
}
} // namespace

SoundLoader::Loaded PcmChannels::load (juce::InputStream& stream, const PcmLayout& layout, juce::int64 longestSound,
                                       int channelsKept)
{
    SoundLoader loader (layout.numChannels, longestSound, channelsKept);
    loader.noteSampleRate (layout.sampleRate);

    // Refused before the block buffers are allocated or any audio is read.
    if (layout.numFrames > longestSound)
        return loader.finish (SoundLoader::tooLong (layout.numFrames, longestSound));

    const auto frameBytes = layout.bytesPerFrame();
    // Frames of 4 bytes give 65536 to a block. A frame larger than the whole block size still gets
    // a block of one, so the loop always advances.
    const auto framesPerBlock = juce::jmax (1, readBlockBytes / frameBytes);
    std::vector<juce::uint8> block ((size_t) (framesPerBlock * frameBytes));
    std::vector<float> samples ((size_t) framesPerBlock);

    if (! stream.setPosition (layout.dataStart))
        return loader.finish ("its audio cannot be read to the end");

    for (juce::int64 done = 0; done < layout.numFrames;)
    {
        const auto numFrames = (int) juce::jmin ((juce::int64) framesPerBlock, layout.numFrames - done);
        const auto wanted = numFrames * frameBytes;

        // A short read would leave bytes of the previous block in the buffer, so it ends the load.
        if (stream.read (block.data(), wanted) != wanted)
            return loader.finish ("its audio cannot be read to the end");

        convertChannel (block.data(), numFrames, 0, layout, samples.data());
        // A refusal leaves the loop for the finish() below, which gives the loader's reason.
        if (! loader.append (samples.data(), numFrames))
            break;

        if (loader.keepsSecondChannel())
        {
            convertChannel (block.data(), numFrames, 1, layout, samples.data());
            if (! loader.appendSecond (samples.data(), numFrames))
                break;
        }

        // The same scratch buffer serves each channel in turn, so a channel must be handed over
        // before the next is converted. Once one is found to sound, later blocks skip this work.
        for (int channel = 1; channel < layout.numChannels && loader.stillLooksAtOtherChannels(); ++channel)
        {
            convertChannel (block.data(), numFrames, channel, layout, samples.data());
            loader.lookAtOtherChannel (samples.data(), numFrames);
        }

        done += numFrames;
    }

    return loader.finish();
}
