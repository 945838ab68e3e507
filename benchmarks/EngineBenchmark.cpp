// Speed and memory of the engine's hot paths, side by side with the floor for the same work.
//   tessolark-benchmark [--benchmark_filter=...]

#include "DiagnosticLog.h"
#include "OfflineRender.h"
#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numNotes = QuorvexAudioProcessor::numVoices;

double peakMemoryMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

void reportRealTimeFactor (benchmark::State& state)
{
    const double audioSecondsPerBlock = blockSize / sampleRate;
    state.counters["realtime_factor"] =
        benchmark::Counter (audioSecondsPerBlock * (double) state.iterations(), benchmark::Counter::kIsRate);
}

// Twelve notes held on their own channels, each with its own pitch, pressure and timbre.
void BM_RenderTwelveHeldNotes (benchmark::State& state)
{
    QuorvexAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    processor.setDividerForZone (1, 2);
    processor.setDividerForZone (2, 4);

    juce::MidiBuffer notes;
    for (int i = 0; i < numNotes; ++i)
    {
        const int channel = i + 1;
        notes.addEvent (juce::MidiMessage::channelPressureChange (channel, 60 + i * 5), 0);
        notes.addEvent (juce::MidiMessage::controllerEvent (channel, 74, 10 * i), 0);
        notes.addEvent (juce::MidiMessage::noteOn (channel, 48 + 2 * i, (juce::uint8) (20 + 9 * i)), 0);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    processor.processBlock (buffer, notes);
    juce::MidiBuffer none;
    DiagnosticLog::getInstance().flush(); // keep the instrument's lines out of the results table

    for (auto _ : state)
    {
        buffer.clear();
        processor.processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    reportRealTimeFactor (state);
}
BENCHMARK (BM_RenderTwelveHeldNotes);

// The least any engine must do for the same block: add twelve finished mono voices into both
// channels of a stereo buffer.
void BM_FloorSumTwelveReadyVoices (benchmark::State& state)
{
    juce::AudioBuffer<float> voices (numNotes, blockSize);
    for (int voice = 0; voice < numNotes; ++voice)
        for (int i = 0; i < blockSize; ++i)
            voices.setSample (voice, i, (float) ((i * 31 + voice * 7) % 200) / 200.0f - 0.5f);

    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        buffer.clear();

        for (int voice = 0; voice < numNotes; ++voice)
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::add (buffer.getWritePointer (channel), voices.getReadPointer (voice), blockSize);

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    reportRealTimeFactor (state);
}
BENCHMARK (BM_FloorSumTwelveReadyVoices);

juce::File writeTenMinuteWav()
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tessolark-benchmark-10min.wav");

    if (file.getSize() > 0)
        return file;

    constexpr int rate = 44100;
    constexpr int frames = rate * 600;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (file.createOutputStream().release(), rate, 2, 24, {}, 0));

    juce::AudioBuffer<float> chunk (2, rate);
    juce::Random random (1234);

    for (int written = 0; written < frames; written += chunk.getNumSamples())
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < chunk.getNumSamples(); ++i)
                chunk.setSample (channel, i, random.nextFloat() - 0.5f);

        writer->writeFromAudioSampleBuffer (chunk, 0, chunk.getNumSamples());
    }

    return file;
}

// Decoding a long stereo file keeps only its first channel: the peak memory should grow by about
// the kept sound (10 minutes at 44.1 kHz as floats is about 106 MB), not by the whole file.
void BM_LoadTenMinuteStereoWav (benchmark::State& state)
{
    const auto file = writeTenMinuteWav();
    QuorvexAudioProcessor processor;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const double memoryBefore = peakMemoryMegabytes();
    DiagnosticLog::getInstance().flush();

    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (! processor.loadNewSample (reader.get()))
            state.SkipWithError ("the ten-minute file was refused");
    }

    state.counters["file_MB"] = (double) file.getSize() / (1024.0 * 1024.0);
    state.counters["peak_memory_MB"] = peakMemoryMegabytes();
    state.counters["peak_growth_MB"] = peakMemoryMegabytes() - memoryBefore;
}
// One load: a second one would briefly hold the old and the new sound together, by design, since
// the new sound is built completely before it is swapped in.
BENCHMARK (BM_LoadTenMinuteStereoWav)->Unit (benchmark::kMillisecond)->Iterations (1);
// Discards what it is given, so a render is measured without the disk.
class NullOutputStream : public juce::OutputStream
{
public:
    void flush() override {}
    bool setPosition (juce::int64 newPosition) override
    {
        position = newPosition;
        return true;
    }
    juce::int64 getPosition() override { return position; }
    bool write (const void*, size_t numBytes) override
    {
        position += (juce::int64) numBytes;
        return true;
    }

private:
    juce::int64 position = 0;
};

constexpr double denseSeconds = 20.0;

// Twelve notes held throughout, each with its pressure, pitch bend and timbre moving every 10 ms.
juce::File writeDenseMidiFile()
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tessolark-benchmark-dense.mid");
    constexpr double ticksPerSecond = 960.0 * 2.0; // 120 beats per minute
    juce::MidiMessageSequence track;

    for (int note = 0; note < numNotes; ++note)
    {
        const int channel = note + 1;
        track.addEvent (juce::MidiMessage::noteOn (channel, 45 + 3 * note, (juce::uint8) (10 + 10 * note)), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (channel, 45 + 3 * note), denseSeconds * ticksPerSecond);

        for (int step = 1; step < (int) (denseSeconds * 100.0); ++step)
        {
            const double time = step * 0.01 * ticksPerSecond;
            const int wave = (step * 3 + note * 11) % 128;
            track.addEvent (juce::MidiMessage::channelPressureChange (channel, wave), time);
            track.addEvent (juce::MidiMessage::pitchWheel (channel, 8192 + (wave - 64) * 16), time);
            track.addEvent (juce::MidiMessage::controllerEvent (channel, 74, 127 - wave), time);
        }
    }

    track.sort();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out);
    return file;
}

// The offline renderer on a dense performance, 24-bit output, the disk left out.
void BM_RenderDenseMidiFile (benchmark::State& state)
{
    RenderSettings settings;
    settings.midiFile = writeDenseMidiFile();
    settings.tailSeconds = 0.0;
    settings.sampleRate = sampleRate;
    std::atomic<bool> cancel { false };

    for (auto _ : state)
    {
        state.PauseTiming();
        OfflineRender render (settings);
        const auto problem = render.prepare();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new NullOutputStream(), sampleRate, 2, 24, {}, 0));
        DiagnosticLog::getInstance().flush();
        state.ResumeTiming();

        if (problem.isNotEmpty() || ! render.render (*writer, cancel, [] (juce::int64) {}))
            state.SkipWithError ("the dense render failed");
    }

    state.counters["realtime_factor"] =
        benchmark::Counter (denseSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_RenderDenseMidiFile)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
