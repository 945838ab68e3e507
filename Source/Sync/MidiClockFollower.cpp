#include "Sync/MidiClockFollower.h"

#include <algorithm>
#include <cmath>
#include <utility>

MusicalTime MidiClockFollower::nextBlock (const juce::MidiBuffer& midi, int numSamples, double sampleRate) noexcept
{
    const auto blockStart = samplesRead;

    if (clocksKept + numHeldBack > 0 && (double) (blockStart - lastClockAt) > samplesUntilClockIsLost (sampleRate))
        forgetClock();

    const auto time = timeAt (blockStart, sampleRate);

    for (const auto event : midi)
        read (event, blockStart + juce::jlimit (0, juce::jmax (0, numSamples - 1), event.samplePosition), sampleRate);

    samplesRead += numSamples;
    return time;
}

// Two beats at the last tempo; a lone clock, which has no tempo yet, waits as long as two beats of
// the slowest tempo that clock is sent at.
double MidiClockFollower::samplesUntilClockIsLost (double sampleRate) const noexcept
{
    constexpr double slowestBpm = 20.0;
    const double samplesPerClock =
        line.samplesPerClock > 0.0 ? line.samplesPerClock : 60.0 * sampleRate / (slowestBpm * clocksPerQuarterNote);
    return 2.0 * clocksPerQuarterNote * samplesPerClock;
}

MusicalTime MidiClockFollower::timeAt (std::int64_t sample, double sampleRate) const noexcept
{
    MusicalTime time;

    if (clocksKept < 2 || ! (line.samplesPerClock > 0.0) || ! (sampleRate > 0.0))
        return time;

    time.bpm = 60.0 * sampleRate / (line.samplesPerClock * clocksPerQuarterNote);
    time.playing = playing;

    if (playing)
    {
        const auto lastKept = clocksSeen - 1 - numHeldBack;
        const double clockNumber = (double) lastKept + ((double) sample - line.sampleOfLastClock) / line.samplesPerClock;
        time.quarterNotes = (clockNumber - (double) firstSongClock) / clocksPerQuarterNote;
    }
    else
    {
        time.quarterNotes = (double) songClocksHeld / clocksPerQuarterNote;
    }

    return time;
}

void MidiClockFollower::read (const juce::MidiMessageMetadata& event, std::int64_t sample, double sampleRate) noexcept
{
    if (event.numBytes < 1)
        return;

    switch (event.data[0])
    {
        case 0xf8:
            clock (sample, sampleRate);
            break;
        case 0xfa:
            start();
            break;
        case 0xfb:
            carryOn();
            break;
        case 0xfc:
            stop();
            break;
        case 0xf2:
            // Only a stopped transport moves to a song position; the unit is a sixteenth note.
            if (event.numBytes >= 3 && ! playing)
                songClocksHeld = 6 * ((std::int64_t) (event.data[1] & 0x7f) | ((std::int64_t) (event.data[2] & 0x7f) << 7));
            break;
        default:
            break;
    }
}

// The first clock after Start or Continue is the song's position at that moment. A clock held back
// from the line still counts, and joins the line later.
void MidiClockFollower::clock (std::int64_t sample, double sampleRate) noexcept
{
    lastClockAt = sample;
    followLine (sample, sampleRate);

    if (waitingForFirstClock)
    {
        firstSongClock = clocksSeen - songClocksHeld;
        playing = true;
        waitingForFirstClock = false;
    }

    ++clocksSeen;
}

void MidiClockFollower::keep (std::int64_t sample) noexcept
{
    lastClockSlot = (lastClockSlot + 1) % clocksFitted;
    clockSamples[(size_t) lastClockSlot] = sample;
    clocksKept = juce::jmin (clocksKept + 1, clocksFitted);
}

void MidiClockFollower::start() noexcept
{
    songClocksHeld = 0;
    carryOn();
}

void MidiClockFollower::carryOn() noexcept
{
    if (playing)
        return;

    waitingForFirstClock = true;
}

// Jitter moves a clock by a millisecond or two either way, and never several in a row to one side:
// a clock further from the line than that, or than a tenth of a clock, is held back from the line.
// Three in a row to one side are either all off by about the same time (whoever delivers the clock
// lost or gained a moment: the clocks before them are moved by that time, and the tempo stays) or
// off by more and more (a new tempo: the line starts again from them).
void MidiClockFollower::followLine (std::int64_t sample, double sampleRate) noexcept
{
    if (clocksKept < 2 || ! (line.samplesPerClock > 0.0))
    {
        keep (sample);
        fitLine();
        return;
    }

    const double allowed = juce::jmax (0.002 * sampleRate, 0.1 * line.samplesPerClock);
    const double off = (double) sample - (line.sampleOfLastClock + (double) (numHeldBack + 1) * line.samplesPerClock);

    if (std::abs (off) <= allowed)
    {
        keepHeldBack();
        keep (sample);
        fitLine();
        return;
    }

    if (numHeldBack > 0 && (off > 0.0) != (heldBack[0].off > 0.0))
        keepHeldBack();

    heldBack[(size_t) numHeldBack++] = { sample, off };

    if (numHeldBack < clocksOffForNewTempo)
        return;

    const auto byOff = [] (const HeldBack& a, const HeldBack& b) { return a.off < b.off; };
    const auto [least, most] = std::minmax_element (heldBack.begin(), heldBack.end(), byOff);

    if (most->off - least->off <= allowed)
        shiftKeptClocks ((std::int64_t) std::llround ((least->off + most->off) / 2.0));
    else
        clocksKept = 0;

    keepHeldBack();
}

// The held-back clocks join the line, in their order.
void MidiClockFollower::keepHeldBack() noexcept
{
    for (int i = 0; i < numHeldBack; ++i)
        keep (heldBack[(size_t) i].sample);

    if (std::exchange (numHeldBack, 0) > 0)
        fitLine();
}

void MidiClockFollower::shiftKeptClocks (std::int64_t samples) noexcept
{
    for (int back = 0; back < clocksKept; ++back)
        clockSamples[(size_t) ((lastClockSlot - back + clocksFitted) % clocksFitted)] += samples;
}

// The song stands at the clock after the last one played.
void MidiClockFollower::stop() noexcept
{
    if (playing)
        songClocksHeld = clocksSeen - firstSongClock;

    playing = waitingForFirstClock = false;
}

// Least squares through the kept clocks, numbered back from the last (0, -1, -2, ...) and placed
// relative to it, which keeps the sums small and exact enough.
void MidiClockFollower::fitLine() noexcept
{
    if (clocksKept < 2)
        return;

    const auto last = clockSamples[(size_t) lastClockSlot];
    double sumX = 0.0, sumY = 0.0, sumXX = 0.0, sumXY = 0.0;

    for (int back = 0; back < clocksKept; ++back)
    {
        const auto slot = (lastClockSlot - back + clocksFitted) % clocksFitted;
        const auto x = (double) -back;
        const auto y = (double) (clockSamples[(size_t) slot] - last);
        sumX += x;
        sumY += y;
        sumXX += x * x;
        sumXY += x * y;
    }

    const auto n = (double) clocksKept;
    const auto slope = (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);

    if (! (slope > 0.0))
        return; // clocks all at one sample give no tempo; keep the last

    line.samplesPerClock = slope;
    line.sampleOfLastClock = (double) last + (sumY - slope * sumX) / n;
}

// The song position stays where it was, for a Continue when the clock comes back.
void MidiClockFollower::forgetClock() noexcept
{
    stop();
    clocksKept = numHeldBack = 0;
    lastClockSlot = -1;
    line = {};
}
