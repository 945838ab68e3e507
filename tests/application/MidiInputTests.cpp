#include "Application/JackMidiInput.h"
#include "Application/MidiInputEnabler.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace TestSupport;

// Which MIDI inputs the application listens to, against a device list of the test's own in place
// of the framework's (this machine has no MIDI device).
namespace
{
class FakeInputs : public MidiInputEnabler::Inputs
{
public:
    juce::Array<juce::MidiDeviceInfo> available() override
    {
        juce::Array<juce::MidiDeviceInfo> devices;
        for (const auto& id : present)
            devices.add ({ "Keyboard " + id, id });
        return devices;
    }

    bool isEnabled (const juce::String& id) override { return enabled[id]; }
    void setEnabled (const juce::String& id, bool on) override { enabled[id] = on; }

    juce::StringArray present;
    std::map<juce::String, bool> enabled;
};
} // namespace

TEST (MidiInputs, EveryInputIsListenedToButThoseTheUserTurnedOff)
{
    FakeInputs inputs;
    inputs.present = { "a", "b" };
    MidiInputEnabler enabler (inputs, {}); // a first start: the user has turned nothing off

    EXPECT_FALSE (enabler.update());
    EXPECT_TRUE (inputs.enabled["a"] && inputs.enabled["b"]) << "every input there is, at once";

    inputs.present.add ("c");
    enabler.update();
    EXPECT_TRUE (inputs.enabled["c"]) << "an input that appears while the application runs";

    inputs.enabled["b"] = false; // the user, in the settings dialog
    EXPECT_TRUE (enabler.update()) << "the user's choice is to be saved";
    EXPECT_FALSE (inputs.enabled["b"]) << "stays off";
    EXPECT_EQ (enabler.getUserDisabled(), juce::StringArray ("b"));

    inputs.present.removeString ("b"); // unplugged and plugged in again
    enabler.update();
    inputs.present.add ("b");
    enabler.update();
    EXPECT_FALSE (inputs.enabled["b"]) << "what the user turned off stays off when it comes back";

    inputs.enabled["b"] = true; // the user turns it back on
    EXPECT_TRUE (enabler.update());
    EXPECT_TRUE (enabler.getUserDisabled().isEmpty());
}

TEST (MidiInputs, ALaterStartKeepsWhatTheUserTurnedOff)
{
    FakeInputs inputs;
    inputs.present = { "a", "b", "new" };
    MidiInputEnabler enabler (inputs, { "b" }); // from the settings file

    enabler.update();
    EXPECT_TRUE (inputs.enabled["a"]);
    EXPECT_FALSE (inputs.enabled["b"]);
    EXPECT_TRUE (inputs.enabled["new"]) << "plugged in while the application was closed, never turned off";
}

// The MIDI of one JACK cycle reaches the blocks that render it at its sample positions, however the
// cycle is split into blocks; what no block took is gone with the next cycle.
TEST (JackMidi, ACyclesEventsReachItsBlocksAtTheirPositions)
{
    JackMidiInput input;
    const juce::uint8 noteOn[] = { 0x90, 60, 100 }, noteOff[] = { 0x80, 60, 0 }, clock[] = { 0xf8 };

    input.beginCycle();
    input.add (10, noteOn, 3);
    input.add (300, clock, 1);
    input.add (511, noteOff, 3);

    juce::MidiBuffer first, second;
    input.addEventsForNextBlock (first, 256);
    input.addEventsForNextBlock (second, 256);

    std::vector<std::pair<int, int>> positions; // block, position
    for (const auto event : first)
        positions.push_back ({ 1, event.samplePosition });
    for (const auto event : second)
        positions.push_back ({ 2, event.samplePosition });
    EXPECT_EQ (positions, (std::vector<std::pair<int, int>> { { 1, 10 }, { 2, 44 }, { 2, 255 } }));

    input.beginCycle();
    input.add (5, noteOn, 3);
    input.beginCycle(); // the instrument did not play that cycle
    juce::MidiBuffer third;
    input.addEventsForNextBlock (third, 512);
    EXPECT_TRUE (third.isEmpty());
}

// The processor merges such a source into every block: its note starts at its own sample.
TEST (JackMidi, TheInstrumentPlaysTheSourcesNotesAtTheirSamples)
{
    Rig rig;
    rig.processor.setFixedVolume (true);
    JackMidiInput input;
    rig.processor.setMidiSource (&input);

    const juce::uint8 noteOn[] = { 0x90, 69, 100 };
    input.beginCycle();
    input.add (100, noteOn, 3);
    const auto out = rig.render (256, {}, 256);
    rig.processor.setMidiSource (nullptr);

    EXPECT_EQ (out[99], 0.0f);
    EXPECT_NE (out[100], 0.0f) << "the note sounds from its own sample on";
}

// A JACK client made anew (the server came back) has no connections: none of its inputs was turned
// off by the user, and every one is connected again.
TEST (MidiInputs, InputsMadeAnewAreNotTakenForTurnedOff)
{
    FakeInputs inputs;
    inputs.present = { "a", "b" };
    MidiInputEnabler enabler (inputs, {});
    enabler.update();

    inputs.enabled.clear(); // the new client's inputs
    enabler.forgetWhatWasOn();
    EXPECT_FALSE (enabler.update());
    EXPECT_TRUE (inputs.enabled["a"] && inputs.enabled["b"]);
    EXPECT_TRUE (enabler.getUserDisabled().isEmpty());
}

// Off JACK no cycle ever starts: the blocks' count of where the cycle stands stays bounded however
// long the application plays (about twelve hours at 48 kHz used to overflow it), and the events of
// the next cycle still land at their positions.
TEST (JackMidi, BlocksWithoutCyclesKeepNoGrowingCount)
{
    JackMidiInput input;
    juce::MidiBuffer midi;

    for (int block = 0; block < 5'000'000; ++block)
        input.addEventsForNextBlock (midi, 512);
    EXPECT_TRUE (midi.isEmpty());

    input.beginCycle();
    const juce::uint8 note[] = { 0x90, 60, 100 };
    input.add (700, note, 3);
    input.addEventsForNextBlock (midi, 512);
    EXPECT_TRUE (midi.isEmpty());
    input.addEventsForNextBlock (midi, 512);
    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ ((*midi.begin()).samplePosition, 700 - 512);
}
