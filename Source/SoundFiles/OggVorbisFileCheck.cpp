#include "SoundFiles/OggVorbisFileCheck.h"

#include <vorbis/vorbisfile.h>

namespace
{
size_t readBytes (void* destination, size_t size, size_t count, void* source)
{
    const auto wanted = juce::jmin (size * count, (size_t) 1 << 20);
    return size == 0 ? 0 : (size_t) static_cast<juce::InputStream*> (source)->read (destination, (int) wanted) / size;
}

// Every link in turn, each of which must have the first one's channels. A hole in the data is
// skipped, as the framework's reader skips it; a stream that gives nothing but errors ends.
juce::String decode (OggVorbis_File& file, FirstChannelLoader& loader, int numChannels)
{
    constexpr int mostErrorsInARow = 1000;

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

        if (const auto* info = ov_info (&file, -1); info == nullptr || info->channels != numChannels)
            return "it chains Vorbis streams with different numbers of channels";

        errorsInARow = 0;

        if (! loader.append (samples[0], (int) got))
            break;

        for (int channel = 1; channel < numChannels && loader.stillLooksAtOtherChannels(); ++channel)
            loader.lookAtOtherChannel (samples[channel], (int) got);
    }

    return {};
}
} // namespace

// Opened as a stream that cannot seek: the decoder then reads from start to end, and never looks
// for the ends of chained streams by their granule positions, which may lie (and which make it
// skip whole chained streams of a seekable file).
FirstChannelLoader::Loaded OggVorbisFileCheck::load (juce::InputStream& stream, juce::int64 longestSound)
{
    OggVorbis_File file {};
    const ov_callbacks callbacks { readBytes, nullptr, nullptr, nullptr };
    stream.setPosition (0);

    if (ov_open_callbacks (&stream, &file, nullptr, 0, callbacks) != 0)
        return FirstChannelLoader (0, longestSound).finish ("it holds no Vorbis audio that can be read");

    const auto* first = ov_info (&file, -1);
    juce::String problem;

    if (first == nullptr || first->channels < 1 || first->rate < 1)
        problem = "it is not an Ogg Vorbis file that can be read";

    FirstChannelLoader loader (problem.isEmpty() ? first->channels : 0, longestSound);

    if (problem.isEmpty())
        loader.noteSampleRate ((double) first->rate);

    if (problem.isEmpty())
        problem = decode (file, loader, first->channels);

    ov_clear (&file);
    return loader.finish (problem);
}
