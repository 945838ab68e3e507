#pragma once

#include "MainCloudSample.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The voice: while its note is held it cycles through the eight steps, playing grain i of the
// main sample during the first part of step i. The step length follows from the tempo and the
// divider of the zone that the note's strike velocity picks, the sounding part from the timbre,
// the level from the pressure and the step's pattern value, the read speed from pitch and bend.
//
// Every call reaches the voice on the audio thread, except the stops that a change of sample
// rate makes while the device is being prepared; no two calls ever overlap.
class GrainCloud : public juce::MPESynthesiserVoice
{
public:
    // message thread
    explicit GrainCloud (MainCloudSample* sample);

    // audio thread
    void noteStarted() override;
    // audio thread, or the thread that prepares the processor
    void noteStopped (bool allowTailOff) override;
    // audio thread
    void notePressureChanged() override;
    // audio thread
    void notePitchbendChanged() override;
    // audio thread
    void noteTimbreChanged() override;
    // audio thread
    void noteKeyStateChanged() override;

    // audio thread. Adds numSamples samples into every channel of the buffer from startSample on.
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::MPESynthesiserVoice::renderNextBlock;

private:
    void setFrequency (double newFrequency);
    void recalculateRepetitionValues();
    void fetchCurrentGrainProgress();
    static void processGrainCloud (int& progress, int& grain, double samplesPerStep) noexcept;
    void postCurrentCloudProgress();
    bool isHeldSilent() const noexcept { return samplesPerRepetition < 1.0; }
    void renderGrains (float* destination, int numSamples) noexcept;
    template <bool holdReadsInsideSound>
    void renderGrains (float* destination, int numSamples, const float* sound, int lastIndex) noexcept;

    // The voice's samples are made a chunk at a time, then added into every output channel at once.
    static constexpr int renderChunkSamples = 256;

    MainCloudSample* mainCloudSample;
    float pressureVolume = 1.0f;
    double playLengthFactor = 1.0;
    double pressureZoneDivider = 1.0;
    double samplesToPlay = 1.0;
    double samplesPerRepetition = 1.0;
    const double timbreRange = 0.8;
    int currentGrain = 0;
    int currentGrainProgress = 0;
    float grainReadPosition = 0.0f;
    double playbackRate = 1.0;
    const float baseFrequency = 440.0f;
    double frequency = 440.0;
};
