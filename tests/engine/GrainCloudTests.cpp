#include "EngineTestSupport.h"
#include "Voice/PressureZones.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TestSupport;

// The rig's sound is a ramp (sample k holds k + 1) and grain i starts at 1000 * i, so while a
// note of pitch 69 plays at full level, output n of grain g at read position r is 1000 g + r + 1.
namespace
{
int grainOf (float value)
{
    return (int) (value - 1.0f) / 1000;
}

juce::MidiBuffer midiAt (std::initializer_list<std::pair<int, juce::MidiMessage>> events)
{
    juce::MidiBuffer midi;
    for (const auto& [position, message] : events)
        midi.addEvent (message, position);
    return midi;
}

// A note with full level whatever its pressure.
struct FixedRig : Rig
{
    FixedRig() { processor.setFixedVolume (true); }
};
} // namespace

TEST (PressureZones, FourteenBitBoundaries)
{
    const std::pair<int, int> cases[] = { { 0, 0 }, { 4914, 0 }, { 4915, 1 }, { 14744, 1 }, { 14745, 2 }, { 16383, 2 } };

    for (const auto& [value, zone] : cases)
        EXPECT_EQ (Utils::getPressureZoneForValue (juce::MPEValue::from14BitInt (value).asUnsignedFloat()), zone) << value;
}

struct ZoneCase
{
    int velocity;
    int stepLength;
};

static void PrintTo (const ZoneCase& c, std::ostream* os)
{
    *os << "velocity " << c.velocity;
}

class VelocityZones : public testing::TestWithParam<ZoneCase>
{
};

// With dividers 1, 2 and 4, the strike velocity's zone shows as the step length.
TEST_P (VelocityZones, PickTheDividerThatSetsTheStepLength)
{
    FixedRig rig;
    rig.processor.setDividerForZone (0, 1);
    rig.processor.setDividerForZone (1, 2);
    rig.processor.setDividerForZone (2, 4);

    const auto out = rig.render (20000, midiAt ({ { 0, noteOn (1, 69, GetParam().velocity) } }));
    const auto run = firstRun (out);
    EXPECT_EQ (run.sounding + run.silent, GetParam().stepLength);
    EXPECT_EQ (grainOf (out[(size_t) GetParam().stepLength]), 1);
}

INSTANTIATE_TEST_SUITE_P (Table, VelocityZones,
                          testing::Values (ZoneCase { 1, 17640 }, ZoneCase { 38, 17640 }, ZoneCase { 39, 8820 },
                                           ZoneCase { 114, 8820 }, ZoneCase { 115, 4410 }, ZoneCase { 127, 4410 }));

struct StepCase
{
    int divider;
    int timbre7Bit;
    int sounding; // samples per step in which the grain sounds
    int stepLength;
};

static void PrintTo (const StepCase& c, std::ostream* os)
{
    *os << "divider " << c.divider << ", timbre " << c.timbre7Bit;
}

class StepTiming : public testing::TestWithParam<StepCase>
{
};

TEST_P (StepTiming, TimbreSetsTheSoundingPartOfEachStep)
{
    FixedRig rig;
    rig.processor.setDividerForZone (1, GetParam().divider);

    const auto out = rig.render (3 * 17640, midiAt ({ { 0, timbre (1, GetParam().timbre7Bit) }, { 0, noteOn (1, 69, 100) } }));

    for (int step = 0; step < 2; ++step)
    {
        const auto run = firstRun (out, step * GetParam().stepLength);
        EXPECT_EQ (run.sounding, GetParam().sounding) << "step " << step;
        EXPECT_EQ (run.sounding + run.silent, GetParam().stepLength) << "step " << step;
        EXPECT_EQ (grainOf (out[(size_t) (step * GetParam().stepLength)]), step);
    }
}

// At 150 beats per minute and 44.1 kHz a beat is 17640 samples; centre timbre (8192) sounds
// progress 0 to 8820; timbre 0 gives samplesToPlay 1763 (a hair under a tenth), full timbre 15876.
INSTANTIATE_TEST_SUITE_P (Table, StepTiming,
                          testing::Values (StepCase { 1, 64, 8821, 17640 }, StepCase { 1, 0, 1764, 17640 },
                                           StepCase { 1, 127, 15877, 17640 }, StepCase { 2, 64, 4411, 8820 },
                                           StepCase { 4, 64, 2206, 4410 }));

TEST (GrainCloud, ReadsGrainsAtRecordedSpeedWithoutResettingThePosition)
{
    FixedRig rig;
    const auto out = rig.render (17640 + 500, midiAt ({ { 0, noteOn (1, 69, 10) } }));

    for (int n : { 0, 1, 999, 1000, 1001, 8820 })
        EXPECT_EQ (out[(size_t) n], (float) (n % 1000 + 1)) << n;

    // Step 1 plays grain 1 from where the read position has got to.
    for (int n : { 17640, 17641, 17640 + 359, 17640 + 360 })
        EXPECT_EQ (out[(size_t) n], (float) (1000 + n % 1000 + 1)) << n;
}

struct SpeedCase
{
    int note;
    double rate;
};

static void PrintTo (const SpeedCase& c, std::ostream* os)
{
    *os << "note " << c.note;
}

class ReadSpeed : public testing::TestWithParam<SpeedCase>
{
};

TEST_P (ReadSpeed, FollowsThePitch)
{
    FixedRig rig;
    const auto out = rig.render (3000, midiAt ({ { 0, noteOn (1, GetParam().note, 10) } }));

    for (int n : { 0, 1, 2, 3, 250, 499, 500, 501, 2999 })
    {
        const auto position = std::fmod (std::floor (n * GetParam().rate), 1000.0);
        EXPECT_EQ (out[(size_t) n], (float) (position + 1)) << "note " << GetParam().note << " sample " << n;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, ReadSpeed,
                          testing::Values (SpeedCase { 69, 1.0 }, SpeedCase { 81, 2.0 }, SpeedCase { 57, 0.5 }));

TEST (GrainCloud, PitchBendChangesTheSpeedFromTheNextSample)
{
    FixedRig rig;
    const int bendAt = 200;
    const auto out = rig.render (400, midiAt ({ { 0, noteOn (3, 69, 10) }, { bendAt, pitchBend (3, 16383) } }));

    EXPECT_EQ (out[bendAt - 1], (float) bendAt);
    EXPECT_EQ (out[bendAt], (float) (bendAt + 1));     // read position already advanced at the old rate
    EXPECT_EQ (out[bendAt + 1], (float) (bendAt + 3)); // +12 semitones: twice the speed
    EXPECT_EQ (out[bendAt + 2], (float) (bendAt + 5));
}

TEST (GrainCloud, StepSevenIsFollowedByStepZeroAndOffStepsKeepTheirTime)
{
    FixedRig rig;
    rig.processor.setDividerForZone (2, 4);
    int pattern[] = { 1, 0, 1, 1, 1, 1, 1, 1 };
    rig.processor.setPattern (pattern);

    const int step = 4410;
    const auto out = rig.render (9 * step + 10, midiAt ({ { 0, noteOn (1, 69, 127) } }));

    for (int i = 0; i < 9; ++i)
    {
        const auto value = out[(size_t) (i * step)];

        if (i == 1)
            EXPECT_EQ (firstRun (out, step).silent, step) << "step 1 is off but lasts a whole step";
        else
            EXPECT_EQ (grainOf (value), i % 8) << "step " << i;
    }
}

TEST (GrainCloud, PressureSetsTheLevel)
{
    Rig rig;
    const float startPressure = juce::MPEValue::from7BitInt (64).asUnsignedFloat();
    const float laterPressure = juce::MPEValue::from7BitInt (96).asUnsignedFloat();
    const int change = 1024;

    const auto out =
        rig.render (2048, midiAt ({ { 0, pressure (1, 64) }, { 0, noteOn (1, 69, 10) }, { change, pressure (1, 96) } }));

    const auto fourthPower = (float) std::pow ((double) startPressure, 4.0);
    EXPECT_EQ (out[10], 11.0f * fourthPower);
    EXPECT_EQ (out[(size_t) change + 10], (float) ((change + 10) % 1000 + 1) * laterPressure);
}

TEST (GrainCloud, FixedVolumeIgnoresPressureAndPressureZeroIsSilent)
{
    for (bool fixed : { false, true })
    {
        Rig rig;
        rig.processor.setFixedVolume (fixed);
        const auto out = rig.render (1024, midiAt ({ { 0, noteOn (1, 69, 10) }, { 512, pressure (1, 64) } }));

        EXPECT_EQ (out[10], fixed ? 11.0f : 0.0f);
        EXPECT_EQ (out[600], fixed ? 601.0f : 601.0f * juce::MPEValue::from7BitInt (64).asUnsignedFloat());
    }
}

// A new note takes over the progress that the last sounding voice posted.
TEST (GrainCloud, NewNoteContinuesTheSharedStepProgress)
{
    FixedRig rig;
    rig.render (5000, midiAt ({ { 0, noteOn (1, 69, 10) } }), 1000);
    rig.render (1000, midiAt ({ { 0, noteOff (1, 69) } }), 1000); // released at once: posts 5000

    const auto out = rig.render (20000, midiAt ({ { 0, noteOn (2, 69, 10) } }));
    const auto run = firstRun (out);
    EXPECT_EQ (grainOf (out[0]), 0);
    EXPECT_EQ (run.sounding, 8821 - 5000);
    EXPECT_EQ (run.sounding + run.silent, 17640 - 5000);
}

TEST (GrainCloud, ProgressBeyondTheNewStepLengthStartsOnStepOne)
{
    FixedRig rig;
    rig.processor.setDividerForZone (2, 4);
    rig.render (5000, midiAt ({ { 0, noteOn (1, 69, 10) } }), 1000);
    rig.render (1000, midiAt ({ { 0, noteOff (1, 69) } }), 1000); // posts 5000

    const auto out = rig.render (5000, midiAt ({ { 0, noteOn (2, 69, 127) } }));
    EXPECT_EQ (grainOf (out[0]), 1) << "progress 5000 - 4410 = 590 into step 1";
    const auto run = firstRun (out);
    EXPECT_EQ (run.sounding, 2206 - 590);
    EXPECT_EQ (run.sounding + run.silent, 4410 - 590);
    EXPECT_EQ (grainOf (out[4410 - 590]), 2);
}

TEST (GrainCloud, TempoOrDividerChangeReachesAHeldNoteAtItsNextTimbreChange)
{
    FixedRig rig;
    const auto midi = midiAt ({ { 0, noteOn (1, 69, 10) } });
    rig.render (512, midi);
    rig.processor.setTempo (300);
    rig.processor.setDividerForZone (0, 2);

    auto out = rig.render (17640 - 512 + 10);
    EXPECT_EQ (grainOf (out[17640 - 512 - 1]), 0);
    EXPECT_EQ (grainOf (out[17640 - 512]), 1) << "the held note keeps its step length";

    out = rig.render (30000, midiAt ({ { 0, timbre (1, 65) } })); // centre is the default: change it
    const int progress = 10;                                      // into step 1 when the timbre changed
    const auto run = firstRun (out);
    EXPECT_EQ (run.sounding + run.silent, 17640 / 4 - progress) << "tempo doubled, divider 2";
}

struct SilentCase
{
    const char* name;
    int tempo;
    int divider;
};

static void PrintTo (const SilentCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeldSilent : public testing::TestWithParam<SilentCase>
{
};

// Neither a zero tempo nor a zero divider has a step length; the note stays silent, the shared
// progress stays a sound count, and playing resumes once the values are positive again.
TEST_P (HeldSilent, ZeroTempoOrDividerSilencesUntilRecalculated)
{
    FixedRig rig;
    rig.processor.setTempo (GetParam().tempo);
    rig.processor.setDividerForZone (0, GetParam().divider);

    auto out = rig.render (20000, midiAt ({ { 0, noteOn (1, 69, 10) } }));
    for (auto value : out)
        ASSERT_EQ (value, 0.0f);
    EXPECT_EQ (rig.sample.currentCloudProgress, 0);

    rig.processor.setTempo (150);
    rig.processor.setDividerForZone (0, 1);
    out = rig.render (20000, midiAt ({ { 0, timbre (1, 65) } }));
    const auto run = firstRun (out);
    EXPECT_GT (run.sounding, 8821);
    EXPECT_EQ (run.sounding + run.silent, 17640);
}

INSTANTIATE_TEST_SUITE_P (Table, HeldSilent,
                          testing::Values (SilentCase { "TempoZero", 0, 1 }, SilentCase { "DividerZero", 150, 0 },
                                           SilentCase { "NegativeDivider", 150, -3 }),
                          [] (const testing::TestParamInfo<SilentCase>& caseInfo) { return std::string (caseInfo.param.name); });

// Past 2^24 samples a float start may round up; the read must still stay inside the sound.
TEST (GrainCloud, LongSoundsAreNeverReadPastTheirLastSample)
{
    const int length = (1 << 25) + 3;
    FixedRig rig;
    rig.sample.sampleBuffer.setSize (1, length);
    juce::FloatVectorOperations::fill (rig.sample.sampleBuffer.getWritePointer (0), 0.5f, length);
    rig.sample.sampleBuffer.setSample (0, length - 1, 1.0f);

    const auto lastStart = (float) (length - 1001);
    ASSERT_TRUE (rig.sample.setGrainStartPositions (std::vector<float> (8, lastStart)));
    rig.processor.setFixedVolume (true);

    const auto out = rig.render (1200, midiAt ({ { 0, pitchBend (1, 16383) }, { 0, noteOn (1, 69 + 12, 10) } }));
    for (auto value : out)
        ASSERT_TRUE (value == 0.5f || value == 1.0f) << value;
}

// Notes that end without ever having had a pressure above 0, while the fixed volume is off, are
// counted in a row: the application says so when a controller sends no pressure.
TEST (SilentNotes, AreCountedInARowUntilANoteIsHeard)
{
    Rig rig;
    auto playNote = [&rig] (int pressureBefore, int pressureDuring)
    {
        juce::MidiBuffer midi;
        midi.addEvent (pressure (1, pressureBefore), 0);
        midi.addEvent (noteOn (1, 69, 100), 1);
        midi.addEvent (pressure (1, pressureDuring), 100);
        midi.addEvent (noteOff (1, 69), 200);
        rig.render (256, midi, 256);
    };

    for (int note = 1; note <= 3; ++note)
    {
        playNote (0, 0);
        EXPECT_EQ (rig.processor.getSilentNotesInARow(), note);
    }

    playNote (0, 40); // pressure came during the note
    EXPECT_EQ (rig.processor.getSilentNotesInARow(), 0);

    playNote (0, 0);
    rig.processor.setFixedVolume (true);
    playNote (0, 0);
    EXPECT_EQ (rig.processor.getSilentNotesInARow(), 0) << "a note at fixed volume is heard";

    rig.processor.setFixedVolume (false);
    playNote (0, 0);
    rig.processor.forgetSilentNotes();
    EXPECT_EQ (rig.processor.getSilentNotesInARow(), 0);
}
