#pragma once

#include "PluginProcessor.h"

#include <vector>

// How a preset is heard when it is judged (and levelled, by the preset generator): twelve notes at
// once, each on a channel of its own, pressed moderately (channel pressure 96 of 127 before the
// note), with the default timbre and no bend, from pitch 57 up, their strikes spread over the
// three pressure zones, at 44.1 kHz in blocks of 512.
namespace PresetPerformance
{
constexpr double sampleRate = 44100.0;

// The first output channel for the first `seconds`; the processor is prepared for it.
std::vector<float> twelveModerateNotes (QuorvexAudioProcessor& processor, double seconds);

// The largest magnitude among the samples, and whether every one of them is finite.
float peakOf (const std::vector<float>& samples, int from = 0, int to = -1);
bool allFinite (const std::vector<float>& samples);
} // namespace PresetPerformance
