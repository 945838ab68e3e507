#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The presets the instrument ships: whole saved states built into the program, in the order of
// their list, each with its name and a line that says what it is. They are the plug-ins' programs,
// which hosts list in their own preset menus.
class FactoryPresets
{
public:
    struct Preset
    {
        juce::String name, description;
        const void* state = nullptr; // the saved state's bytes, built into the program
        int size = 0;
    };

    // any thread
    static const std::vector<Preset>& all();
    static int count() { return (int) all().size(); }
    // any thread. The preset's state as a block of its own.
    static juce::MemoryBlock stateOf (int index);
};
