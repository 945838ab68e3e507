/*
 * Builds a list of tempo stretches in time order, each with the second and the quarter note at
 * which it starts, and converts the current sample to a musical position from it. The constructor
 * fills the list once; afterwards only the current sample moves. An empty list stands for a file
 * without beats, for which getPosition reports nothing and nextChangeAfter finds no change.
 */
#include "TempoMapPlayHead.h"

#include <algorithm>
#include <cmath>
#include <limits>

TempoMapPlayHead::TempoMapPlayHead (const juce::MidiFile& midi, double rate) : sampleRate (rate)
{
    const auto ticksPerQuarterNote = (int) midi.getTimeFormat();

    // SMPTE timing gives a negative format.
    if (ticksPerQuarterNote <= 0)
        return;

    juce::MidiMessageSequence tempoEvents;
    midi.findAllTempoEvents (tempoEvents);
    stretches.push_back ({ 0.0, 0.0, 120.0 });

    for (const auto* event : tempoEvents)
    {
        const auto secondsPerQuarterNote = event->message.getTempoSecondsPerQuarterNote();

        if (! (secondsPerQuarterNote > 0.0))
            continue; // a tempo of no time per beat has no beats

        const auto quarterNotes = event->message.getTimeStamp() / ticksPerQuarterNote;
        const auto& last = stretches.back();
        // The stretch before it sets the pace up to this change: at 120 beats per minute, a change
        // at quarter note 4 starts at 4 * 60 / 120 = 2 seconds.
        const Stretch next { last.startSeconds + (quarterNotes - last.startQuarterNotes) * 60.0 / last.bpm, quarterNotes,
                             60.0 / secondsPerQuarterNote };

        if (quarterNotes == last.startQuarterNotes)
            stretches.back() = next; // two tempos at one tick: the later holds
        else
            stretches.push_back (next);
    }
}

// A change between two samples holds from the later: the earlier still plays at the old tempo.
juce::int64 TempoMapPlayHead::nextChangeAfter (juce::int64 sample) const noexcept
{
    for (const auto& stretch : stretches)
    {
        const auto firstSample = (juce::int64) std::ceil (stretch.startSeconds * sampleRate);
        if (firstSample > sample)
            return firstSample;
    }
    return std::numeric_limits<juce::int64>::max();
}

juce::Optional<juce::AudioPlayHead::PositionInfo> TempoMapPlayHead::getPosition() const
{
    if (stretches.empty())
        return juce::nullopt;

    const auto seconds = (double) currentSample / sampleRate;
    // Finds the first stretch that starts after this time, so the one before it is in force.
    // Stepping back is valid because the first starts at 0, as long as the sample is not negative.
    const auto later = std::upper_bound (stretches.begin(), stretches.end(), seconds,
                                         [] (double time, const Stretch& stretch) { return time < stretch.startSeconds; });
    const auto& stretch = *std::prev (later);

    PositionInfo position;
    position.setIsPlaying (true);
    position.setBpm (stretch.bpm);
    position.setPpqPosition (stretch.startQuarterNotes + (seconds - stretch.startSeconds) * stretch.bpm / 60.0);
    position.setTimeInSamples (currentSample);
    position.setTimeInSeconds (seconds);
    return position;
}
