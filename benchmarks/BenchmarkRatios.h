#pragma once

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

// The console table, followed by each row's time as a multiple of its floor's, measured in the same
// run (the median over repetitions where there are several), and each memory figure as a
// multiple of what the row keeps.
class BenchmarkRatios : public benchmark::ConsoleReporter
{
public:
    // A row, its floor (rows joined by "+" are added), and the line that says the one in terms of
    // the other (one "%.2f").
    struct Time
    {
        const char *row, *floor, *what;
    };

    // Adds the pairs whose ratio is printed; each file of rows adds its own.
    struct Registration
    {
        template <size_t count>
        explicit Registration (const Time (&pairs)[count])
        {
            for (const auto& pair : pairs)
                allPairs().push_back (pair);
        }
    };

    // A row's counters that give its peak memory growth and the memory it keeps, in megabytes.
    static constexpr const char* peakGrowthCounter = "peak_growth_MB";
    static constexpr const char* keptCounter = "kept_MB";

    // The growth of the process's peak resident memory while `work` runs, in megabytes.
    template <typename Work>
    static double peakGrowthMegabytes (Work&& work)
    {
        // The peak starts again from now. Written in place: a file of /proc cannot be replaced.
        std::ofstream ("/proc/self/clear_refs") << "5";
        const auto before = statusKilobytes ("VmRSS:");
        work();
        return (double) (statusKilobytes ("VmHWM:") - before) / 1024.0;
    }

    // The process's resident memory now, in megabytes.
    static double residentMegabytes() { return (double) statusKilobytes ("VmRSS:") / 1024.0; }

    void ReportRuns (const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    static juce::int64 statusKilobytes (const char* field);
    static std::vector<Time>& allPairs();
    double timeOf (const std::string& name) const;

    std::map<std::string, std::vector<double>> times;
    std::map<std::string, double> medians;
    std::vector<std::pair<std::string, double>> memoryRatios;
};
