#pragma once

#include <array>
#include <cstdint>

// Where each bar of a song starts, in quarter notes from its start, as far as the meters a host
// reported tell: hosts that give only the bar and the beat within it (Ardour and jalv to an LV2
// plug-in) say the meter of the bar they stand in, not of the bars before. The first meter heard is
// taken to hold from the song's start; a meter that changes while the transport plays on from one
// bar into the next is heard to begin there, and the bars after it count from that bar's start. A
// relocation into bars of a meter never played into counts the reported meter from the last change
// heard before it.
//
// Thread rules: the audio thread only; nothing here allocates.
class MeterMap
{
public:
    // A report of the bar the transport stands in and its meter, in quarter notes per bar;
    // playedInto when the transport played on into this bar from the bar of the report before (or
    // stands in the same bar), so that a new meter begins at this bar.
    void hear (std::int64_t bar, double quarterNotesPerBar, bool playedInto) noexcept;
    // Where a bar of the reported meter starts.
    double barStart (std::int64_t bar, double quarterNotesPerBar) const noexcept;

private:
    struct Change
    {
        std::int64_t bar = 0;
        double start = 0.0;
        double quarterNotesPerBar = 0.0;
    };

    // The last change at or before the bar (the first one for bars before it), or none.
    const Change* changeAtOrBefore (std::int64_t bar) const noexcept;

    static constexpr int mostChanges = 64; // later ones go unheard: the meter counts from the last
    std::array<Change, mostChanges> changes {};
    int numChanges = 0;
};
