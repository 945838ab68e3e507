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

double JackTransport::quarterNotesOf (const jack_position_t& position) noexcept
{
    const auto beats = (double) (position.bar - 1) * (double) position.beats_per_bar + (double) (position.beat - 1)
                       + (double) position.tick / position.ticks_per_beat;
    return beats * 4.0 / (double) position.beat_type;
}
