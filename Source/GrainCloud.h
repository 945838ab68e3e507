#pragma once

#include "MainCloudSample.h"
#include "Voice/SoundChannels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>
#include <optional>

// The voice: while its note is held it cycles through the eight steps, playing grain i of the
// main sample during the first part of step i. The step length follows from the tempo and the
// divider of the zone that the note's strike velocity picks, the sounding part from the timbre,
// the level from the pressure and the step's pattern value, the read speed from pitch and bend.
//
// With soft edges (the main sample's choice), the voice's gain never moves faster than full scale
// over the fade (2 ms), nor does its level follow the pressure faster: the gain rises from 0 where
// a step's sounding part opens or the note starts,
// falls so as to reach 0 where the sounding part closes, and a released note falls from wherever
// it stands before the voice is free. A stretch shorter than two fades never reaches full level.
// An edge that comes sooner than foreseen (a timbre, tempo or pattern change, a jump of the beat,
// soft edges switched on just before a closing) is faded past: the grain reads on until its gain
// is down. Where a grain's read position wraps back to its start, the grain's continuation past its
// end is crossfaded into its start over the fade, with no dip in level. Timing, order and read
// positions stay as with hard edges.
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
    bool setFrequency (double newFrequency);
    double tunedFrequency() const noexcept;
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
    void fadeOutHeldValue (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept;
    void countSilentNote() noexcept;
    // Where rendered samples go: into chunks of the voice's own, later added into the channels,
    // or, for the usual stereo output, straight into both channels. A sound of one channel sounds
    // the same on both sides; one of two, its left channel on the left and its right on the right.
    struct IntoChunk
    {
        float* samples;
        float* rightSamples;
        void put (int i, float value) const noexcept { samples[i] = value; }
        void put (int i, SoundChannels::Frame frame) const noexcept
        {
            samples[i] = frame.left;
            rightSamples[i] = frame.right;
        }
        IntoChunk advancedBy (int n) const noexcept { return { samples + n, rightSamples + n }; }
    };
    struct IntoStereo
    {
        float* __restrict left;
        float* __restrict right;
        void put (int i, float value) const noexcept
        {
            left[i] += value;
            right[i] += value;
        }
        void put (int i, SoundChannels::Frame frame) const noexcept
        {
            left[i] += frame.left;
            right[i] += frame.right;
        }
        IntoStereo advancedBy (int n) const noexcept { return { left + n, right + n }; }
    };
    template <typename Progress, typename Output>
    void renderGrains (const Output& output, int numSamples, bool soft) noexcept;
    template <typename Progress>
    int steadySamples (int most) const noexcept;
    int samplesUntilSteadyAgain() const noexcept;
    template <typename Progress, typename Output, typename Sound>
    void renderGrains (const Output& output, int numSamples, bool soft, const Sound& sound) noexcept;
    bool rendersTwoSides (bool soft) const noexcept;
    template <typename Progress, bool fadeEdges, typename Output, typename Sound>
    void renderGrains (const Output& output, int numSamples, const Sound& sound, int lastIndex) noexcept;
    template <typename Progress, bool fadeEdges, typename Output, typename Sound, typename Levels>
    void renderWrappingGrains (const Output& output, int numSamples, const Sound& sound, int lastIndex, Interpolation mode,
                               const Levels& levels) noexcept;
    template <typename Progress, bool fadeEdges, typename Position, typename Output, typename Read>
    void renderGrains (const Output& output, int numSamples, Read&& read) noexcept;
    void keepHardGain (double lastProgress, int lastGrain) noexcept;
    PressureCurve pressureCurve() const noexcept;
    template <typename Progress>
    static double samplesLeftToSound (double soundingSamples, double samplesPerStep, Progress progress) noexcept;
    void startCrossfadeIfReplaced (float start, int gain, int fadeSamples, float& fadingStart, int& crossfadeLeft,
                                   std::optional<float> previous = std::nullopt) noexcept;

    // For outputs other than stereo, the voice's samples are made a chunk at a time, then added into
    // every output channel at once.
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
    // The read position as the interpolating reads keep it, finer than grainReadPosition; taken
    // from grainReadPosition whenever the two part.
    double exactReadPosition = 0.0;
    double playbackRate = 1.0;
    const float baseFrequency = 440.0f;
    double frequency = 440.0;

    // Locked to the beat: the progress in the step, and the block the voice last anchored in.
    bool lockedToBeat = false;
    double lockedProgress = 0.0;
    std::uint64_t anchoredBlock = 0;

    // Soft edges: the gain of the last sample in steps of the fade (kept by hard edges too, as none
    // or full, so that switching soft edges on takes over from what sounded), the samples since the
    // read position last wrapped (counted up to the fade), and those left of a release's fade (-1
    // while held).
    int edgeGainSteps = 0;
    float playedLevel = 0.0f; // the pressure's level as soft edges let it move
    // The start the last sample read, and a replaced grain's start with the samples left of its
    // crossfade into the new one.
    float lastReadStart = 0.0f;
    float crossfadeStart = 0.0f;
    int crossfadeSamplesLeft = 0;
    // The sound the last sample was read from, that sample's value, and whether it is that value,
    // held, that fades out (the sound it came from is gone).
    std::uint32_t soundSerialRead = 0;
    int grainLength = 0;                // the grain length of the block being rendered, read once for all of it
    int grainLengthRead = 0;            // the grain length the last sample was read with
    SoundChannels::Frame lastValueRead; // both sides alike for a sound of one channel
    bool fadesHeldValue = false;
    int samplesSinceWrap = std::numeric_limits<int>::max();
    int releaseSamplesLeft = -1;

    // Whether the note has had a pressure above 0, or the fixed volume, at any time.
    bool noteWasAudible = false;

    // Where the voice reports itself to the panel's view.
    const int feedSlot;
};
