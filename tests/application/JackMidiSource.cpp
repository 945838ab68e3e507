// tessolark-jack-midi-source NAME MODE: a JACK client with a physical MIDI output, NAME:midi_out, as
// a controller bridged to JACK shows itself, playing until it is stopped:
//   notes          twice a second, channel pressure 100 and timbre 64 on channel 1, then note 69,
//                  held for 0.4 s
//   silent-notes   the same on channel 2 without pressure: channel pressure 0 before each note
//   clock BPM      a drum machine, from the first cycle its output is connected in: MIDI clock at
//                  BPM, each clock up to 1 ms early or late (the same every run); Start after two
//                  beats, channel pressure 100 and note 69 (velocity 100) on channel 1 0.3 beats
//                  later, held; Stop sixteen beats after Start, while the clock runs on. Its audio
//                  output NAME:click clicks on every beat from Start on, where the beat truly is.
// Events lie at exact sample positions, counted from the client's first cycle. Each xrun the server
// reports (a cycle some client on it missed) prints a line "XRUN": a recording made meanwhile may
// lack what the machine failed to play.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

// The drum machine's events, at their frames, in order.
struct TimedEvent
{
    long long frame;
    std::vector<unsigned char> bytes;
};

std::vector<TimedEvent> timeline;
size_t nextOnTimeline = 0;
std::vector<long long> beats; // the frames of the clicks
size_t nextBeat = 0;
jack_port_t* clickOutput = nullptr;

void makeClockTimeline (double bpm)
{
    constexpr int clocksPerBeat = 24, startClock = 2 * clocksPerBeat, stopClock = startClock + 16 * clocksPerBeat;
    const double framesPerClock = 60.0 / bpm * rate / clocksPerBeat;
    unsigned int seed = 97;

    for (int clock = 0; clock < 100000; ++clock)
    {
        seed = seed * 1664525u + 1013904223u;
        const double jitter = ((double) (seed >> 8) / (double) (1u << 24) * 2.0 - 1.0) * 0.001 * rate;
        const auto frame = (long long) (clock * framesPerClock + jitter + 0.001 * rate); // never before frame 0

        if (clock == startClock)
            timeline.push_back ({ frame, { 0xfa } });
        if (clock == stopClock)
            timeline.push_back ({ frame, { 0xfc } });
        timeline.push_back ({ frame, { 0xf8 } });

        if (clock >= startClock && (clock - startClock) % clocksPerBeat == 0)
            beats.push_back ((long long) std::llround (clock * framesPerClock + 0.001 * rate));
    }

    // The note, between two clocks: off the beat grid of its divider.
    const auto noteFrame = (long long) ((startClock + 0.3 * clocksPerBeat) * framesPerClock + 0.001 * rate);
    const auto after =
        std::find_if (timeline.begin(), timeline.end(), [noteFrame] (auto& event) { return event.frame > noteFrame; });
    timeline.insert (after, { { noteFrame, { 0xd0, 100 } }, { noteFrame, { 0x90, 69, 100 } } });
}

int processTimeline (jack_nframes_t numFrames, void*)
{
    auto* buffer = jack_port_get_buffer (output, numFrames);
    auto* click = static_cast<float*> (jack_port_get_buffer (clickOutput, numFrames));
    jack_midi_clear_buffer (buffer);
    std::fill (click, click + numFrames, 0.0f);

    if (jack_port_connected (output) == 0 && frame == 0)
        return 0; // the drum machine starts once it is heard

    for (; nextBeat < beats.size() && beats[nextBeat] < frame + numFrames; ++nextBeat)
        click[std::max (0LL, beats[nextBeat] - frame)] = 1.0f;

    for (; nextOnTimeline < timeline.size() && timeline[nextOnTimeline].frame < frame + numFrames; ++nextOnTimeline)
    {
        const auto& event = timeline[nextOnTimeline];
        jack_midi_event_write (buffer, (jack_nframes_t) std::max (0LL, event.frame - frame), event.bytes.data(),
                               event.bytes.size());
    }

    frame += numFrames;
    return 0;
}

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
    const bool clock = argc == 4 && std::strcmp (argv[2], "clock") == 0 && std::atof (argv[3]) > 0.0;

    if (! clock && (argc != 3 || (std::strcmp (argv[2], "notes") != 0 && std::strcmp (argv[2], "silent-notes") != 0)))
    {
        std::fprintf (stderr, "usage: %s NAME notes|silent-notes|clock BPM\n", argv[0]);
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

    if (clock)
    {
        makeClockTimeline (std::atof (argv[3]));
        clickOutput = jack_port_register (client, "click", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    }

    jack_set_process_callback (client, clock ? processTimeline : process, nullptr);
    jack_set_xrun_callback (
        client,
        [] (void*)
        {
            std::printf ("XRUN\n");
            std::fflush (stdout);
            return 0;
        },
        nullptr);
    std::signal (SIGTERM, [] (int) { stopped = 1; });
    std::signal (SIGINT, [] (int) { stopped = 1; });

    if (output == nullptr || jack_activate (client) != 0)
        return 1;

    while (stopped == 0)
        ::usleep (10000);

    jack_client_close (client);
    return 0;
}
