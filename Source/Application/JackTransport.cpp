#include "Application/JackTransport.h"

#include <cmath>

// Only a timebase master's bars, beats and ticks give the song's position and tempo; a transport
// without one gives none, and the MIDI clock, if any, leads.
void JackTransport::update (jack_transport_state_t state, const jack_position_t& position) noexcept
{
    if ((position.valid & JackPositionBBT) == 0 || ! (position.beats_per_minute > 0.0) || ! (position.ticks_per_beat > 0.0)
        || ! (position.beat_type > 0.0f) || ! (position.beats_per_bar > 0.0f))
    {
        time.reset();
        return;
    }

    MusicalTime now;
    now.bpm = position.beats_per_minute;
    now.quarterNotes = quarterNotesOf (position);
    now.playing = state == JackTransportRolling;
    time = now;
}

// A tick is a whole number, cut off below the true position (by 0.31 ms at 100 BPM with Ardour's
// 1920 a beat): its middle is the best guess. A master that says its bars and beats refer to some
// frames before the cycle is moved on by those.
double JackTransport::quarterNotesOf (const jack_position_t& position) noexcept
{
    auto beats = (double) (position.bar - 1) * (double) position.beats_per_bar + (double) (position.beat - 1)
                 + ((double) position.tick + 0.5) / position.ticks_per_beat;
    if ((position.valid & JackBBTFrameOffset) != 0 && position.frame_rate > 0)
        beats += (double) position.bbt_offset / (double) position.frame_rate * position.beats_per_minute / 60.0;
    return beats * 4.0 / (double) position.beat_type;
}
