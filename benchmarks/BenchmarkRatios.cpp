/*
 * Gathers times and memory counters as runs are reported, and prints the ratios only in Finalize,
 * when a row and its floor have both had their chance to run.
 */
#include "BenchmarkRatios.h"

#include <algorithm>
#include <cstdio>

juce::int64 BenchmarkRatios::statusKilobytes (const char* field)
{
    // The number is read up to its unit; a field that is not found gives 0.
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    return status.fromFirstOccurrenceOf (field, false, false).trim().getLargeIntValue();
}

std::vector<BenchmarkRatios::Time>& BenchmarkRatios::allPairs()
{
    // Registrations run during static initialisation, in no fixed order between files, so the list
    // is made at its first use.
    static std::vector<Time> pairs;
    return pairs;
}

// A row's name without the iteration count that a fixed number of iterations adds to it.
static std::string rowName (const benchmark::BenchmarkReporter::Run& run)
{
    const auto name = run.run_name.str();
    // Without the suffix, find gives npos and substr keeps the whole name.
    return name.substr (0, name.find ("/iterations:"));
}

void BenchmarkRatios::ReportRuns (const std::vector<Run>& runs)
{
    benchmark::ConsoleReporter::ReportRuns (runs);

    for (const auto& run : runs)
    {
        if (run.error_occurred)
            continue;

        // Repetitions share a name, so their times collect in one list for timeOf.
        if (run.run_type == Run::RT_Iteration)
            times[rowName (run)].push_back (run.GetAdjustedRealTime());
        else if (run.aggregate_name == "median") // with --benchmark_report_aggregates_only
            medians[rowName (run)] = run.GetAdjustedRealTime();

        const auto growth = run.counters.find (peakGrowthCounter), kept = run.counters.find (keptCounter);
        if (growth != run.counters.end() && kept != run.counters.end() && kept->second.value > 0.0)
            memoryRatios.emplace_back (rowName (run), growth->second.value / kept->second.value);
    }
}

void BenchmarkRatios::Finalize()
{
    benchmark::ConsoleReporter::Finalize();

    for (const auto& pair : allPairs())
    {
        const auto row = timeOf (pair.row), floor = timeOf (pair.floor);

        // A row left out by the filter has time 0, and its pair is skipped.
        if (row > 0.0 && floor > 0.0)
        {
            // The pair's text is the format itself, so a literal per cent sign in it must be
            // doubled.
            std::printf (pair.what, row / floor);
            std::printf ("\n");
        }
    }

    for (const auto& [row, ratio] : memoryRatios)
        std::printf ("%s: the peak memory grew by %.3f times the sound it keeps\n", row.c_str(), ratio);
}

// The median time per iteration, or 0 when the row did not run; names joined by "+" give the sum
// of their rows' times.
double BenchmarkRatios::timeOf (const std::string& name) const
{
    // The rest may hold further names and is split in turn; one missing part makes the whole sum
    // 0, not a floor that is too low.
    if (const auto plus = name.find ('+'); plus != std::string::npos)
    {
        const auto first = timeOf (name.substr (0, plus)), rest = timeOf (name.substr (plus + 1));
        return first > 0.0 && rest > 0.0 ? first + rest : 0.0;
    }

    if (const auto found = medians.find (name); found != medians.end())
        return found->second;

    const auto found = times.find (name);

    if (found == times.end())
        return 0.0;

    // Sorts a copy, as the method is const. For an even count this takes the upper middle value:
    // the third of four.
    auto values = found->second;
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}
