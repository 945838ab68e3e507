// tessolark-jack-midi-source NAME MODE: a JACK client with a physical MIDI output, NAME:midi_out, as
// a controller bridged to JACK shows itself, playing until it is stopped:
//   notes          twice a second, channel pressure 100 and timbre 64 on channel 1, then note 69,
//                  held for 0.4 s
//   silent-notes   the same on channel 2 without pressure: channel pressure 0 before each note
// Events lie at exact sample positions, counted from the client's first cycle.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace
{
struct Event
{
    double seconds; // within each half-second
    std::vector<unsigned char> bytes;
};

std::vector<Event> pattern;
double period = 0.5;
jack_port_t* output = nullptr;
jack_nframes_t rate = 48000;
long long frame = 0;
volatile std::sig_atomic_t stopped = 0;

int process (jack_nframes_t numFrames, void*)
{
    auto* buffer = jack_port_get_buffer (output, numFrames);
    jack_midi_clear_buffer (buffer);

    const auto periodFrames = (long long) (period * rate);

    for (jack_nframes_t i = 0; i < numFrames; ++i)
    {
        const auto inPeriod = (frame + i) % periodFrames;

        for (const auto& event : pattern)
            if ((long long) (event.seconds * rate) == inPeriod)
                jack_midi_event_write (buffer, i, event.bytes.data(), event.bytes.size());
    }

    frame += numFrames;
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3 || (std::strcmp (argv[2], "notes") != 0 && std::strcmp (argv[2], "silent-notes") != 0))
    {
        std::fprintf (stderr, "usage: %s NAME notes|silent-notes\n", argv[0]);
        return 2;
    }

    if (std::strcmp (argv[2], "notes") == 0)
        pattern = { { 0.01, { 0xd0, 100 } }, { 0.01, { 0xb0, 74, 64 } }, { 0.02, { 0x90, 69, 100 } }, { 0.42, { 0x80, 69, 0 } } };
    else
        pattern = { { 0.01, { 0xd1, 0 } }, { 0.02, { 0x91, 69, 100 } }, { 0.42, { 0x81, 69, 0 } } };

    auto* client = jack_client_open (argv[1], JackNoStartServer, nullptr);
    if (client == nullptr)
        return 1;

    rate = jack_get_sample_rate (client);
    output = jack_port_register (client, "midi_out", JACK_DEFAULT_MIDI_TYPE,
                                 JackPortIsOutput | JackPortIsPhysical | JackPortIsTerminal, 0);
    jack_set_process_callback (client, process, nullptr);
    std::signal (SIGTERM, [] (int) { stopped = 1; });
    std::signal (SIGINT, [] (int) { stopped = 1; });

    if (output == nullptr || jack_activate (client) != 0)
        return 1;

    while (stopped == 0)
        ::usleep (10000);

    jack_client_close (client);
    return 0;
}
