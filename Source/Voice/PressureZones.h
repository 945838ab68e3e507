#pragma once

namespace Utils
{
// The pressure zone (0, 1 or 2) of a value from 0 to 1. The bounds are compared in single
// precision, so 14-bit values split at 4914|4915 and 14744|14745.
static inline int getPressureZoneForValue (float value) noexcept
{
    if (value < 0.3f)
        return 0;

    if (value > 0.9f)
        return 2;

    return 1;
}
} // namespace Utils
