#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace TestSupport;

// Soft grain edges: the voice's gain never moves faster than full scale over the fade (2 ms), a
// wrap is a crossfade without a dip, and away from every edge the sound is the hard one.
namespace
{
constexpr int soundLength = 20000;
constexpr double sampleRate = 48000.0;
constexpr int fade = 96; // 2 ms at 48 kHz
const std::vector<float> starts { 0, 2000, 4000, 6000, 8000, 10000, 12000, 14000 };

// A rig at 48 kHz on a sound, at full level, with the grain starts pinned.
struct SoftRig : Rig
{
    explicit SoftRig (const std::vector<float>& sound) : Rig (sampleRate, soundLength, starts)
    {
        const auto reader = readerFor (makeWav ({ sound }));
        EXPECT_TRUE (processor.loadNewSample (reader.get()));
        EXPECT_TRUE (sample.setGrainStartPositions (starts));
        processor.setFixedVolume (true);
    }
};

// Each grain in a region of its own value (grain i starts at 2000 i; the region holds its grain and
// the continuation a wrap's crossfade reads), so that a grain switched at full gain shows as a step.
std::vector<float> regionSound()
{
    const float values[] = { 0.9f, -0.7f, 0.3f, -0.9f, 0.6f, -0.4f, 0.8f, -0.6f };
    std::vector<float> sound ((size_t) soundLength, 0.1f);
    for (int n = 0; n < 16000; ++n)
        sound[(size_t) n] = values[n / 2000];
    return sound;
}

// Renders the performance's next block, its MIDI taken from the whole performance's, onto `out`.
void renderBlock (Rig& rig, const juce::MidiBuffer& midi, int done, int blockLength, std::vector<float>& out)
{
    juce::MidiBuffer block;
    block.addEvents (midi, done, blockLength, -done);
    const auto rendered = rig.render (blockLength, block, blockLength);
    out.insert (out.end(), rendered.begin(), rendered.end());
}

// The largest change from one sample to the next, over the samples `judged` marks.
float largestStep (const std::vector<float>& out, const std::vector<bool>& judged)
{
    float largest = 0.0f;
    for (size_t n = 1; n < out.size(); ++n)
        if (judged[n])
            largest = std::max (largest, std::abs (out[n] - out[n - 1]));
    return largest;
}

// A random performance of single notes on a constant sound (every sample 0.5), one after another:
// each of random length, pitch, strike and timbre, starting and released at any sample, with
// timbre, bend and pressure moving while it is held; between blocks of random length the tempo
// changes now and then, and soft edges are switched on or off (`switches` false: left as given).
// Returns the output and whether each sample was rendered with soft edges.
// What a host's song does between two blocks, now and then: a new tempo, a jump anywhere in its
// first 64 bars, a loop back by a bar, a stop or a start.
void moveOn (ScriptedPlayHead& song, juce::Random& random)
{
    switch (random.nextInt (24))
    {
        case 0:
            song.bpm = 60.0 + random.nextInt (180);
            break;
        case 1:
            song.quarterNotes = random.nextDouble() * 256.0;
            break;
        case 2:
            song.quarterNotes = std::max (0.0, *song.quarterNotes - 4.0);
            break;
        case 3:
            song.playing = ! song.playing;
            break;
        default:
            break;
    }
}

// With `inASong`, the notes follow a host's song, tempo and beat: its tempo changes now and then, it
// jumps, loops back and stops and starts again between blocks.
std::pair<std::vector<float>, std::vector<bool>> perform (juce::int64 seed, bool soft, bool switches, bool inASong = false)
{
    SoftRig rig (regionSound());
    rig.processor.setSetting (Settings::grainEdges, soft);
    juce::Random random (seed);
    ScriptedPlayHead song;
    song.bpm = 120.0;
    song.quarterNotes = 0.0;
    song.samplePosition = 0;

    if (inASong)
    {
        rig.processor.setPlayHead (&song);
        rig.processor.setSetting (Settings::lockToBeat, 1.0f);
        rig.processor.setSetting (Settings::followHostTempo, 1.0f);
    }

    // The performance's MIDI, at samples from its start.
    juce::MidiBuffer midi;
    int at = 0;
    for (int note = 0; note < 12; ++note)
    {
        const auto channel = 2 + note % 15, key = 45 + random.nextInt (48);
        const auto length = 200 + random.nextInt (30000);
        midi.addEvent (timbre (channel, random.nextInt (128)), at);
        midi.addEvent (noteOn (channel, key, 1 + random.nextInt (127)), at);
        for (int moved = 0; moved < 6; ++moved)
        {
            const auto when = at + random.nextInt (length);
            midi.addEvent (
                random.nextBool() ? timbre (channel, random.nextInt (128)) : pitchBend (channel, random.nextInt (16384)), when);
            midi.addEvent (pressure (channel, random.nextInt (128)), when);
        }
        midi.addEvent (noteOff (channel, key), at + length);
        at += length + fade + random.nextInt (3000); // the last release's fade is over
    }

    std::vector<float> out;
    std::vector<bool> softSamples;
    for (int done = 0; done < at;)
    {
        const auto blockLength = std::min (1 + random.nextInt (700), at - done);
        if (switches && random.nextInt (8) == 0)
        {
            soft = ! soft;
            rig.processor.setSetting (Settings::grainEdges, soft);
        }
        if (random.nextInt (10) == 0)
            rig.processor.setTempo (40 + random.nextInt (400));
        if (inASong)
            moveOn (song, random);

        renderBlock (rig, midi, done, blockLength, out);
        if (inASong && song.playing)
        {
            *song.quarterNotes += blockLength * *song.bpm / 60.0 / sampleRate;
            *song.samplePosition += blockLength;
        }
        softSamples.insert (softSamples.end(), (size_t) blockLength, soft);
        done += blockLength;
    }
    return { out, softSamples };
}
} // namespace

// Whatever a performance does (tempo changes among it, which cut steps short at the next timbre
// change), no sample of soft edges lies further than the sound's largest value (0.9) over the fade
// from the sample before it, the first after soft edges are switched on included; the same
// performances with hard edges jump from one grain's region to another's.
TEST (SoftEdges, NoStepIsSteeperThanFullScaleOverTheFade)
{
    const auto bound = 0.9f / (float) fade * 1.0001f;
    float hardest = 0.0f;

    for (juce::int64 seed = 1; seed <= 20; ++seed)
    {
        const auto [hard, hardSamples] = perform (seed, false, false);
        hardest = std::max (hardest, largestStep (hard, std::vector<bool> (hard.size(), true)));

        const auto [soft, softSamples] = perform (seed, true, false);
        EXPECT_LE (largestStep (soft, softSamples), bound) << "seed " << seed;

        const auto [switched, switchedSamples] = perform (seed, true, true);
        EXPECT_LE (largestStep (switched, switchedSamples), bound) << "seed " << seed << ", soft edges switched";
    }

    EXPECT_GE (hardest, 0.9f);
}

// The same performances locked to a host's song and following its tempo, through its tempo changes,
// jumps, loops, stops and starts: a jump re-anchors the grain, which fades instead of switching.
TEST (SoftEdges, LockedToASongNoStepIsSteeperThanFullScaleOverTheFade)
{
    const auto bound = 0.9f / (float) fade * 1.0001f;
    float hardest = 0.0f;

    for (juce::int64 seed = 1; seed <= 10; ++seed)
    {
        const auto [hard, hardSamples] = perform (seed, false, false, true);
        hardest = std::max (hardest, largestStep (hard, std::vector<bool> (hard.size(), true)));

        const auto [soft, softSamples] = perform (seed, true, false, true);
        EXPECT_LE (largestStep (soft, softSamples), bound) << "seed " << seed;
    }

    EXPECT_GE (hardest, 0.9f);
}

namespace
{
// Notes one after another on the region sound, pressure moving while each is held (fix pressure
// off) and, between blocks, the fix-pressure switch or the master volume moved as `moves` says.
std::vector<float> performLevels (juce::int64 seed, bool soft, bool movesVolume)
{
    SoftRig rig (regionSound());
    rig.processor.setFixedVolume (false);
    rig.processor.setSetting (Settings::grainEdges, soft);
    juce::Random random (seed);

    juce::MidiBuffer midi;
    int at = 0;
    for (int note = 0; note < 6; ++note)
    {
        const auto channel = 2 + note, key = 57 + random.nextInt (25), length = 2000 + random.nextInt (20000);
        midi.addEvent (timbre (channel, random.nextInt (128)), at);
        midi.addEvent (pressure (channel, random.nextInt (128)), at);
        midi.addEvent (noteOn (channel, key, 1 + random.nextInt (127)), at);
        for (int moved = 0; moved < 20; ++moved)
            midi.addEvent (pressure (channel, random.nextInt (128)), at + random.nextInt (length));
        midi.addEvent (noteOff (channel, key), at + length);
        at += length + fade;
    }

    std::vector<float> out;
    for (int done = 0; done < at;)
    {
        const auto blockLength = std::min (1 + random.nextInt (700), at - done);
        if (random.nextInt (6) == 0)
            movesVolume ? rig.processor.setMasterVolume (random.nextFloat())
                        : rig.processor.setFixedVolume (! rig.processor.getFixedVolume());

        renderBlock (rig, midi, done, blockLength, out);
        done += blockLength;
    }
    return out;
}
} // namespace

// Pressure, the fix-pressure switch and the master volume move the level by at most full scale
// over the fade with soft edges, on a sound whose largest value is 0.9; with hard edges they step.
// The volume and a voice's own fades may move together: twice the bound then.
TEST (SoftEdges, LevelAndVolumeMoveAtMostFullScaleOverTheFade)
{
    for (const bool movesVolume : { false, true })
    {
        const auto bound = (movesVolume ? 2.0f : 1.0f) * 0.9f / (float) fade * 1.0001f;
        float hardest = 0.0f;

        for (juce::int64 seed = 1; seed <= 5; ++seed)
        {
            const auto hard = performLevels (seed, false, movesVolume);
            hardest = std::max (hardest, largestStep (hard, std::vector<bool> (hard.size(), true)));

            const auto soft = performLevels (seed, true, movesVolume);
            EXPECT_LE (largestStep (soft, std::vector<bool> (soft.size(), true)), bound)
                << "seed " << seed << (movesVolume ? ", volume moving" : ", fix pressure switched");
        }

        EXPECT_GT (hardest, 0.2f) << "the performances move the level";
    }
}

// One held note at twice the speed (a grain every 500 samples), each step sounding for 90 % of it:
// on a constant sound the wraps inside a sounding stretch leave no dip, and on a ramp (sample k
// holds k + 1) the soft sound is the hard one wherever no edge or wrap lies within a fade.
TEST (SoftEdges, WrapsAreCrossfadedAndAwayFromEdgesNothingChanges)
{
    const auto play = [] (const std::vector<float>& sound, bool soft)
    {
        SoftRig rig (sound);
        rig.processor.setSetting (Settings::grainEdges, soft);
        juce::MidiBuffer midi;
        midi.addEvent (timbre (1, 127), 0);
        midi.addEvent (noteOn (1, 81, 100), 0);
        return rig.render (40000, midi, 480);
    };

    const auto hardConstant = play (std::vector<float> (soundLength, 0.5f), false);
    const auto softConstant = play (std::vector<float> (soundLength, 0.5f), true);
    const auto hardRamp = play (indexRamp (soundLength), false);
    const auto softRamp = play (indexRamp (soundLength), true);

    int interior = 0, wrapsInside = 0;
    for (size_t n = (size_t) fade; n + (size_t) fade < hardConstant.size(); ++n)
    {
        bool awayFromSilence = true;
        for (auto k = n - (size_t) fade; k <= n + (size_t) fade && awayFromSilence; ++k)
            awayFromSilence = hardConstant[k] != 0.0f;
        if (! awayFromSilence)
            continue;

        ++interior;
        EXPECT_NEAR (softConstant[n], 0.5f, 1.0e-6f) << "sample " << n;

        const bool wrapNear = [&]
        {
            for (auto k = n - (size_t) fade + 1; k <= n + 1; ++k)
                if (hardRamp[k] < hardRamp[k - 1])
                    return true;
            return false;
        }();
        if (wrapNear)
            wrapsInside += hardRamp[n] < hardRamp[n - 1] ? 1 : 0;
        else
            EXPECT_EQ (softRamp[n], hardRamp[n]) << "sample " << n;
    }

    EXPECT_GT (interior, 20000);
    EXPECT_GT (wrapsInside, 40) << "the performance wraps inside its sounding stretches";
}

// A released note falls in a straight line from full level over the fade before its voice is
// free; hard edges stop it at once.
TEST (SoftEdges, AReleasedNoteFadesOutBeforeItsVoiceIsFree)
{
    constexpr int noteOff = 2000; // inside the first step's sounding part

    auto play = [] (bool soft, bool released)
    {
        Rig rig (sampleRate, soundLength, { 100, 100, 100, 100, 100, 100, 100, 100 });
        rig.processor.setFixedVolume (true);
        rig.processor.setSetting (Settings::grainEdges, soft);

        juce::MidiBuffer midi;
        midi.addEvent (timbre (1, 127), 0);
        midi.addEvent (noteOn (1, 69, 100), 0);
        if (released)
            midi.addEvent (TestSupport::noteOff (1, 69), noteOff);
        return rig.render (4000, midi, 64);
    };

    auto lastSounding = [] (const std::vector<float>& out)
    {
        int last = -1;
        for (int n = 0; n < (int) out.size(); ++n)
            if (out[(size_t) n] != 0.0f)
                last = n;
        return last;
    };

    EXPECT_EQ (lastSounding (play (false, true)), noteOff - 1) << "hard edges stop at once";

    const auto held = play (true, false), released = play (true, true);
    EXPECT_EQ (lastSounding (released), noteOff + fade - 2);

    for (int n = noteOff; n < noteOff + fade; ++n)
        EXPECT_NEAR (released[(size_t) n], held[(size_t) n] * (float) (noteOff + fade - 1 - n) / (float) fade,
                     1.0e-4f * std::abs (held[(size_t) n]))
            << "sample " << n;
}

// A faster tempo reaching a held note through a timbre change cuts its step short in the middle of
// the grain's sound: with hard edges the next grain starts at full gain (a step from one region's
// value to the next's), with soft edges the old grain fades out and the new one fades in.
TEST (SoftEdges, AStepCutShortFadesItsGrainOutBeforeTheNext)
{
    for (const bool soft : { false, true })
    {
        SoftRig rig (regionSound());
        rig.processor.setSetting (Settings::grainEdges, soft);
        juce::MidiBuffer first, second;
        first.addEvent (timbre (1, 127), 0);
        first.addEvent (noteOn (1, 69, 100), 0);
        auto out = rig.render (5000, first, 500);
        rig.processor.setTempo (600); // a beat of 4,800 samples: the note is past its first step
        second.addEvent (timbre (1, 126), 0);
        const auto after = rig.render (2000, second, 500);
        out.insert (out.end(), after.begin(), after.end());

        const auto step = largestStep (out, std::vector<bool> (out.size(), true));
        if (soft)
            EXPECT_LE (step, 0.9f / (float) fade * 1.0001f);
        else
            EXPECT_GT (step, 0.5f) << "from grain 0's region to another's at once";
    }
}

namespace
{
// Regions ten times as wide, so that most grains drawn at random lie inside one, with what a wrap's
// crossfade reads past their end; negated, another sound of the same kind.
constexpr int wideRegion = 20000;

std::vector<float> wideRegionSound (float sign)
{
    const float values[] = { 0.9f, -0.7f, 0.3f, -0.9f, 0.6f, -0.4f, 0.8f, -0.6f };
    std::vector<float> sound ((size_t) (8 * wideRegion));
    for (size_t n = 0; n < sound.size(); ++n)
        sound[n] = sign * values[n / (size_t) wideRegion];
    return sound;
}

bool insideRegions (const std::vector<float>& grainStarts)
{
    return std::all_of (grainStarts.begin(), grainStarts.end(),
                        [] (float start) { return (int) start / wideRegion == ((int) start + 1300) / wideRegion; });
}

// Draws again (from the seeded generator) until every grain lies inside a region: a grain across two
// would hold a step of the sound itself.
void drawInsideRegions (QuorvexAudioProcessor& processor)
{
    while (! insideRegions (processor.getGrainLayout().starts))
        processor.shuffleSample();
}

// Two notes held on the wide region sound while, between blocks, everything a musician or a host does
// beside the notes happens in a seeded random order: grains dragged, shuffled and the shuffles
// undone, a preset and a saved state loaded (both carrying a region sound), a new sound, dividers
// and the tempo to 0 and back (reaching the notes at their timbre changes), the pattern and the
// volume automated through the host's parameters. Every edit leaves soft edges as `soft` says.
std::vector<float> editWhileHeld (juce::int64 seed, bool soft)
{
    SoftRig rig (regionSound());
    auto& processor = rig.processor;
    const auto firstSound = readerFor (makeWav ({ wideRegionSound (1.0f) }));
    processor.loadNewSample (firstSound.get());
    std::vector<float> regionStarts;
    for (int region = 0; region < 8; ++region)
        regionStarts.push_back ((float) (region * wideRegion + 100));
    rig.sample.setGrainStartPositions (regionStarts);
    processor.setSetting (Settings::grainEdges, soft);
    processor.setMasterVolume (0.5f);
    rig.sample.seedGrainDraws ((std::uint64_t) seed);
    juce::Random random (seed);

    juce::MemoryBlock savedState;
    processor.getStateInformation (savedState);

    juce::MidiBuffer midi;
    midi.addEvent (noteOn (2, 60, 100), 0);
    midi.addEvent (noteOn (3, 72, 20), 0);
    constexpr int length = 120000;
    for (int at = 500; at < length; at += 500 + random.nextInt (3000))
        midi.addEvent (timbre (2 + random.nextInt (2), random.nextInt (128)), at);

    auto& parameters = processor.getHostParameters();
    const std::function<void()> edits[] = {
        [&] { processor.moveGrain (random.nextInt (8), random.nextInt (8) * wideRegion + random.nextInt (18000)); },
        [&]
        {
            processor.shuffleSample();
            drawInsideRegions (processor);
        },
        [&] { processor.getUndoManager().undo(); },
        [&] { processor.loadPreset (savedState, "held"); },
        [&] { processor.setStateInformation (savedState.getData(), (int) savedState.getSize()); },
        [&]
        {
            const auto reader = readerFor (makeWav ({ wideRegionSound (random.nextBool() ? -1.0f : 1.0f) }));
            processor.loadNewSample (reader.get());
            drawInsideRegions (processor);
        },
        [&] { processor.setDividerForZone (random.nextInt (3), random.nextBool() ? 0 : 1 + random.nextInt (4)); },
        [&] { processor.setTempo (random.nextBool() ? 0 : 60 + random.nextInt (300)); },
        [&]
        {
            parameters.parameter ((Settings::Id) (Settings::step1 + random.nextInt (8)))
                .setValueNotifyingHost (random.nextBool() ? 1.0f : 0.0f);
        },
        [&] { parameters.parameter (Settings::volume).setValueNotifyingHost (random.nextFloat()); },
    };

    std::vector<float> out;
    for (int done = 0; done < length;)
    {
        const auto blockLength = std::min (1 + random.nextInt (600), length - done);
        if (random.nextInt (3) == 0)
        {
            edits[random.nextInt ((int) std::size (edits))]();
            processor.setSetting (Settings::grainEdges, soft);
        }

        renderBlock (rig, midi, done, blockLength, out);
        done += blockLength;
    }
    return out;
}
} // namespace

// Through all of it, soft edges move the two notes' sum by at most what two voices and the volume
// may each move over the fade on a sound no larger than 0.9; hard edges switch at once.
TEST (SoftEdges, HeldNotesFadeThroughEveryEdit)
{
    const auto bound = (2.0f * 0.9f + 2.0f * 0.9f) / (float) fade * 1.0001f;
    float hardest = 0.0f;

    for (juce::int64 seed = 1; seed <= 6; ++seed)
    {
        const auto soft = editWhileHeld (seed, true);
        EXPECT_LE (largestStep (soft, std::vector<bool> (soft.size(), true)), bound) << "seed " << seed;

        const auto hard = editWhileHeld (seed, false);
        hardest = std::max (hardest, largestStep (hard, std::vector<bool> (hard.size(), true)));
    }

    EXPECT_GT (hardest, 0.5f);
}
