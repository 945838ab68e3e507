#include "Application/JackAudioDevice.h"
#include "Application/JackMidiInput.h"
#include "Application/JackTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// The application's JACK device on the test's JACK server.
namespace
{
// A controller bridged to JACK: a client with a MIDI output.
struct Controller
{
    explicit Controller (const JackLibrary& jackToUse) : jack (jackToUse)
    {
        jack_status_t status {};
        client = jack.clientOpen ("tessolark-test-keys", JackNoStartServer, &status);
        if (client != nullptr)
        {
            jack.portRegister (client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
            jack.activate (client);
        }
    }

    ~Controller()
    {
        if (client != nullptr)
            jack.clientClose (client);
    }

    const JackLibrary& jack;
    jack_client_t* client = nullptr;
    const juce::String port { "tessolark-test-keys:out" };
};

jack_position_t rollingAt120()
{
    jack_position_t position {};
    position.valid = JackPositionBBT;
    position.bar = 3;
    position.beat = 1;
    position.ticks_per_beat = 1920.0;
    position.beats_per_minute = 120.0;
    position.beats_per_bar = 4.0f;
    position.beat_type = 4.0f;
    return position;
}
} // namespace

// Opening the device again with other channels (as the settings do) keeps every MIDI connection
// midi_in had, so none seems cut by the user; and closing it leaves no transport behind for the
// device that follows.
TEST (JackDevice, AReopenKeepsMidiConnectionsAndAClosedDeviceNoTransport)
{
    const auto* jack = JackLibrary::get();
    ASSERT_NE (jack, nullptr);
    Controller controller (*jack);
    ASSERT_NE (controller.client, nullptr) << "the test's JACK server is not running";

    JackMidiInput midi;
    JackTransport transport;
    JackAudioDevice device (*jack, "system", "system", midi, transport);
    ASSERT_EQ (device.open ({}, 3, 48000.0, 256), "");
    device.connectToMidiInput (controller.port, true);
    ASSERT_TRUE (device.isConnectedToMidiInput (controller.port));

    transport.update (JackTransportRolling, rollingAt120()); // no callback runs, so no cycle updates it
    ASSERT_TRUE (transport.timeOfNextBlock().has_value());

    ASSERT_EQ (device.open ({}, 1, 48000.0, 256), "");
    EXPECT_TRUE (device.isConnectedToMidiInput (controller.port)) << "the reopen dropped the controller";
    EXPECT_FALSE (transport.timeOfNextBlock().has_value()) << "the transport of the device before still leads";

    transport.update (JackTransportRolling, rollingAt120());
    device.close();
    EXPECT_FALSE (transport.timeOfNextBlock().has_value());
}
