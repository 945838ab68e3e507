#include "OggVorbisFileCheck.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>

namespace
{
size_t readBytes (void* destination, size_t size, size_t count, void* source)
{
    const auto wanted = juce::jmin (size * count, (size_t) 1 << 20);
    return size == 0 ? 0 : (size_t) static_cast<juce::InputStream*> (source)->read (destination, (int) wanted) / size;
}

int seek (void* source, ogg_int64_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (source);

    if (whence == SEEK_CUR)
        offset += stream->getPosition();
    else if (whence == SEEK_END)
        offset += stream->getTotalLength();

    return offset >= 0 && offset <= stream->getTotalLength() && stream->setPosition (offset) ? 0 : -1;
}

long tell (void* source)
{
    return (long) static_cast<juce::InputStream*> (source)->getPosition();
}

juce::String checkChainedStreams (OggVorbis_File& file)
{
    const auto* first = ov_info (&file, 0);

    if (first == nullptr || first->channels < 1 || first->rate < 1)
        return "it is not an Ogg Vorbis file that can be read";

    for (long link = 1; link < ov_streams (&file); ++link)
        if (const auto* info = ov_info (&file, (int) link); info == nullptr || info->channels != first->channels)
            return "it chains Vorbis streams with different numbers of channels";

    return {};
}

// A hole in the data is skipped, as the framework's reader skips it; a stream that gives nothing
// but errors ends.
juce::String countFrames (OggVorbis_File& file, juce::int64 longestSound, juce::int64& frames)
{
    constexpr int mostErrorsInARow = 1000;
    const auto channels = ov_info (&file, 0)->channels;

    for (int errorsInARow = 0; errorsInARow < mostErrorsInARow;)
    {
        float** samples = nullptr;
        int link = 0;
        const auto got = ov_read_float (&file, &samples, 4096, &link);

        if (got == 0)
            break;

        if (got < 0)
        {
            ++errorsInARow;
            continue;
        }

        if (const auto* info = ov_info (&file, link); info == nullptr || info->channels != channels)
            return "it chains Vorbis streams with different numbers of channels";

        errorsInARow = 0;
        frames += got;

        if (frames > longestSound)
            return "it decodes to more than " + juce::String (longestSound) + " samples, the longest sound the instrument takes";
    }

    return {};
}
} // namespace

CheckedSoundFile OggVorbisFileCheck::check (std::unique_ptr<juce::InputStream> stream, juce::int64 longestSound)
{
    OggVorbis_File file {};
    const ov_callbacks callbacks { readBytes, seek, nullptr, tell };
    stream->setPosition (0);

    if (ov_open_callbacks (stream.get(), &file, nullptr, 0, callbacks) != 0)
        return CheckedSoundFile::refused ("it holds no Vorbis audio that can be read");

    juce::int64 frames = 0;
    auto problem = checkChainedStreams (file);

    if (problem.isEmpty())
        problem = countFrames (file, longestSound, frames);

    ov_clear (&file);

    if (problem.isNotEmpty())
        return CheckedSoundFile::refused (problem);

    stream->setPosition (0);
    CheckedSoundFile result;
    result.stream = std::move (stream);
    result.format = std::make_unique<juce::OggVorbisAudioFormat>();
    result.decodedLength = frames;
    return result;
}
