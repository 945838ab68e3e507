#include "FlacFileCheck.h"

#include <FLAC/stream_decoder.h>

namespace
{
struct Count
{
    juce::InputStream& stream;
    const juce::int64 longestSound;

    juce::int64 frames = 0;
    unsigned numChannels = 0, bitsPerSample = 0, sampleRate = 0;
    juce::String problem;
};

Count& countOf (void* clientData)
{
    return *static_cast<Count*> (clientData);
}

FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* clientData)
{
    *bytes = (size_t) countOf (clientData).stream.read (buffer, (int) juce::jmin (*bytes, (size_t) 1 << 20));
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* clientData)
{
    auto& stream = countOf (clientData).stream;
    return offset <= (FLAC__uint64) stream.getTotalLength() && stream.setPosition ((juce::int64) offset)
               ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
               : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* clientData)
{
    *offset = (FLAC__uint64) countOf (clientData).stream.getPosition();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* streamLength, void* clientData)
{
    *streamLength = (FLAC__uint64) countOf (clientData).stream.getTotalLength();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool atEnd (const FLAC__StreamDecoder*, void* clientData)
{
    return countOf (clientData).stream.isExhausted();
}

FLAC__StreamDecoderWriteStatus countFrames (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[],
                                            void* clientData)
{
    auto& count = countOf (clientData);

    if (count.numChannels == 0)
    {
        count.problem = "its audio comes before its stream information";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    if (frame->header.channels != count.numChannels || frame->header.bits_per_sample != count.bitsPerSample)
    {
        count.problem = "a frame of its audio has other channels or sample sizes than the stream declares";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    count.frames += frame->header.blocksize;

    if (count.frames > count.longestSound)
    {
        count.problem =
            "it decodes to more than " + juce::String (count.longestSound) + " samples, the longest sound the instrument takes";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void readStreamInfo (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* clientData)
{
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;

    auto& count = countOf (clientData);
    count.numChannels = metadata->data.stream_info.channels;
    count.bitsPerSample = metadata->data.stream_info.bits_per_sample;
    count.sampleRate = metadata->data.stream_info.sample_rate;
}

// Damaged frames are skipped, as the framework's reader skips them.
void ignoreError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
{
}

juce::String countFramesOf (Count& count)
{
    std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (FLAC__stream_decoder_new(),
                                                                                           &FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        return "there is not enough memory to decode it";

    count.stream.setPosition (0);

    if (FLAC__stream_decoder_init_stream (decoder.get(), readBytes, seek, tell, length, atEnd, countFrames, readStreamInfo,
                                          ignoreError, &count)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return "it is not a FLAC file that can be read";

    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());

    if (count.problem.isNotEmpty())
        return count.problem;

    if (count.numChannels == 0 || count.sampleRate == 0)
        return "it is not a FLAC file that can be read";

    return {};
}
} // namespace

CheckedSoundFile FlacFileCheck::check (std::unique_ptr<juce::InputStream> stream, juce::int64 longestSound)
{
    Count count { *stream, longestSound, 0, 0, 0, 0, {} };

    if (const auto problem = countFramesOf (count); problem.isNotEmpty())
        return CheckedSoundFile::refused (problem);

    stream->setPosition (0);
    CheckedSoundFile result;
    result.stream = std::move (stream);
    result.format = std::make_unique<juce::FlacAudioFormat>();
    result.decodedLength = count.frames;
    return result;
}
