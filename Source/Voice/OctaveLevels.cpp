#include "OctaveLevels.h"

#include "KaiserWindow.h"
#include "PortableSine.h"

#include <algorithm>

namespace
{
constexpr double pi = 3.14159265358979323846;

// A Kaiser-windowed low-pass of 2 * halfLength + 1 taps, cutting at `cutoff` (in cycles per
// sample), with the gain given at 0 Hz. The window's beta gives about 100 dB in the stop band.
std::vector<float> lowPass (int halfLength, double cutoff, double gain)
{
    constexpr double beta = 10.06;
    std::vector<double> taps ((size_t) (2 * halfLength + 1));
    double sum = 0.0;

    for (int i = -halfLength; i <= halfLength; ++i)
    {
        const double window = kaiserWindow ((double) i / (double) halfLength, beta);
        const double sinc = i == 0 ? 2.0 * cutoff : portableSine (2.0 * pi * cutoff * i) / (pi * i);
        taps[(size_t) (i + halfLength)] = sinc * window;
        sum += taps[(size_t) (i + halfLength)];
    }

    std::vector<float> result (taps.size());
    std::transform (taps.begin(), taps.end(), result.begin(), [=] (double tap) { return (float) (tap * gain / sum); });
    return result;
}

// One output of a symmetric filter: taps.size() samples centred on `centre`.
float filterAt (const std::vector<float>& taps, const float* centre)
{
    const int half = (int) taps.size() / 2;
    const float* first = centre - half;
    double sum = 0.0;

    for (size_t i = 0; i < taps.size(); ++i)
        sum += (double) taps[i] * (double) first[i];

    return (float) sum;
}
} // namespace

// Level 0: the sound's samples interleaved with zeros, filtered between 0.2 and 0.25 of the doubled
// rate (0.4 and 0.5 of the sound's). Each next level: the one before filtered between 0.1 and 0.125
// of its rate, every other sample kept.
OctaveLevels::OctaveLevels (const float* samples, int numSamples) : kernel (SincKernel::shared())
{
    const auto upsampling = lowPass (64, 0.225, 2.0);
    const auto halving = lowPass (128, 0.1125, 1.0);
    static_assert (padding >= 128, "the filters read this far past a level's ends");

    int length = std::max (1, 2 * numSamples);
    std::vector<float> level ((size_t) (length + 2 * padding), 0.0f);

    for (int n = 0; n < numSamples; ++n)
        level[(size_t) (padding + 2 * n)] = samples[n];

    levels.push_back (std::vector<float> (level.size(), 0.0f));

    for (int m = 0; m < length; ++m)
        levels.back()[(size_t) (padding + m)] = filterAt (upsampling, level.data() + padding + m);

    scales.push_back (2.0);

    for (int depth = 1; depth <= maxLevel; ++depth)
    {
        const float* above = levels.back().data() + padding;
        length = std::max (1, (length + 1) / 2);
        std::vector<float> next ((size_t) (length + 2 * padding), 0.0f);

        for (int m = 0; m < length; ++m)
            next[(size_t) (padding + m)] = filterAt (halving, above + 2 * m);

        levels.push_back (std::move (next));
        scales.push_back (scales.back() * 0.5);
    }
}
