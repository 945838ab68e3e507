// tessolark-jack-song NAME: a JACK client that becomes the transport's timebase master of a song in
// 4/4 at 120 BPM, 150 from bar 5 and 100 from bar 9, and plays it as a musician's DAW would:
//   stopped at bar 4 until NAME:midi_out is connected, where channel pressure 100 and note 69
//   (velocity 100) on channel 1 are sent and held; a second later it rolls for 4 s (across the
//   change at bar 5), jumps to bar 9 beat 3 (past the change at bar 9) and rolls 2 s, stops for 1 s,
//   rolls 1.5 s, jumps back to bar 4 beat 4 and rolls 1.5 s (across bar 5 again), and stops; it
//   exits on SIGTERM, printing "XRUNS N": how many xruns the server reported meanwhile, cycles
//   that some client on it missed.
// Its audio output NAME:grid holds, on every sample the song rolls, the seconds from that sample to
// the song's nearest half beat (negative before it), and 0.75 where it is stopped (or starting, as
// JACK's transport is for a cycle or two after a jump while it rolls): recorded beside a
// player, it tells how far each of the player's onsets lies from the song's grid.
// The tempo changes fall on frames that every power-of-two period from 64 to 1024 divides, so a
// player that reads the position once a cycle meets each change at a cycle's start.

#include "JackXruns.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <thread>

namespace
{
struct Segment
{
    double beat, frame, bpm;
};

constexpr double rate = 48000.0, ticksPerBeat = 1920.0;
constexpr int beatsPerBar = 4;
constexpr Segment song[] = { { 0.0, 0.0, 120.0 }, { 16.0, 384000.0, 150.0 }, { 32.0, 691200.0, 100.0 } };

jack_client_t* client = nullptr;
jack_port_t* grid = nullptr;
jack_port_t* midiOut = nullptr;
bool noteSent = false;
constexpr float stoppedMark = 0.75f; // farther than any half beat lies; 1 would wrap in a 32-bit recording
volatile std::sig_atomic_t ended = 0;

const Segment& segmentAtFrame (double frame)
{
    const auto* segment = &song[0];
    for (const auto& later : song)
        if (later.frame <= frame)
            segment = &later;
    return *segment;
}

double beatAtFrame (double frame)
{
    const auto& segment = segmentAtFrame (frame);
    return segment.beat + (frame - segment.frame) / rate * segment.bpm / 60.0;
}

jack_nframes_t frameOfBeat (double beat)
{
    const auto* segment = &song[0];
    for (const auto& later : song)
        if (later.beat <= beat)
            segment = &later;
    return (jack_nframes_t) std::llround (segment->frame + (beat - segment->beat) * 60.0 / segment->bpm * rate);
}

void timebase (jack_transport_state_t, jack_nframes_t, jack_position_t* position, int, void*)
{
    const auto beats = beatAtFrame ((double) position->frame);
    const auto wholeBeats = (long long) std::floor (beats);

    position->valid = JackPositionBBT;
    position->beats_per_bar = (float) beatsPerBar;
    position->beat_type = 4.0f;
    position->ticks_per_beat = ticksPerBeat;
    position->beats_per_minute = segmentAtFrame ((double) position->frame).bpm;
    position->bar = (int32_t) (wholeBeats / beatsPerBar + 1);
    position->beat = (int32_t) (wholeBeats % beatsPerBar + 1);
    position->tick = (int32_t) ((beats - (double) wholeBeats) * ticksPerBeat);
    position->bar_start_tick = (double) (position->bar - 1) * beatsPerBar * ticksPerBeat;
}

// The nearest half beat lies in the sample's own segment, as every change falls on a bar line.
float secondsFromNearestHalfBeat (double frame)
{
    const auto halfBeats = 2.0 * beatAtFrame (frame);
    return (float) ((halfBeats - std::round (halfBeats)) / 2.0 * 60.0 / segmentAtFrame (frame).bpm);
}

int process (jack_nframes_t numFrames, void*)
{
    jack_position_t position;
    const auto rolling = jack_transport_query (client, &position) == JackTransportRolling;
    auto* samples = static_cast<float*> (jack_port_get_buffer (grid, numFrames));
    for (jack_nframes_t i = 0; i < numFrames; ++i)
        samples[i] = rolling ? secondsFromNearestHalfBeat ((double) position.frame + i) : stoppedMark;

    auto* midi = jack_port_get_buffer (midiOut, numFrames);
    jack_midi_clear_buffer (midi);
    if (! noteSent && jack_port_connected (midiOut) > 0)
    {
        const unsigned char pressure[] = { 0xd0, 100 }, note[] = { 0x90, 69, 100 };
        jack_midi_event_write (midi, 0, pressure, sizeof (pressure));
        jack_midi_event_write (midi, 0, note, sizeof (note));
        noteSent = true;
    }
    return 0;
}

void wait (double seconds)
{
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s NAME\n", argv[0]);
        return 2;
    }

    client = jack_client_open (argv[1], JackNoStartServer, nullptr);
    if (client == nullptr || jack_get_sample_rate (client) != (jack_nframes_t) rate)
    {
        std::fprintf (stderr, "%s: needs a JACK server at 48 kHz\n", argv[1]);
        return 1;
    }

    grid = jack_port_register (client, "grid", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    midiOut = jack_port_register (client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_transport_stop (client);
    jack_transport_locate (client, frameOfBeat (12.0));

    if (grid == nullptr || midiOut == nullptr || jack_set_process_callback (client, process, nullptr) != 0
        || jack_set_timebase_callback (client, 0, timebase, nullptr) != 0 || ! JackXruns::count (client)
        || jack_activate (client) != 0)
    {
        std::fprintf (stderr, "%s: cannot become the JACK transport's timebase master\n", argv[1]);
        return 1;
    }

    while (jack_port_connected (midiOut) == 0)
        wait (0.01);

    wait (1.0);
    jack_transport_start (client);
    wait (4.0);
    jack_transport_locate (client, frameOfBeat (34.0));
    wait (2.0);
    jack_transport_stop (client);
    wait (1.0);
    jack_transport_start (client);
    wait (1.5);
    jack_transport_locate (client, frameOfBeat (15.0));
    wait (1.5);
    jack_transport_stop (client);

    // Stopped till the recording is over, then asked to end.
    std::signal (SIGTERM, [] (int) { ended = 1; });
    std::printf ("DONE\n");
    std::fflush (stdout);
    while (ended == 0)
        wait (0.01);

    jack_release_timebase (client);
    jack_client_close (client);
    std::printf ("XRUNS %d\n", JackXruns::counted.load());
    return 0;
}
