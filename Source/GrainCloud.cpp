#include "GrainCloud.h"

#include "DiagnosticLog.h"
#include "values.h"

#include <cmath>

GrainCloud::GrainCloud (MainCloudSample* sample) : mainCloudSample (sample)
{
    DiagnosticLog::getInstance().cloudCreated();
}

void GrainCloud::noteStarted()
{
    const auto& note = currentlyPlayingNote;
    jassert (note.isValid());
    jassert (note.keyState == juce::MPENote::keyDown || note.keyState == juce::MPENote::keyDownAndSustained);

    setFrequency (note.getFrequencyInHertz (440.0));
    recalculateRepetitionValues();
    fetchCurrentGrainProgress();

    const auto pressure = note.pressure.asUnsignedFloat();
    pressureVolume =
        mainCloudSample->fixedVolume.load (std::memory_order_relaxed) ? 1.0f : (float) std::pow ((double) pressure, 4.0);

    DiagnosticLog::getInstance().noteStarted (pressure, (int) pressureZoneDivider, note.timbre.asUnsignedFloat());
}

void GrainCloud::noteStopped (bool /*allowTailOff: the grains stop at once*/)
{
    jassert (getCurrentlyPlayingNote().keyState == juce::MPENote::off);

    clearCurrentNote();
    currentGrain = 0;
    DiagnosticLog::getInstance().noteStopped (currentGrain);
}

// Linear here, unlike the fourth power at note start.
void GrainCloud::notePressureChanged()
{
    pressureVolume =
        mainCloudSample->fixedVolume.load (std::memory_order_relaxed) ? 1.0f : currentlyPlayingNote.pressure.asUnsignedFloat();
}

void GrainCloud::notePitchbendChanged()
{
    setFrequency (currentlyPlayingNote.getFrequencyInHertz (440.0));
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
// until a timbre change or a new note recalculates with positive values.
void GrainCloud::recalculateRepetitionValues()
{
    const auto& note = currentlyPlayingNote;
    const int zone = Utils::getPressureZoneForValue (note.noteOnVelocity.asUnsignedFloat());
    const int divider = mainCloudSample->getPressureZoneDivider (zone);
    const int beatLength = mainCloudSample->samplesPerBeatToPlay.load (std::memory_order_relaxed);

    pressureZoneDivider = (double) divider;
    playLengthFactor = (double) note.timbre.asUnsignedFloat() * timbreRange + (1.0 - timbreRange) / 2.0;

    if (divider <= 0 || beatLength <= 0)
    {
        samplesPerRepetition = 0.0;
        samplesToPlay = 0.0;
        return;
    }

    samplesPerRepetition = std::trunc ((double) beatLength / pressureZoneDivider);
    samplesToPlay = std::trunc (samplesPerRepetition * playLengthFactor);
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

void GrainCloud::postCurrentCloudProgress()
{
    mainCloudSample->currentCloudProgress = currentGrainProgress;
}

void GrainCloud::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    if (! isHeldSilent())
    {
        float chunk[renderChunkSamples];

        for (int done = 0; done < numSamples; done += renderChunkSamples)
        {
            const int chunkLength = juce::jmin (renderChunkSamples, numSamples - done);
            renderGrains (chunk, chunkLength);

            for (int channel = 0; channel < outputBuffer.getNumChannels(); ++channel)
                juce::FloatVectorOperations::add (outputBuffer.getWritePointer (channel, startSample + done), chunk, chunkLength);
        }
    }

    postCurrentCloudProgress();
}

// The per-sample loop carries its state in locals: nothing it stores can then be taken for a write
// to them, and the read position's chain of conversions never passes through memory.
void GrainCloud::renderGrains (float* destination, int numSamples) noexcept
{
    const auto& sound = mainCloudSample->sampleBuffer;
    const int lastIndex = sound.getNumSamples() - 1;

    // A start is a float; once a sound is longer than 2^24 samples a start plus a read position
    // may round up past its last sample, so only such a sound needs its reads held inside it.
    if (lastIndex <= (1 << 24))
        renderGrains<false> (destination, numSamples, sound.getReadPointer (0), lastIndex);
    else
        renderGrains<true> (destination, numSamples, sound.getReadPointer (0), lastIndex);
}

template <bool holdReadsInsideSound>
void GrainCloud::renderGrains (float* destination, int numSamples, const float* sound, int lastIndex) noexcept
{
    const float* starts = mainCloudSample->grainStartPositions.data();
    const auto& pattern = mainCloudSample->pattern;

    const auto length = (float) mainCloudSample->grainLength;
    const double samplesPerStep = samplesPerRepetition, soundingSamples = samplesToPlay, rate = playbackRate;
    const float level = pressureVolume;
    float readPosition = grainReadPosition;
    int grain = currentGrain, progress = currentGrainProgress;

    for (int i = 0; i < numSamples; ++i)
    {
        processGrainCloud (progress, grain, samplesPerStep);

        if (readPosition >= length)
            readPosition -= length;

        float value = 0.0f;

        if (! ((double) progress > soundingSamples))
        {
            const float position = starts[grain] + readPosition;
            value = sound[holdReadsInsideSound && ! (position < (float) lastIndex) ? lastIndex : (int) position];
        }

        destination[i] = value * (float) pattern[(size_t) grain].load (std::memory_order_relaxed) * level;
        readPosition = (float) ((double) readPosition + rate);
        ++progress;
    }

    grainReadPosition = readPosition;
    currentGrain = grain;
    currentGrainProgress = progress;
}
