#include "GrainCloud.h"

#include "Diagnostics/DiagnosticLog.h"
#include "Voice/PressureZones.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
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

    // The tuning changed since the synthesiser saw the key: it plays nothing now.
    if (! setFrequency (tunedFrequency()))
    {
        stopNow();
        return;
    }

    lockedToBeat = false;
    anchoredBlock = 0; // a note started in a locked block anchors at its first sample
    recalculateRepetitionValues();
    fetchCurrentGrainProgress();
    edgeGainSteps = 0;
    samplesSinceWrap = std::numeric_limits<int>::max();
    releaseSamplesLeft = -1;

    const auto pressure = note.pressure.asUnsignedFloat();
    const bool fixedVolume = mainCloudSample->fixedVolume.load (std::memory_order_relaxed);
    pressureVolume = fixedVolume ? 1.0f : PressureCurves::levelAtStrike (pressureCurve(), pressure);
    noteWasAudible = fixedVolume || pressure > 0.0f;
    playedLevel = pressureVolume; // the note's first edge fades it in

    DiagnosticLog::getInstance().noteStarted (pressure, (int) pressureZoneDivider, note.timbre.asUnsignedFloat());
}

// With hard edges the grains stop at once; with soft edges a released note fades out first, from
// full level at most, so within one fade.
void GrainCloud::noteStopped (bool allowTailOff)
{
    jassert (getCurrentlyPlayingNote().keyState == juce::MPENote::off);

    if (allowTailOff)
        countSilentNote();

    const auto fade = mainCloudSample->edgeFadeSamples.load (std::memory_order_relaxed);

    if (allowTailOff && mainCloudSample->softEdges.load (std::memory_order_relaxed) && fade > 0 && ! isHeldSilent())
    {
        if (! isReleasing())
            releaseSamplesLeft = fade;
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
    pressureVolume =
        fixedVolume ? 1.0f : PressureCurves::levelAfterStrike (pressureCurve(), currentlyPlayingNote.pressure.asUnsignedFloat());
    noteWasAudible = noteWasAudible || fixedVolume || pressureVolume > 0.0f;
}

PressureCurve GrainCloud::pressureCurve() const noexcept
{
    return mainCloudSample->pressureCurve.load (std::memory_order_relaxed);
}

void GrainCloud::notePitchbendChanged()
{
    setFrequency (tunedFrequency());
}

// The key's frequency in the tuning, bent; 0 for a key the tuning leaves unmapped.
double GrainCloud::tunedFrequency() const noexcept
{
    const auto& note = currentlyPlayingNote;
    return mainCloudSample->keyboardTuning.frequencyOf (note.initialNote, mainCloudSample->mpeConfiguration.bendOf (note));
}

void GrainCloud::noteTimbreChanged()
{
    recalculateRepetitionValues();
}

void GrainCloud::noteKeyStateChanged()
{
}

// A key that stopped playing in a new tuning keeps the note where it was.
bool GrainCloud::setFrequency (double newFrequency)
{
    if (newFrequency <= 0.0)
        return false;

    frequency = newFrequency;
    playbackRate = newFrequency / baseFrequency;
    return true;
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
    grainLength = mainCloudSample->grainLength.load (std::memory_order_relaxed);
    playbackRate = frequency / baseFrequency * mainCloudSample->speedOfSound();
    const bool soft = isReleasing() || mainCloudSample->softEdges.load (std::memory_order_relaxed);

    if (isHeldSilent())
    {
        if (soft)
            fadeOutHeldValue (outputBuffer, startSample, numSamples);
    }
    else
    {
        // A release ends within the block: the voice is free once its fade has run out.
        const int toRender = isReleasing() ? juce::jmin (numSamples, releaseSamplesLeft) : numSamples;

        // The usual stereo output takes the samples straight; any other, a chunk at a time.
        if (outputBuffer.getNumChannels() == 2)
        {
            const IntoStereo output { outputBuffer.getWritePointer (0, startSample),
                                      outputBuffer.getWritePointer (1, startSample) };
            lockedToBeat ? renderGrains<double> (output, toRender, soft) : renderGrains<int> (output, toRender, soft);
        }
        else
        {
            float chunk[renderChunkSamples], rightChunk[renderChunkSamples];

            for (int done = 0; done < toRender; done += renderChunkSamples)
            {
                const int chunkLength = juce::jmin (renderChunkSamples, toRender - done);
                const bool twoSides = rendersTwoSides (soft);
                const IntoChunk output { chunk, rightChunk };
                lockedToBeat ? renderGrains<double> (output, chunkLength, soft) : renderGrains<int> (output, chunkLength, soft);

                // A sound's right channel goes to the second output; its left to every other.
                for (int channel = 0; channel < outputBuffer.getNumChannels(); ++channel)
                    juce::FloatVectorOperations::add (outputBuffer.getWritePointer (channel, startSample + done),
                                                      twoSides && channel == 1 ? rightChunk : chunk, chunkLength);
            }
        }
    }

    postCurrentCloudProgress();

    if (isReleasing() && (releaseSamplesLeft == 0 || isHeldSilent()))
        stopNow();
    else if (mainCloudSample->voiceFeed.isWatched())
        publishWhereItIs();
}

// A note held silent (a divider or tempo of 0) while it sounds: its last value fades out over what
// is left of the fade, and the grain fades in again once the note has steps again.
void GrainCloud::fadeOutHeldValue (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept
{
    const int fadeSamples = juce::jmax (1, mainCloudSample->edgeFadeSamples.load (std::memory_order_relaxed));
    int gain = juce::jmin (edgeGainSteps, fadeSamples);

    for (int i = 0; i < numSamples && gain > 0; ++i)
    {
        --gain;
        const float fade = (float) gain / (float) fadeSamples;

        for (int channel = 0; channel < outputBuffer.getNumChannels(); ++channel)
        {
            const float held = channel == 1 ? lastValueRead.right : lastValueRead.left;
            outputBuffer.addSample (channel, startSample + i, held * playedLevel * fade);
        }
    }

    edgeGainSteps = gain;
    crossfadeSamplesLeft = 0;
    fadesHeldValue = false;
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
template <typename Progress, typename Output>
void GrainCloud::renderGrains (const Output& output, int numSamples, bool soft) noexcept
{
    const auto& sound = mainCloudSample->sampleBuffer;

    if (rendersTwoSides (soft))
        renderGrains<Progress> (
            output, numSamples, soft,
            SoundChannels::Stereo { sound.getReadPointer (0), sound.getReadPointer (sound.getNumChannels() - 1) });
    else
        renderGrains<Progress> (output, numSamples, soft, SoundChannels::Mono { sound.getReadPointer (0) });
}

// A sound of two channels, or one that just took the place of one while soft edges fade out the
// last values read of each side: read as two alike, so that each side fades from its own value.
bool GrainCloud::rendersTwoSides (bool soft) const noexcept
{
    const bool heldSidesDiffer = lastValueRead.left != lastValueRead.right;
    return mainCloudSample->sampleBuffer.getNumChannels() == 2
           || (soft && heldSidesDiffer && (fadesHeldValue || soundSerialRead != mainCloudSample->soundSerial));
}

template <typename Progress, typename Output, typename Sound>
void GrainCloud::renderGrains (const Output& output, int numSamples, bool soft, const Sound& samples) noexcept
{
    const int lastIndex = mainCloudSample->sampleBuffer.getNumSamples() - 1;

    if (! soft)
    {
        renderGrains<Progress, false> (output, numSamples, samples, lastIndex);
        return;
    }

    // Where soft edges have nothing to fade, they play what hard edges play: such stretches take the
    // hard loop, and the soft one takes over (for one sample at least) before anything comes.
    for (int done = 0; done < numSamples;)
    {
        const int steady = steadySamples<Progress> (numSamples - done - 1);

        if (steady > 0)
            renderGrains<Progress, false> (output.advancedBy (done), steady, samples, lastIndex);

        done += steady;
        const int fading = juce::jmin (numSamples - done, samplesUntilSteadyAgain());
        renderGrains<Progress, true> (output.advancedBy (done), fading, samples, lastIndex);
        done += fading;
    }
}

// After a stretch that needed the soft loop, how long it is worth staying there: until a fade under
// way ends, and a while otherwise (a silent part of a step, a pattern step switched off).
int GrainCloud::samplesUntilSteadyAgain() const noexcept
{
    const int fade = mainCloudSample->edgeFadeSamples.load (std::memory_order_relaxed);
    const int wrapFade = samplesSinceWrap < fade ? fade - samplesSinceWrap : 0;
    const int gainFade = juce::jmax (0, fade - edgeGainSteps);
    return juce::jmax (32, wrapFade, gainFade, crossfadeSamplesLeft > 0 ? 2 * fade : 0);
}

// How many of the next samples, up to `most`, soft edges would play exactly as hard edges: the
// voice at full gain and level with nothing fading, the step sounding and on, and neither the end
// of the sounding part (less a fade), a step, nor a wrap of the read position (less a margin for
// its rounding) within them.
template <typename Progress>
int GrainCloud::steadySamples (int most) const noexcept
{
    const int fade = mainCloudSample->edgeFadeSamples.load (std::memory_order_relaxed);
    const auto length = (double) grainLength;

    if (most <= 0 || fade <= 0 || isReleasing() || edgeGainSteps < fade || crossfadeSamplesLeft > 0
        || playedLevel != pressureVolume || samplesSinceWrap < fade || soundSerialRead != mainCloudSample->soundSerial
        || grainLength != grainLengthRead || lastReadStart != mainCloudSample->startInUse (currentGrain, grainLength)
        || mainCloudSample->getVolumeForStep (currentGrain) == 0)
        return 0;

    const double progress = std::is_same_v<Progress, double> ? lockedProgress : (double) currentGrainProgress;
    const double lastSteady = std::min (samplesToPlay + 1.0, samplesPerRepetition) - (double) fade;
    const double beforeWrap = (length - 1.0 - playbackRate - (double) grainReadPosition) / playbackRate;
    const double steady = std::min ({ (double) most, std::floor (lastSteady - progress), std::floor (beforeWrap) });
    return steady > 0.0 ? (int) steady : 0;
}

// Each way of reading the sound at a position (the grain's start plus the read position).
template <typename Progress, bool fadeEdges, typename Output, typename Sound>
void GrainCloud::renderGrains (const Output& output, int numSamples, const Sound& sound, int lastIndex) noexcept
{
    constexpr bool twoSides = std::is_same_v<Sound, SoundChannels::Stereo>;
    auto mode = mainCloudSample->interpolation.load (std::memory_order_relaxed);
    const auto* levels = mainCloudSample->octaveLevels;
    const auto* secondLevels = mainCloudSample->sampleBuffer.getNumChannels() == 2 ? mainCloudSample->secondOctaveLevels : levels;

    if (mode == Interpolation::sinc && (levels == nullptr || (twoSides && secondLevels == nullptr)))
        mode = Interpolation::linear; // until the levels are made

    // The band-limited read at the octave level for the voice's speed, of each channel.
    const auto sincReader = [&]
    {
        const auto level = OctaveLevels::levelFor (playbackRate);

        if constexpr (twoSides)
            return SoundChannels::StereoLevels { levels->readerFor (level), secondLevels->readerFor (level) };
        else
            return levels->readerFor (level);
    };

    if (lastIndex < grainLength)
    {
        if (mode == Interpolation::sinc)
            renderWrappingGrains<Progress, fadeEdges> (output, numSamples, sound, lastIndex, mode, sincReader());
        else
            renderWrappingGrains<Progress, fadeEdges> (output, numSamples, sound, lastIndex, mode, nullptr);
        return;
    }

    switch (mode)
    {
        case Interpolation::none:
            // A start is a float; once a sound is longer than 2^24 samples a start plus a read
            // position may round up past its last sample, so only such a sound needs its reads held
            // inside it.
            if (lastIndex > (1 << 24) || fadeEdges)
                renderGrains<Progress, fadeEdges, float> (
                    output, numSamples,
                    [=] (float position) noexcept
                    { return sound[! (position < (float) lastIndex) ? lastIndex : (int) position]; });
            else
                renderGrains<Progress, fadeEdges, float> (output, numSamples,
                                                          [=] (float position) noexcept { return sound[(int) position]; });
            break;

        case Interpolation::linear:
            renderGrains<Progress, fadeEdges, double> (
                output, numSamples,
                [=] (double position) noexcept
                {
                    const double held = position < (double) lastIndex ? position : (double) lastIndex;
                    const int index = (int) held;
                    const auto next = sound[index < lastIndex ? index + 1 : lastIndex];
                    return sound[index] + (float) (held - (double) index) * (next - sound[index]);
                });
            break;

        case Interpolation::sinc:
        {
            const auto reader = sincReader();
            renderGrains<Progress, fadeEdges, double> (output, numSamples,
                                                       [reader] (double position) noexcept { return reader.read (position); });
            break;
        }
    }
}

// A sound no longer than a grain plays from its start as one grain: every read wraps at its end,
// and the linear read goes on from the last sample to the first.
template <typename Progress, bool fadeEdges, typename Output, typename Sound, typename Levels>
void GrainCloud::renderWrappingGrains (const Output& output, int numSamples, const Sound& sound, int lastIndex,
                                       Interpolation mode, const Levels& levels) noexcept
{
    const double soundLength = (double) lastIndex + 1.0;
    const auto inside = [soundLength] (double position) noexcept
    { return position < soundLength ? position : std::fmod (position, soundLength); };

    switch (mode)
    {
        case Interpolation::none:
            renderGrains<Progress, fadeEdges, double> (output, numSamples,
                                                       [=] (double position) noexcept
                                                       { return sound[std::min ((int) inside (position), lastIndex)]; });
            break;

        case Interpolation::linear:
            renderGrains<Progress, fadeEdges, double> (output, numSamples,
                                                       [=] (double position) noexcept
                                                       {
                                                           const double held = inside (position);
                                                           const int index = std::min ((int) held, lastIndex);
                                                           const auto next = sound[index < lastIndex ? index + 1 : 0];
                                                           return sound[index]
                                                                  + (float) (held - (double) index) * (next - sound[index]);
                                                       });
            break;

        case Interpolation::sinc:
            if constexpr (! std::is_same_v<Levels, std::nullptr_t>)
                renderGrains<Progress, fadeEdges, double> (
                    output, numSamples, [=] (double position) noexcept { return levels.read (inside (position)); });
            break;
    }
}

// How many samples are left before the step's sounding part or the step itself ends. Unlocked, the
// counts are whole numbers and need no rounding (floor is a call on the baseline processor).
template <typename Progress>
double GrainCloud::samplesLeftToSound (double soundingSamples, double samplesPerStep, Progress progress) noexcept
{
    if constexpr (std::is_same_v<Progress, int>)
        return std::min (soundingSamples - (double) progress + 1.0, samplesPerStep - (double) progress);
    else
        return std::min (std::floor (soundingSamples - progress) + 1.0, std::floor (samplesPerStep - progress));
}

// A grain that sounded (the last sample's start, or `previous` where a step just advanced) and is
// no longer the one read fades out before the new one fades in.
void GrainCloud::startCrossfadeIfReplaced (float start, int gain, int fadeSamples, float& fadingStart, int& crossfadeLeft,
                                           std::optional<float> previous) noexcept
{
    const float before = previous.value_or (lastReadStart);

    // While one fades out, the grains passed meanwhile were never heard: it goes on fading.
    if (gain > 0 && crossfadeLeft == 0 && before != start)
    {
        fadingStart = before;
        crossfadeLeft = fadeSamples;
    }
}

// Hard edges leave a gain of 1 where the last sample sounded and 0 where it did not: soft edges
// switched on take over from there.
void GrainCloud::keepHardGain (double lastProgress, int lastGrain) noexcept
{
    const bool sounded = ! (lastProgress > samplesToPlay) && mainCloudSample->getVolumeForStep (lastGrain) != 0;
    edgeGainSteps = sounded ? std::numeric_limits<int>::max() : 0; // full, whatever the fade
}

// Unlocked, the step progress counts whole samples; locked to the beat, it counts fractions of them,
// so the steps keep the source's time exactly. The read position is a float where the sample at its
// whole part is read, as the instrument always read, and a double for the interpolating reads.
template <typename Progress, bool fadeEdges, typename Position, typename Output, typename Read>
void GrainCloud::renderGrains (const Output& output, int numSamples, Read&& read) noexcept
{
    // The starts as they stand at the chunk's start: a start that no longer leaves room for a grain
    // plays from the latest start that does.
    float starts[MainCloudSample::numSteps];
    for (int step = 0; step < MainCloudSample::numSteps; ++step)
        starts[step] = mainCloudSample->startInUse (step, grainLength);

    // The pattern as it stands at the chunk's start: a change from the panel or the host lands
    // between chunks, and the loop reads plain floats.
    float stepLevels[MainCloudSample::numSteps];
    for (int step = 0; step < MainCloudSample::numSteps; ++step)
        stepLevels[step] = (float) mainCloudSample->getVolumeForStep (step);

    const auto length = (Position) grainLength;
    const double samplesPerStep = samplesPerRepetition, soundingSamples = samplesToPlay, rate = playbackRate;
    const float level = pressureVolume;
    Position readPosition = grainReadPosition;
    int grain = currentGrain;
    Progress progress {};

    if constexpr (std::is_same_v<Position, double>)
        if ((float) exactReadPosition == grainReadPosition)
            readPosition = exactReadPosition;

    if constexpr (std::is_same_v<Progress, double>)
        progress = lockedProgress;
    else
        progress = currentGrainProgress;

    // Soft edges: the gain aims at 1 while the step sounds, less as its end comes nearer than a fade,
    // and at 0 where it is silent or the note released; it moves toward that aim by at most one
    // fade's step a sample.
    // The gain is counted in whole steps of the fade, so that it lands on 0 and 1 exactly.
    [[maybe_unused]] const int fadeSamples = juce::jmax (1, mainCloudSample->edgeFadeSamples.load (std::memory_order_relaxed));
    [[maybe_unused]] const bool releasing = isReleasing();
    [[maybe_unused]] int gain = juce::jmin (edgeGainSteps, fadeSamples);
    [[maybe_unused]] int sinceWrap = samplesSinceWrap, releaseLeft = releaseSamplesLeft;
    // The level follows the pressure by at most full scale over the fade too, and only while the
    // gain stands still, so that the two together never move faster than either alone.
    [[maybe_unused]] const float perGainStep = 1.0f / (float) fadeSamples;
    [[maybe_unused]] float levelNow = playedLevel;
    [[maybe_unused]] const float levelStep = 1.0f / (float) fadeSamples;
    // A grain replaced while it sounds (a step cut short, a jump of the beat, a grain moved) reads
    // on from its old start while the gain falls to 0; the new one then fades in.
    [[maybe_unused]] float fadingStart = crossfadeStart;
    [[maybe_unused]] int crossfadeLeft = crossfadeSamplesLeft;

    // A new sound: what was read is gone, so its last value is held while it fades out.
    [[maybe_unused]] bool fadingHeld = fadesHeldValue;
    using Value = decltype (read (Position {}));
    [[maybe_unused]] Value lastValue = SoundChannels::fromFrame<Value> (lastValueRead);

    if constexpr (fadeEdges)
    {
        if (soundSerialRead != mainCloudSample->soundSerial && gain > 0 && crossfadeLeft == 0)
        {
            fadingHeld = true;
            crossfadeLeft = fadeSamples;
        }
        startCrossfadeIfReplaced (starts[grain], gain, fadeSamples, fadingStart, crossfadeLeft);

        // A grain shortened to end before the read position: the read goes on where it was while it
        // fades out, and the grain fades in again from its start.
        if (grainLength != grainLengthRead && readPosition >= length)
        {
            const Position wrappedPosition = std::fmod (readPosition, length);

            if (gain > 0 && crossfadeLeft == 0)
            {
                fadingStart = (float) ((double) starts[grain] + (double) (readPosition - wrappedPosition));
                crossfadeLeft = fadeSamples;
            }

            readPosition = wrappedPosition;
        }
    }

    for (int i = 0; i < numSamples; ++i)
    {
        [[maybe_unused]] const int grainBefore = grain;
        processGrainCloud (progress, grain, samplesPerStep);
        bool wrapped = false;

        if constexpr (fadeEdges)
            if (grain != grainBefore)
                startCrossfadeIfReplaced (starts[grain], gain, fadeSamples, fadingStart, crossfadeLeft, starts[grainBefore]);

        if (readPosition >= length)
        {
            readPosition -= length;
            wrapped = true;

            // Faster than a grain a sample (a bend of more than five octaves up): still inside it.
            if (readPosition >= length)
                readPosition = std::fmod (readPosition, length);
        }

        const bool sounding = ! ((double) progress > soundingSamples);
        const float stepLevel = stepLevels[grain];
        const Position position = (Position) starts[grain] + readPosition;

        if constexpr (! fadeEdges)
        {
            Value value {};

            if (sounding)
                value = read (position);

            output.put (i, value * stepLevel * level);
        }
        else
        {
            sinceWrap = wrapped ? 0 : (sinceWrap < fadeSamples ? sinceWrap + 1 : sinceWrap);

            int aim = 0;
            if (crossfadeLeft > 0 && gain == 0)
            {
                crossfadeLeft = 0; // the replaced grain is out: the new one fades in from here
                fadingHeld = false;
            }

            if (sounding && ! releasing && stepLevel != 0.0f && crossfadeLeft == 0)
            {
                const double samplesLeft = samplesLeftToSound (soundingSamples, samplesPerStep, progress);
                aim = samplesLeft < (double) fadeSamples ? juce::jmax (0, (int) samplesLeft) : fadeSamples;
            }
            if (aim != gain)
                gain += aim > gain ? 1 : -1;
            else
                levelNow += juce::jlimit (-levelStep, levelStep, level - levelNow);

            Value value {};

            if (gain > 0)
            {
                value = read (position);

                // Just after a wrap, the grain's continuation past its end fades out as its start fades in.
                if (sinceWrap < fadeSamples)
                {
                    const Value continuation = read (position + length);
                    const float in = (float) (sinceWrap + 1) / (float) fadeSamples;
                    value = value * in + continuation * (1.0f - in);
                }

                if (crossfadeLeft > 0)
                    value = fadingHeld ? lastValue : read ((Position) fadingStart + readPosition);

                lastValue = value;
            }

            // A step switched off in the pattern fades like any other edge: its level is in the aim.
            output.put (i, value * levelNow * (gain == fadeSamples ? 1.0f : (float) gain * perGainStep));

            if (releaseLeft > 0)
                --releaseLeft;
        }

        if constexpr (std::is_same_v<Position, float>)
            readPosition = (float) ((double) readPosition + rate);
        else
            readPosition += rate;

        ++progress;
    }

    grainReadPosition = (float) readPosition;
    lastReadStart = starts[grain];
    soundSerialRead = mainCloudSample->soundSerial;
    grainLengthRead = grainLength;

    if constexpr (std::is_same_v<Position, double>)
        exactReadPosition = readPosition;

    currentGrain = grain;

    if constexpr (std::is_same_v<Progress, double>)
        lockedProgress = progress;
    else
        currentGrainProgress = progress;

    if constexpr (fadeEdges)
    {
        edgeGainSteps = gain;
        playedLevel = levelNow;
        crossfadeStart = fadingStart;
        crossfadeSamplesLeft = crossfadeLeft;
        fadesHeldValue = fadingHeld;
        lastValueRead = SoundChannels::asFrame (lastValue);
        samplesSinceWrap = sinceWrap;
        releaseSamplesLeft = releaseLeft;
    }
    else if (numSamples > 0)
    {
        keepHardGain ((double) progress - 1.0, grain);
        playedLevel = level;
        crossfadeSamplesLeft = 0;
        fadesHeldValue = false;
    }
}
