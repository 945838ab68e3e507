// Loading a factory preset, beside restoring the same state as a host would.

#include "BenchmarkRatios.h"
#include "Diagnostics/DiagnosticLog.h"
#include "PluginProcessor.h"
#include "Presets/FactoryPresets.h"

#include <benchmark/benchmark.h>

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

const BenchmarkRatios::Time presetRatios[] = {
    { "BM_LoadFactoryPreset", "BM_RestoreTheFactoryPresetsState",
      "Loading a factory preset takes %.2f times as long as restoring its state" },
};
const BenchmarkRatios::Registration registration (presetRatios);
} // namespace
