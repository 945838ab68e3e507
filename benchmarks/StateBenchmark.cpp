// A saved state that carries its sound: its size against the sound packed and unpacked, and the time
// to save and to restore it, for a sound of 3 seconds and one of 3 minutes, recorded at 16 bits (packed
// as FLAC) and as floats (deflated). The floor is one copy of the sound.

#include "BenchmarkRatios.h"
#include "Diagnostics/DiagnosticLog.h"
#include "PluginProcessor.h"
#include "State/PluginState.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
constexpr int rate = 44100;

// Something like a recording: a few drifting partials over filtered noise, with a slow swell, the
// same on every run. At 16 bits, each sample is what a 16-bit file reads as.
std::vector<float> recording (int seconds, bool sixteenBit)
{
    juce::Random random (1215);
    std::vector<float> sound ((size_t) (seconds * rate));
    float noise = 0.0f;

    for (size_t i = 0; i < sound.size(); ++i)
    {
        const auto t = (double) i / rate;
        noise = 0.97f * noise + 0.03f * (random.nextFloat() * 2.0f - 1.0f);
        auto sample = (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 3.0 * std::sin (t)) * t)
                               + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 661.0 * t))
                          * (float) (0.6 + 0.4 * std::sin (0.5 * t))
                      + 2.0f * noise;
        sample = juce::jlimit (-1.0f, 1.0f, sample);
        sound[i] = sixteenBit ? (float) (int) std::lrint (sample * 32767.0f) / 32768.0f : sample;
    }

    return sound;
}

// A processor holding the sound as loaded from a file, as a session's would.
struct Session
{
    Session (int seconds, bool sixteenBit)
    {
        const auto sound = recording (seconds, sixteenBit);
        file.getFile().deleteFile();
        {
            juce::AudioBuffer<float> buffer (1, (int) sound.size());
            buffer.copyFrom (0, 0, sound.data(), (int) sound.size());
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                file.getFile().createOutputStream().release(), rate, 1, sixteenBit ? 16 : 32, {}, 0));
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
        loaded = processor.loadSampleFile (file.getFile()).isEmpty();
        rawBytes = (double) sound.size() * (sixteenBit ? 2.0 : 4.0);
    }

    juce::TemporaryFile file { ".wav" };
    QuorvexAudioProcessor processor;
    bool loaded = false;
    double rawBytes = 0.0;
};

void reportSizes (benchmark::State& state, const Session& session, const juce::MemoryBlock& saved)
{
    const auto carried = PluginState::carriedSoundIn (saved.getData(), (int) saved.getSize());
    const auto carriedBytes = carried ? (double) carried->getSize() : 0.0;
    state.counters["state_kB"] = (double) saved.getSize() / 1024.0;
    state.counters["carried_kB"] = carriedBytes / 1024.0;
    state.counters["state_per_carried"] = carriedBytes > 0.0 ? (double) saved.getSize() / carriedBytes : 0.0;
    state.counters["carried_per_file_data"] = carriedBytes / session.rawBytes;
}

// The first save of a sound packs it; a session saved again with the same sound does not.
void BM_SaveStateCarryingSound (benchmark::State& state)
{
    Session session ((int) state.range (0), state.range (1) != 0);
    juce::MemoryBlock saved;

    for (auto _ : state)
    {
        state.PauseTiming();
        Session fresh ((int) state.range (0), state.range (1) != 0);
        state.ResumeTiming();
        fresh.processor.getStateInformation (saved);
    }

    if (! session.loaded || ! PluginState::carriedSoundIn (saved.getData(), (int) saved.getSize()))
        state.SkipWithError ("the sound was not carried");
    reportSizes (state, session, saved);
    DiagnosticLog::getInstance().flush();
}

// A host restoring a session on its message thread: the sound unpacked and put in place. The first
// restore's peak memory growth is reported beyond the state's own bytes (the packed sound, which
// the instrument keeps for its next save), as a multiple of the sound it keeps.
void BM_RestoreStateCarryingSound (benchmark::State& state)
{
    Session session ((int) state.range (0), state.range (1) != 0);
    juce::MemoryBlock saved;
    session.processor.getStateInformation (saved);
    QuorvexAudioProcessor restored;
    double growth = 0.0;

    for (auto _ : state)
    {
        if (growth == 0.0)
            growth = BenchmarkRatios::peakGrowthMegabytes (
                [&] { restored.setStateInformation (saved.getData(), (int) saved.getSize()); });
        else
            restored.setStateInformation (saved.getData(), (int) saved.getSize());
    }

    const auto kept = restored.getMainCloudSample().sampleBuffer.getNumSamples();
    if (kept != session.processor.getMainCloudSample().sampleBuffer.getNumSamples())
        state.SkipWithError ("the carried sound was not restored");

    // A 3-second sound is lost among what the allocator keeps at hand: only the long one is judged.
    constexpr double megabyte = 1024.0 * 1024.0;
    if (state.range (0) < 180)
        return;
    state.counters[BenchmarkRatios::keptCounter] = (double) kept * sizeof (float) / megabyte;
    state.counters[BenchmarkRatios::peakGrowthCounter] = growth - (double) saved.getSize() / megabyte;
    DiagnosticLog::getInstance().flush();
}

// The floor: one copy of the kept sound.
void BM_CopySound (benchmark::State& state)
{
    const auto sound = recording ((int) state.range (0), state.range (1) != 0);
    std::vector<float> copy (sound.size());

    for (auto _ : state)
    {
        std::copy (sound.begin(), sound.end(), copy.begin());
        benchmark::DoNotOptimize (copy.data());
    }
}

void seconds3and180 (benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames ({ "seconds", "sixteenBit" })->Args ({ 3, 1 })->Args ({ 180, 1 })->Args ({ 3, 0 })->Args ({ 180, 0 });
    benchmark->Unit (benchmark::kMillisecond);
}

BENCHMARK (BM_SaveStateCarryingSound)->Apply (seconds3and180)->Iterations (3);
BENCHMARK (BM_RestoreStateCarryingSound)->Apply (seconds3and180)->Iterations (3);
BENCHMARK (BM_CopySound)->Apply (seconds3and180);

const BenchmarkRatios::Time stateRatios[] = {
    { "BM_SaveStateCarryingSound/seconds:180/sixteenBit:1", "BM_CopySound/seconds:180/sixteenBit:1",
      "Saving a state carrying a 3-minute 16-bit sound takes %.2f times one copy of the sound" },
    { "BM_RestoreStateCarryingSound/seconds:180/sixteenBit:1", "BM_CopySound/seconds:180/sixteenBit:1",
      "Restoring a state carrying a 3-minute 16-bit sound takes %.2f times one copy of the sound" },
    { "BM_SaveStateCarryingSound/seconds:180/sixteenBit:0", "BM_CopySound/seconds:180/sixteenBit:0",
      "Saving a state carrying a 3-minute float sound takes %.2f times one copy of the sound" },
    { "BM_RestoreStateCarryingSound/seconds:180/sixteenBit:0", "BM_CopySound/seconds:180/sixteenBit:0",
      "Restoring a state carrying a 3-minute float sound takes %.2f times one copy of the sound" },
};
const BenchmarkRatios::Registration registration (stateRatios);
} // namespace
