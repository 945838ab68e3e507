#include "GrainCloud.h"

#include "Diagnostics/DiagnosticLog.h"
#include "values.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

GrainCloud::GrainCloud (MainCloudSample* sample) : mainCloudSample (sample), feedSlot (sample->voiceFeed.addVoice())
{
    DiagnosticLog::getInstance().cloudCreated();
}

void GrainCloud::noteStarted()
{
    const auto& note = currentlyPlayingNote;
    jassert (note.isValid());
    jassert (note.keyState == juce::MPENote::keyDown || note.keyState == juce::MPENote::keyDownAndSustained);

    setFrequency (mainCloudSample->mpeConfiguration.frequencyOf (note));
    lockedToBeat = false;
    anchoredBlock = 0; // a note started in a locked block anchors at its first sample
    recalculateRepetitionValues();
    fetchCurrentGrainProgress();
    samplesSinceNoteStart = 0;
    releaseSamplesLeft = -1;

    const auto pressure = note.pressure.asUnsignedFloat();
    const bool fixedVolume = mainCloudSample->fixedVolume.load (std::memory_order_relaxed);
    pressureVolume = fixedVolume ? 1.0f : (float) std::pow ((double) pressure, 4.0);
    noteWasAudible = fixedVolume || pressure > 0.0f;

    DiagnosticLog::getInstance().noteStarted (pressure, (int) pressureZoneDivider, note.timbre.asUnsignedFloat());
}

// With hard edges the grains stop at once; with soft edges a released note fades out first.
void GrainCloud::noteStopped (bool allowTailOff)
{
    jassert (getCurrentlyPlayingNote().keyState == juce::MPENote::off);

    if (allowTailOff)
        countSilentNote();

    const auto fade = mainCloudSample->edgeFadeSamples.load (std::memory_order_relaxed);

    if (allowTailOff && mainCloudSample->softEdges.load (std::memory_order_relaxed) && fade > 0 && ! isHeldSilent())
    {
        if (! isReleasing())
        {
            releaseFadeSamples = fade;
            releaseSamplesLeft = fade;
        }
        return;
    }

    stopNow();
}

// Notes released by the player count, not those the rate change stops.
void GrainCloud::countSilentNote() noexcept
{
    auto& count = mainCloudSample->silentNotesInARow;

    if (noteWasAudible || mainCloudSample->fixedVolume.load (std::memory_order_relaxed))
        count.store (0, std::memory_order_relaxed);
    else
        count.store (count.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void GrainCloud::stopNow()
{
    releaseSamplesLeft = -1;
    lockedToBeat = false;
    clearCurrentNote();
    mainCloudSample->voiceFeed.clear (feedSlot);
    currentGrain = 0;
    DiagnosticLog::getInstance().noteStopped (currentGrain);
}

// Linear here, unlike the fourth power at note start.
void GrainCloud::notePressureChanged()
{
    const bool fixedVolume = mainCloudSample->fixedVolume.load (std::memory_order_relaxed);
    pressureVolume = fixedVolume ? 1.0f : currentlyPlayingNote.pressure.asUnsignedFloat();
    noteWasAudible = noteWasAudible || fixedVolume || pressureVolume > 0.0f;
}

void GrainCloud::notePitchbendChanged()
{
    setFrequency (mainCloudSample->mpeConfiguration.frequencyOf (currentlyPlayingNote));
}

void GrainCloud::noteTimbreChanged()
{
    recalculateRepetitionValues();
}

void GrainCloud::noteKeyStateChanged()
{
}

void GrainCloud::setFrequency (double newFrequency)
{
    frequency = newFrequency;
    playbackRate = newFrequency / baseFrequency;
}

// A zero divider or tempo leaves no step length; such a note holds silent (see isHeldSilent)
// until a timbre change or a new note recalculates with positive values. Locked to the beat, the
// step length comes from the beat grid instead, at the next anchor, which comes at once.
void GrainCloud::recalculateRepetitionValues()
{
    const auto& note = currentlyPlayingNote;
    const int zone = Utils::getPressureZoneForValue (note.noteOnVelocity.asUnsignedFloat());
    const int divider = mainCloudSample->getPressureZoneDivider (zone);
    const int beatLength = beatLengthToPlay();

    pressureZoneDivider = (double) divider;
    playLengthFactor = (double) note.timbre.asUnsignedFloat() * timbreRange + (1.0 - timbreRange) / 2.0;

    if (lockedToBeat)
    {
        anchoredBlock = 0;
        return;
    }

    if (divider <= 0 || beatLength <= 0)
    {
        samplesPerRepetition = 0.0;
        samplesToPlay = 0.0;
        return;
    }

    samplesPerRepetition = std::trunc ((double) beatLength / pressureZoneDivider);
    samplesToPlay = std::trunc (samplesPerRepetition * playLengthFactor);
}

// The source's beat while its tempo is followed and reported, the tempo control's otherwise.
int GrainCloud::beatLengthToPlay() const noexcept
{
    const auto followed = mainCloudSample->beatGrid.samplesPerBeat;

    if (followed > 0 && mainCloudSample->followHostTempo.load (std::memory_order_relaxed))
        return followed;

    return mainCloudSample->samplesPerBeatToPlay.load (std::memory_order_relaxed);
}

void GrainCloud::followBeatGrid (int startSample) noexcept
{
    const auto& grid = mainCloudSample->beatGrid;

    if (grid.locked)
    {
        if (grid.block != anchoredBlock)
            anchorToBeat (grid, startSample);
    }
    else if (lockedToBeat)
    {
        leaveBeat();
    }
}

// The step and the progress in it follow from how many steps of the note's divider lie between
// the song's start and the voice's first sample in this block.
void GrainCloud::anchorToBeat (const BeatClock::Grid& grid, int startSample) noexcept
{
    anchoredBlock = grid.block;
    lockedToBeat = true;

    const double stepsPerSample = grid.quarterNotesPerSample * pressureZoneDivider;
    const double steps = (grid.quarterNotes + (double) startSample * grid.quarterNotesPerSample) * pressureZoneDivider;

    // No divider, or a tempo too slow to ever reach a step, holds the note silent.
    if (! (stepsPerSample > 0.0) || ! std::isfinite (1.0 / stepsPerSample) || ! std::isfinite (steps))
    {
        samplesPerRepetition = samplesToPlay = 0.0;
        return;
    }
    const double wholeSteps = std::floor (steps);
    double step = std::fmod (wholeSteps, (double) MainCloudSample::numSteps);

    if (step < 0.0)
        step += MainCloudSample::numSteps;

    currentGrain = juce::jlimit (0, MainCloudSample::numSteps - 1, (int) step);
    setLockedStepLength (1.0 / stepsPerSample);
    lockedProgress = (steps - wholeSteps) * samplesPerRepetition;
}

void GrainCloud::setLockedStepLength (double samplesPerStep) noexcept
{
    samplesPerRepetition = samplesPerStep;
    samplesToPlay = samplesPerStep * playLengthFactor;
}

// The source stopped: the voice runs on as it would unlocked, at the same point of its step.
void GrainCloud::leaveBeat() noexcept
{
    const double passed = samplesPerRepetition > 0.0 ? lockedProgress / samplesPerRepetition : 0.0;
    lockedToBeat = false;
    recalculateRepetitionValues();
    currentGrainProgress = (int) (passed * samplesPerRepetition);
}

void GrainCloud::fetchCurrentGrainProgress()
{
    currentGrainProgress = mainCloudSample->currentCloudProgress;
}

// The step advance of one output sample: at most one step per sample.
void GrainCloud::processGrainCloud (int& progress, int& grain, double samplesPerStep) noexcept
{
    if ((double) progress >= samplesPerStep)
    {
        progress = (int) ((double) progress - samplesPerStep);

        if (++grain == MainCloudSample::numSteps)
            grain = 0;
    }
}

void GrainCloud::processGrainCloud (double& progress, int& grain, double samplesPerStep) noexcept
{
    if (progress >= samplesPerStep)
    {
        progress -= samplesPerStep;

        if (++grain == MainCloudSample::numSteps)
            grain = 0;
    }
}

void GrainCloud::postCurrentCloudProgress()
{
    mainCloudSample->currentCloudProgress = lockedToBeat ? (int) lockedProgress : currentGrainProgress;
}

void GrainCloud::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    followBeatGrid (startSample);
    const bool soft = isReleasing() || mainCloudSample->softEdges.load (std::memory_order_relaxed);

    if (! isHeldSilent())
    {
        float chunk[renderChunkSamples];
        // A release ends within the block: the voice is free once its fade has run out.
        const int toRender = isReleasing() ? juce::jmin (numSamples, releaseSamplesLeft) : numSamples;

        for (int done = 0; done < toRender; done += renderChunkSamples)
        {
            const int chunkLength = juce::jmin (renderChunkSamples, toRender - done);
            lockedToBeat ? renderGrains<double> (chunk, chunkLength, soft) : renderGrains<int> (chunk, chunkLength, soft);

            for (int channel = 0; channel < outputBuffer.getNumChannels(); ++channel)
                juce::FloatVectorOperations::add (outputBuffer.getWritePointer (channel, startSample + done), chunk, chunkLength);
        }
    }

    postCurrentCloudProgress();

    if (isReleasing() && (releaseSamplesLeft == 0 || isHeldSilent()))
        stopNow();
    else if (mainCloudSample->voiceFeed.isWatched())
        publishWhereItIs();
}

// The level is the grain's as the voice plays it now: its pressure's, in a step that sounds.
void GrainCloud::publishWhereItIs() noexcept
{
    const double progress = lockedToBeat ? lockedProgress : (double) currentGrainProgress;
    const bool stepSounds =
        ! isHeldSilent() && ! (progress > samplesToPlay) && mainCloudSample->getVolumeForStep (currentGrain) != 0;
    mainCloudSample->voiceFeed.publish (feedSlot, currentGrain, grainReadPosition, stepSounds ? pressureVolume : 0.0f);
}

// The per-sample loop carries its state in locals: nothing it stores can then be taken for a write
// to them, and the read position's chain of conversions never passes through memory.
template <typename Progress>
void GrainCloud::renderGrains (float* destination, int numSamples, bool soft) noexcept
{
    const auto& sound = mainCloudSample->sampleBuffer;
    const int lastIndex = sound.getNumSamples() - 1;
    const auto* samples = sound.getReadPointer (0);

    // A start is a float; once a sound is longer than 2^24 samples a start plus a read position
    // may round up past its last sample, so only such a sound needs its reads held inside it.
    const bool holdReads = lastIndex > (1 << 24);

    if (soft)
        holdReads ? renderGrains<Progress, true, true> (destination, numSamples, samples, lastIndex)
                  : renderGrains<Progress, false, true> (destination, numSamples, samples, lastIndex);
    else
        holdReads ? renderGrains<Progress, true, false> (destination, numSamples, samples, lastIndex)
                  : renderGrains<Progress, false, false> (destination, numSamples, samples, lastIndex);
}

// Rises from 0 after the last edge and falls to 0 before the next, in a straight line over the
// fade, or over half the stretch between the two edges where that is shorter: no slope is steeper
// than one over the fade, so no edge jumps by more than the sample over the fade.
float GrainCloud::edgeGain (double sinceEdge, double untilEdge, double fade) noexcept
{
    const double stretchFade = std::min (fade, 0.5 * (sinceEdge + untilEdge));
    const double nearest = std::min (sinceEdge, untilEdge);
    return nearest >= stretchFade ? 1.0f : (float) (nearest / stretchFade);
}

// Unlocked, the step progress counts whole samples; locked to the beat, it counts fractions of them,
// so the steps keep the source's time exactly.
template <typename Progress, bool holdReadsInsideSound, bool fadeEdges>
void GrainCloud::renderGrains (float* destination, int numSamples, const float* sound, int lastIndex) noexcept
{
    const float* starts = mainCloudSample->grainStartPositions.data();
    const auto& pattern = mainCloudSample->pattern;

    const auto length = (float) mainCloudSample->grainLength;
    const double samplesPerStep = samplesPerRepetition, soundingSamples = samplesToPlay, rate = playbackRate;
    const float level = pressureVolume;
    float readPosition = grainReadPosition;
    int grain = currentGrain;
    Progress progress {};

    if constexpr (std::is_same_v<Progress, double>)
        progress = lockedProgress;
    else
        progress = currentGrainProgress;

    // Soft edges: how far the edges lie, in samples, follows from what the loop already counts. Far
    // from every edge the gain is 1 for as many samples as the next edge is away, which are then
    // counted down instead of worked out.
    [[maybe_unused]] const double fade =
        fadeEdges ? (double) mainCloudSample->edgeFadeSamples.load (std::memory_order_relaxed) : 0.0;
    [[maybe_unused]] const double samplesPerReadPosition = 1.0 / rate;
    [[maybe_unused]] const double releaseFade = releaseFadeSamples;
    [[maybe_unused]] int releaseLeft = releaseSamplesLeft, samplesAtFullGain = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        processGrainCloud (progress, grain, samplesPerStep);

        if (readPosition >= length)
        {
            readPosition -= length;

            // Faster than a grain a sample (a bend of more than five octaves up): still inside it.
            if (readPosition >= length)
                readPosition = std::fmod (readPosition, length);
        }

        float value = 0.0f;
        const bool sounding = ! ((double) progress > soundingSamples);

        if (sounding)
        {
            const float position = starts[grain] + readPosition;
            value = sound[holdReadsInsideSound && ! (position < (float) lastIndex) ? lastIndex : (int) position];
        }

        destination[i] = value * (float) pattern[(size_t) grain].load (std::memory_order_relaxed) * level;

        if constexpr (fadeEdges)
        {
            if (samplesAtFullGain > 0)
            {
                --samplesAtFullGain;
            }
            else if (sounding)
            {
                // The edges before: the step's sounding part opening, the last wrap, the note's
                // start; after: its closing, the next wrap, the step's end.
                const double sinceEdge = std::min (std::min ((double) progress, (double) readPosition * samplesPerReadPosition),
                                                   (double) samplesSinceNoteStart + (double) i);
                const double untilEdge = std::min (
                    std::min (std::floor (soundingSamples - (double) progress) + 1.0, samplesPerStep - (double) progress),
                    (double) (length - readPosition) * samplesPerReadPosition);
                destination[i] *= edgeGain (sinceEdge, untilEdge, fade);

                if (sinceEdge >= fade && untilEdge > fade + 2.0)
                    samplesAtFullGain = (int) (untilEdge - fade) - 1;
            }

            if (releaseLeft > 0)
                destination[i] *= (float) ((double) releaseLeft-- / releaseFade);
        }

        readPosition = (float) ((double) readPosition + rate);
        ++progress;
    }

    grainReadPosition = readPosition;
    currentGrain = grain;

    if constexpr (std::is_same_v<Progress, double>)
        lockedProgress = progress;
    else
        currentGrainProgress = progress;

    if constexpr (fadeEdges)
    {
        samplesSinceNoteStart =
            (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(), (juce::int64) samplesSinceNoteStart + numSamples);
        releaseSamplesLeft = releaseLeft;
    }
}
