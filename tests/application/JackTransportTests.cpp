#include "Application/JackTransport.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace TestSupport;

// The JACK transport as the application's tempo source.
namespace
{
jack_position_t barsAndBeats (int bar, int beat, int tick, double bpm, float beatsPerBar = 4.0f, float beatType = 4.0f)
{
    jack_position_t position {};
    position.valid = JackPositionBBT;
    position.bar = bar;
    position.beat = beat;
    position.tick = tick;
    position.ticks_per_beat = 1920.0;
    position.beats_per_minute = bpm;
    position.beats_per_bar = beatsPerBar;
    position.beat_type = beatType;
    return position;
}
} // namespace

// Bars, beats and ticks as quarter notes from the song's start; a transport without a timebase
// master gives no time.
TEST (JackTransport, GivesTheTimebaseMastersTempoAndPosition)
{
    JackTransport transport;
    transport.update (JackTransportRolling, barsAndBeats (3, 2, 960, 97.0));
    auto time = transport.timeOfNextBlock();
    ASSERT_TRUE (time.has_value());
    EXPECT_EQ (*time->bpm, 97.0);
    EXPECT_EQ (*time->quarterNotes, 2 * 4 + 1 + 960.5 / 1920.0); // the middle of the tick
    EXPECT_TRUE (time->playing);

    transport.update (JackTransportStopped, barsAndBeats (2, 1, 0, 120.0, 6.0f, 8.0f)); // 6/8: a bar is three quarters
    time = transport.timeOfNextBlock();
    ASSERT_TRUE (time.has_value());
    EXPECT_EQ (*time->quarterNotes, (6.0 + 0.5 / 1920.0) * 4.0 / 8.0);
    EXPECT_FALSE (time->playing);

    jack_position_t noMaster {};
    transport.update (JackTransportRolling, noMaster);
    EXPECT_FALSE (transport.timeOfNextBlock().has_value());
}

// In the application the transport leads over MIDI clock: following its tempo, a note's step is
// half a beat of the transport's tempo with divider 2, whatever the clock says.
TEST (JackTransport, LeadsOverMidiClock)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    Rig rig (48000.0);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    JackTransport transport;
    rig.processor.setTimeSource (&transport);
    rig.processor.setFixedVolume (true);
    rig.processor.setDividerForZone (1, 2);
    rig.processor.setSetting (Settings::followHostTempo, 1.0f);

    transport.update (JackTransportRolling, barsAndBeats (1, 1, 0, 90.0));
    juce::MidiBuffer midi;
    for (int clock = 0; clock < 48; ++clock) // a clock at 150 BPM, two beats of it
        midi.addEvent (juce::MidiMessage::midiClock(), clock * 800);
    midi.addEvent (noteOn (1, 69, 100), 0);

    rig.render (40000, midi);
    EXPECT_EQ (rig.processor.getFollowedTempo(), 90.0);

    rig.processor.setTimeSource (nullptr); // the transport gone, the clock leads
    rig.render (40000, midi);
    EXPECT_NEAR (rig.processor.getFollowedTempo(), 150.0, 1.0);
}
