#pragma once

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

// The measured loop of the render benchmarks: blocks of whatever notes the processor holds, with
// no MIDI.
inline void renderHeldBlocks (benchmark::State& state, QuorvexAudioProcessor& processor, int blockSize)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer none;

    for (auto _ : state)
    {
        buffer.clear();
        processor.processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
