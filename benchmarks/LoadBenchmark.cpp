// Loading a ten-minute stereo sound of each format, through each way a sound arrives (the panel's
// load, a restored plug-in state, the renderer), beside the floor for reading the same file once:
// for FLAC and Ogg Vorbis one decode of the whole stream into a small reused buffer, for WAV and
// AIFF one read of the file converting its first channel to floats. With the stereo switch on, the
// panel's and the state's loads keep both channels, beside the same floors converting both. Each
// load's peak memory growth is measured as a multiple of the sound it keeps.

#include "BenchmarkRatios.h"
#include "Diagnostics/DiagnosticLog.h"
#include "OfflineRender.h"
#include "PluginProcessor.h"

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/mman.h>

namespace
{
constexpr int fileRate = 44100;
// Ten minutes make 26,460,000 frames. pcmFloor and BM_StoreKeptSoundFloor work out their byte
// counts from this number instead of asking the file.
constexpr int fileFrames = fileRate * 600;

struct Format
{
    const char* name;
    const char* extension;
};

// The names become part of the benchmark names registered below, and the ratio macros spell them
// again as literals, so a name changed here must be changed there too.
const Format formats[] = { { "WAV", "wav" }, { "AIFF", "aiff" }, { "FLAC", "flac" }, { "Ogg", "ogg" } };

// Any extension not tested for gets the Ogg Vorbis format, so a new entry in the format table
// needs its own branch here.
std::unique_ptr<juce::AudioFormat> writerFormat (const juce::String& extension)
{
    if (extension == "wav")
        return std::make_unique<juce::WavAudioFormat>();
    if (extension == "aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    if (extension == "flac")
        return std::make_unique<juce::FlacAudioFormat>();
    return std::make_unique<juce::OggVorbisAudioFormat>();
}

// Made once and kept in the temporary folder: ten minutes of stereo noise, 24-bit where the format
// stores integers.
juce::File tenMinuteFile (const Format& format)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile (juce::String ("tessolark-benchmark-10min.") + format.extension);

    // Any non-empty file under this name is taken as it is. After changing the length, the seed or
    // the bit depth, delete the old file for the change to take effect.
    if (file.getSize() > 0)
        return file;

    const auto codec = writerFormat (format.extension);
    // The writer takes over the released stream. It is destroyed when the function returns, so the
    // file is finished before the caller opens it.
    std::unique_ptr<juce::AudioFormatWriter> writer (codec->createWriterFor (
        file.createOutputStream().release(), fileRate, 2, juce::String (format.extension) == "ogg" ? 16 : 24, {}, 4));
    juce::AudioBuffer<float> chunk (2, fileRate);
    // The fixed seed gives the same noise each time the file is made, so results from different
    // machines compare the same material.
    juce::Random random (1234);

    // Each pass writes one second, and the length is a whole number of seconds, so 600 passes give
    // exactly fileFrames frames. pcmFloor relies on that exact length.
    for (int written = 0; written < fileFrames; written += chunk.getNumSamples())
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < chunk.getNumSamples(); ++i)
                chunk.setSample (channel, i, random.nextFloat() - 0.5f);

        writer->writeFromAudioSampleBuffer (chunk, 0, chunk.getNumSamples());
    }

    return file;
}

// One of the ways a sound arrives; each loads the file into an instrument and says how many
// samples it kept, of every channel.
using Arrival = int (*) (const juce::File& file);

// Frames times channels: a sound kept in stereo at the file's rate counts 52,920,000, twice the
// mono figure, which still fits an int.
int samplesKept (QuorvexAudioProcessor& processor)
{
    const auto& sound = processor.getMainCloudSample().sampleBuffer;
    return sound.getNumSamples() * sound.getNumChannels();
}

template <bool stereo>
int loadThroughThePanel (const juce::File& file)
{
    // Each instantiation has its own processor, made on the first call and never deleted. Later
    // calls, for other formats too, load into the same one, so only the first pays for
    // construction.
    static auto* processor = []
    {
        auto* made = new QuorvexAudioProcessor();
        made->setSetting (Settings::stereo, stereo ? 1.0f : 0.0f);
        return made;
    }();
    // An empty string from the load means success. Zero is how each arrival function tells BM_Load
    // that the file was not taken.
    return processor->loadSampleFile (file).isEmpty() ? samplesKept (*processor) : 0;
}

template <bool stereo>
int loadThroughAState (const juce::File& file)
{
    static auto* processor = []
    {
        // The AudioProcessor constructor reads this type, so it must be set before the processor
        // is made. It is put back to undefined straight afterwards so that processors made later
        // do not inherit it.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        auto* made = new QuorvexAudioProcessor();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return made;
    }();

    // The state carries just the file path and, for stereo, the switch; the mono case leaves the
    // attribute out instead of writing a zero.
    juce::XmlElement state ("TessolarkState");
    state.setAttribute ("sampleFile", file.getFullPathName());
    if (stereo)
        state.setAttribute ("stereo", "1");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    processor->setStateInformation (block.getData(), (int) block.getSize());
    // setStateInformation returns nothing, so success is judged by the file the processor names
    // afterwards. The count is read at once, which relies on the load being finished when the call
    // returns.
    return processor->getSampleFile() == file ? samplesKept (*processor) : 0;
}

int loadThroughTheRenderer (const juce::File& file)
{
    // The renderer needs a MIDI file as well as a sound, so a one-note file is written on the
    // first call and used by the later ones.
    static const auto midi = []
    {
        const auto made =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tessolark-benchmark-note.mid");
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        // Times are in ticks: 960 at 960 ticks per quarter note is one beat, or half a second at
        // MIDI's default tempo of 120.
        track.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0);
        juce::MidiFile midiFile;
        midiFile.setTicksPerQuarterNote (960);
        midiFile.addTrack (track);
        // A FileOutputStream opened on an existing file appends to it, so the file of an earlier
        // run has to go first.
        made.deleteFile();
        juce::FileOutputStream out (made);
        midiFile.writeTo (out);
        return made;
    }();

    RenderSettings settings;
    settings.midiFile = midi;
    settings.sampleFile = file;
    // Unlike the other two arrivals, this one builds a new object for each call and drops it on
    // return. It stops after prepare, so no audio is rendered in the measured time.
    OfflineRender render (settings);
    return render.prepare().isEmpty() ? render.getSoundLength() : 0;
}

void BM_Load (benchmark::State& state, const Format& format, Arrival arrive)
{
    // The file is made or found before the loop, so writing it is never part of the measured time.
    const auto file = tenMinuteFile (format);
    DiagnosticLog::getInstance().flush();
    double growth = 0.0;
    int kept = 0;

    for (auto _ : state)
    {
        // Zero means not measured yet, so the peak is taken around the first load and later
        // iterations just load. Should that growth come out as exactly zero, the next iteration
        // measures again.
        if (growth == 0.0)
            growth = BenchmarkRatios::peakGrowthMegabytes ([&] { kept = arrive (file); });
        else
            kept = arrive (file);

        if (kept <= 0)
            state.SkipWithError ("the file was refused");
    }

    // Both counters are in megabytes of 1,048,576 bytes, so one can be divided by the other. A
    // mono sound of 26,460,000 floats comes to about 100.94.
    state.counters[BenchmarkRatios::keptCounter] = (double) kept * sizeof (float) / (1024.0 * 1024.0);
    state.counters[BenchmarkRatios::peakGrowthCounter] = growth;
    DiagnosticLog::getInstance().flush();
}

// The floors: the file read once, its first channel (or its first two) converted into a small
// buffer used again and again.
float pcmFloor (const juce::File& file, bool bigEndian, int channels)
{
    juce::FileInputStream in (file);
    // The start is counted back from the end of the file, which spares parsing the header: two
    // channels of three bytes are 6 bytes a frame, so the audio is the last 158,760,000 bytes.
    // This holds only for 24-bit stereo files with nothing after the audio, as tenMinuteFile makes
    // them.
    const juce::int64 dataStart = in.getTotalLength() - (juce::int64) fileFrames * 6;
    in.setPosition (dataStart);
    std::vector<juce::uint8> block (1 << 20);
    // Room for both channels is set aside even when one is converted. Channels lie one after the
    // other, the second starting at wanted / 6.
    std::vector<float> samples (block.size() / 6 * 2);
    float sum = 0.0f;

    for (juce::int64 left = (juce::int64) fileFrames * 6; left > 0;)
    {
        const auto wanted = (int) juce::jmin ((juce::int64) block.size(), left);
        in.read (block.data(), wanted);

        for (int channel = 0; channel < channels; ++channel)
            for (int frame = 0; frame < wanted / 6; ++frame)
            {
                const auto* b = block.data() + frame * 6 + channel * 3;
                // The three bytes go into the top of a 32-bit integer, so the sample's sign bit
                // lands on the integer's and negative values come out right. Big-endian bytes 40
                // 00 00 in hexadecimal become 0x40000000, which the scale below turns into 0.5.
                const auto value =
                    bigEndian ? (b[0] << 24) | (b[1] << 16) | (b[2] << 8) : (b[2] << 24) | (b[1] << 16) | (b[0] << 8);
                samples[(size_t) (channel * wanted / 6 + frame)] = (float) value * (1.0f / (float) 0x7fffffff);
            }

        // One sample of each block goes into the result, which BM_LoadFloor passes to
        // DoNotOptimize, so the conversion has a visible use.
        sum += samples[0];
        left -= wanted;
    }

    return sum;
}

// Handed to the decoder as its client data, this carries the channel count into the callback and
// the reused buffer from one frame to the next.
struct FlacFloor
{
    int channels;
    std::vector<float> samples;
};

// libFLAC calls this once for each decoded frame, with every channel already decoded. The channel
// count therefore changes only how much is converted, not how much is decoded.
FLAC__StreamDecoderWriteStatus flacFloorFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                               const FLAC__int32* const buffer[], void* clientData)
{
    auto& floor = *static_cast<FlacFloor*> (clientData);
    const auto length = (size_t) frame->header.blocksize;
    // The buffer grows to the longest frame seen and never shrinks, so allocation stops once that
    // length has been met.
    floor.samples.resize (juce::jmax (floor.samples.size(), length * (size_t) floor.channels));
    // Samples arrive right-aligned at the file's bit depth and are moved to the top of 32 bits,
    // giving the same scale as pcmFloor. At 24 bits the shift is 8: 4,194,304 becomes
    // 1,073,741,824, which scales to 0.5. The shift is done unsigned because negative samples
    // occur.
    const auto shift = 32 - frame->header.bits_per_sample;

    for (int channel = 0; channel < floor.channels; ++channel)
        for (size_t i = 0; i < length; ++i)
            floor.samples[(size_t) channel * length + i] =
                (float) (FLAC__int32) ((FLAC__uint32) buffer[channel][i] << shift) * (1.0f / (float) 0x7fffffff);

    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

float flacFloor (const juce::File& file, int channels)
{
    FlacFloor floor { channels, {} };
    auto& samples = floor.samples;
    auto* decoder = FLAC__stream_decoder_new();
    // The metadata callback may be null, but libFLAC refuses to start without an error callback,
    // hence the empty one. The decoder keeps the pointer to floor, which must outlive the
    // decoding.
    FLAC__stream_decoder_init_file (
        decoder, file.getFullPathName().toRawUTF8(), flacFloorFrame, nullptr,
        [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}, &floor);
    // All callbacks run inside this call, so the samples are complete when it returns. Deleting
    // the decoder then also closes the file.
    FLAC__stream_decoder_process_until_end_of_stream (decoder);
    FLAC__stream_decoder_delete (decoder);
    // The buffer is still empty if no frame was decoded, for example when the file could not be
    // opened.
    return samples.empty() ? 0.0f : samples[0];
}

float oggFloor (const juce::File& file, int channels)
{
    OggVorbis_File vorbis {};
    if (ov_fopen (file.getFullPathName().toRawUTF8(), &vorbis) != 0)
        return 0.0f;

    // The read below is limited to 4096 frames a call, so two channels always fit.
    std::vector<float> samples (2 * 4096);
    float sum = 0.0f;

    for (;;)
    {
        float** pcm = nullptr;
        int link = 0;
        // Returns the frames decoded, often fewer than asked for, and points pcm at the decoder's
        // own memory, which is good only until the next call. That is why the samples are copied
        // out at once.
        const auto got = ov_read_float (&vorbis, &pcm, 4096, &link);
        if (got == 0)
            break;
        // A negative result reports a gap or damage in the stream, not its end, so reading goes
        // on.
        if (got < 0)
            continue;
        for (int channel = 0; channel < channels; ++channel)
            std::copy (pcm[channel], pcm[channel] + got, samples.begin() + channel * got);
        sum += samples[0];
    }

    // This closes the file as well as freeing the decoder's memory.
    ov_clear (&vorbis);
    return sum;
}

void BM_LoadFloor (benchmark::State& state, const Format& format, int channels)
{
    const auto file = tenMinuteFile (format);
    const juce::String extension (format.extension);

    // WAV and AIFF share one reader and differ only in byte order.
    for (auto _ : state)
        benchmark::DoNotOptimize (extension == "flac"  ? flacFloor (file, channels)
                                  : extension == "ogg" ? oggFloor (file, channels)
                                                       : pcmFloor (file, extension == "aiff", channels));
}

// What keeping the sound costs beyond reading it: writing the kept sound's bytes into memory
// pages that were never used before, as every load must (the system clears each page it hands out).
void BM_StoreKeptSoundFloor (benchmark::State& state, int channels)
{
    const auto bytes = (size_t) fileFrames * sizeof (float) * (size_t) channels;
    // A source of 256 KiB is copied over and over, so the cost measured is mostly that of the
    // destination pages, not of reading a source as large as the sound.
    std::vector<float> block (1 << 16, 0.25f);

    for (auto _ : state)
    {
        // A new mapping in each iteration makes the system supply its pages again, where an
        // allocator could hand back memory already in use. Huge pages are only a request, and the
        // loop works without them.
        auto* pages = static_cast<char*> (::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ::madvise (pages, bytes, MADV_HUGEPAGE);
        // The last copy is cut to what remains: one channel is 105,840,000 bytes, so 403 full
        // blocks are followed by one of 195,968.
        for (size_t done = 0; done < bytes; done += block.size() * sizeof (float))
            std::memcpy (pages + done, block.data(), std::min (block.size() * sizeof (float), bytes - done));
        benchmark::DoNotOptimize (pages[bytes - 1]);
        ::munmap (pages, bytes);
    }
}

// Its constructor registers 30 benchmarks while static objects are being set up, before main runs:
// two storing floors, then two reading floors and five loads for each of the four formats.
struct Registrations
{
    Registrations()
    {
        // The first strings end the benchmark names, as in BM_Load/WAV/panel in stereo, and must
        // match the ways written in the ratio macros.
        const std::pair<const char*, Arrival> arrivals[] = {
            { "panel", loadThroughThePanel<false> },        { "state", loadThroughAState<false> },
            { "renderer", loadThroughTheRenderer },         { "panel in stereo", loadThroughThePanel<true> },
            { "state in stereo", loadThroughAState<true> },
        };

        for (const auto& [name, channels] : { std::pair ("BM_StoreKeptSoundFloor", 1), std::pair ("BM_StoreKeptStereoFloor", 2) })
            benchmark::RegisterBenchmark (name, BM_StoreKeptSoundFloor, channels)->Unit (benchmark::kMillisecond)->Iterations (3);

        for (const auto& format : formats)
        {
            // The mono floor has no suffix, so its name is just BM_LoadFloor/WAV, while the stereo
            // one becomes BM_LoadFloor/WAV in stereo.
            for (const auto& [floor, channels] : { std::pair ("", 1), std::pair (" in stereo", 2) })
                benchmark::RegisterBenchmark ((std::string ("BM_LoadFloor/") + format.name + floor).c_str(), BM_LoadFloor, format,
                                              channels)
                    ->Unit (benchmark::kMillisecond)
                    ->Iterations (3);

            for (const auto& [way, arrive] : arrivals)
                benchmark::RegisterBenchmark ((std::string ("BM_Load/") + format.name + "/" + way).c_str(), BM_Load, format,
                                              arrive)
                    ->Unit (benchmark::kMillisecond)
                    ->Iterations (3);
        }
    }
};
// This must stay below the format table, because objects in one source file are set up in the
// order they are written.
const Registrations registrations;

// The names are joined from adjacent literals, so both arguments must be string literals. Each
// entry holds the measured benchmark, its floor and a sentence whose %.2f takes the ratio.
#define LOAD_RATIO(format, way)                                                                                                  \
    BenchmarkRatios::Time                                                                                                        \
    {                                                                                                                            \
        "BM_Load/" format "/" way, "BM_LoadFloor/" format,                                                                       \
            "Loading a ten-minute stereo " format " file through the " way " takes %.2f times reading it once"                   \
    }

// The plus sign joins two benchmark names in the floor, so that the load is held against reading
// and storing together.
#define STORED_RATIO(format)                                                                                                     \
    BenchmarkRatios::Time                                                                                                        \
    {                                                                                                                            \
        "BM_Load/" format "/panel", "BM_LoadFloor/" format "+BM_StoreKeptSoundFloor",                                            \
            "Loading a ten-minute stereo " format                                                                                \
            " file through the panel takes %.2f times reading it once and storing what it keeps"                                 \
    }

// Both channels kept: beside reading the file once converting both, and storing both.
#define STEREO_RATIOS(format)                                                                                                    \
    BenchmarkRatios::Time { "BM_Load/" format "/panel in stereo", "BM_LoadFloor/" format " in stereo",                           \
                            "Loading a ten-minute stereo " format " file in stereo through the panel takes %.2f times "          \
                            "reading it once, both channels" },                                                                  \
        BenchmarkRatios::Time { "BM_Load/" format "/state in stereo", "BM_LoadFloor/" format " in stereo",                       \
                                "Loading a ten-minute stereo " format " file in stereo through a state takes %.2f times "        \
                                "reading it once, both channels" },                                                              \
        BenchmarkRatios::Time                                                                                                    \
    {                                                                                                                            \
        "BM_Load/" format "/panel in stereo", "BM_LoadFloor/" format " in stereo+BM_StoreKeptStereoFloor",                       \
            "Loading a ten-minute stereo " format " file in stereo through the panel takes %.2f times reading it once "          \
            "and storing both channels"                                                                                          \
    }

// Each stereo macro expands to three entries, so the table holds 28: four with storing, twelve
// against reading alone and twelve in stereo.
const BenchmarkRatios::Time loadRatios[] = {
    STORED_RATIO ("WAV"),
    STORED_RATIO ("AIFF"),
    STORED_RATIO ("FLAC"),
    STORED_RATIO ("Ogg"),
    LOAD_RATIO ("WAV", "panel"),
    LOAD_RATIO ("WAV", "state"),
    LOAD_RATIO ("WAV", "renderer"),
    LOAD_RATIO ("AIFF", "panel"),
    LOAD_RATIO ("AIFF", "state"),
    LOAD_RATIO ("AIFF", "renderer"),
    LOAD_RATIO ("FLAC", "panel"),
    LOAD_RATIO ("FLAC", "state"),
    LOAD_RATIO ("FLAC", "renderer"),
    LOAD_RATIO ("Ogg", "panel"),
    LOAD_RATIO ("Ogg", "state"),
    LOAD_RATIO ("Ogg", "renderer"),
    STEREO_RATIOS ("WAV"),
    STEREO_RATIOS ("AIFF"),
    STEREO_RATIOS ("FLAC"),
    STEREO_RATIOS ("Ogg"),
};
const BenchmarkRatios::Registration registration (loadRatios);
} // namespace
