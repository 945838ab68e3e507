// tessolark-direct-render PERFORMANCE OUTPUT: plays a performance written by the plug-in host
// tests through the instrument's processor itself, and writes both output channels as raw floats.

#include "Performance.h"
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s PERFORMANCE OUTPUT\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    juce::MemoryBlock bytes;

    if (! juce::File (argv[1]).loadFileAsData (bytes))
        return 1;

    // Made as a plug-in format would make it, so that it keeps and restores its state.
    const auto performance = Performance::fromBytes (bytes);
    const auto output = performance.play<juce::AudioProcessor> (
        [] (const juce::MemoryBlock& state)
        {
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
            std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            processor->setStateInformation (state.getData(), (int) state.getSize());
            return processor;
        });

    return juce::File (argv[2]).replaceWithData (output.data(), output.size() * sizeof (float)) ? 0 : 1;
}
