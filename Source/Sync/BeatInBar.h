#pragma once

#include <cstdint>

// Where a host says its transport stands within the bar, read beside its play head. Ardour and jalv
// tell an LV2 plug-in so in time:barBeat, which the framework's LV2 client drops; without it, a
// position after a relocation in a song whose tempo changed cannot be known from the sample
// position.
struct BeatInBar
{
    bool reported = false;           // whether this block's report said it
    bool hasSamplePosition = false;  // whether the report also gave its sample position
    std::int64_t samplePosition = 0; // the sample position the report stands for
    double beats = 0.0;              // beats since the bar's start, in the meter's beat unit
};
