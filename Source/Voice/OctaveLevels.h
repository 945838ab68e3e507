#pragma once

#include "SincKernel.h"

#include <cmath>
#include <vector>

// A sound made ready for band-limited reads at any speed: level 0 is the sound at twice its rate,
// holding what lies below 0.4 of its rate; each further level holds half the band of the one
// before, at half its rate. Every level holds nothing above a quarter of its own rate (at least
// 100 dB down), so a read at up to twice a level's rate folds nothing back, and the short kernel
// removes the images. A read at speed r takes the level whose band r raises just up to the output's
// Nyquist frequency: the cost of a read is the same at every speed. Above the recorded speed, up to
// an octave of the top of the band is given up for it (the levels are an octave apart).
//
// Made whole off the audio thread (about 640 multiply-adds per sample of the sound), then only read.
class OctaveLevels
{
public:
    // The deepest level serves speeds up to 2^maxLevel: beyond the widest bend of the highest note.
    static constexpr int maxLevel = 14;

    // any thread but the audio thread
    OctaveLevels (const float* samples, int numSamples);

    // any thread. The level that a read at this speed (in samples of the sound per output sample) takes.
    static int levelFor (double speed) noexcept
    {
        if (! (speed > 1.0))
            return 0;

        int exponent = 0;
        const double mantissa = std::frexp (speed, &exponent);
        const int level = mantissa == 0.5 ? exponent - 1 : exponent;
        return level < maxLevel ? level : maxLevel;
    }

    // audio thread. The sound's value at a position in its own samples, as level `level` holds it.
    float read (double position, int level) const noexcept
    {
        const auto& samples = levels[(std::size_t) level];
        const double scaled = position * scales[(std::size_t) level];
        double whole = std::floor (scaled);
        const int last = (int) samples.size() - 2 * padding - 1;

        if (! (whole >= 0.0))
            whole = 0.0;
        else if (whole > (double) last)
            whole = (double) last;

        const int index = (int) whole;
        const double fraction = clampFraction (scaled - whole);
        return kernel.read (samples.data() + padding + index, fraction);
    }

private:
    static double clampFraction (double fraction) noexcept { return fraction < 0.0 ? 0.0 : (fraction < 1.0 ? fraction : 0.0); }

    // Zeros around each level, so that neither the filters that make it nor the kernel read outside it.
    static constexpr int padding = 128;

    const SincKernel& kernel;
    std::vector<std::vector<float>> levels;
    std::vector<double> scales; // a level's samples per sample of the sound
};
