#pragma once

#include "Settings/SettingsTable.h"

#include <array>

namespace Settings
{
// A value for every host parameter, in the engine's units (a tempo in beats per minute, a switch
// 1 or 0, a choice its index): what the engine plays, what the host's parameters hold, or what a
// state or a command line gives. Every value the table allows is exact as a float.
class Values
{
public:
    // any thread. Every setting at its default.
    static Values defaults() noexcept
    {
        Values values;
        for (int id = 0; id < numIds; ++id)
            values[(Id) id] = defaultOf ((Id) id);
        return values;
    }

    float operator[] (Id id) const noexcept { return values[(size_t) id]; }
    float& operator[] (Id id) noexcept { return values[(size_t) id]; }
    bool isOn (Id id) const noexcept { return values[(size_t) id] != 0.0f; }
    int whole (Id id) const noexcept { return (int) values[(size_t) id]; }

    bool operator== (const Values& other) const noexcept { return values == other.values; }
    bool operator!= (const Values& other) const noexcept { return values != other.values; }

private:
    std::array<float, numIds> values {};
};
} // namespace Settings
