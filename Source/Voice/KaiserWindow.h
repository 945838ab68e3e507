#pragma once

#include <algorithm>
#include <cmath>

// The Kaiser window at `ratio` of its half width (-1 to 1), of shape `beta`: the window of the
// read kernel and of the filters that make the octave levels.
inline double kaiserWindow (double ratio, double beta)
{
    // The zeroth-order modified Bessel function of the first kind, by its power series.
    const auto besselI0 = [] (double x)
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 64 && term > 1.0e-17 * sum; ++k)
        {
            const double half = x / (2.0 * k);
            term *= half * half;
            sum += term;
        }

        return sum;
    };

    return besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - ratio * ratio))) / besselI0 (beta);
}
