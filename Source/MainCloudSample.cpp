/*
 * Holds the sound that grains are read from, with the start of each step's grain, and replaces
 * them while voices may be rendering. A change is worked out under the edit lock, then swapped in
 * under the render lock, so that a render waits for swaps and not for the analysis. What was
 * replaced ends up in the caller's variables and is freed after the render lock is released. Then
 * the values read without a lock are brought up to date and a new picture is published. Tempo,
 * pattern and dividers are plain atomics that bypass these locks.
 */
#include "MainCloudSample.h"

#include "BinaryData.h"
#include "Diagnostics/DiagnosticLog.h"
#include "SoundFiles/SoundLoader.h"
#include "Sync/BeatClock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Without a lock from outside, the object uses its own. Just a reference is passed on here, as the
// member is not constructed yet; it is first locked in the other constructor's body.
MainCloudSample::MainCloudSample() : MainCloudSample (ownRenderLock)
{
}

MainCloudSample::MainCloudSample (const juce::CriticalSection& lockToUse)
    : grainDraws (std::random_device()()), renderLock (lockToUse)
{
    // The dividers are atomics, which can't be copied or moved, so each is built in place from its
    // zone and a 1.
    for (int zone = 0; zone < 3; ++zone)
        pressureZoneDividers.emplace (std::piecewise_construct, std::forward_as_tuple (zone), std::forward_as_tuple (1));

    loadBuiltInSound();

    for (auto& step : pattern)
        step.store (1, std::memory_order_relaxed);
}

void MainCloudSample::loadBuiltInSound (SameSound sameSound)
{
    // The stream reads the embedded bytes where they are (false: no copy). The reader takes it
    // over, and the true below has it deleted if no reader can be made.
    auto* stream = new juce::MemoryInputStream (BinaryData::Explosion_wav, (size_t) BinaryData::Explosion_wavSize, false);
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream, true));
    jassert (reader != nullptr);

    if (reader != nullptr)
    {
        [[maybe_unused]] const bool loaded = loadSample (reader.get(), nullptr, sameSound);
        jassert (loaded);
    }
}

bool MainCloudSample::loadSample (juce::AudioFormatReader* reader, juce::String* whyRefused, SameSound sameSound)
{
    jassert (reader != nullptr);

    if (reader == nullptr)
    {
        if (whyRefused != nullptr)
            *whyRefused = "there is no sound to read";
        return false;
    }

    // Decoding comes before useSound takes any lock, so a long file does not hold up rendering or
    // other edits here.
    return useSound (SoundLoader::load (*reader, longestSound, stereo.load() ? 2 : 1), whyRefused, sameSound);
}

bool MainCloudSample::useSound (SoundLoader::Loaded&& loaded, juce::String* whyRefused, SameSound sameSound)
{
    const auto problem = loaded.problem.isNotEmpty() ? loaded.problem : findProblemWithSound (loaded);

    if (problem.isNotEmpty())
    {
        if (whyRefused != nullptr)
            *whyRefused = problem;
        return false;
    }

    const juce::ScopedLock changeLock (editLock);

    // The same sound again changes nothing but its rate: grains, serial and picture stay, so
    // playing voices notice no new sound.
    if (sameSound == SameSound::keepGrains && isSoundInUse (loaded))
    {
        soundRate.store (loaded.sampleRate, std::memory_order_relaxed);
        return true;
    }

    // A different sound under keepGrains gets fresh starts too; just keepStarts carries the old
    // ones over.
    auto starts = sameSound == SameSound::keepStarts ? startsFittingSound ((int) loaded.sound.size())
                                                     : drawGrainStarts ((int) loaded.sound.size());
    swapInSound (loaded, starts);
    return true;
}

// The starts in use, each moved back where it no longer leaves room for a grain.
std::vector<float> MainCloudSample::startsFittingSound (int soundLength) const
{
    const auto latest = (float) latestStart (soundLength, grainLength.load (std::memory_order_relaxed));
    auto starts = grainStartPositions;

    // With a latest start of 5000, stored starts of 1200 and 9000 become 1200 and 5000. The caller
    // holds the edit lock, as the stored starts are read here.
    for (auto& start : starts)
        start = std::min (start, latest);

    return starts;
}

// Goes on with the first channel alone without loading again: its samples stay where they are, and
// a shorter one-channel buffer is laid over the same storage.
void MainCloudSample::dropSecondChannel()
{
    const juce::ScopedLock changeLock (editLock);

    if (sampleBuffer.getNumChannels() < 2)
        return;

    auto length = sampleBuffer.getNumSamples();
    const auto* first = sampleBuffer.getReadPointer (0);

    // The second channel may have sounded longer than the first: for a first channel ending 0.3,
    // 0.1, 0, 0 the length shrinks by 2, as it would had that channel been loaded alone.
    while (length > 0 && first[length - 1] == 0.0f)
        --length;

    // A first channel silent throughout plays silence: one sample of it is kept.
    length = std::max (length, 1);
    float* channels[] = { soundStorage.data() };
    juce::AudioBuffer<float> buffer (channels, 1, length);
    auto overview = std::make_shared<const SoundOverview> (soundStorage.data(), (juce::int64) length, pictureColumns);
    auto starts = startsFittingSound (length);
    const auto digest = SoundLoader::digestOf (soundStorage.data(), length); // as a load of the first channel alone
    SampleStorage second;
    std::unique_ptr<const OctaveLevels> levels, secondLevels;

    if (interpolation.load (std::memory_order_relaxed) == Interpolation::sinc)
        levels = std::make_unique<const OctaveLevels> (first, length);

    {
        // Buffer, starts, levels and serial change under one lock, so a render meets either the
        // old set or the new one. The null secondLevels drops the second channel's levels, and its
        // samples are freed when this method returns.
        const juce::ScopedLock lock (renderLock);
        std::swap (sampleBuffer, buffer);
        std::swap (secondChannelStorage, second);
        soundDigest = digest;
        soundChannels.store (1, std::memory_order_relaxed);
        ++soundSerial;
        grainStartPositions.swap (starts);
        swapInLevels (levels, secondLevels);
    }

    noteLatestStoredStart();
    publishPicture (std::move (overview), nullptr);
}

// A sound is refused alike whether it is all zeros, all NaN and infinity, or both: none of it
// could be heard. Only the first channel is played, so a file that sounds elsewhere says so.
juce::String MainCloudSample::findProblemWithSound (const SoundLoader::Loaded& loaded) const
{
    const auto length = loaded.sound.size();
    const auto sounds = [length] (const SampleStorage& channel)
    {
        const auto* samples = channel.data();
        // The second channel is empty for a sound kept in mono, so its size is checked before
        // length samples are read from it.
        return channel.size() > 0
               && std::any_of (samples, samples + length, [] (float sample) { return sample != 0.0f && std::isfinite (sample); });
    };
    const bool audible = sounds (loaded.sound) || sounds (loaded.secondChannel);
    // For a file of 6 channels with 2 kept, this adds that only the first two of its 6 channels
    // are played.
    const auto onlyFirstChannel =
        loaded.numChannels > loaded.keptChannels
            ? juce::String (loaded.keptChannels == 1
                                ? ", and only the first of its " + juce::String (loaded.numChannels) + " channels is played"
                                : ", and only the first two of its " + juce::String (loaded.numChannels) + " channels are played")
            : juce::String();

    if (! audible)
    {
        if (loaded.otherChannelSounds)
            return "its first channel is silent" + onlyFirstChannel;

        return "it holds no sound: every sample is silent or not a number";
    }

    // A length equal to the grain is refused too: a grain of 1000 samples needs a sound of at
    // least 1001.
    if (const auto grain = grainLength.load (std::memory_order_relaxed); length <= grain)
        return "it holds " + juce::String (length) + " samples of sound before its trailing silence, and more than "
               + juce::String (grain) + " are needed" + onlyFirstChannel;

    return {};
}

void MainCloudSample::createGrains()
{
    const juce::ScopedLock changeLock (editLock);
    // A start is drawn for every step, locked ones included, and the locked ones are put back
    // afterwards. The draws thus don't shift with the locks: from the same seed, an unlocked step
    // gets the same start whichever others are locked.
    auto starts = drawGrainStarts (sampleBuffer.getNumSamples());
    const auto kept = startsInUse();

    for (size_t step = 0; step < starts.size() && step < kept.size(); ++step)
        if (isGrainLocked ((int) step))
            starts[step] = kept[step];

    swapInGrains (starts);
}

// Takes the draw lock alone, so seeding does not wait for a sound being swapped in. Draws repeat
// after the same seed as long as the sound length, the grain length and the order of calls are the
// same.
void MainCloudSample::seedGrainDraws (std::uint64_t seed)
{
    const juce::ScopedLock lock (drawLock);
    grainDraws.seed (seed);
}

// Affects the next createGrains and moves no grain now. A step out of range is ignored.
void MainCloudSample::setGrainLocked (int step, bool locked) noexcept
{
    if (step >= 0 && step < numSteps)
        lockedGrains[(size_t) step].store (locked, std::memory_order_relaxed);
}

bool MainCloudSample::setGrainStartPositions (const std::vector<float>& starts)
{
    const juce::ScopedLock changeLock (editLock);
    if (! startsFitSound (starts, sampleBuffer.getNumSamples()))
        return false;

    // The swap leaves the old starts in its argument, so the caller's list is copied first. A list
    // with one unfit start is refused whole, before anything changes.
    auto copy = starts;
    swapInGrains (copy);
    return true;
}

std::vector<float> MainCloudSample::drawGrainStarts (int soundLength)
{
    // Both ends can be drawn, so a latest start of 0 puts every grain at the beginning.
    std::uniform_int_distribution<int> anyStart (0, latestStart (soundLength, grainLength.load (std::memory_order_relaxed)));
    std::vector<float> starts;
    starts.reserve (numSteps);
    // The generator changes with each draw and can be seeded without the edit lock, hence a lock
    // of its own.
    const juce::ScopedLock lock (drawLock);

    for (int i = 0; i < numSteps; ++i)
        starts.push_back ((float) anyStart (grainDraws));

    return starts;
}

bool MainCloudSample::startsFitSound (const std::vector<float>& starts, int soundLength) const
{
    if (starts.size() != (size_t) numSteps)
        return false;

    const auto latest = (float) latestStart (soundLength, grainLength.load (std::memory_order_relaxed));

    // Written as a negated condition so that NaN, which fails every comparison, is refused as
    // well. A start of 12.5 fails on the floor: starts are whole samples.
    for (auto start : starts)
        if (! (start >= 0.0f && start <= latest && start == std::floor (start)))
            return false;

    return true;
}

bool MainCloudSample::isSoundInUse (const SoundLoader::Loaded& loaded) const
{
    // The digest stands in for comparing all samples. The channel count must match too, so that
    // the same file kept in mono and in stereo counts as two sounds.
    return loaded.sound.size() == sampleBuffer.getNumSamples() && loaded.keptChannels == sampleBuffer.getNumChannels()
           && loaded.digest == soundDigest;
}

// The buffer the voices read refers to the new storage, which it takes over; the old sound is
// freed by the caller's side, after the lock.
void MainCloudSample::swapInSound (SoundLoader::Loaded& loaded, std::vector<float>& starts)
{
    const bool inStereo = loaded.keptChannels == 2;
    // These pointers stay good through the swaps below, which hand over the storage blocks without
    // moving the samples in them.
    float* channels[] = { loaded.sound.data(), loaded.secondChannel.data() };
    juce::AudioBuffer<float> buffer (channels, inStereo ? 2 : 1, (int) loaded.sound.size());
    const auto overviewOf = [&loaded] (const SampleStorage& channel)
    { return std::make_shared<const SoundOverview> (channel.data(), loaded.sound.size(), pictureColumns); };
    auto overview = overviewOf (loaded.sound);
    auto secondOverview = inStereo ? overviewOf (loaded.secondChannel) : nullptr;

    // useSound already holds this lock; a juce::CriticalSection may be entered again by the thread
    // that has it.
    const juce::ScopedLock changeLock (editLock);
    std::unique_ptr<const OctaveLevels> levels, secondLevels;

    if (interpolation.load (std::memory_order_relaxed) == Interpolation::sinc)
    {
        const auto length = (int) loaded.sound.size();
        levels = std::make_unique<const OctaveLevels> (loaded.sound.data(), length);
        if (inStereo)
            secondLevels = std::make_unique<const OctaveLevels> (loaded.secondChannel.data(), length);
    }

    {
        const juce::ScopedLock lock (renderLock);
        std::swap (sampleBuffer, buffer);
        std::swap (soundStorage, loaded.sound);
        std::swap (secondChannelStorage, loaded.secondChannel);
        soundChannels.store (inStereo ? 2 : 1, std::memory_order_relaxed);
        soundDigest = loaded.digest;
        soundRate.store (loaded.sampleRate, std::memory_order_relaxed);
        // A voice keeps the serial of the sound it last read, so a new number tells it that this
        // sound is gone.
        ++soundSerial;
        grainStartPositions.swap (starts);
        swapInLevels (levels, secondLevels);
    }

    noteLatestStoredStart();

    publishPicture (std::move (overview), std::move (secondOverview));
}

// With the render lock held.
void MainCloudSample::swapInLevels (std::unique_ptr<const OctaveLevels>& levels,
                                    std::unique_ptr<const OctaveLevels>& secondLevels) noexcept
{
    std::swap (ownedOctaveLevels, levels);
    std::swap (ownedSecondOctaveLevels, secondLevels);
    // The plain pointers must follow their owners in the same locked stretch, or a render could
    // read levels that the caller is about to free. A null pair means that there are no levels.
    octaveLevels = ownedOctaveLevels.get();
    secondOctaveLevels = ownedSecondOctaveLevels.get();
    hasOctaveLevels.store (octaveLevels != nullptr, std::memory_order_relaxed);
}

// Levels for each channel that plays.
void MainCloudSample::makeLevels (std::unique_ptr<const OctaveLevels>& first, std::unique_ptr<const OctaveLevels>& second) const
{
    const auto length = sampleBuffer.getNumSamples();
    first = std::make_unique<const OctaveLevels> (sampleBuffer.getReadPointer (0), length);

    if (sampleBuffer.getNumChannels() > 1)
        second = std::make_unique<const OctaveLevels> (sampleBuffer.getReadPointer (1), length);
}

bool MainCloudSample::levelsNeedPreparing() const noexcept
{
    // True both ways: when sinc reading lacks its levels, and when levels are still held though
    // another mode is chosen.
    const bool wanted = interpolation.load (std::memory_order_relaxed) == Interpolation::sinc;
    return wanted != hasOctaveLevels.load (std::memory_order_relaxed);
}

bool MainCloudSample::startsNeedMovingBack() const noexcept
{
    // Compares atomic copies, so it can be asked without the edit lock. A longer grain can make it
    // true: if the latest allowed start drops from 5000 to 4000, a stored 4500 is too late.
    const auto length = storedSoundLength.load (std::memory_order_relaxed);
    return latestStoredStart.load (std::memory_order_relaxed)
           > latestStart (length, grainLength.load (std::memory_order_relaxed));
}

bool MainCloudSample::readsNeedPreparing() const noexcept
{
    return levelsNeedPreparing() || startsNeedMovingBack();
}

void MainCloudSample::prepareReads()
{
    const juce::ScopedLock changeLock (editLock);

    if (startsNeedMovingBack())
    {
        auto starts = startsInUse();
        swapInGrains (starts);
    }

    // Asked again under the edit lock, as another thread may have done the work while this one
    // waited.
    if (! levelsNeedPreparing())
        return;

    std::unique_ptr<const OctaveLevels> levels, secondLevels;

    // If levels exist, they are no longer wanted: both locals stay null, and the swap takes the
    // old levels out to be freed.
    if (octaveLevels == nullptr)
        makeLevels (levels, secondLevels);

    {
        const juce::ScopedLock lock (renderLock);
        swapInLevels (levels, secondLevels);
    }
}

std::vector<float> MainCloudSample::startsInUse() const
{
    // Read once, so that all starts are worked out for the same grain length even if it changes
    // meanwhile.
    const auto length = grainLength.load (std::memory_order_relaxed);
    std::vector<float> starts;

    for (int step = 0; step < (int) grainStartPositions.size(); ++step)
        starts.push_back (startInUse (step, length));

    return starts;
}

void MainCloudSample::swapInGrains (std::vector<float>& starts)
{
    {
        const juce::ScopedLock lock (renderLock);
        grainStartPositions.swap (starts);
    }

    noteLatestStoredStart();
    // The sound is unchanged, so its overviews are shared with the new picture instead of being
    // made again. A picture must have been published before.
    const auto shown = getPicture();
    publishPicture (shown->overview, shown->secondOverview);
}

void MainCloudSample::noteLatestStoredStart() noexcept
{
    // Has to follow each change of the starts or the buffer, with the edit lock still held, since
    // startsNeedMovingBack sees just these copies. No starts at all count as 0.
    const auto latest = std::max_element (grainStartPositions.begin(), grainStartPositions.end());
    latestStoredStart.store (latest == grainStartPositions.end() ? 0 : (int) *latest, std::memory_order_relaxed);
    storedSoundLength.store (sampleBuffer.getNumSamples(), std::memory_order_relaxed);
}

void MainCloudSample::publishPicture (std::shared_ptr<const SoundOverview> overview,
                                      std::shared_ptr<const SoundOverview> secondOverview)
{
    // The picture is filled in completely before the lock is taken, and under it just the pointer
    // changes. Someone still drawing the previous picture keeps that one alive through their own
    // pointer.
    auto next = std::make_shared<GrainPicture>();
    next->overview = std::move (overview);
    next->secondOverview = std::move (secondOverview);
    next->soundLength = sampleBuffer.getNumSamples();
    const auto starts = startsInUse();
    next->grainStarts.assign (starts.begin(), starts.end());

    const juce::ScopedLock lock (pictureLock);
    picture = std::move (next);
}

std::shared_ptr<const GrainPicture> MainCloudSample::getPicture() const
{
    const juce::ScopedLock lock (pictureLock);
    return picture;
}

void MainCloudSample::makeMono (juce::AudioBuffer<float>& buffer)
{
    // The flags keep the first channel's samples, leave spare room uncleared and avoid a new
    // allocation.
    if (buffer.getNumChannels() > 1)
        buffer.setSize (1, buffer.getNumSamples(), true, false, true);
}

void MainCloudSample::removeEndSilence (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() == 0)
        return;

    const auto* samples = buffer.getReadPointer (0);
    int length = buffer.getNumSamples();

    // Stops at the last sample that is not exactly 0: 0.5, 0, 0.2, 0, 0 keeps 3 samples, the inner
    // zero among them. A silent first channel gives a length of 0.
    while (length > 0 && samples[length - 1] == 0.0f)
        --length;

    buffer.setSize (buffer.getNumChannels(), length, true, false, true);
}

void MainCloudSample::setSampleRate (double newSampleRate)
{
    sampleRate.store (newSampleRate, std::memory_order_relaxed);
    // The fade lasts 2 ms: 96 samples at 48000 Hz, and 88 at 44100 Hz, rounded from 88.2. A
    // positive rate gives at least 1, and a rate of 0 or below gives 0.
    edgeFadeSamples.store (newSampleRate > 0.0 ? juce::jmax (1, juce::roundToInt (0.002 * newSampleRate)) : 0,
                           std::memory_order_relaxed);
    recalculateSamplesPerBeatToPlay();
}

void MainCloudSample::recalculateSamplesPerBeatToPlay()
{
    // Depends on both tempo and sample rate, so each of their setters stores its value first and
    // then calls this.
    samplesPerBeatToPlay.store (
        BeatClock::samplesPerBeat ((double) tempo.load (std::memory_order_relaxed), sampleRate.load (std::memory_order_relaxed)),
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
    // newPattern must hold a value for every step. The steps are stored one by one, so a reader
    // may meet new values beside old ones for a moment.
    for (size_t step = 0; step < pattern.size(); ++step)
        pattern[step].store (newPattern[step], std::memory_order_relaxed);
}

void MainCloudSample::setDividerForPressureZone (int zone, int divider) noexcept
{
    // Looked up with find, as operator[] would add an entry for an unknown zone and change the map
    // while others may be reading it. Unknown zones are ignored.
    const auto found = pressureZoneDividers.find (zone);

    if (found != pressureZoneDividers.end())
        found->second.store (divider, std::memory_order_relaxed);
}
