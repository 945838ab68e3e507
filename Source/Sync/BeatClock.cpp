#include "Sync/BeatClock.h"

#include <cmath>
#include <limits>

int BeatClock::samplesPerBeat (double bpm, double sampleRate) noexcept
{
    if (! (bpm > 0.0) || ! (sampleRate > 0.0))
        return 0;

    const double samples = 60.0 / bpm * sampleRate;
    return samples < (double) std::numeric_limits<int>::max() ? (int) samples : std::numeric_limits<int>::max();
}

// A tempo change moves the position within the block in a way only the source knows: the new
// position is taken as it is, however little it differs.
const BeatClock::Grid& BeatClock::nextBlock (const MusicalTime& time, double sampleRate, int numSamples, bool locked) noexcept
{
    ++grid.block;
    const double bpm = time.bpm.value_or (0.0);
    grid.samplesPerBeat = samplesPerBeat (bpm, sampleRate);

    if (! locked || grid.samplesPerBeat <= 0 || ! time.quarterNotes || ! time.playing || ! std::isfinite (*time.quarterNotes))
    {
        grid.locked = running = false;
        return grid;
    }

    const double quarterNotesPerSample = bpm / 60.0 / sampleRate;
    double position = *time.quarterNotes;

    if (running && bpm == lastBpm && std::abs (position - expectedQuarterNotes) * 60.0 / bpm < jitterSeconds)
        position = expectedQuarterNotes;

    grid.locked = true;
    grid.quarterNotes = position;
    grid.quarterNotesPerSample = quarterNotesPerSample;

    expectedQuarterNotes = position + numSamples * quarterNotesPerSample;
    lastBpm = bpm;
    running = true;
    return grid;
}
