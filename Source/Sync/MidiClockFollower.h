#pragma once

#include "Sync/MusicalTime.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

// Follows MIDI clock arriving with a block's MIDI: Timing Clock (24 per quarter note) gives the
// tempo, Start, Continue, Stop and Song Position Pointer the transport and position.
//
// The tempo and position come from a straight line fitted by least squares through the sample
// positions of the clocks of the last few beats: a clock that arrives a millisecond early or late
// moves the line very little, so a steady clock with jitter reads steady. When clocks keep landing
// on one side of the line, further off than jitter would put them, either they all moved by one
// time (the line moves with them) or the tempo has changed (the line starts again from them). A block's time is taken before its
// own clocks are read, from the line so far; clocks later in the block then refine it for the next. No clock for two beats' time
// at the last tempo means no source at all.
class MidiClockFollower
{
public:
    // audio thread, at the start of every block: the time at the block's first sample, then the
    // block's clock messages read.
    MusicalTime nextBlock (const juce::MidiBuffer& midi, int numSamples, double sampleRate) noexcept;

    static constexpr int clocksPerQuarterNote = 24;
    // How many of the last clocks the line goes through: eight beats.
    static constexpr int clocksFitted = 8 * clocksPerQuarterNote;
    // How many clocks in a row, off the line to one side, move the line or start it anew.
    static constexpr int clocksOffForNewTempo = 3;

private:
    struct Line
    {
        double samplesPerClock = 0.0;
        double sampleOfLastClock = 0.0; // where the line puts the last clock
    };

    double samplesUntilClockIsLost (double sampleRate) const noexcept;
    MusicalTime timeAt (std::int64_t sample, double sampleRate) const noexcept;
    void read (const juce::MidiMessageMetadata& event, std::int64_t sample, double sampleRate) noexcept;
    void clock (std::int64_t sample, double sampleRate) noexcept;
    void followLine (std::int64_t sample, double sampleRate) noexcept;
    void keep (std::int64_t sample) noexcept;
    void keepHeldBack() noexcept;
    void shiftKeptClocks (std::int64_t samples) noexcept;
    void start() noexcept;
    void carryOn() noexcept;
    void stop() noexcept;
    void fitLine() noexcept;
    void forgetClock() noexcept;

    std::array<std::int64_t, clocksFitted> clockSamples {}; // a ring, newest at lastClockSlot
    int clocksKept = 0, lastClockSlot = -1;
    std::int64_t clocksSeen = 0; // every clock ever read: the number of the next one
    std::int64_t lastClockAt = 0;
    Line line;
    struct HeldBack
    {
        std::int64_t sample;
        double off; // from where the line puts it
    };
    std::array<HeldBack, clocksOffForNewTempo> heldBack {};
    int numHeldBack = 0;

    bool playing = false, waitingForFirstClock = false;
    std::int64_t firstSongClock = 0; // the number of the clock at song position 0
    std::int64_t songClocksHeld = 0; // the song position, in clocks, while stopped
    std::int64_t samplesRead = 0;    // the samples of all blocks so far
};
