#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TestSupport;

// Soft grain edges: the fades only scale the voice's samples, no edge jumps by more than the
// sample over the fade (over half the stretch where a stretch between two edges is shorter than
// two fades), and away from the edges the sound is the hard one, sample for sample.
namespace
{
constexpr int soundLength = 20000;
const std::vector<float> starts { 0, 2000, 4000, 6000, 8000, 10000, 12000, 14000 };

struct Performance
{
    double sampleRate;
    int semitones; // from MIDI note 69
    int timbre;    // 7-bit
};

// One note of the performance on a sound, at full level; the pattern leaves steps out too.
std::vector<float> play (const Performance& p, const std::vector<float>& sound, bool soft, int numSamples)
{
    Rig rig (p.sampleRate, soundLength, starts);
    const auto reader = readerFor (makeWav ({ sound }));
    EXPECT_TRUE (rig.processor.loadNewSample (reader.get()));
    EXPECT_TRUE (rig.sample.setGrainStartPositions (starts));
    rig.processor.setFixedVolume (true);
    rig.processor.setDividerForZone (1, 4);
    int pattern[] = { 1, 0, 1, 1, 0, 1, 1, 1 };
    rig.processor.setPattern (pattern);
    rig.processor.setSetting (Settings::grainEdges, soft);

    juce::MidiBuffer midi;
    midi.addEvent (timbre (1, p.timbre), 0);
    midi.addEvent (noteOn (1, 69 + p.semitones, 100), 0);
    return rig.render (numSamples, midi, 480);
}

// The stretches between edges, found in the hard sound of a ramp (sample k holds k + 1): a
// stretch sounds without its read index jumping (a wrap, a new grain) or falling silent. Each
// sample gets the length of its stretch, 0 where nothing sounds.
std::vector<int> stretchLengths (const std::vector<float>& hardRamp, double rate)
{
    std::vector<int> lengths (hardRamp.size(), 0);

    for (size_t start = 0; start < hardRamp.size();)
    {
        if (hardRamp[start] == 0.0f)
        {
            ++start;
            continue;
        }

        auto end = start + 1;
        while (end < hardRamp.size() && hardRamp[end] != 0.0f)
        {
            const auto step = (double) hardRamp[end] - (double) hardRamp[end - 1];
            if (step < 0.0 || step > rate + 1.5)
                break;
            ++end;
        }

        std::fill (lengths.begin() + (long) start, lengths.begin() + (long) end, (int) (end - start));
        start = end;
    }

    return lengths;
}
} // namespace

class SoftEdges : public testing::TestWithParam<Performance>
{
};

// A constant sound (every sample 0.5) at full level: with hard edges the largest jump between two
// consecutive samples is the whole 0.5; with soft edges no jump is larger than 0.5 over the fade
// of its stretch. A ramp shows that the soft sound is the hard one wherever no edge is near.
TEST_P (SoftEdges, NoEdgeJumpsAndAwayFromEdgesNothingChanges)
{
    const auto& p = GetParam();
    const int numSamples = (int) (p.sampleRate * 0.8); // eight steps of a divider of 4 at 150 beats per minute
    const double rate = std::pow (2.0, p.semitones / 12.0);
    const double fade = std::round (0.002 * p.sampleRate);

    const auto ramp = indexRamp (soundLength);
    const std::vector<float> constant (soundLength, 0.5f);
    const auto hardRamp = play (p, ramp, false, numSamples);
    const auto softRamp = play (p, ramp, true, numSamples);
    const auto hardConstant = play (p, constant, false, numSamples);
    const auto softConstant = play (p, constant, true, numSamples);
    const auto lengths = stretchLengths (hardRamp, rate);

    float hardJump = 0.0f;
    for (size_t n = 0; n + 1 < hardConstant.size(); ++n)
        hardJump = std::max (hardJump, std::abs (hardConstant[n + 1] - hardConstant[n]));
    EXPECT_EQ (hardJump, 0.5f);

    auto fadeOf = [&] (size_t n) { return std::max (0.5, std::min (fade, (lengths[n] - 1) / 2.0)); };

    for (size_t n = 0; n + 1 < softConstant.size(); ++n)
    {
        const auto jump = std::abs (softConstant[n + 1] - softConstant[n]);
        double allowed = 0.0;
        if (lengths[n] > 0)
        {
            allowed = std::max (allowed, 0.5 / fadeOf (n));
        }
        if (lengths[n + 1] > 0)
        {
            allowed = std::max (allowed, 0.5 / fadeOf (n + 1));
        }

        ASSERT_LE (jump, allowed + 1.0e-5) << "between samples " << n << " and " << n + 1;
    }

    // Away from every edge by a whole fade, the soft ramp is the hard one; near them, quieter.
    int interior = 0;
    for (size_t start = 0; start < lengths.size();)
    {
        const auto length = (size_t) lengths[start];
        if (length == 0)
        {
            ++start;
            continue;
        }

        for (size_t k = 0; k < length; ++k)
        {
            const auto n = start + k;
            if ((double) k >= fade + 1.0 && (double) (length - 1 - k) >= fade + 1.0)
            {
                ASSERT_EQ (softRamp[n], hardRamp[n]) << "sample " << n;
                ++interior;
            }
            ASSERT_LE (std::abs (softRamp[n]), std::abs (hardRamp[n])) << "sample " << n;
        }

        start += length;
    }

    if (fade * 2.0 + 4.0 < 1000.0 / rate)
    {
        EXPECT_GT (interior, 0) << "the performance has stretches longer than two fades";
    }
}

INSTANTIATE_TEST_SUITE_P (Table, SoftEdges,
                          testing::Values (Performance { 44100.0, 0, 64 }, Performance { 44100.0, -24, 0 },
                                           Performance { 44100.0, 24, 127 }, Performance { 44100.0, 7, 127 },
                                           Performance { 48000.0, -12, 127 }, Performance { 48000.0, 12, 0 },
                                           Performance { 48000.0, 0, 100 }, Performance { 96000.0, 24, 64 },
                                           Performance { 96000.0, -24, 127 }, Performance { 96000.0, 5, 0 }),
                          [] (const testing::TestParamInfo<Performance>& caseInfo)
                          {
                              const auto& p = caseInfo.param;
                              return juce::String ((int) p.sampleRate).toStdString() + "Hz_"
                                     + (p.semitones < 0 ? "minus" : "plus") + std::to_string (std::abs (p.semitones)) + "_timbre"
                                     + std::to_string (p.timbre);
                          });

// A released note fades out over the fade before its voice is free: after the note-off it sounds
// as the held note does, scaled down in a straight line over the fade, and then no more.
TEST (SoftEdges, AReleasedNoteFadesOutBeforeItsVoiceIsFree)
{
    constexpr int noteOff = 2000, fade = 96; // 2 ms at 48 kHz, inside the first step's sounding part

    auto play = [] (bool soft, bool released)
    {
        Rig rig (48000.0, soundLength, { 100, 100, 100, 100, 100, 100, 100, 100 });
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
    EXPECT_EQ (lastSounding (released), noteOff + fade - 1);

    for (int n = noteOff; n < noteOff + fade; ++n)
        EXPECT_NEAR (released[(size_t) n], held[(size_t) n] * (float) (noteOff + fade - n) / (float) fade,
                     1.0e-4f * std::abs (held[(size_t) n]))
            << "sample " << n;
}
