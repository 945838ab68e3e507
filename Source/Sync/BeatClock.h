#pragma once

#include "Sync/MusicalTime.h"

#include <cstdint>

// Turns what a source of time reports at the start of each block into the grid the voices follow
// for that block: the beat length of the source's tempo, and, while the steps are locked to the
// beat and the source rolls, the position at the block's first sample and how fast it moves.
//
// The position is re-anchored at every block, so that tempo changes, loop jumps and relocations
// are followed at once; but while the tempo holds, a difference of less than 1 ms from where the
// clock's own running position says the block starts is taken for jitter (some hosts' positions
// jitter by a few samples, and jumping on it crackles) and ignored.
class BeatClock
{
public:
    // The grid of one block.
    struct Grid
    {
        int samplesPerBeat = 0;             // from the source's tempo; 0 when it reports none
        bool locked = false;                // whether the steps follow the position below
        double quarterNotes = 0.0;          // at the block's first sample
        double quarterNotesPerSample = 0.0; // how fast the position moves
        std::uint64_t block = 0;            // counts the blocks, so a voice anchors once in each
    };

    // audio thread, at the start of every block
    const Grid& nextBlock (const MusicalTime& time, double sampleRate, int numSamples, bool locked) noexcept;

    // message thread, while the audio is stopped: the next block's position is taken as it comes
    // (the host prepared again, perhaps at another rate, and the running position means nothing).
    // The blocks go on being counted, so no voice takes a new block for one it anchored in.
    void restart() noexcept { running = false; }

    // any thread. The beat length in samples of a tempo at a rate, truncated toward zero; 0 where
    // either is not positive, the largest int where it would not fit.
    static int samplesPerBeat (double bpm, double sampleRate) noexcept;

    // The difference below which a reported position is taken for jitter.
    static constexpr double jitterSeconds = 0.001;

private:
    Grid grid;
    bool running = false;
    double expectedQuarterNotes = 0.0, lastBpm = 0.0;
};
