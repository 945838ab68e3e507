#include "SoundFileOpener.h"

#include "AiffFileCheck.h"
#include "FlacFileCheck.h"
#include "OggVorbisFileCheck.h"
#include "RegularFileStream.h"
#include "WavFileCheck.h"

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
    return 10
           + (((juce::int64) (bytes[6] & 0x7f) << 21) | ((bytes[7] & 0x7f) << 14) | ((bytes[8] & 0x7f) << 7) | (bytes[9] & 0x7f));
}

// The kind is read from the file's first bytes, not from its name.
Kind kindOf (juce::InputStream& stream)
{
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
        stream.setPosition (id3TagLength (reinterpret_cast<const juce::uint8*> (head)));
        if (stream.read (marker, 4) == 4 && startsWith (marker, "fLaC"))
            return Kind::flac;
    }

    if (startsWith (head, "OggS"))
        return Kind::oggVorbis;

    return Kind::unknown;
}

juce::String describe (const juce::AudioFormat& format)
{
    const auto name = format.getFormatName();

    if (name.startsWith ("Ogg"))
        return "an Ogg Vorbis file";

    return (name.startsWith ("AIFF") ? "an " : "a ") + name;
}

CheckedSoundFile check (std::unique_ptr<juce::InputStream> stream, juce::int64 longestSound)
{
    if (stream->getTotalLength() == 0)
        return CheckedSoundFile::refused ("it is empty");

    switch (kindOf (*stream))
    {
        case Kind::wav:
            return WavFileCheck::check (std::move (stream));
        case Kind::aiff:
            return AiffFileCheck::check (std::move (stream));
        case Kind::flac:
            return FlacFileCheck::check (std::move (stream), longestSound);
        case Kind::oggVorbis:
            return OggVorbisFileCheck::check (std::move (stream), longestSound);
        case Kind::unknown:
            break;
    }

    return CheckedSoundFile::refused ("it is not a WAV, AIFF, FLAC or Ogg Vorbis file");
}
} // namespace

SoundFileOpener::Result SoundFileOpener::open (std::unique_ptr<juce::InputStream> stream, juce::int64 longestSound)
{
    if (stream == nullptr || stream->getTotalLength() < 0)
        return { nullptr, "it cannot be read" };

    auto checked = check (std::move (stream), longestSound);

    if (checked.problem.isNotEmpty())
        return { nullptr, checked.problem };

    std::unique_ptr<juce::AudioFormatReader> reader (checked.format->createReaderFor (checked.stream.get(), false));

    if (reader == nullptr)
        return { nullptr, "it cannot be read as " + describe (*checked.format) };

    checked.stream.release(); // the reader owns it now

    if (checked.decodedLength >= 0)
        reader->lengthInSamples = checked.decodedLength;

    return { std::move (reader), {} };
}

SoundFileOpener::Result SoundFileOpener::open (const juce::File& file, juce::int64 longestSound)
{
    auto opened = RegularFileStream::open (file);

    if (opened.stream == nullptr)
        return { nullptr, opened.problem };

    auto result = open (std::unique_ptr<juce::InputStream> (std::move (opened.stream)), longestSound);

    if (result.reader == nullptr)
        result.problem = file.getFileName().quoted() + " cannot be loaded: " + result.problem;

    return result;
}

bool SoundFileOpener::hasSoundFileExtension (const juce::File& file)
{
    return file.hasFileExtension ("wav;wave;bwf;rf64;aif;aiff;aifc;flac;ogg;oga");
}
