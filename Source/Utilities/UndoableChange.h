#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

// A change that the framework's undo manager can take back and make again, given as the two ways
// of making it: to the state after it and back to the state before. Either may refuse (return
// false) when what it would restore no longer fits, which ends the undo history there.
class UndoableChange : public juce::UndoableAction
{
public:
    // message thread
    UndoableChange (std::function<bool()> toAfter, std::function<bool()> toBefore)
        : makeAfter (std::move (toAfter)), makeBefore (std::move (toBefore))
    {
    }

    bool perform() override { return makeAfter(); }
    bool undo() override { return makeBefore(); }

private:
    std::function<bool()> makeAfter, makeBefore;
};
