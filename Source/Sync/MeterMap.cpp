/*
 * Keeps a list of meter changes, sorted by bar, that hear() extends from the host's reports and
 * barStart() counts from; the first entry stays at bar 0, quarter note 0.
 */
#include "Sync/MeterMap.h"

#include <cstddef>

void MeterMap::hear (std::int64_t bar, double quarterNotesPerBar, bool playedInto) noexcept
{
    if (numChanges == 0)
    {
        changes[0] = { 0, 0.0, quarterNotesPerBar };
        numChanges = 1;
        return;
    }

    const auto* before = changeAtOrBefore (bar);

    if (before->quarterNotesPerBar == quarterNotesPerBar || ! playedInto || bar < changes[0].bar)
        return;

    // The new meter begins at this bar; what was heard after it belonged to another song's bars.
    const Change change { bar, barStart (bar, before->quarterNotesPerBar), quarterNotesPerBar };
    auto index = (int) (before - changes.data());
    index += before->bar == bar ? 0 : 1;

    if (index >= mostChanges)
        return;

    // With 4 quarter notes per bar from the start, hearing 3 at bar 4 stores a start of 16, so bar
    // 6 starts at 16 + 2 * 3 = 22. Cutting the list after this entry keeps it sorted, as
    // changeAtOrBefore needs.
    changes[(std::size_t) index] = change;
    numChanges = index + 1;
}

double MeterMap::barStart (std::int64_t bar, double quarterNotesPerBar) const noexcept
{
    const auto* change = changeAtOrBefore (bar);

    if (change == nullptr)
        return (double) bar * quarterNotesPerBar;

    return change->start + (double) (bar - change->bar) * quarterNotesPerBar;
}

const MeterMap::Change* MeterMap::changeAtOrBefore (std::int64_t bar) const noexcept
{
    if (numChanges == 0)
        return nullptr;

    const Change* found = &changes[0];
    for (int i = 1; i < numChanges && changes[(std::size_t) i].bar <= bar; ++i)
        found = &changes[(std::size_t) i];
    return found;
}
