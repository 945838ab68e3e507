/*
 * Checks the structure of an AIFF or AIFF-C stream against its real length and works out the
 * layout of its samples. The check starts with walkChunks, which notes the format and sound data
 * chunks in a Walk and has checkCommonChunk judge the format; findAudio then uses the same Walk to
 * place the audio and compare its size with the chunk. Each step returns an empty text when it
 * finds nothing wrong, and the first problem ends the check. The stream's position is moved along
 * the way.
 */
#include "SoundFiles/AiffFileCheck.h"

#include "SoundFiles/WavFileCheck.h"

#include <cstring>

namespace
{
using juce::int64;
using juce::uint32;

struct Chunk
{
    // The fifth byte stays zero, so the four characters read from the file end as a C string.
    char id[5] = {};
    // The position just after the chunk's 8-byte header; the size is the declared one, without
    // header or padding.
    int64 body = 0;
    int64 size = 0;

    bool is (const char* name) const { return std::memcmp (id, name, 4) == 0; }
};

struct Walk
{
    int64 fileSize = 0;
    bool compressedForm = false; // AIFF-C
    Chunk common, soundData;
};

// Drops everything but letters, digits and spaces, so odd bytes in a file do not reach the
// message; the result can be shorter than four characters.
juce::String printable (const char* id)
{
    juce::String text;
    for (int i = 0; i < 4; ++i)
        if (juce::CharacterFunctions::isLetterOrDigit (id[i]) || id[i] == ' ')
            text += id[i];
    return text;
}

// The framework reads the 80-bit extended sample rate only with an exponent that keeps the rate
// below 2^30 Hz, and truncates it to whole hertz.
int readSampleRate (const juce::uint8* bytes)
{
    // These limits keep the shift below between 2 and 30, and the result within an int. For 44100
    // Hz the first two bytes are 0x400e (16398) and the next four 0xac440000; shifted right by 16
    // they give 0xac44, which is 44100.
    if ((bytes[0] & 0x80) != 0 || bytes[0] != 0x40 || bytes[1] > 0x1c)
        return 0;

    auto rate = juce::ByteOrder::bigEndianInt (bytes + 2);
    rate >>= (16414 - juce::ByteOrder::bigEndianShort (bytes));
    return (int) rate;
}

juce::String checkCompressionType (const char* type, int bitsPerSample)
{
    if (std::memcmp (type, "NONE", 4) == 0 || std::memcmp (type, "twos", 4) == 0 || std::memcmp (type, "sowt", 4) == 0)
        return {};

    if (std::memcmp (type, "fl32", 4) == 0 || std::memcmp (type, "FL32", 4) == 0)
        return bitsPerSample == 32 ? juce::String()
                                   : "its 32-bit float samples are declared with " + juce::String (bitsPerSample) + " bits";

    return "it holds audio encoded as \"" + printable (type) + "\", not plain PCM or float samples";
}

juce::String checkCommonChunk (juce::InputStream& stream, const Walk& walk, PcmLayout& layout)
{
    // Channels (2), frame count (4), bits (2) and rate (10) make 18 bytes; AIFF-C adds a 4-byte
    // compression type.
    const auto needed = walk.compressedForm ? 22 : 18;

    if (walk.common.size < needed)
        return "its format chunk is too short";

    stream.setPosition (walk.common.body);
    // Going through uint16 keeps counts from 32768 up positive instead of negative.
    const auto numChannels = (int) (juce::uint16) stream.readShortBigEndian();
    stream.skipNextBytes (4); // frame count: checked against the audio data below
    const auto bitsPerSample = (int) (juce::uint16) stream.readShortBigEndian();
    juce::uint8 rate[10] = {};
    stream.read (rate, sizeof (rate));

    if (numChannels == 0)
        return "it has no channels";

    if (numChannels > WavFileCheck::mostChannels)
        return "its " + juce::String (numChannels) + " channels are more than the " + juce::String (WavFileCheck::mostChannels)
               + " that can be read";

    if (readSampleRate (rate) <= 0)
        return "its sample rate is not valid";

    layout.bigEndian = true;

    if (walk.compressedForm)
    {
        char type[4] = {};
        stream.read (type, 4);
        if (const auto problem = checkCompressionType (type, bitsPerSample); problem.isNotEmpty())
            return problem;

        // Of the accepted types, only "sowt" has its low byte first.
        layout.bigEndian = std::memcmp (type, "sowt", 4) != 0;
        layout.isFloat = std::memcmp (type, "fl32", 4) == 0 || std::memcmp (type, "FL32", 4) == 0;
    }

    // Whole bytes only, so that dividing by 8 is exact here and in findAudio.
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return "its " + juce::String (bitsPerSample) + "-bit samples cannot be read";

    if (numChannels * (bitsPerSample / 8) > WavFileCheck::largestReadableFrameBytes)
        return "its frames of " + juce::String (numChannels) + " channels are too large to read";

    layout.numChannels = numChannels;
    layout.sampleRate = (double) readSampleRate (rate);
    layout.bitsPerSample = bitsPerSample;
    return {};
}

juce::String walkChunks (juce::InputStream& stream, Walk& walk, PcmLayout& layout)
{
    walk.fileSize = stream.getTotalLength();
    stream.setPosition (0);
    char header[12] = {};

    if (walk.fileSize < 12 || stream.read (header, 12) != 12 || std::memcmp (header, "FORM", 4) != 0)
        return "it is not an AIFF file";

    walk.compressedForm = std::memcmp (header + 8, "AIFC", 4) == 0;
    if (! walk.compressedForm && std::memcmp (header + 8, "AIFF", 4) != 0)
        return "it is not an AIFF file";

    // The FORM size leaves out its own 8-byte header, hence the 8, added in 64 bits so that a huge
    // size cannot wrap. Bytes after the declared end are not walked.
    const auto end = juce::jmin (walk.fileSize, (int64) juce::ByteOrder::bigEndianInt (header + 4) + 8);
    int numCommon = 0, numSoundData = 0;

    for (int64 position = 12; position + 8 <= end;)
    {
        Chunk chunk;
        stream.setPosition (position);
        stream.read (chunk.id, 4);
        // Read as unsigned before widening: a negative size could move the walk backwards. As it
        // is, each turn advances by at least 8 bytes and the loop ends.
        chunk.size = (int64) (uint32) stream.readIntBigEndian();
        chunk.body = position + 8;

        if (chunk.body + chunk.size > walk.fileSize)
            return chunk.is ("SSND") ? "it claims more audio than the file holds"
                                     : "its \"" + printable (chunk.id) + "\" chunk runs past the end of the file";

        if (chunk.is ("COMM"))
        {
            ++numCommon;
            walk.common = chunk;
        }
        else if (chunk.is ("SSND"))
        {
            ++numSoundData;
            walk.soundData = chunk;
        }

        // Chunks start at even offsets, so an odd size is followed by a padding byte: a body at 20
        // with 5 bytes puts the next chunk at 26. The test above leaves the padding out, so a last
        // chunk may lack it.
        position = chunk.body + chunk.size + (chunk.size & 1);
    }

    // With duplicates the Walk would hold just the last one, so exactly one of each is required;
    // their order does not matter.
    if (numCommon != 1)
        return numCommon == 0 ? "it has no format chunk" : "it has more than one format chunk";

    if (numSoundData != 1)
        return numSoundData == 0 ? "it holds no audio data" : "it has more than one audio data chunk";

    return checkCommonChunk (stream, walk, layout);
}

// Where the audio lies: after the sound data chunk's offset and block size fields, and its offset.
juce::String findAudio (juce::InputStream& stream, const Walk& walk, PcmLayout& layout)
{
    if (walk.soundData.size < 8)
        return "its audio data chunk is too short";

    stream.setPosition (walk.soundData.body);
    const auto offset = (int64) (uint32) stream.readIntBigEndian();

    // The 8 bytes are the offset and block size fields, which the chunk's size includes.
    if (8 + offset > walk.soundData.size)
        return "its audio starts past the end of its audio data chunk";

    // The frame count and bits come after the 2-byte channel count, which is read last. walkChunks
    // must have succeeded first, as it makes sure these fields are present and the bits valid.
    stream.setPosition (walk.common.body + 2);
    const auto numFrames = (int64) (uint32) stream.readIntBigEndian();
    const auto bitsPerSample = (int64) (juce::uint16) stream.readShortBigEndian();
    stream.setPosition (walk.common.body);
    const auto bytesPerFrame = (int64) (juce::uint16) stream.readShortBigEndian() * (bitsPerSample / 8);

    // The framework's reader takes the frame count as a signed number.
    if (numFrames > 0x7fffffff)
        return "its " + juce::String (numFrames) + " frames are more than can be read";

    // In a chunk of 408 bytes with offset 0, 400 are audio; at 16-bit stereo, 4 bytes a frame, 100
    // frames pass and 101 do not. Spare bytes after the last frame are accepted.
    if (numFrames * bytesPerFrame > walk.soundData.size - 8 - offset)
        return "it claims more audio than the file holds";

    // Counted from the start of the stream, not of the chunk.
    layout.dataStart = walk.soundData.body + 8 + offset;
    layout.numFrames = numFrames;
    return {};
}

} // namespace

PcmLayout AiffFileCheck::check (juce::InputStream& stream)
{
    Walk walk;
    PcmLayout layout;

    if (auto problem = walkChunks (stream, walk, layout); problem.isNotEmpty())
        return PcmLayout::refused (problem);

    if (auto problem = findAudio (stream, walk, layout); problem.isNotEmpty())
        return PcmLayout::refused (problem);

    return layout;
}
