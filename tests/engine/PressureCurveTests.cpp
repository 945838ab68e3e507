/*
 * Plays one note on each pressure curve, struck at one pressure and pressed harder later, and
 * compares its level before and after the change with the pressure raised to that curve's power.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TestSupport;

// How a note's pressure sets its level: on the index ramp, every output sample is the sample read
// times the level, so the level shows sample by sample.
TEST (PressureCurve, EachCurveSetsTheLevelAtTheStrikeAndAfter)
{
    struct Case
    {
        PressureCurve curve;
        double powerAtStrike, powerAfter;
    };
    // Classic alone changes its power after the strike: pressure 64, about 0.5, starts the note at
    // 0.5^4 = 0.0625, then pressure 100, about 0.79, sounds at 0.79.
    const Case cases[] = {
        { PressureCurve::classic, 4.0, 1.0 },
        { PressureCurve::linear, 1.0, 1.0 },
        { PressureCurve::square, 2.0, 2.0 },
        { PressureCurve::cube, 3.0, 3.0 },
    };
    const double struck = juce::MPEValue::from7BitInt (64).asUnsignedFloat();
    const double pressed = juce::MPEValue::from7BitInt (100).asUnsignedFloat();

    for (const auto& c : cases)
    {
        Rig rig;
        rig.processor.setTempo (30);
        rig.processor.setSetting (Settings::pressureCurve, (float) c.curve);

        juce::MidiBuffer midi;
        midi.addEvent (timbre (2, 127), 0);
        // Must come before the note-on at the same sample, so that the note is struck at 64; the
        // velocity of 10 plays no part in the expected level.
        midi.addEvent (pressure (2, 64), 0);
        midi.addEvent (noteOn (2, 69, 10), 0);
        midi.addEvent (pressure (2, 100), 600);
        const auto out = rig.render (1000, midi);

        for (const int n : { 0, 300, 599 })
            EXPECT_NEAR (out[(size_t) n] / (float) (n + 1), std::pow (struck, c.powerAtStrike), 1.0e-6)
                << "curve " << (int) c.curve << ", at the strike, sample " << n;
        for (const int n : { 600, 999 })
            EXPECT_NEAR (out[(size_t) n] / (float) (n + 1), std::pow (pressed, c.powerAfter), 1.0e-6)
                << "curve " << (int) c.curve << ", after, sample " << n;
    }
}
