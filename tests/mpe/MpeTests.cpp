#include "EngineTestSupport.h"
#include "ProgramRunner.h"

#include <gtest/gtest.h>

using namespace TestSupport;

// How an MPE controller's setup reaches the notes: performances that announce zones and bend
// ranges, rendered by tessolark-render, against the instrument played in legacy mode at the bend
// range the messages should have set.
namespace
{
using Events = std::vector<std::pair<double, juce::MidiMessage>>; // at beats

juce::MidiMessage controller (int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

// An RPN message as controllers send it: the parameter, the data entry MSB, then the LSB if any.
Events rpn (double beat, int channel, int parameter, int msb, int lsb = -1)
{
    Events events { { beat, controller (channel, 101, parameter >> 7) },
                    { beat, controller (channel, 100, parameter & 127) },
                    { beat, controller (channel, 6, msb) } };
    if (lsb >= 0)
        events.push_back ({ beat, controller (channel, 38, lsb) });
    return events;
}

// The same as the framework's generator sends it: the LSB before the MSB.
Events rpnLsbFirst (double beat, int channel, int parameter, int msb, int lsb)
{
    Events events;
    for (const auto event : juce::MidiRPNGenerator::generate (channel, parameter, (msb << 7) + lsb, false, true))
        events.push_back ({ beat, event.getMessage() });
    return events;
}

Events mpeConfiguration (double beat, int channel, int memberChannels)
{
    return rpn (beat, channel, 6, memberChannels);
}

// A note from beat 1 to beat 3, with its channel's bend set just before it.
Events bentNote (int channel, int key, int bend)
{
    return { { 0.9, pitchBend (channel, bend) }, { 1.0, noteOn (channel, key, 100) }, { 3.0, noteOff (channel, key) } };
}

Events operator+ (Events a, const Events& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// The performance rendered at 120 beats per minute on a ramp sound, every note at full level: the
// first channel, sample for sample.
std::vector<float> render (const Events& events, int bendRange)
{
    TemporaryFolder folder;
    std::vector<float> ramp;
    for (int k = 0; k < 20000; ++k)
        ramp.push_back ((float) (k + 1) / 32768.0f);
    const auto sound = folder.write ("ramp.wav", makeWav ({ ramp }));

    juce::MidiMessageSequence track;
    for (const auto& [beat, message] : events)
        track.addEvent (message, beat * 960.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    const auto midiFile = folder.file ("performance.mid");
    {
        juce::FileOutputStream out (midiFile);
        midi.writeTo (out);
    }

    const auto output = folder.file ("out.wav");
    const auto result =
        ProgramRunner::run ({ TESSOLARK_RENDER_PROGRAM, "--sample", sound.getFullPathName().toStdString(), "--grain-starts",
                              "0,2000,4000,6000,8000,10000,12000,14000", "--fix-pressure", "--volume", "1", "--format", "float",
                              "--tail", "0.1", "--bend-range", std::to_string (bendRange),
                              midiFile.getFullPathName().toStdString(), output.getFullPathName().toStdString() });
    EXPECT_EQ (result.exitStatus, 0) << result.err;

    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (output.createInputStream().release(), true));
    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return { audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples() };
}

// The performance without its RPN messages: what legacy mode at a fixed range would play.
Events withoutRpn (const Events& events)
{
    Events kept;
    for (const auto& event : events)
        if (const auto& message = event.second;
            ! message.isController() || ! juce::Array<int> { 6, 38, 98, 99, 100, 101 }.contains (message.getControllerNumber()))
            kept.push_back (event);
    return kept;
}

struct Case
{
    const char* name;
    Events performance; // announces a setup
    int performanceBendRange;
    Events expected; // the same pitches in legacy mode, at the setting below
    int expectedBendRange;
    bool messagesChangeTheBend = true;
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.name;
}

class ControllerSetup : public testing::TestWithParam<Case>
{
};
} // namespace

// The announced setup bends the notes exactly as legacy mode would at the range it set, and unlike
// the same notes without the messages.
TEST_P (ControllerSetup, BendsNotesAsTheInstrumentDrivenAtTheExpectedRange)
{
    const auto& c = GetParam();
    const auto played = render (c.performance, c.performanceBendRange);
    const auto expected = render (c.expected, c.expectedBendRange);

    ASSERT_FALSE (played.empty());
    EXPECT_TRUE (played == expected);

    if (c.messagesChangeTheBend)
    {
        EXPECT_NE (played, render (withoutRpn (c.performance), c.performanceBendRange)) << "the messages should change the bend";
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, ControllerSetup,
    testing::Values (
        Case { "LowerZoneMembersBendFortyEight", mpeConfiguration (0, 1, 15) + bentNote (2, 60, 16383), 12,
               bentNote (2, 60, 16383), 48 },
        Case { "UpperZoneMembersBendFortyEight", mpeConfiguration (0, 16, 3) + bentNote (15, 60, 0), 12, bentNote (15, 60, 0),
               48 },
        Case { "RpnZeroOnTheFirstMemberSetsTheMembersRange",
               mpeConfiguration (0, 1, 15) + rpn (0.1, 2, 0, 24) + bentNote (3, 60, 16383), 12, bentNote (3, 60, 16383), 24 },
        // RPN 0 on any member channel sets the range of every member of its zone, and only
        // of its zone.
        Case { "RpnZeroOnAnyMemberSetsEveryMembersRange",
               mpeConfiguration (0, 1, 15) + rpn (0.1, 9, 0, 24) + bentNote (3, 60, 16383), 12, bentNote (3, 60, 16383), 24 },
        Case { "RpnZeroOnTheLastMemberSetsEveryMembersRange",
               mpeConfiguration (0, 1, 15) + rpn (0.1, 12, 0, 24) + bentNote (5, 60, 16383), 12, bentNote (5, 60, 16383), 24 },
        Case { "RpnZeroOnAnUpperMemberSetsItsZonesRange",
               mpeConfiguration (0, 16, 7) + rpn (0.1, 12, 0, 24) + bentNote (10, 60, 0), 12, bentNote (10, 60, 0), 24 },
        Case { "RpnZeroOnAnUpperMemberLeavesTheLowerZone",
               mpeConfiguration (0, 1, 7) + mpeConfiguration (0.05, 16, 7) + rpn (0.1, 12, 0, 24) + bentNote (2, 60, 16383), 12,
               bentNote (2, 60, 16383), 48 },
        // An upper zone announced over the lower one shrinks it: its channels then bend as the new
        // zone's members, and the lower zone's keep the range it was given.
        Case { "AZoneShrunkByTheOthersAnnouncementGivesUpItsChannels",
               mpeConfiguration (0, 1, 15) + rpn (0.05, 3, 0, 24) + mpeConfiguration (0.1, 16, 7) + bentNote (10, 60, 16383), 12,
               bentNote (10, 60, 16383), 48 },
        Case { "AZoneShrunkByTheOthersAnnouncementKeepsItsRange",
               mpeConfiguration (0, 1, 15) + rpn (0.05, 3, 0, 24) + mpeConfiguration (0.1, 16, 7) + bentNote (3, 60, 16383), 12,
               bentNote (3, 60, 16383), 24 },
        Case { "MasterChannelBendMovesTheZonesNotes",
               mpeConfiguration (0, 1, 15) + bentNote (4, 60, 8192) + Events { { 2.0, pitchBend (1, 16383) } }, 12,
               bentNote (4, 60, 8192) + Events { { 2.0, pitchBend (4, 16383) } }, 2 },
        Case { "RpnZeroOnTheMasterSetsTheMasterRange",
               mpeConfiguration (0, 1, 15) + rpn (0.1, 1, 0, 7) + bentNote (4, 60, 8192)
                   + Events { { 2.0, pitchBend (1, 16383) } },
               12, bentNote (4, 60, 8192) + Events { { 2.0, pitchBend (4, 16383) } }, 7 },
        // 24 semitones and 50 cents, fully up: the pitch of a note 25 semitones up, bent half a
        // semitone down.
        Case { "FineBendSensitivityInLegacyMode", rpn (0, 5, 0, 24, 50) + bentNote (5, 60, 16383), 12, bentNote (5, 85, 4096),
               1 },
        Case { "FineBendSensitivityWithItsLsbFirst", rpnLsbFirst (0, 5, 0, 24, 50) + bentNote (5, 60, 16383), 12,
               bentNote (5, 85, 4096), 1 },
        // Back in legacy mode at the setting: 60 bent up 5 is 65 unbent.
        Case { "AZoneSwitchedOffAgainIsLegacyModeOnceMore",
               mpeConfiguration (0, 1, 15) + mpeConfiguration (0.1, 1, 0) + bentNote (2, 60, 16383), 5, bentNote (2, 65, 8192),
               12, false },
        Case { "TheSettingAloneSetsTheRange", bentNote (6, 60, 16383), 7, bentNote (6, 67, 8192), 12, false }),
    [] (const testing::TestParamInfo<Case>& caseInfo) { return std::string (caseInfo.param.name); });

namespace
{
void addRpn (juce::MidiBuffer& midi, int position, int channel, int parameter, int value)
{
    for (const auto& [beat, message] : rpn (0.0, channel, parameter, value))
        midi.addEvent (message, position);
}

juce::MidiBuffer bentNoteAtOnce (int channel, int bend)
{
    juce::MidiBuffer midi;
    midi.addEvent (pitchBend (channel, bend), 0);
    midi.addEvent (noteOn (channel, 60, 100), 0);
    midi.addEvent (noteOff (channel, 60), 3000);
    return midi;
}
} // namespace

// A controller's range holds until the setting is moved again, even to the value it already had;
// the panel hears which range is in use.
TEST (MpeSetup, TheSettingMovedAgainTakesOverFromTheController)
{
    Rig controlled, direct;
    controlled.processor.setFixedVolume (true);
    direct.processor.setFixedVolume (true);
    auto& configuration = controlled.sample.mpeConfiguration;

    juce::MidiBuffer sensitivity;
    addRpn (sensitivity, 0, 1, 0, 24);
    controlled.render (512, sensitivity);
    direct.render (512);
    EXPECT_EQ (configuration.getRangeInUse(), 24.0f);
    EXPECT_TRUE (configuration.isSetByController());

    direct.processor.setSetting (Settings::bendRange, 24);
    const auto bentByController = controlled.render (4096, bentNoteAtOnce (1, 16383));
    EXPECT_EQ (bentByController, direct.render (4096, bentNoteAtOnce (1, 16383)));

    controlled.processor.setSetting (Settings::bendRange, 12);
    direct.processor.setSetting (Settings::bendRange, 12);
    const auto bentBySetting = controlled.render (4096, bentNoteAtOnce (1, 16383));
    EXPECT_EQ (bentBySetting, direct.render (4096, bentNoteAtOnce (1, 16383)));
    EXPECT_NE (bentBySetting, bentByController);
    EXPECT_EQ (configuration.getRangeInUse(), 12.0f);
    EXPECT_FALSE (configuration.isSetByController());
}

// Loading a preset, undoing, restoring a state or choosing a program keeps the range a controller
// announced while the state's bend range is the setting's; a state that moves the setting takes over.
TEST (MpeSetup, ARestoreKeepsTheControllersRangeUnlessItMovesTheSetting)
{
    Rig rig;
    auto& configuration = rig.sample.mpeConfiguration;
    juce::MidiBuffer sensitivity;
    addRpn (sensitivity, 0, 1, 0, 48);
    rig.render (512, sensitivity);
    ASSERT_EQ (configuration.getRangeInUse(), 48.0f);

    juce::MemoryBlock wider;
    {
        QuorvexAudioProcessor other;
        other.setSetting (Settings::bendRange, 24);
        other.getStateInformation (wider);
    }

    for (const auto& [what, restore] :
         std::vector<std::pair<const char*, std::function<void()>>> {
             { "a factory preset", [&] { rig.processor.loadFactoryPreset (1); } },
             { "a program", [&] { rig.processor.setCurrentProgram (2); } },
             { "an undo", [&] { rig.processor.getUndoManager().undo(); } },
             { "a saved state", [&]
               {
                   juce::MemoryBlock own;
                   rig.processor.getStateInformation (own);
                   rig.processor.setStateInformation (own.getData(), (int) own.getSize());
               } } })
    {
        restore();
        rig.render (512);
        EXPECT_EQ (configuration.getRangeInUse(), 48.0f) << what;
        EXPECT_TRUE (configuration.isSetByController()) << what;
    }

    rig.processor.setStateInformation (wider.getData(), (int) wider.getSize());
    rig.render (512);
    EXPECT_EQ (configuration.getRangeInUse(), 24.0f);
}

// Zones announced while a note sounds release it, as the framework releases notes; the voice is
// free for the next note.
TEST (MpeSetup, NotesSoundingWhenTheZonesChangeAreReleased)
{
    Rig rig;
    rig.processor.setFixedVolume (true);
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (2, 60, 100), 0);
    addRpn (midi, 2048, 1, 6, 15);
    midi.addEvent (noteOn (3, 60, 100), 6000);

    const auto out = rig.render (8192, midi);
    const auto sounds = [&out] (int from, int to)
    { return std::any_of (out.begin() + from, out.begin() + to, [] (float s) { return s != 0.0f; }); };
    EXPECT_TRUE (sounds (0, 2048));
    EXPECT_FALSE (sounds (2048, 6000));
    EXPECT_TRUE (sounds (6000, 8192));
}

// The widest bends read faster than a grain a sample: every value still comes from inside the
// note's grain (the ramp's sample k holds k + 1), however far it bends.
TEST (MpeSetup, TheWidestBendReadsInsideTheGrain)
{
    Rig rig (44100.0, 20000, { 5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000 });
    rig.processor.setFixedVolume (true);
    rig.processor.setSetting (Settings::bendRange, 96);
    juce::MidiBuffer midi;
    midi.addEvent (pitchBend (1, 16383), 0);
    midi.addEvent (noteOn (1, 127, 100), 0);

    const auto out = rig.render (8192, midi);
    ASSERT_TRUE (std::any_of (out.begin(), out.end(), [] (float s) { return s != 0.0f; }));
    for (const auto value : out)
        EXPECT_TRUE (value == 0.0f || (value >= 5001.0f && value <= 6000.0f)) << value;
}
