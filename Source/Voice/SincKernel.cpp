/*
 * Builds the kernel's tables: windowedSinc weighs each tap, the constructor fills one normalised
 * row per phase, then stores the differences between neighbouring rows.
 */
#include "SincKernel.h"

#include "KaiserWindow.h"
#include "PortableSine.h"

#include <cmath>

namespace
{
double windowedSinc (double x)
{
    constexpr double halfWidth = SincKernel::taps / 2;
    constexpr double beta = 11.0; // the window's side lobes about 110 dB down
    constexpr double pi = 3.14159265358979323846;

    // Past its edge kaiserWindow gives a small constant, not zero, so the cut is made here.
    if (std::abs (x) >= halfWidth)
        return 0.0;

    const double window = kaiserWindow (x / halfWidth, beta);
    const double sinc = x == 0.0 ? 1.0 : portableSine (pi * x) / (pi * x);
    return sinc * window;
}
} // namespace

const SincKernel& SincKernel::shared()
{
    static const SincKernel kernel;
    return kernel;
}

// Each row is scaled to a sum of 1, so a constant reads as itself at every phase.
SincKernel::SincKernel()
{
    for (int phase = 0; phase <= phases; ++phase)
    {
        const double fraction = (double) phase / phases;
        double sum = 0.0;
        std::array<double, taps> row {};

        for (int tap = 0; tap < taps; ++tap)
        {
            // Tap 7 falls on samples[0]: at fraction 0.25 it is weighed at 0.25, and tap 8, the
            // next sample, at -0.75.
            row[(size_t) tap] = windowedSinc (fraction - (double) (tap - tapsBefore));
            sum += row[(size_t) tap];
        }

        for (int tap = 0; tap < taps; ++tap)
            table[(size_t) phase][(size_t) tap] = (float) (row[(size_t) tap] / sum);
    }

    // The last row, reached at fraction 1, has no next one, so its slope is zero.
    for (int phase = 0; phase <= phases; ++phase)
        for (int tap = 0; tap < taps; ++tap)
            slopes[(size_t) phase][(size_t) tap] =
                phase < phases ? table[(size_t) phase + 1][(size_t) tap] - table[(size_t) phase][(size_t) tap] : 0.0f;
}
