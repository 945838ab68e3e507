/*
 * Works out a block's tempo and position from the host's report, or from the block before when
 * there is none. The meter in a report is heard first, then fromReport takes the first position it
 * can get: quarter notes, bar and beat, or samples. Carrying on and hearing a meter both read what
 * the last block left, so nextBlock replaces that state only once the new time is known. It
 * therefore needs one call per block, in order, with the block's real length.
 */
#include "Sync/PlayHeadReader.h"

#include <cmath>

MusicalTime PlayHeadReader::nextBlock (juce::AudioPlayHead* playHead, double sampleRate, int numSamples,
                                       const BeatInBar& beatInBar) noexcept
{
    MusicalTime time;
    std::optional<std::int64_t> samplePosition;

    // A report with neither a tempo nor a position in quarter notes counts as no report, and the
    // last time runs on instead.
    if (const auto report = playHead != nullptr ? playHead->getPosition() : juce::nullopt;
        report.hasValue() && (report->getBpm().hasValue() || report->getPpqPosition().hasValue()))
    {
        // This has to come before fromReport: both ways of placing a bar ask meters where it
        // starts.
        hearMeter (*report);
        time = fromReport (*report, sampleRate, beatInBar);

        if (const auto samples = report->getTimeInSamples(); samples.hasValue())
            samplePosition = *samples;
    }
    else if (hasReport)
    {
        time = last;
        // Passing the last tempo as the new one makes carriedOn advance at a single tempo. With no
        // tempo it gets 0, and the position stands still.
        time.quarterNotes = last.quarterNotes ? std::optional (carriedOn (last.bpm.value_or (0.0), sampleRate)) : std::nullopt;
        samplePosition = samplePositionAfter;
    }

    hasReport = hasReport || time.bpm || time.quarterNotes;
    last = time;
    lastBlockSamples = numSamples;
    // The sample position the next report shows if the transport doesn't jump: after 512 samples
    // from 48000 it is 48512 while playing, 48000 while stopped.
    samplePositionAfter = samplePosition ? std::optional (*samplePosition + (time.playing ? numSamples : 0)) : std::nullopt;
    return time;
}

MusicalTime PlayHeadReader::fromReport (const juce::AudioPlayHead::PositionInfo& report, double sampleRate,
                                        const BeatInBar& beatInBar) const noexcept
{
    MusicalTime time;
    time.playing = report.getIsPlaying();

    if (const auto bpm = report.getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
        time.bpm = *bpm;

    if (const auto quarterNotes = report.getPpqPosition(); quarterNotes.hasValue() && std::isfinite (*quarterNotes))
    {
        time.quarterNotes = *quarterNotes;
        return time;
    }

    if (const auto position = fromBarAndBeat (report, beatInBar))
    {
        time.quarterNotes = *position;
        return time;
    }

    const auto samples = report.getTimeInSamples();

    if (! time.bpm || ! samples.hasValue() || ! (sampleRate > 0.0))
        return time;

    // An empty samplePositionAfter equals no sample position, so a block whose place was unknown
    // can't be played on from.
    const bool playsOn = time.playing && last.playing && last.quarterNotes && samplePositionAfter == *samples;
    time.quarterNotes = playsOn ? carriedOn (*time.bpm, sampleRate) : fromSamplePosition (report, *time.bpm, sampleRate);
    return time;
}

// Where the last block's position has moved to by now; a new tempo takes over on the first whole
// beat within the last block, if there is one.
double PlayHeadReader::carriedOn (double newBpm, double sampleRate) const noexcept
{
    const auto position = *last.quarterNotes;
    const auto oldBpm = last.bpm.value_or (0.0);

    if (! last.playing || ! (oldBpm > 0.0) || ! (sampleRate > 0.0))
        return position;

    const auto samplesPerQuarterNote = 60.0 / oldBpm * sampleRate;
    const auto block = (double) lastBlockSamples;

    if (newBpm == oldBpm || ! (newBpm > 0.0))
        return position + block / samplesPerQuarterNote;

    // At 48000 Hz, from 3.9 at 120 bpm over 4800 samples, beat 4 comes after 2400 samples; the
    // other 2400 at a new 60 bpm add 0.05, giving 4.05. From exactly 4.0 the new tempo covers the
    // whole block.
    const auto beat = std::ceil (position);
    const auto samplesToBeat = (beat - position) * samplesPerQuarterNote;

    if (samplesToBeat >= block)
        return position + block / samplesPerQuarterNote;

    return beat + (block - samplesToBeat) * newBpm / 60.0 / sampleRate;
}

double PlayHeadReader::fromSamplePosition (const juce::AudioPlayHead::PositionInfo& report, double bpm,
                                           double sampleRate) const noexcept
{
    const auto position = (double) *report.getTimeInSamples() * bpm / 60.0 / sampleRate;
    const auto bar = report.getBarCount();
    const auto perBar = quarterNotesPerBar (report);

    if (! bar.hasValue() || ! perBar)
        return position;

    const auto barStart = meters.barStart (*bar, *perBar);
    // A tempo that changed earlier in the song can put the estimate in the wrong bar. With a 4/4
    // bar starting at 16, an estimate of 18 stands, while 20 or 15 becomes 16.
    return position >= barStart && position < barStart + *perBar ? position : barStart;
}

// The bar's start, counted in the meters heard, plus the beats into it; only from a beat in the bar
// said together with this report.
std::optional<double> PlayHeadReader::fromBarAndBeat (const juce::AudioPlayHead::PositionInfo& report,
                                                      const BeatInBar& beatInBar) const noexcept
{
    const auto bar = report.getBarCount();
    const auto perBar = quarterNotesPerBar (report);
    const auto samples = report.getTimeInSamples();

    if (! beatInBar.reported || ! std::isfinite (beatInBar.beats) || ! bar.hasValue() || ! perBar)
        return std::nullopt;

    // When both give a sample position and the two differ, the beat belongs to another report. If
    // either lacks one, the beat is taken as it is.
    if (beatInBar.hasSamplePosition && samples.hasValue() && *samples != beatInBar.samplePosition)
        return std::nullopt;

    // Beats are counted in the meter's own unit: in 6/8 each is 0.5 quarter notes, so 3 beats add
    // 1.5. A value in perBar means the time signature is there to read.
    const auto quarterNotesPerBeat = 4.0 / report.getTimeSignature()->denominator;
    return meters.barStart (*bar, *perBar) + beatInBar.beats * quarterNotesPerBeat;
}

// A meter is heard to change at a bar the transport played into from the bar before.
void PlayHeadReader::hearMeter (const juce::AudioPlayHead::PositionInfo& report) noexcept
{
    const auto bar = report.getBarCount();
    const auto perBar = quarterNotesPerBar (report);

    if (! bar.hasValue() || ! perBar)
        return;

    const bool playedInto = report.getIsPlaying() && last.playing && lastBar && (*bar == *lastBar || *bar == *lastBar + 1);
    meters.hear (*bar, *perBar, playedInto);
    lastBar = *bar;
}

std::optional<double> PlayHeadReader::quarterNotesPerBar (const juce::AudioPlayHead::PositionInfo& report) noexcept
{
    const auto meter = report.getTimeSignature();

    if (! meter.hasValue() || meter->numerator <= 0 || meter->denominator <= 0)
        return std::nullopt;

    return meter->numerator * 4.0 / meter->denominator;
}
