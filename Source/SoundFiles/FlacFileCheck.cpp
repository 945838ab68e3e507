/*
 * Decodes a FLAC stream once through libFLAC's callbacks and collects its audio in a SoundLoader.
 * load() sets up a Decoding, and decode() passes its address to the library, which hands it back
 * to each callback as client data. readStreamInfo() must run before keepFrame(), since it creates
 * the loader that frames are added to. A callback stops the decoding by returning an abort status,
 * and the reason is picked up afterwards from the Decoding or from the loader's finish().
 */
#include "SoundFiles/FlacFileCheck.h"

#include <FLAC/stream_decoder.h>

#include <optional>
#include <vector>

namespace
{
// Lives on load()'s stack for the whole decoding, so the decoder that holds its address must be
// gone before it is.
struct Decoding
{
    juce::InputStream& stream;
    const juce::int64 longestSound;
    const int channelsKept;

    unsigned numChannels = 0, bitsPerSample = 0, sampleRate = 0;
    std::optional<SoundLoader> loader; // once the stream information has told the channels
    // Scratch space for one channel of one frame, reused from frame to frame.
    std::vector<float> samples;
    juce::String problem;
};

Decoding& decodingOf (void* clientData)
{
    return *static_cast<Decoding*> (clientData);
}

// A request is capped at 1 << 20 bytes so that its size fits the int that read() takes; libFLAC
// simply asks again for the rest. Zero bytes must be reported as the end, or the decoder would go
// on asking.
FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* clientData)
{
    *bytes = (size_t) decodingOf (clientData).stream.read (buffer, (int) juce::jmin (*bytes, (size_t) 1 << 20));
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* clientData)
{
    auto& stream = decodingOf (clientData).stream;
    return offset <= (FLAC__uint64) stream.getTotalLength() && stream.setPosition ((juce::int64) offset)
               ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
               : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* clientData)
{
    *offset = (FLAC__uint64) decodingOf (clientData).stream.getPosition();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* streamLength, void* clientData)
{
    *streamLength = (FLAC__uint64) decodingOf (clientData).stream.getTotalLength();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool atEnd (const FLAC__StreamDecoder*, void* clientData)
{
    return decodingOf (clientData).stream.isExhausted();
}

// Integer samples placed in the top bits of 32 and scaled as the framework's reader scales them,
// so that a sound reads the same whichever way it arrives.
void toFloats (const FLAC__int32* source, int numSamples, unsigned bitsPerSample, float* destination)
{
    // As a float, 0x7fffffff rounds to 2 to the power 31. A 16-bit sample of 16384 is shifted by
    // 16 to 1073741824 and becomes 0.5; -32768 becomes -1. The shift is done unsigned because the
    // sample may be negative.
    constexpr auto scale = 1.0f / static_cast<float> (0x7fffffff);
    const auto shift = 32 - bitsPerSample;

    for (int i = 0; i < numSamples; ++i)
        destination[i] = (float) (FLAC__int32) ((FLAC__uint32) source[i] << shift) * scale;
}

FLAC__StreamDecoderWriteStatus keepFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                                          void* clientData)
{
    auto& decoding = decodingOf (clientData);

    if (! decoding.loader)
    {
        decoding.problem = "its audio comes before its stream information";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    // The buffer has one array for each of the frame's own channels, while the loops below count
    // by the stream's, so a frame with fewer would be read past its end. A different sample size
    // would be scaled wrongly.
    if (frame->header.channels != decoding.numChannels || frame->header.bits_per_sample != decoding.bitsPerSample)
    {
        decoding.problem = "a frame of its audio has other channels or sample sizes than the stream declares";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    const auto numSamples = (int) frame->header.blocksize;
    // Grows to the largest frame met and never shrinks, so most frames need no allocation.
    decoding.samples.resize ((size_t) juce::jmax ((int) decoding.samples.size(), numSamples));
    toFloats (buffer[0], numSamples, decoding.bitsPerSample, decoding.samples.data());

    auto& loader = *decoding.loader;
    // No problem is set here: the loader knows why it refused, and finish() reports it.
    if (! loader.append (decoding.samples.data(), numSamples))
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

    if (loader.keepsSecondChannel())
    {
        toFloats (buffer[1], numSamples, decoding.bitsPerSample, decoding.samples.data());
        if (! loader.appendSecond (decoding.samples.data(), numSamples))
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    // Whole numbers can be compared with zero directly, without conversion to floats. The break
    // leaves just the sample loop; the outer condition then asks the loader whether to go on.
    for (unsigned channel = 1; channel < decoding.numChannels && loader.stillLooksAtOtherChannels(); ++channel)
        for (int i = 0; i < numSamples; ++i)
            if (buffer[channel][i] != 0)
            {
                loader.noteOtherChannelSounds();
                break;
            }

    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void readStreamInfo (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* clientData)
{
    auto& decoding = decodingOf (clientData);

    // The type must be tested first because the metadata is a union. A second stream information
    // block is ignored, so the loader and what it already holds are not replaced.
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || decoding.loader)
        return;

    decoding.numChannels = metadata->data.stream_info.channels;
    decoding.bitsPerSample = metadata->data.stream_info.bits_per_sample;
    decoding.sampleRate = metadata->data.stream_info.sample_rate;
    decoding.loader.emplace ((int) decoding.numChannels, decoding.longestSound, decoding.channelsKept);
    decoding.loader->noteSampleRate ((double) decoding.sampleRate);
}

// Damaged frames are skipped, as the framework's reader skips them.
void ignoreError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
{
}

juce::String decode (Decoding& decoding)
{
    std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (FLAC__stream_decoder_new(),
                                                                                           &FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        return "there is not enough memory to decode it";

    decoding.stream.setPosition (0);

    if (FLAC__stream_decoder_init_stream (decoder.get(), readBytes, seek, tell, length, atEnd, keepFrame, readStreamInfo,
                                          ignoreError, &decoding)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return "it is not a FLAC file that can be read";

    // The result is not looked at, since a deliberate abort also makes it false; the checks below
    // and the loader tell what happened.
    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());

    if (decoding.problem.isNotEmpty())
        return decoding.problem;

    if (decoding.numChannels == 0 || decoding.sampleRate == 0)
        return "it is not a FLAC file that can be read";

    return {};
}
} // namespace

SoundLoader::Loaded FlacFileCheck::load (juce::InputStream& stream, juce::int64 longestSound, int channelsKept)
{
    Decoding decoding { stream, longestSound, channelsKept, 0, 0, 0, {}, {}, {} };
    const auto problem = decode (decoding);

    // With no stream information there is no loader, so one of no channels is made just to carry
    // the problem.
    if (! decoding.loader)
        return SoundLoader (0, longestSound).finish (problem.isNotEmpty() ? problem : "it is not a FLAC file that can be read");

    return decoding.loader->finish (problem);
}
