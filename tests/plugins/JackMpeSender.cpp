// tessolark-jack-mpe-sender NAME [HOLD_SECONDS]: a JACK client whose MIDI output port NAME:out
// plays one MPE note once it is connected: on channel 16, timbre (CC 74) 25, channel pressure 100
// and a pitch bend of +12 semitones, then note 69, held for half a second (or HOLD_SECONDS); then
// it exits. jack_midiseq sends notes only, and the tests must see whether a host passes the rest on.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
struct Event
{
    double seconds;
    std::vector<unsigned char> bytes;
};

Event performance[] = {
    { 0.20, { 0xbf, 74, 25 } },     // timbre
    { 0.20, { 0xdf, 100 } },        // channel pressure
    { 0.20, { 0xef, 0x7f, 0x7f } }, // pitch bend, the top of the range
    { 0.21, { 0x9f, 69, 64 } },     // note on
    { 0.71, { 0x8f, 69, 0 } },      // note off
};
Event& noteOff = performance[4];

jack_port_t* output = nullptr;
std::atomic<long long> framesSinceConnected { -1 };
std::atomic<bool> finished { false };

int process (jack_nframes_t numFrames, void*)
{
    auto* buffer = jack_port_get_buffer (output, numFrames);
    jack_midi_clear_buffer (buffer);

    if (jack_port_connected (output) == 0)
        return 0;

    const auto start = framesSinceConnected.load() < 0 ? 0 : framesSinceConnected.load();
    const double rate = 48000.0;

    for (const auto& event : performance)
    {
        const auto at = (long long) (event.seconds * rate);
        if (at >= start && at < start + numFrames)
            jack_midi_event_write (buffer, (jack_nframes_t) (at - start), event.bytes.data(), event.bytes.size());
    }

    framesSinceConnected.store (start + numFrames);
    if ((double) (start + numFrames) > rate * (noteOff.seconds + 0.3))
        finished.store (true);
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2 && argc != 3)
    {
        std::fprintf (stderr, "usage: %s NAME [HOLD_SECONDS]\n", argv[0]);
        return 2;
    }

    if (argc == 3)
        noteOff.seconds = 0.21 + std::atof (argv[2]);

    auto* client = jack_client_open (argv[1], JackNoStartServer, nullptr);
    if (client == nullptr)
        return 1;

    if (jack_get_sample_rate (client) != 48000)
        std::fprintf (stderr, "%s: the JACK server runs at %u Hz; the note's times assume 48000\n", argv[0],
                      jack_get_sample_rate (client));

    output = jack_port_register (client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, process, nullptr);
    jack_activate (client);

    for (int waited = 0; ! finished.load() && waited < 30000 + (int) (noteOff.seconds * 1000.0); waited += 10)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    jack_client_close (client);
    return finished.load() ? 0 : 1;
}
