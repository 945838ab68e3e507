// Loading a factory preset, beside restoring the same state as a host would.

#include "BenchmarkRatios.h"
#include "Diagnostics/DiagnosticLog.h"
#include "PluginProcessor.h"
#include "Presets/FactoryPresets.h"
#include "SoundFiles/SoundCarrier.h"
#include "State/PluginState.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int preset = 1; // the first that carries a sound of its own

void BM_LoadFactoryPreset (benchmark::State& state)
{
    QuorvexAudioProcessor processor;

    for (auto _ : state)
        processor.loadFactoryPreset (preset);

    DiagnosticLog::getInstance().flush();
}
BENCHMARK (BM_LoadFactoryPreset)->Unit (benchmark::kMillisecond);

// The floor: the same state restored from bytes a host holds.
void BM_RestoreTheFactoryPresetsState (benchmark::State& state)
{
    QuorvexAudioProcessor processor;
    const auto bytes = FactoryPresets::stateOf (preset);

    for (auto _ : state)
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());

    DiagnosticLog::getInstance().flush();
}
BENCHMARK (BM_RestoreTheFactoryPresetsState)->Unit (benchmark::kMillisecond);

// A preset carrying three minutes of a sound of floats (no 24-bit sound reads them exactly), one of
// four, at a tempo of its own.
juce::MemoryBlock carriedPreset (const juce::MemoryBlock& packedSound, int tempo)
{
    PluginState::Contents contents;
    auto settings = Settings::Values::defaults();
    settings[Settings::tempo] = (float) tempo;
    contents.setSettings (settings);
    contents.grainStarts = std::vector<int> { 0, 1000, 2000, 3000, 4000, 5000, 6000, 7000 };
    contents.sampleFile = "carried.wav";
    contents.carriedSound = packedSound;
    return PluginState::writeBlock (contents);
}

juce::MemoryBlock packedFloatSound (int which)
{
    std::vector<float> samples ((size_t) SoundCarrier::longestCarried);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * (float) std::sin (0.001 * (double) (which + 1) * (double) i) + 1.0e-7f * (float) (i % 7);
    return SoundCarrier::pack (samples.data(), (int) samples.size());
}

// Twenty such presets loaded one after another, the four sounds in turn, so that each step of the
// undo history holds the sound before it and a new one: the history keeps the last steps within its
// budget, a sound that neighbouring steps share counted once. Beside it, how much the process's
// resident memory grew while they were loaded (the history, the sound playing and what the
// allocator keeps).
void BM_UndoHistoryOfTwentyCarriedPresets (benchmark::State& state)
{
    std::vector<juce::MemoryBlock> sounds;
    for (int which = 0; which < 4; ++which)
        sounds.push_back (packedFloatSound (which));

    for (auto _ : state)
    {
        QuorvexAudioProcessor processor;
        const auto residentBefore = BenchmarkRatios::residentMegabytes();

        for (int load = 0; load < 20; ++load)
            processor.loadPreset (carriedPreset (sounds[(size_t) load % sounds.size()], 60 + load), "carried");

        constexpr double megabyte = 1024.0 * 1024.0;
        state.counters["history_MB"] = processor.getUndoHistoryKilobytes() / 1024.0;
        state.counters["budget_MB"] = QuorvexAudioProcessor::undoBudgetKilobytes / 1024.0;
        state.counters["sound_MB"] = (double) sounds.front().getSize() / megabyte;
        state.counters["resident_growth_MB"] = BenchmarkRatios::residentMegabytes() - residentBefore;

        int steps = 0; // each one taken back, to the first the history still holds
        while (processor.getUndoManager().undo())
            ++steps;
        state.counters["steps_kept"] = steps;
    }

    DiagnosticLog::getInstance().flush();
}
BENCHMARK (BM_UndoHistoryOfTwentyCarriedPresets)->Unit (benchmark::kSecond)->Iterations (1);

const BenchmarkRatios::Time presetRatios[] = {
    { "BM_LoadFactoryPreset", "BM_RestoreTheFactoryPresetsState",
      "Loading a factory preset takes %.2f times as long as restoring its state" },
};
const BenchmarkRatios::Registration registration (presetRatios);
} // namespace
