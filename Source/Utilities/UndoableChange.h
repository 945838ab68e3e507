#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

// A change that the framework's undo manager can take back and make again, given as the two ways
// of making it: to the state after it and back to the state before. Either may refuse (return
// false) when what it would restore no longer fits, which ends the undo history there.
class UndoableChange : public juce::UndoableAction
{
public:
    // message thread. The size is what the change holds, in kilobytes: the undo manager keeps
    // changes up to a total size, and at least its least number of them.
    UndoableChange (std::function<bool()> toAfter, std::function<bool()> toBefore, int kilobytes = 1)
        : makeAfter (std::move (toAfter)), makeBefore (std::move (toBefore)), size (juce::jmax (1, kilobytes))
    {
    }

    bool perform() override { return makeAfter(); }
    bool undo() override { return makeBefore(); }
    int getSizeInUnits() override { return size; }

private:
    std::function<bool()> makeAfter, makeBefore;
    int size;
};
