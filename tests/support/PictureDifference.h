#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

// How far two pictures of the same size differ, on average over their pixels and red, green and
// blue channels, from 0 to 255: what the panel's pictures at two scales are compared by.
inline double meanPictureDifference (const juce::Image& a, const juce::Image& b)
{
    double total = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            total += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                     + std::abs (p.getBlue() - q.getBlue());
        }
    return total / (3.0 * a.getWidth() * a.getHeight());
}
