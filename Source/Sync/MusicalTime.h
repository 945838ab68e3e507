#pragma once

#include <optional>

// What a source of time (a host's play head, MIDI clock, a MIDI file's tempo map) says at the start
// of a block.
struct MusicalTime
{
    std::optional<double> bpm;          // the tempo, when the source reports one
    std::optional<double> quarterNotes; // the position since the song's start, when it reports one
    bool playing = false;               // whether its transport rolls
};
