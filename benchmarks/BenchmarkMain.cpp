// Speed and memory of the instrument's hot paths, each beside the floor for the same work:
//   tessolark-benchmark [--benchmark_filter=...]

#include "BenchmarkRatios.h"

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    BenchmarkRatios reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
