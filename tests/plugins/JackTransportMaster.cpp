// tessolark-jack-transport NAME BPM SECONDS: a JACK client that becomes the transport's timebase
// master at a steady tempo in 4/4, moves the transport to its start and rolls it for SECONDS, then
// stops it and exits. Hosts on the server (jalv) then tell their plug-ins that tempo and position.
// Before it exits it prints "XRUNS N": how many xruns the server reported meanwhile, cycles that
// some client on it missed.

#include "JackXruns.h"

#include <jack/jack.h>
#include <jack/transport.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
constexpr double ticksPerBeat = 1920.0;
constexpr int beatsPerBar = 4;
double bpm = 120.0;

// Bars, beats and ticks at the frame, counted from the start at the one tempo.
void timebase (jack_transport_state_t, jack_nframes_t, jack_position_t* position, int, void*)
{
    const double beats = (double) position->frame / position->frame_rate / 60.0 * bpm;
    const auto wholeBeats = (long long) beats;

    position->valid = JackPositionBBT;
    position->beats_per_bar = (float) beatsPerBar;
    position->beat_type = 4.0f;
    position->ticks_per_beat = ticksPerBeat;
    position->beats_per_minute = bpm;
    position->bar = (int32_t) (wholeBeats / beatsPerBar + 1);
    position->beat = (int32_t) (wholeBeats % beatsPerBar + 1);
    position->tick = (int32_t) ((beats - (double) wholeBeats) * ticksPerBeat);
    position->bar_start_tick = (double) (position->bar - 1) * beatsPerBar * ticksPerBeat;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: %s NAME BPM SECONDS\n", argv[0]);
        return 2;
    }

    bpm = std::atof (argv[2]);
    const double seconds = std::atof (argv[3]);
    jack_client_t* client = jack_client_open (argv[1], JackNoStartServer, nullptr);

    if (client == nullptr || ! (bpm > 0.0) || jack_set_timebase_callback (client, 0, timebase, nullptr) != 0
        || ! JackXruns::count (client) || jack_activate (client) != 0)
    {
        std::fprintf (stderr, "%s: cannot become the JACK transport's timebase master\n", argv[1]);
        return 1;
    }

    jack_transport_locate (client, 0);
    jack_transport_start (client);
    std::printf ("ROLLING\n");
    std::fflush (stdout);
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));

    jack_transport_stop (client);
    jack_release_timebase (client);
    jack_client_close (client);
    std::printf ("XRUNS %d\n", JackXruns::counted.load());
    return 0;
}
