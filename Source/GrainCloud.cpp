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
    const auto note = getCurrentlyPlayingNote();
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
    pressureVolume = mainCloudSample->fixedVolume.load (std::memory_order_relaxed)
                         ? 1.0f
                         : getCurrentlyPlayingNote().pressure.asUnsignedFloat();
}

void GrainCloud::notePitchbendChanged()
{
    setFrequency (getCurrentlyPlayingNote().getFrequencyInHertz (440.0));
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
    const auto note = getCurrentlyPlayingNote();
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

void GrainCloud::processGrainCloud()
{
    if ((double) currentGrainProgress >= samplesPerRepetition)
    {
        currentGrainProgress = (int) ((double) currentGrainProgress - samplesPerRepetition);
        currentGrain = (currentGrain + 1) % MainCloudSample::numSteps;
    }
}

void GrainCloud::postCurrentCloudProgress()
{
    mainCloudSample->currentCloudProgress = currentGrainProgress;
}

// The start is a float; past 2^24 samples it may round up, so the index is kept inside the sound.
float GrainCloud::readCurrentGrainSample (const float* sound, int lastIndex) const noexcept
{
    const float position = mainCloudSample->grainStartPositions[(size_t) currentGrain] + grainReadPosition;
    const int index = position < (float) lastIndex ? (int) position : lastIndex;
    return sound[index];
}

void GrainCloud::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    if (! isHeldSilent())
    {
        const auto& sound = mainCloudSample->sampleBuffer;
        const float* soundSamples = sound.getReadPointer (0);
        const int lastIndex = sound.getNumSamples() - 1;
        const auto grainLength = (float) mainCloudSample->grainLength;
        const int numChannels = outputBuffer.getNumChannels();

        for (int position = startSample; position < startSample + numSamples; ++position)
        {
            processGrainCloud();

            if (grainReadPosition >= grainLength)
                grainReadPosition -= grainLength;

            float value = (double) currentGrainProgress > samplesToPlay ? 0.0f : readCurrentGrainSample (soundSamples, lastIndex);
            value = value * (float) mainCloudSample->getVolumeForStep (currentGrain) * pressureVolume;

            for (int channel = 0; channel < numChannels; ++channel)
                outputBuffer.addSample (channel, position, value);

            grainReadPosition = (float) ((double) grainReadPosition + playbackRate);
            ++currentGrainProgress;
        }
    }

    postCurrentCloudProgress();
}
