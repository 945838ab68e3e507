#include "SoundFiles/OggVorbisFileCheck.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <optional>

namespace
{
// One Vorbis stream of the chain as it is decoded: its headers, then its audio packets, each
// decoded with no granule position, so that the decoder trims nothing on a page's word.
class VorbisLink
{
public:
    explicit VorbisLink (int serialNumber)
    {
        ogg_stream_init (&stream, serialNumber);
        vorbis_info_init (&info);
        vorbis_comment_init (&comment);
    }

    ~VorbisLink()
    {
        if (decoding)
        {
            vorbis_block_clear (&block);
            vorbis_dsp_clear (&dsp);
        }
        vorbis_comment_clear (&comment);
        vorbis_info_clear (&info);
        ogg_stream_clear (&stream);
    }

    int serialNumber() const { return (int) stream.serialno; }
    bool hasEnded() const noexcept { return ended; }

    // Takes a page's packets: `heard` is told of the headers once they are read, before any audio,
    // and says why they cannot be played, or nothing; `emit` receives every sample decoded, by
    // channel. Returns why the stream cannot be played, or nothing.
    template <typename Heard, typename Emit>
    juce::String takePage (ogg_page& page, Heard&& heard, Emit&& emit)
    {
        ogg_stream_pagein (&stream, &page);
        ogg_packet packet;

        for (int got; (got = ogg_stream_packetout (&stream, &packet)) != 0;)
        {
            if (got < 0)
                continue; // a hole in the data: the decoder goes on after it

            if (! decoding)
            {
                if (vorbis_synthesis_headerin (&info, &comment, &packet) != 0)
                    return "it holds no Vorbis audio that can be read";

                if (++headersRead == 3)
                {
                    if (info.channels < 1 || info.rate < 1 || vorbis_synthesis_init (&dsp, &info) != 0)
                        return "it is not an Ogg Vorbis file that can be read";
                    vorbis_block_init (&dsp, &block);
                    decoding = true;

                    if (auto problem = heard (info); problem.isNotEmpty())
                        return problem;
                }
                continue;
            }

            decodePacket (packet, emit);
        }

        return {};
    }

private:
    // A granule position says where the stream ends only inside the last packet's own samples: a
    // decoder may cut the end of the last block there, and nowhere else. Any other (0, or one far
    // ahead because an earlier page's was) is no end: the audio decoded is kept whole.
    template <typename Emit>
    void decodePacket (ogg_packet packet, Emit& emit)
    {
        const auto claimedEnd = packet.e_o_s ? std::optional<ogg_int64_t> (packet.granulepos) : std::nullopt;
        packet.granulepos = -1;
        ended = ended || packet.e_o_s != 0;

        if (vorbis_synthesis (&block, &packet) != 0 || vorbis_synthesis_blockin (&dsp, &block) != 0)
            return;

        float** samples = nullptr;
        for (int count; (count = vorbis_synthesis_pcmout (&dsp, &samples)) > 0;)
        {
            auto kept = (ogg_int64_t) count;
            if (claimedEnd && *claimedEnd >= decoded && *claimedEnd < decoded + count)
                kept = *claimedEnd - decoded;

            emit (samples, (int) kept);
            decoded += count;
            vorbis_synthesis_read (&dsp, count);
        }
    }

    ogg_stream_state stream {};
    vorbis_info info {};
    vorbis_comment comment {};
    vorbis_dsp_state dsp {};
    vorbis_block block {};
    int headersRead = 0;
    bool decoding = false, ended = false;
    ogg_int64_t decoded = 0;
};
} // namespace

// Read from start to end, page by page: every link in turn, each of which must have the first
// one's channels; the pages of any other stream multiplexed beside a link are passed by.
SoundLoader::Loaded OggVorbisFileCheck::load (juce::InputStream& stream, juce::int64 longestSound, int channelsKept)
{
    stream.setPosition (0);
    ogg_sync_state sync;
    ogg_sync_init (&sync);
    std::unique_ptr<VorbisLink> link;
    std::optional<SoundLoader> loader;
    int numChannels = 0;
    juce::String problem;
    bool full = false;

    const auto emit = [&] (float** samples, int count)
    {
        if (full || count <= 0)
            return;

        full =
            ! loader->append (samples[0], count) || (loader->keepsSecondChannel() && ! loader->appendSecond (samples[1], count));

        for (int channel = 1; channel < numChannels && loader->stillLooksAtOtherChannels(); ++channel)
            loader->lookAtOtherChannel (samples[channel], count);
    };

    // The first stream's headers say what the sound is; every later one must say the same channels.
    const auto heard = [&] (const vorbis_info& info) -> juce::String
    {
        if (loader)
            return info.channels != numChannels ? "it chains Vorbis streams with different numbers of channels" : "";

        numChannels = info.channels;
        loader.emplace (numChannels, longestSound, channelsKept);
        loader->noteSampleRate ((double) info.rate);
        return {};
    };

    while (problem.isEmpty() && ! full)
    {
        constexpr int chunk = 1 << 16;
        auto* buffer = ogg_sync_buffer (&sync, chunk);
        const auto got = buffer != nullptr ? stream.read (buffer, chunk) : 0;

        if (got <= 0)
            break;

        ogg_sync_wrote (&sync, got);
        ogg_page page;

        while (problem.isEmpty() && ! full && ogg_sync_pageout (&sync, &page) == 1)
        {
            if (ogg_page_bos (&page) && (link == nullptr || link->hasEnded()))
                link = std::make_unique<VorbisLink> (ogg_page_serialno (&page));

            if (link == nullptr || ogg_page_serialno (&page) != link->serialNumber())
                continue;

            problem = link->takePage (page, heard, emit);
        }
    }

    link.reset();
    ogg_sync_clear (&sync);

    if (! loader)
        return SoundLoader (0, longestSound)
            .finish (problem.isNotEmpty() ? problem : "it holds no Vorbis audio that can be read");

    return loader->finish (problem);
}
