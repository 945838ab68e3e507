#pragma once

#include <cmath>

// How a note's pressure (0 to 1) sets its level. classic is the instrument's own response: the
// strike's pressure to the fourth power, then the pressure itself once it changes. The others give
// the same curve at the strike and after: the pressure itself, its square or its cube. The order is
// the setting's.
enum class PressureCurve
{
    classic,
    linear,
    square,
    cube
};

namespace PressureCurves
{
// any thread. The level of a note struck at this pressure.
inline float levelAtStrike (PressureCurve curve, float pressure) noexcept
{
    switch (curve)
    {
        case PressureCurve::classic:
            return (float) std::pow ((double) pressure, 4.0);
        case PressureCurve::linear:
            return pressure;
        case PressureCurve::square:
            return pressure * pressure;
        case PressureCurve::cube:
            return pressure * pressure * pressure;
    }

    return pressure;
}

// any thread. The level of a held note whose pressure changed to this.
inline float levelAfterStrike (PressureCurve curve, float pressure) noexcept
{
    return curve == PressureCurve::classic ? pressure : levelAtStrike (curve, pressure);
}
} // namespace PressureCurves
