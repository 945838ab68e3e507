#include "EngineTestSupport.h"

#include <gtest/gtest.h>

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
std::pair<std::vector<float>, std::vector<bool>> perform (juce::int64 seed, bool soft, bool switches)
{
    SoftRig rig (std::vector<float> (soundLength, 0.5f));
    rig.processor.setSetting (Settings::grainEdges, soft);
    juce::Random random (seed);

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

        juce::MidiBuffer block;
        block.addEvents (midi, done, blockLength, -done);
        const auto rendered = rig.render (blockLength, block, blockLength);
        out.insert (out.end(), rendered.begin(), rendered.end());
        softSamples.insert (softSamples.end(), (size_t) blockLength, soft);
        done += blockLength;
    }
    return { out, softSamples };
}
} // namespace

// Whatever a performance does, no sample of soft edges lies further than 0.5 over the fade from
// the sample before it, the first after soft edges are switched on included; the same performances
// with hard edges jump by the whole 0.5.
TEST (SoftEdges, NoStepIsSteeperThanFullScaleOverTheFade)
{
    const auto bound = 0.5f / (float) fade * 1.0001f;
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

    EXPECT_EQ (hardest, 0.5f);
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
