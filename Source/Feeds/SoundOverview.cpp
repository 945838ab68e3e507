#include "Feeds/SoundOverview.h"

#include <algorithm>
#include <cmath>

// Column c holds the samples s with c <= s * columns / L < c + 1; a column of a sound shorter than
// the picture is wide holds the sample that covers it. Samples that are not numbers draw nothing.
SoundOverview::SoundOverview (const float* samples, juce::int64 soundLength, int columns)
    : length (soundLength), lowest ((size_t) juce::jmax (0, columns), 0.0f), highest ((size_t) juce::jmax (0, columns), 0.0f)
{
    const auto firstOf = [this, columns] (juce::int64 column) { return (column * length + columns - 1) / columns; };

    for (int column = 0; column < columns && length > 0; ++column)
    {
        auto first = firstOf (column), end = firstOf (column + 1);

        if (first >= end)
        {
            first = (juce::int64) column * length / columns;
            end = first + 1;
        }

        auto low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();

        for (auto s = first; s < end; ++s)
            if (std::isfinite (samples[s]))
            {
                low = std::min (low, samples[s]);
                high = std::max (high, samples[s]);
            }

        if (low <= high)
        {
            lowest[(size_t) column] = low;
            highest[(size_t) column] = high;
        }
    }
}
