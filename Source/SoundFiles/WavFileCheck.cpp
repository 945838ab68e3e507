/*
 * Walks the chunks of a WAV stream from its header on, measuring each against the stream's real
 * length, and turns what it finds into a PcmLayout. The Walk carries the position, the end and the
 * place of the audio from step to step, while the format chunk fills the layout. Helpers return an
 * empty text for success and otherwise the reason for refusal, which check() hands on. An RF64
 * file first passes through its size chunk, which replaces the end and the data size that 32 bits
 * cannot hold.
 */
#include "SoundFiles/WavFileCheck.h"

#include <cstring>
#include <limits>

namespace
{
using juce::int64;
using juce::uint32;

struct ChunkId
{
    char bytes[4] = {};

    bool operator== (const char* name) const { return std::memcmp (bytes, name, 4) == 0; }
    bool operator!= (const char* name) const { return ! operator== (name); }

    // For messages: the id's letters, digits and spaces only.
    juce::String printable() const
    {
        juce::String text;
        for (auto byte : bytes)
            if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == ' ')
                text += byte;
        return text;
    }
};

ChunkId readChunkId (juce::InputStream& stream)
{
    ChunkId id;
    // Bytes that could not be read stay zero, so an id cut short matches none of the names
    // compared here.
    stream.read (id.bytes, 4);
    return id;
}

// The sub-formats of WAVE_FORMAT_EXTENSIBLE that the framework reads: integer PCM, IEEE float and
// ambisonic B-format PCM. Each is a GUID; the first four bytes carry the plain format tag.
struct SubFormat
{
    uint32 tag;
    juce::uint8 rest[12];
};

constexpr SubFormat readableSubFormats[] = {
    { 1, { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 } },
    { 3, { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 } },
    { 1, { 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 } },
};

// Reads an extensible format chunk's sub-format; returns 1 (integer PCM), 3 (float) or 0.
int readExtensibleSubFormat (juce::InputStream& stream)
{
    stream.skipNextBytes (8); // extension size, valid bits, channel mask
    // The caller has taken 16 bytes of the chunk and 8 more were skipped, so the sub-format starts
    // at byte 24. Its 16 bytes end at 40, the size the caller insists on.
    const auto tag = (uint32) stream.readInt();
    juce::uint8 rest[12] = {};
    stream.read (rest, sizeof (rest));

    // Tag and remainder must both match: a tag of 1 with an unlisted remainder gives 0, which the
    // caller refuses as encoded audio.
    for (const auto& format : readableSubFormats)
        if (format.tag == tag && std::memcmp (format.rest, rest, sizeof (rest)) == 0)
            return (int) tag;

    return 0;
}

juce::String checkFormatChunk (juce::InputStream& stream, uint32 size, PcmLayout& layout)
{
    if (size < 16)
        return "its format chunk is too short";

    // The step through an unsigned type matters: readShort() is signed, so 0xfffe would arrive as
    // -2 and the extensible format would not be recognised.
    auto formatTag = (int) (juce::uint16) stream.readShort();
    const auto numChannels = (int) (juce::uint16) stream.readShort();
    const auto sampleRate = (uint32) stream.readInt();
    stream.skipNextBytes (6); // byte rate and block align: frames are read from channels and bits
    const auto bitsPerSample = (int) (juce::uint16) stream.readShort();

    if (formatTag == 0xfffe)
    {
        if (size < 40)
            return "its extensible format chunk is too short";

        formatTag = readExtensibleSubFormat (stream);
    }

    if (formatTag != 1 && formatTag != 3)
        return "it holds encoded audio, not plain PCM or float samples";

    if (numChannels == 0)
        return "it has no channels";

    if (numChannels > WavFileCheck::mostChannels)
        return "its " + juce::String (numChannels) + " channels are more than the " + juce::String (WavFileCheck::mostChannels)
               + " that can be read";

    if (sampleRate == 0 || sampleRate > (uint32) std::numeric_limits<int>::max())
        return "its sample rate of " + juce::String (sampleRate) + " Hz is not valid";

    const bool bitsReadable = formatTag == 3
                                  ? bitsPerSample == 32
                                  : (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32);
    if (! bitsReadable)
        return "its " + juce::String (bitsPerSample) + "-bit " + (formatTag == 3 ? "float" : "integer")
               + " samples cannot be read";

    if (numChannels * (bitsPerSample / 8) > WavFileCheck::largestReadableFrameBytes)
        return "its frames of " + juce::String (numChannels) + " channels are too large to read";

    // The layout is filled only once the whole chunk has been accepted, so a refusal leaves it as
    // it was.
    layout.numChannels = numChannels;
    layout.sampleRate = (double) sampleRate;
    layout.bitsPerSample = bitsPerSample;
    layout.isFloat = formatTag == 3;
    // WAV stores 8-bit samples unsigned and wider ones signed. Float samples are known to have 32
    // bits by now, so the width alone decides.
    layout.unsignedBytes = bitsPerSample == 8;
    return {};
}

struct Walk
{
    int64 fileSize = 0;
    int64 position = 12;
    int64 end = 0;
    int64 rf64DataSize = -1; // from the "ds64" chunk of an RF64 file

    int64 dataStart = 0, dataSize = 0;
};

// An RF64 file keeps its real sizes in a "ds64" chunk, which must come first.
juce::String readDataSize64Chunk (juce::InputStream& stream, Walk& walk)
{
    const auto id = readChunkId (stream);
    const auto size = (uint32) stream.readInt();

    // The 20 is the 12-byte file header plus this chunk's own id and size. The two 64-bit sizes
    // read next take 16 of the 28 bytes required.
    if (id != "ds64" || size < 28 || 20 + (int64) size > walk.fileSize)
        return "its RF64 size chunk is missing or damaged";

    const auto riffSize = stream.readInt64();
    walk.rf64DataSize = stream.readInt64();

    if (riffSize < 0 || walk.rf64DataSize < 0)
        return "its RF64 size chunk is damaged";

    // The size leaves out the file's first 8 bytes, so 900 in a file of 1000 puts the end at 908.
    // Comparing first means 8 is added only to a size below the file's, which cannot overflow.
    walk.end = riffSize >= walk.fileSize ? walk.fileSize : juce::jmin (walk.fileSize, riffSize + 8);
    walk.position = 20 + (int64) size + (size & 1);
    return {};
}

juce::String walkChunks (juce::InputStream& stream, Walk& walk, PcmLayout& layout)
{
    walk.fileSize = stream.getTotalLength();

    if (walk.fileSize < 12)
        return "it is too short to be a WAV file";

    stream.setPosition (0);
    const auto container = readChunkId (stream);
    const auto riffSize = (uint32) stream.readInt();

    // Reading "WAVE" leaves the stream at byte 12, where readDataSize64Chunk() expects to begin.
    if ((container != "RIFF" && container != "RF64") || readChunkId (stream) != "WAVE")
        return "it is not a WAV file";

    // The size is widened before 8 is added, as a 32-bit sum would wrap round for sizes near the
    // top of the range.
    walk.end = juce::jmin (walk.fileSize, (int64) riffSize + 8);

    if (container == "RF64")
        if (const auto problem = readDataSize64Chunk (stream, walk); problem.isNotEmpty())
            return problem;

    int numFormatChunks = 0, numDataChunks = 0;

    // Chunks are walked while they are inside the RIFF size and the file; empty ones included.
    while (walk.position < walk.end && walk.position + 8 <= walk.fileSize)
    {
        // Each round seeks afresh, since the round before may have read only part of a chunk's
        // body.
        stream.setPosition (walk.position);
        const auto id = readChunkId (stream);
        const auto size = (uint32) stream.readInt();
        const auto body = walk.position + 8;

        if (id == "data")
        {
            // A plain RIFF file leaves the 64-bit size at -1 and so uses the chunk's own; an RF64
            // size of 0 falls back to it too.
            const auto length = walk.rf64DataSize > 0 ? walk.rf64DataSize : (int64) size;

            if (body + length > walk.fileSize)
                return "it claims more audio than the file holds";

            ++numDataChunks;
            walk.dataStart = body;
            walk.dataSize = length;
            // Chunks start at even distances, so an odd length is followed by a padding byte: 5
            // bytes of audio at 44 put the next chunk at 50.
            walk.position = body + length + (length & 1);
            continue;
        }

        if (body + (int64) size > walk.fileSize)
            return "its \"" + id.printable() + "\" chunk runs past the end of the file";

        if (id == "fmt ")
        {
            ++numFormatChunks;
            if (const auto problem = checkFormatChunk (stream, size, layout); problem.isNotEmpty())
                return problem;
        }

        walk.position = body + (int64) size + (size & 1);
    }

    // The walk goes on past the audio so that duplicates are counted and a format chunk may follow
    // the data. With two of either kind it would be unclear which one describes the sound.
    if (numFormatChunks != 1)
        return numFormatChunks == 0 ? "it has no format chunk" : "it has more than one format chunk";

    if (numDataChunks != 1)
        return numDataChunks == 0 ? "it holds no audio data" : "it has more than one audio data chunk";

    return {};
}

} // namespace

PcmLayout WavFileCheck::check (juce::InputStream& stream)
{
    Walk walk;
    PcmLayout layout;

    if (const auto problem = walkChunks (stream, walk, layout); problem.isNotEmpty())
        return PcmLayout::refused (problem);

    layout.dataStart = walk.dataStart;
    // Whole-number division drops an unfinished last frame: 10 bytes at 4 a frame give 2 frames.
    // An empty data chunk is accepted and gives 0 frames.
    layout.numFrames = walk.dataSize / layout.bytesPerFrame();
    return layout;
}
