#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// A sound drawn small: the lowest and highest sample of each column of a picture as wide as the
// panel, sample s of a sound of L samples in column s * columns / L. Made once per sound, when it
// is loaded, off the audio thread; never changed afterwards.
class SoundOverview
{
public:
    // any thread but the audio thread
    SoundOverview (const float* samples, juce::int64 length, int columns);

    int getNumColumns() const noexcept { return (int) lowest.size(); }
    juce::int64 getLength() const noexcept { return length; }
    // A column without samples (a sound shorter than the picture is wide) holds 0 to 0.
    float getLowest (int column) const noexcept { return lowest[(size_t) column]; }
    float getHighest (int column) const noexcept { return highest[(size_t) column]; }

private:
    juce::int64 length;
    std::vector<float> lowest, highest;
};
