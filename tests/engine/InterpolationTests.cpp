#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TestSupport;

// How a voice reads between the sound's samples. Linear reads are checked exactly on the ramp,
// where a straight line between two samples is the position itself; the band-limited read on
// sines, by what is left of the output once the tone it should hold is taken out.
namespace
{
constexpr double pi = 3.14159265358979323846;

double speedOf (double semitonesFrom69)
{
    return std::pow (2.0, semitonesFrom69 / 12.0);
}

void playSlowly (Rig& rig, Interpolation mode)
{
    rig.processor.setFixedVolume (true);
    rig.processor.setTempo (30);
    rig.processor.setSetting (Settings::interpolation, (float) mode);
}

// A sine of `cyclesPerSample`, whose period divides the grain, over 200,000 samples that rise and
// fall over their first and last 20,000 (so that the sound's own ends bring no content of their
// own, even to the deepest octave levels); every grain starts in the middle.
std::vector<float> taperedSine (double cyclesPerSample)
{
    constexpr int length = 200000, taper = 20000;
    std::vector<float> sound ((size_t) length);

    for (int n = 0; n < length; ++n)
    {
        const int fromEnd = std::min (n, length - 1 - n);
        const double envelope = fromEnd >= taper ? 1.0 : 0.5 - 0.5 * std::cos (pi * fromEnd / taper);
        sound[(size_t) n] = (float) (0.5 * envelope * std::sin (2.0 * pi * cyclesPerSample * n));
    }

    return sound;
}

struct SineRig : Rig
{
    SineRig (double cyclesPerSample, Interpolation mode) : Rig (44100.0, 20000)
    {
        const auto reader = readerFor (makeWav ({ taperedSine (cyclesPerSample) }));
        EXPECT_TRUE (processor.loadNewSample (reader.get()));
        EXPECT_TRUE (sample.setGrainStartPositions (std::vector<float> (8, 100000.0f)));
        playSlowly (*this, mode);
    }
};

// Of a stretch of output, the level of a sine of the given frequency fitted to it (with an offset),
// and of what is left besides, both as RMS.
struct Fit
{
    double tone = 0.0, rest = 0.0;
};

Fit fitSine (const float* samples, int count, double cyclesPerSample)
{
    // Least squares on cos, sin and 1: the normal equations, solved by Cramer's rule.
    double m[3][3] {}, v[3] {};

    for (int n = 0; n < count; ++n)
    {
        const double basis[3] = { std::cos (2.0 * pi * cyclesPerSample * n), std::sin (2.0 * pi * cyclesPerSample * n), 1.0 };
        for (int i = 0; i < 3; ++i)
        {
            v[i] += basis[i] * samples[n];
            for (int j = 0; j < 3; ++j)
                m[i][j] += basis[i] * basis[j];
        }
    }

    auto det = [] (double a[3][3])
    {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
               + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    double c[3];
    for (int k = 0; k < 3; ++k)
    {
        double replaced[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                replaced[i][j] = j == k ? v[i] : m[i][j];
        c[k] = det (replaced) / det (m);
    }

    Fit fit;
    for (int n = 0; n < count; ++n)
    {
        const double tone = c[0] * std::cos (2.0 * pi * cyclesPerSample * n) + c[1] * std::sin (2.0 * pi * cyclesPerSample * n);
        fit.tone += tone * tone;
        const double rest = samples[n] - tone - c[2];
        fit.rest += rest * rest;
    }
    fit.tone = std::sqrt (fit.tone / count);
    fit.rest = std::sqrt (fit.rest / count);
    return fit;
}

// The fit at the frequency near `nominal` (within a millionth of it) that leaves the least: a bend's
// speed is known to the test only to a float's precision.
Fit fitNearbySine (const float* samples, int count, double nominal)
{
    double low = nominal * (1.0 - 1.0e-6), high = nominal * (1.0 + 1.0e-6);
    constexpr double golden = 0.6180339887498949;

    for (int i = 0; i < 30; ++i)
    {
        const double a = high - golden * (high - low), b = low + golden * (high - low);
        if (fitSine (samples, count, a).rest < fitSine (samples, count, b).rest)
            high = b;
        else
            low = a;
    }

    return fitSine (samples, count, 0.5 * (low + high));
}

double decibels (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1.0e-30));
}

constexpr int measureFrom = 4000, measured = 16384;
} // namespace

// On the ramp a straight line between two samples is the read position itself: the output is the
// grain's start plus the read position plus 1, at any speed, across wraps of the grain.
TEST (Interpolation, LinearReadsTheRampAtTheExactPosition)
{
    for (const int note : { 45, 57, 62, 69, 76, 93 })
    {
        Rig rig;
        playSlowly (rig, Interpolation::linear);
        const auto out = rig.render (20000, longNote (note));
        const double speed = speedOf (note - 69);
        double position = 0.0;

        for (int n = 0; n < (int) out.size(); ++n)
        {
            ASSERT_NEAR (out[(size_t) n], position + 1.0, 2.0e-3 * std::max (1.0, position / 1000.0))
                << "note " << note << ", sample " << n;
            position += speed;
            if (position >= 1000.0)
                position = std::fmod (position - 1000.0, 1000.0);
        }
    }
}

// The sample at the read position's whole part, as ever, when nothing else is chosen.
TEST (Interpolation, NoneReadsTheWholePart)
{
    Rig rig;
    playSlowly (rig, Interpolation::none);
    const auto out = rig.render (2000, longNote (57));

    for (int n = 0; n < 2000; ++n)
        ASSERT_EQ (out[(size_t) n], (float) ((n / 2) % 1000 + 1)) << n;
}

// Sines whose period divides the grain, read at speeds a note and its bend reach: a tone that stays
// below the output's Nyquist frequency keeps its level and everything else lies 90 dB below it; a
// tone the speed raises above Nyquist is gone, 80 dB below the sound's level. The plain read leaves
// its stair steps 30 to 40 dB down, which shows the measure can see them.
TEST (Interpolation, SincReadsAreBandLimited)
{
    struct Case
    {
        double cyclesPerSample; // of the sound
        int note;
        int bend = 8192;
        int bendRange = 12;
    };

    const Case inBand[] = { { 0.01, 45 }, { 0.01, 57 }, { 0.01, 62 },  { 0.01, 76 }, { 0.01, 93 },
                            { 0.1, 57 },  { 0.1, 69 },  { 0.125, 74 }, { 0.05, 80 }, { 0.02, 69, 12000 } };

    for (const auto& c : inBand)
    {
        const double speed = speedOf (c.note - 69 + (c.bend - 8192) / (c.bend > 8192 ? 8191.0 : 8192.0) * c.bendRange);
        const double toneOut = c.cyclesPerSample * speed;

        SineRig rig (c.cyclesPerSample, Interpolation::sinc);
        const auto out = rig.render (measureFrom + measured, longNote (c.note, c.bend));
        const auto fit = fitNearbySine (out.data() + measureFrom, measured, toneOut);

        EXPECT_NEAR (fit.tone, 0.5 / std::sqrt (2.0), 0.01) << c.cyclesPerSample << " at note " << c.note;
        EXPECT_LT (decibels (fit.rest / fit.tone), -90.0) << c.cyclesPerSample << " at note " << c.note;

        SineRig plain (c.cyclesPerSample, Interpolation::none);
        const auto stairs = plain.render (measureFrom + measured, longNote (c.note, c.bend));
        const auto plainFit = fitNearbySine (stairs.data() + measureFrom, measured, toneOut);
        if (std::abs (speed - std::round (speed)) > 1.0e-9 && c.note < 80)
        {
            EXPECT_GT (decibels (plainFit.rest / plainFit.tone), -50.0) << c.cyclesPerSample << " at note " << c.note;
        }
    }

    const Case folded[] = { { 0.25, 83 }, { 0.35, 76 }, { 0.1, 100 }, { 0.01, 127, 16383, 96 }, { 0.2, 81, 16383, 48 } };

    for (const auto& c : folded)
    {
        SineRig rig (c.cyclesPerSample, Interpolation::sinc);
        rig.processor.setSetting (Settings::bendRange, (float) c.bendRange);
        const auto out = rig.render (measureFrom + measured, longNote (c.note, c.bend));
        double energy = 0.0;
        for (int n = measureFrom; n < measureFrom + measured; ++n)
            energy += (double) out[(size_t) n] * out[(size_t) n];

        EXPECT_LT (decibels (std::sqrt (energy / measured) / (0.5 / std::sqrt (2.0))), -80.0)
            << c.cyclesPerSample << " at note " << c.note << " bent " << c.bend;
    }
}

// The octave levels come with the choice and go with it, and a new sound brings its own: the sinc
// read of the new sound is what it would be had sinc been chosen after the sound came.
TEST (Interpolation, OctaveLevelsFollowTheChoiceAndTheSound)
{
    Rig rig;
    EXPECT_EQ (rig.sample.octaveLevels, nullptr);
    rig.processor.setSetting (Settings::interpolation, (float) Interpolation::sinc);
    EXPECT_NE (rig.sample.octaveLevels, nullptr);

    const auto reader = readerFor (makeWav ({ taperedSine (0.01) }));
    ASSERT_TRUE (rig.processor.loadNewSample (reader.get()));
    ASSERT_TRUE (rig.sample.setGrainStartPositions (std::vector<float> (8, 100000.0f)));
    playSlowly (rig, Interpolation::sinc);
    const auto afterNewSound = rig.render (8000, longNote (62));

    SineRig chosenAfter (0.01, Interpolation::sinc);
    EXPECT_EQ (afterNewSound, chosenAfter.render (8000, longNote (62)));

    rig.processor.setSetting (Settings::interpolation, (float) Interpolation::linear);
    EXPECT_EQ (rig.sample.octaveLevels, nullptr);
}
