#pragma once

#include "PluginProcessor.h"
#include "RenderSettings.h"
#include "TempoMapPlayHead.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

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
    // The length of the sound played, in samples, after prepare().
    int getSoundLength() const;
    // The length of the render in samples, after prepare().
    juce::int64 getTotalSamples() const { return totalSamples; }

    // The size of the WAV file the render makes, after prepare().
    juce::int64 getOutputBytes() const;

    // Renders everything into the writer; calls progress (samples done) after each block and
    // stops early, returning false, when shouldStop() says so or the writer fails.
    bool render (juce::AudioFormatWriter& writer, const std::function<bool()>& shouldStop,
                 const std::function<void (juce::int64)>& progress);

    // The longest render: the MIDI file's last event plus the tail.
    static constexpr double longestSeconds = 100.0 * 3600.0;

private:
    juce::String readMidiFile();
    juce::String checkTiming (const juce::MidiFile& midi);
    juce::String restoreState();
    juce::String loadSample();
    void applyInstrumentSettings();
    juce::String loadTuning();

    const RenderSettings& settings;
    std::unique_ptr<QuorvexAudioProcessor> processor;
    std::unique_ptr<TempoMapPlayHead> tempoMap; // the steps' time source
    juce::MidiMessageSequence events;           // in seconds
    juce::int64 totalSamples = 0;
};
