#pragma once

#include "PluginProcessor.h"
#include "RenderSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

// One offline render: the MIDI file's events, in seconds by its tempo map, played block by block
// through the same processor the application hosts. prepare() checks everything and sets the
// instrument up; render() then writes the audio.
class OfflineRender
{
public:
    explicit OfflineRender (const RenderSettings& settingsToUse);

    // Reads the MIDI file and the sample, applies the settings and checks them against the
    // sample. Returns the problem in words, empty when ready to render.
    juce::String prepare();

    // The grain starts in use, after prepare().
    std::vector<float> getGrainStarts() const;
    // The length of the render in samples, after prepare().
    juce::int64 getTotalSamples() const { return totalSamples; }

    // Renders everything into the writer; calls progress (samples done) after each block and
    // stops early, returning false, when cancel becomes true or the writer fails.
    bool render (juce::AudioFormatWriter& writer, const std::atomic<bool>& cancel,
                 const std::function<void (juce::int64)>& progress);

private:
    juce::String readMidiFile();
    juce::String loadSample();
    void applyInstrumentSettings();

    const RenderSettings& settings;
    std::unique_ptr<QuorvexAudioProcessor> processor;
    juce::MidiMessageSequence events; // in seconds
    juce::int64 totalSamples = 0;
};
