/*
 * Plays one fixed chord, a note for each voice, through a processor and returns what it rendered
 * as a plain vector of samples, on which two helpers measure the peak over a range and check for
 * NaN or infinity.
 */
#include "PresetPerformance.h"

#include <algorithm>
#include <cmath>

namespace PresetPerformance
{
std::vector<float> twelveModerateNotes (QuorvexAudioProcessor& processor, double seconds)
{
    constexpr int blockSize = 512;
    processor.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer notes;
    for (int i = 0; i < QuorvexAudioProcessor::numVoices; ++i)
    {
        notes.addEvent (juce::MidiMessage::channelPressureChange (i + 1, 96), 0);
        // Velocities climb 20, 29, 38 and so on to 119 for the twelfth note; a thirteenth would
        // need 128, past MIDI's 127.
        notes.addEvent (juce::MidiMessage::noteOn (i + 1, 57 + i, (juce::uint8) (20 + 9 * i)), 0);
    }

    const auto total = (int) (seconds * sampleRate);
    std::vector<float> out;
    out.reserve ((size_t) total);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int done = 0; done < total; done += blockSize)
    {
        buffer.clear();
        processor.processBlock (buffer, notes);
        // The chord is struck in the first block alone; left in the buffer, it would be struck
        // again every 512 samples.
        notes.clear();
        const auto length = std::min (blockSize, total - done);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
    }

    return out;
}

float peakOf (const std::vector<float>& samples, int from, int to)
{
    const auto end = to < 0 ? samples.size() : std::min (samples.size(), (size_t) to);
    float peak = 0.0f;
    for (auto i = (size_t) from; i < end; ++i)
        peak = std::max (peak, std::abs (samples[i]));
    return peak;
}

bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
}
} // namespace PresetPerformance
