#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TestSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double quarterNotesPerBar = 4.0;
constexpr juce::int64 noteStart = 116000; // in the same 4096-sample block as the next bar line

// A song as a host plays it, in stretches that each start at a sample with a position, a tempo and
// a transport state. A stretch that starts at a jump or a stop starts a new block, as hosts split
// their cycles there; a tempo change does not, and the host reports the tempo at each block's start.
struct Stretch
{
    double startSample;
    double startQuarterNote;
    double bpm;
    bool playing = true;
    bool splitsBlock = true;
    double startFrame = -1.0; // where on the host's timeline the stretch starts: its start sample unless given
};

struct Song
{
    std::vector<Stretch> stretches;
    juce::int64 length = 0;

    const Stretch& stretchAt (double sample) const
    {
        auto* found = &stretches.front();
        for (const auto& stretch : stretches)
            if (stretch.startSample <= sample)
                found = &stretch;
        return *found;
    }

    // The host's timeline position, in samples: it stands while the transport stands, and goes
    // back with a loop.
    juce::int64 frameAt (double sample) const
    {
        const auto& stretch = stretchAt (sample);
        const auto start = stretch.startFrame >= 0.0 ? stretch.startFrame : stretch.startSample;
        return (juce::int64) (start + (stretch.playing ? sample - stretch.startSample : 0.0));
    }

    double quarterNoteAt (double sample) const
    {
        const auto& stretch = stretchAt (sample);
        return stretch.startQuarterNote
               + (stretch.playing ? (sample - stretch.startSample) * stretch.bpm / 60.0 / sampleRate : 0.0);
    }

    juce::int64 nextSplitAfter (juce::int64 sample) const
    {
        juce::int64 next = length;
        for (const auto& stretch : stretches)
            if (stretch.splitsBlock && stretch.startSample > (double) sample)
                next = juce::jmin (next, (juce::int64) stretch.startSample);
        return next;
    }

    // The first sample at or after each bar line that a playing stretch crosses after the note
    // started: where grain 0 of a divider-2 note must start.
    std::vector<juce::int64> barOnsets() const
    {
        std::vector<juce::int64> onsets;

        for (size_t i = 0; i < stretches.size(); ++i)
        {
            const auto& stretch = stretches[i];
            const double end = i + 1 < stretches.size() ? stretches[i + 1].startSample : (double) length;

            if (! stretch.playing)
                continue;

            const double endQuarterNote =
                stretch.startQuarterNote + (end - stretch.startSample) * stretch.bpm / 60.0 / sampleRate;

            for (double bar = std::ceil (stretch.startQuarterNote / quarterNotesPerBar);
                 bar * quarterNotesPerBar < endQuarterNote; ++bar)
            {
                const double sample =
                    stretch.startSample + (bar * quarterNotesPerBar - stretch.startQuarterNote) * 60.0 / stretch.bpm * sampleRate;
                const auto onset = (juce::int64) std::ceil (sample - 1.0e-9);

                if (onset >= noteStart && (onsets.empty() || onsets.back() != onset))
                    onsets.push_back (onset);
            }
        }

        return onsets;
    }

    // Whether the transport rolls over the whole of these samples.
    bool playsThrough (juce::int64 from, juce::int64 to) const
    {
        for (const auto& stretch : stretches)
            if (! stretch.playing && stretch.startSample < (double) to
                && from < nextSplitAfter ((juce::int64) stretch.startSample))
                return false;
        return true;
    }
};

double samplesPerBar (double bpm)
{
    return quarterNotesPerBar * 60.0 / bpm * sampleRate;
}

// 97.3 BPM throughout.
Song steadySong (int bars)
{
    return { { { 0.0, 0.0, 97.3 } }, (juce::int64) (bars * samplesPerBar (97.3)) };
}

// 97.3 BPM, 133 from bar 5 on.
Song tempoChangeSong()
{
    const double change = 4.0 * samplesPerBar (97.3);
    return { { { 0.0, 0.0, 97.3 }, { change, 16.0, 133.0, true, false } }, (juce::int64) (change + 8.0 * samplesPerBar (133.0)) };
}

// Bars 1 to 8, then back to bar 1 for eight more.
Song loopSong()
{
    const auto loopEnd = std::ceil (8.0 * samplesPerBar (97.3));
    return { { { 0.0, 0.0, 97.3 }, { loopEnd, 0.0, 97.3, true, true, 0.0 } },
             (juce::int64) (loopEnd + 8.0 * samplesPerBar (97.3)) };
}

// Stops on the third beat of bar 5 for 1.37 s, then rolls on from there.
Song stopAndRestartSong()
{
    const auto stop = std::ceil (18.0 * 60.0 / 97.3 * sampleRate);
    const auto restart = stop + std::round (1.37 * sampleRate);
    const auto stoppedAt = stop * 97.3 / 60.0 / sampleRate;
    return { { { 0.0, 0.0, 97.3 }, { stop, stoppedAt, 97.3, false }, { restart, stoppedAt, 97.3, true, true, stop } },
             (juce::int64) (restart + 8.0 * samplesPerBar (97.3)) };
}

// How a host reports its song: every block, with some jitter, only when the transport changed, or
// with no position in beats, only in samples and bars (as Ardour and jalv tell LV2 plug-ins), every
// block or only on changes.
enum class Reports
{
    everyBlock,
    withJitter,
    onChangesOnly,
    samplesAndBars,
    samplesAndBarsOnChangesOnly
};

// Plays one held note (divider 2, fixed volume, pattern 10000000) through the song, both sync
// settings on, and returns the first channel: the ramp sound's samples say which grain sounds. The
// note starts after the first bar line.
std::vector<float> playSong (const Song& song, int blockSize, Reports reports = Reports::everyBlock)
{
    Rig rig (sampleRate);
    auto& processor = rig.processor;
    for (int zone = 0; zone < 3; ++zone)
        processor.setDividerForZone (zone, 2);
    int pattern[8] = { 1, 0, 0, 0, 0, 0, 0, 0 };
    processor.setPattern (pattern);
    processor.setFixedVolume (true);
    processor.setSetting (Settings::followHostTempo, true);
    processor.setSetting (Settings::lockToBeat, true);

    ScriptedPlayHead playHead;
    processor.setPlayHead (&playHead);
    juce::Random jitter (97);
    const Stretch* lastReported = nullptr;

    std::vector<float> output;
    output.reserve ((size_t) song.length);
    juce::AudioBuffer<float> buffer (2, blockSize);
    const juce::int64 timbreChange = song.length / 3;

    for (juce::int64 done = 0; done < song.length;)
    {
        const auto length = (int) juce::jmin ((juce::int64) blockSize, song.length - done, song.nextSplitAfter (done) - done);
        const auto& stretch = song.stretchAt ((double) done);

        playHead.bpm = stretch.bpm;
        playHead.playing = stretch.playing;
        playHead.quarterNotes = song.quarterNoteAt ((double) done);
        const bool onChangesOnly = reports == Reports::onChangesOnly || reports == Reports::samplesAndBarsOnChangesOnly;
        playHead.reports = ! onChangesOnly || &stretch != std::exchange (lastReported, &stretch);

        if (reports == Reports::samplesAndBars || reports == Reports::samplesAndBarsOnChangesOnly)
        {
            playHead.samplePosition = song.frameAt ((double) done);
            playHead.bar = (juce::int64) std::floor (*playHead.quarterNotes / quarterNotesPerBar);
            playHead.quarterNotes.reset();
        }

        if (reports == Reports::withJitter)
            *playHead.quarterNotes += (jitter.nextDouble() - 0.5) * 0.001 * stretch.bpm / 60.0;

        // The note starts, and its timbre changes, inside blocks: the voice takes the position at
        // the sample it starts from.
        juce::MidiBuffer midi;
        for (const auto& [at, message] : { std::pair (noteStart, noteOn (2, 69, 100)), std::pair (timbreChange, timbre (2, 40)) })
            if (at >= done && at < done + length)
                midi.addEvent (message, (int) (at - done));

        buffer.setSize (2, length, false, false, true);
        buffer.clear();
        {
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (buffer, midi);
        }
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
        done += length;
    }

    processor.setPlayHead (nullptr);
    return output;
}

// Where a grain starts sounding after silence, and which grain it is.
struct Onset
{
    juce::int64 sample;
    int grain;
};

std::vector<Onset> onsets (const std::vector<float>& output)
{
    std::vector<Onset> found;
    for (size_t i = 0; i < output.size(); ++i)
        if (output[i] != 0.0f && (i == 0 || output[i - 1] == 0.0f))
            found.push_back ({ (juce::int64) i, (int) ((output[i] - 1.0f) / 1000.0f) });
    return found;
}

// Every bar line of the song has its grain 0 onset within `tolerance` samples, and every onset
// while the song plays is one of those.
void expectOnsetsOnBarLines (const Song& song, const std::vector<float>& output, juce::int64 tolerance, const std::string& where)
{
    const auto expected = song.barOnsets();
    const auto found = onsets (output);
    ASSERT_GT (expected.size(), 8u) << where;

    for (const auto bar : expected)
    {
        const auto nearest = std::min_element (found.begin(), found.end(),
                                               [bar] (const auto& a, const auto& b)
                                               { return std::abs (a.sample - bar) < std::abs (b.sample - bar); });
        ASSERT_NE (nearest, found.end()) << where;
        EXPECT_LE (std::abs (nearest->sample - bar), tolerance) << where << ": the bar line at sample " << bar;
        EXPECT_EQ (nearest->grain, 0) << where;
    }

    for (const auto& onset : found)
    {
        if (onset.sample == noteStart)
            continue; // the note starts wherever the player plays it

        if (! song.playsThrough (onset.sample - 1, onset.sample + 1))
            continue; // the voice runs on freely while the transport stands

        const auto nearest =
            std::min_element (expected.begin(), expected.end(),
                              [&onset] (auto a, auto b) { return std::abs (a - onset.sample) < std::abs (b - onset.sample); });
        EXPECT_LE (std::abs (*nearest - onset.sample), tolerance) << where << ": an onset off the grid at " << onset.sample;
    }
}

struct SongCase
{
    const char* name;
    Song song;
};
} // namespace

// The steps follow the host's song: grain 0 of a divider-2 note lands on every bar line within one
// sample, over 64 steady bars, through a tempo change, a loop jump, a stop and restart, in blocks
// of every size.
TEST (BeatLock, GrainZeroLandsOnEveryBarLine)
{
    const SongCase songs[] = {
        { "64 bars at 97.3 BPM", steadySong (64) },
        { "97.3 BPM, then 133 from bar 5", tempoChangeSong() },
        { "a loop from bar 9 back to bar 1", loopSong() },
        { "a stop and restart", stopAndRestartSong() },
    };

    for (const auto& [name, song] : songs)
        for (const int blockSize : { 1, 64, 441, 4096 })
        {
            const auto where = std::string (name) + ", blocks of " + std::to_string (blockSize);
            expectOnsetsOnBarLines (song, playSong (song, blockSize), 1, where);
        }
}

// A host that reports its position only when the transport changes (as the framework's LV2 client
// gives it) is carried on between reports, exactly as if it had reported every block.
TEST (BeatLock, APositionReportedOnlyOnChangesIsCarriedOn)
{
    for (const auto& song : { steadySong (16), loopSong() })
        for (const int blockSize : { 64, 441 })
            EXPECT_EQ (playSong (song, blockSize, Reports::onChangesOnly), playSong (song, blockSize)) << blockSize;
}

// A host that gives no position in beats, only in samples with the bar and meter, every block or
// only when its transport changes: the position is carried on while the transport plays, through a
// tempo change on a beat, and worked out from the samples after a jump or a stop.
TEST (BeatLock, APositionInSamplesAndBarsIsWorkedOut)
{
    const SongCase songs[] = {
        { "64 bars at 97.3 BPM", steadySong (64) },
        { "97.3 BPM, then 133 from bar 5", tempoChangeSong() },
        { "a loop from bar 9 back to bar 1", loopSong() },
        { "a stop and restart", stopAndRestartSong() },
    };

    for (const auto& [name, song] : songs)
        for (const auto reports : { Reports::samplesAndBars, Reports::samplesAndBarsOnChangesOnly })
            for (const int blockSize : { 64, 441, 4096 })
            {
                const auto where = std::string (name) + ", blocks of " + std::to_string (blockSize)
                                   + (reports == Reports::samplesAndBars ? ", every block" : ", on changes");
                expectOnsetsOnBarLines (song, playSong (song, blockSize, reports), 1, where);
            }
}

// A position that jitters by up to ±0.5 ms around the truth never makes the steps jump: every bar
// lasts the same, and the bar lines stay within the jitter of the grid.
TEST (BeatLock, JitterInThePositionCausesNoJump)
{
    const auto song = steadySong (16);
    const auto jitterSamples = (juce::int64) std::ceil (0.0005 * sampleRate);

    for (const int blockSize : { 64, 441, 4096 })
    {
        const auto output = playSong (song, blockSize, Reports::withJitter);
        expectOnsetsOnBarLines (song, output, jitterSamples + 1, "jitter, blocks of " + std::to_string (blockSize));

        const auto found = onsets (output);
        const auto expected = song.barOnsets();
        ASSERT_EQ (found.size(), expected.size());
        for (size_t i = 1; i < found.size(); ++i)
            EXPECT_LE (std::abs ((found[i].sample - found[i - 1].sample) - (expected[i] - expected[i - 1])), 1) << i;
    }
}

// With both settings off, a host's tempo and position change nothing: the sound stays the one
// specified, sample for sample.
TEST (BeatLock, OffChangesNothing)
{
    const auto render = [] (bool withPlayHead)
    {
        Rig rig (sampleRate);
        ScriptedPlayHead playHead;
        playHead.bpm = 97.3;
        playHead.quarterNotes = 3.7;
        if (withPlayHead)
            rig.processor.setPlayHead (&playHead);

        juce::MidiBuffer midi;
        midi.addEvent (pressure (2, 90), 0);
        midi.addEvent (noteOn (2, 60, 100), 0);
        midi.addEvent (timbre (2, 20), 9000);
        auto output = rig.render (40000, midi, 441);
        rig.processor.setPlayHead (nullptr);
        return output;
    };

    EXPECT_EQ (render (true), render (false));
}

// Following the tempo alone: a note takes the source's beat, 60 / bpm x rate truncated, at its
// start; with no tempo reported, the tempo control's. Every step of the pattern plays, so each
// step's start is an onset.
TEST (BeatLock, FollowedTempoSetsTheBeatOfNotesStartedAfterIt)
{
    struct Case
    {
        std::optional<double> bpm;
        int expectedStep;
    };

    const Case cases[] = {
        { 97.3, (int) (60.0 / 97.3 * sampleRate) / 4 },
        { 133.0, (int) (60.0 / 133.0 * sampleRate) / 4 },
        { std::nullopt, (int) (60.0 / 150.0 * sampleRate) / 4 },
    };

    for (const auto& [bpm, expectedStep] : cases)
    {
        Rig rig (sampleRate);
        for (int zone = 0; zone < 3; ++zone)
            rig.processor.setDividerForZone (zone, 4);
        rig.processor.setFixedVolume (true);
        rig.processor.setSetting (Settings::followHostTempo, true);

        ScriptedPlayHead playHead;
        playHead.bpm = bpm;
        playHead.playing = false;
        rig.processor.setPlayHead (&playHead);

        juce::MidiBuffer midi;
        midi.addEvent (noteOn (2, 69, 100), 0);
        const auto output = rig.render (3 * expectedStep, midi, 441);
        rig.processor.setPlayHead (nullptr);

        const auto found = onsets (output);
        ASSERT_GE (found.size(), 3u) << bpm.value_or (0.0);
        EXPECT_EQ (found[1].sample, expectedStep) << bpm.value_or (0.0);
        EXPECT_EQ (found[2].sample - found[1].sample, expectedStep) << bpm.value_or (0.0);
    }
}
