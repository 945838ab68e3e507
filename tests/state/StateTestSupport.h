/*
 * Both stateOf and stateFromXml yield a binary block that restore accepts. After that, play
 * renders a fixed MIDI phrase into a vector, so two processors can be compared sample by sample,
 * and peakOf reduces such a vector to one level.
 */
#pragma once

#include "EngineTestSupport.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Saving and restoring a processor's state as a host does, and playing it to compare.
namespace StateTestSupport
{
inline juce::MemoryBlock stateOf (QuorvexAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

inline juce::MemoryBlock stateFromXml (const juce::String& xml)
{
    juce::MemoryBlock state;
    const auto element = juce::parseXML (xml);
    // The text must be well-formed XML: parseXML returns null otherwise, and the next line
    // dereferences the result.
    jassert (element != nullptr);
    juce::AudioProcessor::copyXmlToBinary (*element, state);
    return state;
}

inline void restore (QuorvexAudioProcessor& processor, const juce::MemoryBlock& state)
{
    processor.setStateInformation (state.getData(), (int) state.getSize());
}

// Two notes of different zones, pressed firmly, long enough for every grain to sound.
inline std::vector<float> play (QuorvexAudioProcessor& processor)
{
    processor.prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;
    // Events at the same position keep the order they were added, so the pressure arrives before
    // the note it belongs to.
    midi.addEvent (TestSupport::pressure (2, 110), 0);
    midi.addEvent (TestSupport::noteOn (2, 64, 100), 0);
    midi.addEvent (TestSupport::pressure (3, 90), 100);
    midi.addEvent (TestSupport::noteOn (3, 57, 30), 100);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, 256);

    for (int block = 0; block < 80; ++block)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        // The phrase goes out in the first block only.
        midi.clear();
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 256);
    }

    return out;
}
inline float peakOf (const std::vector<float>& samples)
{
    // Stays 0 for an empty vector. A NaN sample is passed over, as std::max keeps its first
    // argument when the comparison fails.
    float peak = 0.0f;
    for (auto sample : samples)
        peak = std::max (peak, std::abs (sample));
    return peak;
}
} // namespace StateTestSupport
