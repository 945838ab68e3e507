#include "EngineTestSupport.h"
#include "Sync/MidiClockFollower.h"
#include "Sync/PlayHeadReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace TestSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// A drum machine's MIDI clock at a steady tempo, each clock off by up to ±jitter seconds, with
// transport messages at chosen clocks (sent just before that clock).
struct ClockSender
{
    double bpm = 97.0;
    double jitterSeconds = 0.0;
    std::map<int, std::vector<juce::MidiMessage>> beforeClock;
    int clocks = 1000000;
    std::optional<juce::int64> silentFrom; // no messages at all from this sample on
    int newTempoFrom = 1000000;
    double newBpm = 0.0;
    int shiftedFrom = 1000000; // from this clock on, every clock comes `shift` samples later
    int shift = 0;

    double samplesPerClock (double tempo) const { return 60.0 / tempo * sampleRate / MidiClockFollower::clocksPerQuarterNote; }
    double samplesPerClock() const { return samplesPerClock (bpm); }

    // Where clock k falls, without jitter: the tempo changes to newBpm from clock newTempoFrom on.
    double clockSample (int k) const
    {
        if (k <= newTempoFrom)
            return k * samplesPerClock();
        return newTempoFrom * samplesPerClock() + (k - newTempoFrom) * samplesPerClock (newBpm);
    }

    // The block's MIDI, blocks being blockSize long from sample 0.
    juce::MidiBuffer block (juce::int64 blockStart)
    {
        juce::MidiBuffer midi;

        for (; nextClock < clocks; ++nextClock)
        {
            const auto at = (juce::int64) std::llround (clockSample (nextClock) + (nextClock >= shiftedFrom ? shift : 0)
                                                        + (2.0 * random.nextDouble() - 1.0) * jitterSeconds * sampleRate);
            if (at >= blockStart + blockSize)
                break;
            if (silentFrom && at >= *silentFrom)
                continue;

            const auto offset = (int) juce::jmax ((juce::int64) 0, at - blockStart);
            if (const auto found = beforeClock.find (nextClock); found != beforeClock.end())
                for (const auto& message : found->second)
                    midi.addEvent (message, offset);
            midi.addEvent (juce::MidiMessage::midiClock(), offset);
        }

        return midi;
    }

    int nextClock = 0;
    juce::Random random { 1234 };
};

// Runs the follower over the sender's blocks and returns what it reported at each block's start.
std::vector<MusicalTime> follow (ClockSender& sender, int numBlocks)
{
    MidiClockFollower follower;
    std::vector<MusicalTime> times;

    for (int block = 0; block < numBlocks; ++block)
        times.push_back (follower.nextBlock (sender.block ((juce::int64) block * blockSize), blockSize, sampleRate));

    return times;
}

double blockStartInQuarterNotes (int block, double bpm, double firstClockSample = 0.0)
{
    return ((double) block * blockSize - firstClockSample) * bpm / 60.0 / sampleRate;
}
} // namespace

// A steady clock with ±1 ms of jitter reads within ±0.1 BPM once two beats have passed. A
// millisecond is a larger part of a faster clock's interval, and no line through two beats of them
// can be that close: faster tempos take a few beats more.
TEST (MidiClock, JitteryClockReadsSteadyAfterTwoBeats)
{
    const std::pair<double, double> tempoAndBeats[] = { { 60.0, 2.0 }, { 97.0, 2.0 }, { 133.0, 3.0 }, { 240.0, 6.0 } };

    for (const auto& [bpm, beats] : tempoAndBeats)
    {
        ClockSender sender;
        sender.bpm = bpm;
        sender.jitterSeconds = 0.001;
        const auto times = follow (sender, (int) (32.0 * 60.0 / bpm * sampleRate / blockSize));
        const auto settled = (size_t) std::ceil (beats * 60.0 / bpm * sampleRate / blockSize) + 1;

        for (size_t block = settled; block < times.size(); ++block)
        {
            ASSERT_TRUE (times[block].bpm) << bpm << " BPM, block " << block;
            EXPECT_NEAR (*times[block].bpm, bpm, 0.1) << bpm << " BPM, block " << block;
        }
    }
}

// A clock that changes its tempo is followed within a beat, and read as closely as any steady
// clock once two beats have passed.
TEST (MidiClock, ANewTempoIsFollowedWithinABeat)
{
    ClockSender sender;
    sender.jitterSeconds = 0.001;
    sender.newTempoFrom = 8 * MidiClockFollower::clocksPerQuarterNote;
    sender.newBpm = 133.0;
    const auto times = follow (sender, (int) (sender.clockSample (sender.newTempoFrom + 240) / blockSize));
    const auto blockAfterBeats = [&sender] (double beats)
    {
        return (size_t) std::ceil (
                   sender.clockSample (sender.newTempoFrom + (int) (beats * MidiClockFollower::clocksPerQuarterNote)) / blockSize)
               + 1;
    };

    for (auto block = blockAfterBeats (1.0); block < times.size(); ++block)
        EXPECT_NEAR (*times[block].bpm, 133.0, block < blockAfterBeats (3.0) ? 1.0 : 0.1) << block;
}

// A moment lost on the way (a host that skipped a block of 256 samples, or gained one) moves the
// clocks, not their tempo: the reading stays as close, and the song's position moves with them.
TEST (MidiClock, AMomentLostKeepsTheTempo)
{
    for (const int shift : { 256, -256 })
    {
        ClockSender sender;
        sender.jitterSeconds = 0.001;
        sender.beforeClock[48] = { juce::MidiMessage::midiStart() };
        sender.shiftedFrom = 8 * MidiClockFollower::clocksPerQuarterNote;
        sender.shift = shift;
        const auto times = follow (sender, (int) (sender.clockSample (sender.shiftedFrom + 96) / blockSize));
        const auto settled = (size_t) std::ceil (sender.clockSample (48) / blockSize) + 1;

        for (auto block = settled; block < times.size(); ++block)
            EXPECT_NEAR (*times[block].bpm, 97.0, 0.1) << shift << ", block " << block;

        const auto last = times.size() - 1;
        const auto expected = ((double) last * blockSize - shift - sender.clockSample (48)) / sender.samplesPerClock() / 24.0;
        EXPECT_NEAR (*times[last].quarterNotes, expected, 0.0015) << "within the jitter of the clock";
    }
}

// Start, Stop, Song Position Pointer and Continue: the song runs from the first clock after Start,
// holds where it stopped, moves to a song position while stopped, and runs on from there at the
// first clock after Continue. A block's own messages count from the next block on.
TEST (MidiClock, TransportMessagesStartStopAndPlaceTheSong)
{
    ClockSender sender;
    sender.beforeClock[96] = { juce::MidiMessage::midiStart() };
    sender.beforeClock[192] = { juce::MidiMessage::midiStop() };
    sender.beforeClock[240] = { juce::MidiMessage::songPositionPointer (32) }; // the 32nd sixteenth: bar 3
    sender.beforeClock[288] = { juce::MidiMessage::midiContinue() };
    const auto times = follow (sender, 20000);
    const auto clockSample = [&sender] (int clock) { return clock * sender.samplesPerClock(); };
    const auto blockAt = [&clockSample] (int clock, double plus)
    { return (int) std::ceil ((clockSample (clock) + plus) / blockSize); };
    const double tolerance = 97.0 / 60.0 / sampleRate; // one sample: the clocks fall on whole samples

    EXPECT_FALSE (times[(size_t) blockAt (48, 1.0)].playing) << "the clock alone gives a tempo, not a song";
    EXPECT_TRUE (times[(size_t) blockAt (48, 1.0)].bpm.has_value());

    const auto playing = blockAt (96, 1.0);
    ASSERT_TRUE (times[(size_t) playing].playing);
    EXPECT_NEAR (*times[(size_t) playing].quarterNotes, blockStartInQuarterNotes (playing, 97.0, clockSample (96)), tolerance);

    const auto stopped = blockAt (192, 1.0);
    EXPECT_FALSE (times[(size_t) stopped].playing);
    EXPECT_EQ (*times[(size_t) stopped].quarterNotes, 4.0) << "four beats of clock were played";

    const auto placed = blockAt (240, 1.0);
    EXPECT_FALSE (times[(size_t) placed].playing);
    EXPECT_EQ (*times[(size_t) placed].quarterNotes, 8.0);

    const auto continued = blockAt (288, 1.0);
    ASSERT_TRUE (times[(size_t) continued].playing);
    EXPECT_NEAR (*times[(size_t) continued].quarterNotes, 8.0 + blockStartInQuarterNotes (continued, 97.0, clockSample (288)),
                 tolerance);
}

// No clock for two beats' time at the last tempo means no tempo source at all; less is a clock that
// is merely late.
TEST (MidiClock, ClockLostAfterTwoSilentBeats)
{
    ClockSender sender;
    sender.beforeClock[0] = { juce::MidiMessage::midiStart() };
    const auto lastClock = 4 * MidiClockFollower::clocksPerQuarterNote;
    sender.silentFrom = (juce::int64) std::llround ((lastClock + 0.5) * sender.samplesPerClock());
    const auto times = follow (sender, 4000);
    const auto lastClockSample = lastClock * sender.samplesPerClock();
    const auto twoBeats = 2.0 * MidiClockFollower::clocksPerQuarterNote * sender.samplesPerClock();

    const auto stillThere = (size_t) std::floor ((lastClockSample + twoBeats) / blockSize) - 1;
    EXPECT_TRUE (times[stillThere].bpm.has_value());
    EXPECT_TRUE (times[stillThere].playing);

    const auto gone = (size_t) std::ceil ((lastClockSample + twoBeats) / blockSize) + 1;
    EXPECT_FALSE (times[gone].bpm.has_value());
    EXPECT_FALSE (times[gone].playing);
}

// In the application, MIDI clock moves the steps only through the tempo and beat: with both sync
// settings off, a performance sounds the same with clock messages among its notes as without.
TEST (MidiClock, ClockMessagesNeverReachTheVoices)
{
    const auto render = [] (bool withClock)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        Rig rig (sampleRate);
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;

        juce::MidiBuffer midi;
        midi.addEvent (pressure (2, 100), 0);
        midi.addEvent (noteOn (2, 64, 90), 10);
        midi.addEvent (noteOff (2, 64), 30000);

        if (withClock)
        {
            midi.addEvent (juce::MidiMessage::midiStart(), 5);
            for (int sample = 0; sample < 40000; sample += 743)
                midi.addEvent (juce::MidiMessage::midiClock(), sample);
            midi.addEvent (juce::MidiMessage::songPositionPointer (5), 20000);
            midi.addEvent (juce::MidiMessage::midiStop(), 25000);
        }

        return rig.render (40000, midi, 256);
    };

    EXPECT_EQ (render (true), render (false));
}

// A host that prepares the instrument again at another rate: the clock learnt at the rate before
// counts no more (its line, in samples of that rate, would read 120 BPM as 261 at 96 kHz), and the
// tempo followed afterwards is the clock's, once it is known again. A new block size alone keeps
// what was learnt.
TEST (MidiClock, ARateChangeStartsTheFollowingAnew)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone); // hears MIDI clock
    Rig rig (44100.0);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    rig.processor.setSetting (Settings::followHostTempo, 1.0f);

    // Four beats of clock at 120 BPM at a rate, and the tempo followed after each block.
    const auto followFourBeats = [&rig] (double rate)
    {
        juce::MidiBuffer midi;
        const auto samplesPerClock = 0.5 * rate / MidiClockFollower::clocksPerQuarterNote;
        for (int clock = 0; clock < 4 * MidiClockFollower::clocksPerQuarterNote; ++clock)
            midi.addEvent (juce::MidiMessage::midiClock(), (int) std::lround (clock * samplesPerClock));

        std::vector<double> followed;
        for (int start = 0; start < (int) (2.0 * rate); start += blockSize)
        {
            juce::MidiBuffer block;
            block.addEvents (midi, start, blockSize, -start);
            rig.render (blockSize, block, blockSize);
            followed.push_back (rig.processor.getFollowedTempo());
        }
        return followed;
    };

    EXPECT_NEAR (followFourBeats (44100.0).back(), 120.0, 0.1);

    rig.processor.prepareToPlay (44100.0, 128);
    rig.render (128, {}, 128);
    EXPECT_NEAR (rig.processor.getFollowedTempo(), 120.0, 0.1) << "a new block size keeps the tempo";

    rig.processor.prepareToPlay (96000.0, blockSize);
    const auto followed = followFourBeats (96000.0);
    for (size_t block = 0; block < followed.size(); ++block)
        EXPECT_TRUE (followed[block] == 0.0 || std::abs (followed[block] - 120.0) < 0.5)
            << "block " << block << " follows " << followed[block] << " BPM";
    EXPECT_NEAR (followed.back(), 120.0, 0.1);
}

// A host that reports its transport only now and then is carried on between its reports: the
// position moves by the samples since at the reported tempo while it plays, and stands while it
// is stopped. Before any report there is nothing to carry.
TEST (PlayHead, LastReportIsCarriedOnBetweenReports)
{
    PlayHeadReader reader;
    ScriptedPlayHead playHead;

    playHead.reports = false;
    EXPECT_FALSE (reader.nextBlock (&playHead, sampleRate, 480).bpm.has_value());
    EXPECT_FALSE (reader.nextBlock (nullptr, sampleRate, 480).quarterNotes.has_value());

    playHead.reports = true;
    playHead.bpm = 120.0;
    playHead.quarterNotes = 10.0;
    EXPECT_EQ (*reader.nextBlock (&playHead, sampleRate, 480).quarterNotes, 10.0);

    playHead.reports = false;
    for (int block = 1; block <= 3; ++block)
    {
        const auto time = reader.nextBlock (&playHead, sampleRate, 480);
        EXPECT_TRUE (time.playing);
        EXPECT_EQ (*time.bpm, 120.0);
        EXPECT_NEAR (*time.quarterNotes, 10.0 + block * 0.02, 1.0e-12) << "480 samples at 120 BPM are 0.02 quarter notes";
    }

    playHead.reports = true;
    playHead.playing = false;
    playHead.quarterNotes = 3.0;
    reader.nextBlock (&playHead, sampleRate, 480);
    playHead.reports = false;
    EXPECT_EQ (*reader.nextBlock (&playHead, sampleRate, 480).quarterNotes, 3.0);
    EXPECT_FALSE (reader.nextBlock (&playHead, sampleRate, 480).playing);
}

// A host that reports the bar, the beat within it and the sample position, but no position in
// beats (Ardour and jalv to an LV2 plug-in): after a relocation the position is the bar's start
// plus the beat, whatever tempos came before. A beat said for another sample position than the
// report's is not this report's, and the position falls back to the sample position's.
TEST (PlayHead, BeatInTheBarPlacesARelocation)
{
    struct Case
    {
        const char* what;
        juce::int64 bar;
        juce::AudioPlayHead::TimeSignature meter;
        BeatInBar beat;
        double expected;
    };

    // 48000 samples at 120 BPM, taken as if that tempo had always held, are 2 quarter notes: inside
    // bar 0, and held to the start of any later bar.
    const Case cases[] {
        { "bar 8, beat 2.5 of 4/4", 8, { 4, 4 }, { true, true, 48000, 2.5 }, 34.5 },
        { "without a sample position", 8, { 4, 4 }, { true, false, 0, 2.5 }, 34.5 },
        { "bar 3, beat 4 of 6/8", 3, { 6, 8 }, { true, true, 48000, 4.0 }, 11.0 },
        { "a beat said for another position", 8, { 4, 4 }, { true, true, 47999, 2.5 }, 32.0 },
        { "no beat said", 8, { 4, 4 }, {}, 32.0 },
    };

    for (const auto& c : cases)
    {
        PlayHeadReader reader;
        ScriptedPlayHead playHead;
        playHead.bpm = 120.0;
        playHead.samplePosition = 48000;
        playHead.bar = c.bar;
        playHead.meter = c.meter;

        EXPECT_DOUBLE_EQ (*reader.nextBlock (&playHead, sampleRate, 480, c.beat).quarterNotes, c.expected) << c.what;
    }
}

// A song in 4/4 for two bars, then in 3/4: played through the change, every later bar starts where
// the song's does (bar 2 at quarter note 8, not 6), after a relocation too, and back in the first
// bars 4/4 counts again. A change never played into counts the reported meter from the last one heard.
TEST (PlayHead, AMeterChangePlayedThroughMovesTheLaterBars)
{
    struct Report
    {
        const char* what;
        juce::int64 bar;
        juce::AudioPlayHead::TimeSignature meter;
        double beat;
        bool playing;
        double expected;
    };

    const Report song[] {
        { "bar 1, beat 3.5 of 4/4", 1, { 4, 4 }, 3.5, true, 7.5 },
        { "played into bar 2, now in 3/4", 2, { 3, 4 }, 0.25, true, 8.25 },
        { "bar 3", 3, { 3, 4 }, 1.0, true, 12.0 },
        { "relocated to bar 5", 5, { 3, 4 }, 1.0, true, 18.0 },
        { "relocated back to bar 1", 1, { 4, 4 }, 2.0, false, 6.0 },
        { "relocated to bar 4, stopped", 4, { 3, 4 }, 0.0, false, 14.0 },
        // The song's meter changed again at bar 6 to 6/8 before it was played into: counted from
        // the last change heard, in the meter reported.
        { "relocated to bar 7 in 6/8", 7, { 6, 8 }, 0.0, false, 8.0 + 5 * 3.0 },
    };

    PlayHeadReader reader;
    ScriptedPlayHead playHead;
    playHead.bpm = 120.0;

    for (const auto& report : song)
    {
        playHead.bar = report.bar;
        playHead.meter = report.meter;
        playHead.playing = report.playing;
        playHead.samplePosition.reset();
        EXPECT_DOUBLE_EQ (*reader.nextBlock (&playHead, sampleRate, 480, { true, false, 0, report.beat }).quarterNotes,
                          report.expected)
            << report.what;
    }
}
