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

    // One level, as a block's reads take it: chosen once per block, read every sample.
    struct Reader
    {
        const SincKernel* kernel;
        const float* samples; // the level's first sample
        double scale;         // the level's samples per sample of the sound
        int last;             // the level's last sample

        // audio thread. The sound's value at a position (never negative) in its own samples. Past
        // the level's end (a wrap's crossfade reads past the sound's last sample) it reads the end.
        float read (double position) const noexcept
        {
            const double scaled = position * scale;
            int index = (int) scaled;
            double fraction = scaled - (double) index;

            if (index >= last)
            {
                index = last;
                fraction = 0.0;
            }

            return kernel->read (samples + index, fraction);
        }
    };

    // audio thread
    Reader readerFor (int level) const noexcept
    {
        const auto& samples = levels[(std::size_t) level];
        return { &kernel, samples.data() + padding, scales[(std::size_t) level], (int) samples.size() - 2 * padding - 1 };
    }

private:
    // Zeros around each level, so that neither the filters that make it nor the kernel read outside it.
    static constexpr int padding = 128;

    const SincKernel& kernel;
    std::vector<std::vector<float>> levels;
    std::vector<double> scales; // a level's samples per sample of the sound
};
