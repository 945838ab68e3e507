#pragma once

#include "MainCloudSample.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The voice: while its note is held it cycles through the eight steps, playing grain i of the
// main sample during the first part of step i. The step length follows from the tempo and the
// divider of the zone that the note's strike velocity picks, the sounding part from the timbre,
// the level from the pressure and the step's pattern value, the read speed from pitch and bend.
//
// With soft edges (the main sample's choice), every edge of a grain (a step's sounding part
// opening and closing, a grain's read position wrapping back to its start, the note's start and
// its release) is crossed by a short fade, out before it and in after it; a released note then
// fades out over the same time before the voice is free. Timing, order, read positions and levels
// stay exactly as with hard edges: the fades only scale the voice's samples.
//
// Locked to the beat (the main sample's choice, while the tempo source plays), the voice takes its
// step and step progress from the source's position at the first sample it renders in each block
// instead of running on from the shared progress: with the note's divider d, step i of the cycle
// starts at every (8k + i) / d quarter notes. Its steps then last exactly the source's beat over
// d, as a fraction of samples. When the source stops, the voice runs on from where it was.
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
    int beatLengthToPlay() const noexcept;
    void followBeatGrid (int startSample) noexcept;
    void anchorToBeat (const BeatClock::Grid& grid, int startSample) noexcept;
    void setLockedStepLength (double samplesPerStep) noexcept;
    void leaveBeat() noexcept;
    void fetchCurrentGrainProgress();
    static void processGrainCloud (int& progress, int& grain, double samplesPerStep) noexcept;
    static void processGrainCloud (double& progress, int& grain, double samplesPerStep) noexcept;
    void postCurrentCloudProgress();
    bool isHeldSilent() const noexcept { return samplesPerRepetition < 1.0; }
    bool isReleasing() const noexcept { return releaseSamplesLeft >= 0; }
    void stopNow();
    void publishWhereItIs() noexcept;
    void countSilentNote() noexcept;
    void renderGrains (float* destination, int numSamples, bool soft) noexcept;
    template <typename Progress>
    void renderGrains (float* destination, int numSamples, bool soft) noexcept;
    template <typename Progress, bool holdReadsInsideSound, bool fadeEdges>
    void renderGrains (float* destination, int numSamples, const float* sound, int lastIndex) noexcept;
    static float edgeGain (double sinceEdge, double untilEdge, double fade) noexcept;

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

    // Locked to the beat: the progress in the step, and the block the voice last anchored in.
    bool lockedToBeat = false;
    double lockedProgress = 0.0;
    std::uint64_t anchoredBlock = 0;

    // Soft edges: the samples played since the note started, and those left of its release's
    // fade (-1 while it is held).
    int samplesSinceNoteStart = 0;
    int releaseSamplesLeft = -1;
    int releaseFadeSamples = 0;

    // Whether the note has had a pressure above 0, or the fixed volume, at any time.
    bool noteWasAudible = false;

    // Where the voice reports itself to the panel's view.
    const int feedSlot;
};
