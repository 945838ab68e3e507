#include "MainCloudSample.h"

#include "BinaryData.h"
#include "DiagnosticLog.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>

namespace
{
constexpr int readChunkSamples = 1 << 16;

// Uncompressed formats store every frame whole, so their headers can be checked against the
// size of the file before anything is allocated for the audio they claim.
bool isUncompressedFormat (const juce::AudioFormatReader& reader)
{
    return reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
}

bool claimsMoreAudioThanItHolds (const juce::AudioFormatReader& reader)
{
    if (reader.input == nullptr || ! isUncompressedFormat (reader))
        return false;

    const auto fileSize = reader.input->getTotalLength();

    if (fileSize < 0)
        return false;

    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) (reader.bitsPerSample / 8);
    return bytesPerFrame > 0 && reader.lengthInSamples > fileSize / bytesPerFrame;
}

// Reads only the first channel, in chunks, so that a stereo or multichannel file needs memory for
// the kept channel alone. The values are those of reading every channel and keeping the first.
std::optional<juce::AudioBuffer<float>> readFirstChannel (juce::AudioFormatReader& reader)
{
    if (reader.numChannels == 0 || reader.lengthInSamples <= 0 || reader.lengthInSamples > std::numeric_limits<int>::max()
        || claimsMoreAudioThanItHolds (reader))
        return std::nullopt;

    const auto length = (int) reader.lengthInSamples;
    juce::AudioBuffer<float> sound;

    try
    {
        sound.setSize (1, length);
    }
    catch (const std::bad_alloc&)
    {
        return std::nullopt;
    }

    for (int position = 0; position < length; position += readChunkSamples)
    {
        float* destination = sound.getWritePointer (0, position);

        if (! reader.read (&destination, 1, position, juce::jmin (readChunkSamples, length - position)))
            return std::nullopt;
    }

    return sound;
}

// NaN and infinity would make every later output non-finite; absurdly large values would let
// twelve voices overflow. Anything a real recording holds, even beyond full scale, is untouched.
void replaceUnplayableSamples (juce::AudioBuffer<float>& sound)
{
    constexpr float largestPlayable = std::numeric_limits<float>::max() / 16.0f;
    auto* samples = sound.getWritePointer (0);

    for (int i = 0; i < sound.getNumSamples(); ++i)
    {
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;
        else
            samples[i] = juce::jlimit (-largestPlayable, largestPlayable, samples[i]);
    }
}

// The beat length in samples, truncated toward zero. A tempo or rate of 0 or below has no beat:
// 0 keeps the notes silent. A beat too long for an int is held at the largest one.
int samplesPerBeat (int tempo, double sampleRate)
{
    if (tempo <= 0 || ! (sampleRate > 0.0))
        return 0;

    const double samples = 60.0 / (double) tempo * sampleRate;
    return samples < (double) std::numeric_limits<int>::max() ? (int) samples : std::numeric_limits<int>::max();
}
} // namespace

MainCloudSample::MainCloudSample() : MainCloudSample (ownRenderLock)
{
}

MainCloudSample::MainCloudSample (const juce::CriticalSection& lockToUse) : renderLock (lockToUse)
{
    for (int zone = 0; zone < 3; ++zone)
        pressureZoneDividers.emplace (std::piecewise_construct, std::forward_as_tuple (zone), std::forward_as_tuple (1));

    loadBuiltInSound();

    for (auto& step : pattern)
        step.store (1, std::memory_order_relaxed);
}

void MainCloudSample::loadBuiltInSound()
{
    auto* stream = new juce::MemoryInputStream (BinaryData::Explosion_wav, (size_t) BinaryData::Explosion_wavSize, false);
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream, true));
    jassert (reader != nullptr);

    if (reader != nullptr)
    {
        [[maybe_unused]] const bool loaded = loadSample (reader.get());
        jassert (loaded);
    }
}

bool MainCloudSample::loadSample (juce::AudioFormatReader* reader)
{
    jassert (reader != nullptr);

    if (reader == nullptr)
        return false;

    auto sound = readFirstChannel (*reader);

    if (! sound)
        return false;

    makeMono (*sound);
    removeEndSilence (*sound);

    if (sound->getNumSamples() <= grainLength)
        return false;

    replaceUnplayableSamples (*sound);
    auto starts = drawGrainStarts (sound->getNumSamples());
    swapInSound (*sound, starts);
    return true;
}

void MainCloudSample::createGrains()
{
    auto starts = drawGrainStarts (sampleBuffer.getNumSamples());
    swapInGrains (starts);
}

bool MainCloudSample::setGrainStartPositions (const std::vector<float>& starts)
{
    if (! startsFitSound (starts, sampleBuffer.getNumSamples()))
        return false;

    auto copy = starts;
    swapInGrains (copy);
    return true;
}

// The draw is seeded from the calendar second, so two draws for the same sound within one second
// give the same starts.
std::vector<float> MainCloudSample::drawGrainStarts (int soundLength) const
{
    std::srand ((unsigned int) std::time (nullptr));

    std::vector<float> starts;
    starts.reserve (numSteps);

    for (int i = 0; i < numSteps; ++i)
        starts.push_back ((float) (std::rand() % (soundLength - grainLength)));

    return starts;
}

bool MainCloudSample::startsFitSound (const std::vector<float>& starts, int soundLength) const
{
    if (starts.size() != (size_t) numSteps)
        return false;

    for (auto start : starts)
        if (! (start >= 0.0f && start <= (float) (soundLength - grainLength - 1) && start == std::floor (start)))
            return false;

    return true;
}

void MainCloudSample::swapInSound (juce::AudioBuffer<float>& sound, std::vector<float>& starts)
{
    const juce::ScopedLock lock (renderLock);
    std::swap (sampleBuffer, sound);
    grainStartPositions.swap (starts);
}

void MainCloudSample::swapInGrains (std::vector<float>& starts)
{
    const juce::ScopedLock lock (renderLock);
    grainStartPositions.swap (starts);
}

void MainCloudSample::makeMono (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() > 1)
        buffer.setSize (1, buffer.getNumSamples(), true, false, true);
}

void MainCloudSample::removeEndSilence (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() == 0)
        return;

    const auto* samples = buffer.getReadPointer (0);
    int length = buffer.getNumSamples();

    while (length > 0 && samples[length - 1] == 0.0f)
        --length;

    buffer.setSize (buffer.getNumChannels(), length, true, false, true);
}

void MainCloudSample::setSampleRate (double newSampleRate)
{
    sampleRate.store (newSampleRate, std::memory_order_relaxed);
    recalculateSamplesPerBeatToPlay();
}

void MainCloudSample::recalculateSamplesPerBeatToPlay()
{
    samplesPerBeatToPlay.store (
        samplesPerBeat (tempo.load (std::memory_order_relaxed), sampleRate.load (std::memory_order_relaxed)),
        std::memory_order_relaxed);
}

void MainCloudSample::setTempo (int newTempo)
{
    tempo.store (newTempo, std::memory_order_relaxed);
    DiagnosticLog::getInstance().newTempo (newTempo);
    recalculateSamplesPerBeatToPlay();
}

void MainCloudSample::setPattern (const int* newPattern) noexcept
{
    for (size_t step = 0; step < pattern.size(); ++step)
        pattern[step].store (newPattern[step], std::memory_order_relaxed);
}

void MainCloudSample::setDividerForPressureZone (int zone, int divider) noexcept
{
    const auto found = pressureZoneDividers.find (zone);

    if (found != pressureZoneDividers.end())
        found->second.store (divider, std::memory_order_relaxed);
}
