/*
 * Tells from a stream's first bytes which of four formats it holds and hands it to the code for
 * that format. Both public loads meet in loadChecked; the one that takes a file opens it as a
 * RegularFileStream first and puts the file's name before a problem found in its contents. WAV and
 * AIFF are checked into a PcmLayout that PcmChannels then reads, while FLAC and Ogg Vorbis are
 * each checked and loaded in one call. A refusal is a Loaded with its problem set.
 */
#include "SoundFiles/SoundFileOpener.h"

#include "SoundFiles/AiffFileCheck.h"
#include "SoundFiles/FlacFileCheck.h"
#include "SoundFiles/OggVorbisFileCheck.h"
#include "SoundFiles/PcmChannels.h"
#include "SoundFiles/RegularFileStream.h"
#include "SoundFiles/WavFileCheck.h"

#include <cstring>

namespace
{
enum class Kind
{
    unknown,
    wav,
    aiff,
    flac,
    oggVorbis
};

bool startsWith (const char* bytes, const char* text)
{
    return std::memcmp (bytes, text, std::strlen (text)) == 0;
}

// An ID3v2 tag before a FLAC stream: ten bytes of header, then a size in seven-bit bytes.
juce::int64 id3TagLength (const juce::uint8* bytes)
{
    // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so what follows the tag starts at offset 267.
    return 10
           + (((juce::int64) (bytes[6] & 0x7f) << 21) | ((bytes[7] & 0x7f) << 14) | ((bytes[8] & 0x7f) << 7) | (bytes[9] & 0x7f));
}

// The kind is read from the file's first bytes, not from its name.
Kind kindOf (juce::InputStream& stream)
{
    // Zeroed, so in a file shorter than 12 bytes the missing bytes cannot complete a marker.
    char head[12] = {};
    stream.setPosition (0);
    stream.read (head, sizeof (head));

    if ((startsWith (head, "RIFF") || startsWith (head, "RF64")) && startsWith (head + 8, "WAVE"))
        return Kind::wav;

    if (startsWith (head, "FORM") && (startsWith (head + 8, "AIFF") || startsWith (head + 8, "AIFC")))
        return Kind::aiff;

    if (startsWith (head, "fLaC"))
        return Kind::flac;

    if (startsWith (head, "ID3"))
    {
        char marker[4] = {};
        // The tag alone settles nothing, since MP3 files begin with one too: the FLAC marker must
        // follow it, or the kind stays unknown.
        stream.setPosition (id3TagLength (reinterpret_cast<const juce::uint8*> (head)));
        if (stream.read (marker, 4) == 4 && startsWith (marker, "fLaC"))
            return Kind::flac;
    }

    if (startsWith (head, "OggS"))
        return Kind::oggVorbis;

    return Kind::unknown;
}

SoundLoader::Loaded refused (const juce::String& why)
{
    return SoundLoader (0, 0).finish (why);
}

SoundLoader::Loaded loadPcm (juce::InputStream& stream, const PcmLayout& layout, juce::int64 longestSound, int channelsKept)
{
    return layout.problem.isNotEmpty() ? refused (layout.problem)
                                       : PcmChannels::load (stream, layout, longestSound, channelsKept);
}

SoundLoader::Loaded loadChecked (juce::InputStream& stream, juce::int64 longestSound, int channelsKept)
{
    if (stream.getTotalLength() == 0)
        return refused ("it is empty");

    // kindOf leaves the stream after the bytes it looked at, not at the start.
    switch (kindOf (stream))
    {
        case Kind::wav:
            return loadPcm (stream, WavFileCheck::check (stream), longestSound, channelsKept);
        case Kind::aiff:
            return loadPcm (stream, AiffFileCheck::check (stream), longestSound, channelsKept);
        case Kind::flac:
            return FlacFileCheck::load (stream, longestSound, channelsKept);
        case Kind::oggVorbis:
            return OggVorbisFileCheck::load (stream, longestSound, channelsKept);
        case Kind::unknown:
            break;
    }

    return refused ("it is not a WAV, AIFF, FLAC or Ogg Vorbis file");
}
} // namespace

SoundLoader::Loaded SoundFileOpener::load (std::unique_ptr<juce::InputStream> stream, juce::int64 longestSound, int channelsKept)
{
    // A negative length is how a stream says that it does not know its length.
    if (stream == nullptr || stream->getTotalLength() < 0)
        return refused ("it cannot be read");

    return loadChecked (*stream, longestSound, channelsKept);
}

SoundLoader::Loaded SoundFileOpener::load (const juce::File& file, juce::int64 longestSound, int channelsKept)
{
    auto opened = RegularFileStream::open (file);

    // This problem already names the file, so it goes out without the prefix added below.
    if (opened.stream == nullptr)
        return refused (opened.problem);

    auto loaded = loadChecked (*opened.stream, longestSound, channelsKept);

    if (loaded.problem.isNotEmpty())
        loaded.problem = file.getFileName().quoted() + " cannot be loaded: " + loaded.problem;

    return loaded;
}

bool SoundFileOpener::hasSoundFileExtension (const juce::File& file)
{
    return file.hasFileExtension ("wav;wave;bwf;rf64;aif;aiff;aifc;flac;ogg;oga");
}
