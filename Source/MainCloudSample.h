#pragma once

#include "Feeds/GrainPicture.h"
#include "Feeds/VoiceFeed.h"
#include "Mpe/MpeConfiguration.h"
#include "Settings/SettingsTable.h"
#include "SoundFiles/SoundLoader.h"
#include "Sync/BeatClock.h"
#include "Tuning/KeyboardTuning.h"
#include "Voice/Interpolation.h"
#include "Voice/OctaveLevels.h"
#include "Voice/PressureCurve.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <random>
#include <vector>

// The one sound that every voice plays from, its eight grains, and the settings that the voices
// share: tempo, step pattern, the dividers of the three pressure zones and the fixed-volume switch.
//
// The voices read the members directly on the audio thread while the panel, or a host saving or
// restoring on a thread of its own, changes them. Single values are atomics. A new sound or a new
// set of grain starts is built completely aside and then swapped in while holding the render lock
// (the processor's callback lock), so a block sees either the old or the new data, never a mixture;
// the old data is freed afterwards on the calling thread. Off the audio thread, the sound, its
// grains and its levels are changed and read under the edit lock (getEditLock).
class MainCloudSample
{
public:
    static constexpr int numSteps = 8;
    // The longest sound taken, before its trailing silence is cut: about 50 minutes at 44.1 kHz,
    // 512 MiB as floats.
    static constexpr int longestSound = 1 << 27;

    // message thread. Loads the built-in sound; swaps are guarded by a lock of its own.
    MainCloudSample();
    // message thread. Loads the built-in sound; swaps are guarded by renderLock, which whoever
    // renders the voices must hold around each block.
    explicit MainCloudSample (const juce::CriticalSection& renderLock);
    ~MainCloudSample() = default;

    // What a load does when the sound it reads is, bit for bit, the one already in use.
    enum class SameSound
    {
        drawNewGrains, // as for any other sound
        keepGrains,    // nothing changes
        keepStarts     // the sound in use, with another number of channels: the grains keep their starts
    };

    // message thread. Replaces the sound with the reader's first channel (and its second, while the
    // stereo switch is on), trimmed of trailing
    // silence, and draws new grains. Returns false, changing nothing, for a sound the instrument
    // cannot play: one with no sample that could be heard, one of grainLength samples or fewer
    // after trimming, one longer than longestSound, or one whose header claims more audio than its
    // file holds; whyRefused, when given, then says which, in words for a person. The reader is
    // only borrowed for the call.
    bool loadSample (juce::AudioFormatReader* reader, juce::String* whyRefused = nullptr,
                     SameSound sameSound = SameSound::drawNewGrains);

    // message thread. Makes a sound already read its new sound, as loadSample does; its storage
    // becomes the main sample's, without a copy.
    bool useSound (SoundLoader::Loaded&& loaded, juce::String* whyRefused = nullptr,
                   SameSound sameSound = SameSound::drawNewGrains);

    // message thread. Draws new starts for the grains that are not locked, uniformly over every
    // start that leaves room for a whole grain, from a generator of the instance's own (seeded once
    // from the system's entropy: two shuffles in one second differ, and the process's C generator
    // is left alone).
    void createGrains();
    // message thread. Seeds the grains' generator, so that draws can be repeated (tools and tests).
    void seedGrainDraws (std::uint64_t seed);

    // message thread, or a host's thread restoring a state. A locked grain keeps its start when
    // the grains are shuffled.
    void setGrainLocked (int step, bool locked) noexcept;
    // any thread
    bool isGrainLocked (int step) const noexcept { return lockedGrains[(size_t) step].load (std::memory_order_relaxed); }

    // any thread but the audio thread. What the panel's view shows: the sound drawn small, its
    // length and the grain starts in use, made anew whenever the sound or a start changes.
    std::shared_ptr<const GrainPicture> getPicture() const;
    // The picture's width: the panel's.
    static constexpr int pictureColumns = 400;

    // message thread, or a host's thread restoring a state. Plays the first channel of the sound in
    // use alone, as a sound of one channel would play, with the grains where they were.
    void dropSecondChannel();
    // any thread. How many channels of the sound play: 2 while the stereo switch is on and the sound
    // has two, else 1.
    int getSoundChannels() const noexcept { return soundChannels.load (std::memory_order_relaxed); }

    // message thread. Goes back to the sound built into the program, with new grains.
    void loadBuiltInSound (SameSound sameSound = SameSound::drawNewGrains);

    // message thread. Uses these starts instead of random ones (for exact, repeatable renders);
    // returns false, changing nothing, unless there are eight and each leaves room for a whole
    // grain in the current sound.
    bool setGrainStartPositions (const std::vector<float>& starts);

    // any thread. Keeps only the first channel of a buffer.
    static void makeMono (juce::AudioBuffer<float>& buffer);
    // any thread. Cuts exact zeros (a NaN is not zero) off the end of a buffer's first channel.
    static void removeEndSilence (juce::AudioBuffer<float>& buffer);

    // message thread, or the thread that starts the audio device
    void setSampleRate (double newSampleRate);
    // any thread
    void recalculateSamplesPerBeatToPlay();

    // any thread. The latest start that leaves room for a whole grain: 0 for a sound no longer than
    // a grain, which then plays from its start as one grain, wrapping at its end.
    static int latestStart (int soundLength, int grainLength) noexcept { return std::max (0, soundLength - grainLength - 1); }
    // audio thread, or under the edit lock. A grain's start as the voices play it: moved back to the
    // latest start for the grain length where it no longer fits.
    float startInUse (int step, int length) const noexcept
    {
        return std::min (grainStartPositions[(size_t) step], (float) latestStart (sampleBuffer.getNumSamples(), length));
    }
    // under the edit lock. Every start as the voices play it now.
    std::vector<float> startsInUse() const;

    // message thread, or a host's thread restoring a state. Makes the sound's octave levels while
    // the sinc read is chosen and they are missing, and frees them while it is not; the voices read
    // linearly until they are there. Moves back, for good, the starts that no longer leave room for
    // a grain of the length set (the voices already play them moved back). Called wherever the
    // settings may have changed off the audio thread; a new sound brings its own levels.
    void prepareReads();
    // any thread. Whether prepareReads has something to do.
    bool readsNeedPreparing() const noexcept;

    // The lock of the sound, its grains and its levels off the audio thread: held by whatever
    // changes them or reads them there (a host's save or restore, the panel's edits, the reads'
    // preparation), on any thread, and never by the audio thread. It is taken before the render
    // lock, and may be held again by the thread that holds it.
    const juce::CriticalSection& getEditLock() const noexcept { return editLock; }

    // message thread. A digest of the sound's samples: equal sounds have equal digests.
    std::uint64_t getSoundDigest() const noexcept { return soundDigest; }

    // any thread. How many of the sound's samples a note at its recorded pitch reads an output
    // sample: 1, or at its own rate the sound's rate over the device's.
    double speedOfSound() const noexcept
    {
        const auto own = soundRate.load (std::memory_order_relaxed), device = sampleRate.load (std::memory_order_relaxed);
        return ownRate.load (std::memory_order_relaxed) && own > 0.0 && device > 0.0 ? own / device : 1.0;
    }

    // any thread
    int getTempo() const noexcept { return tempo.load (std::memory_order_relaxed); }
    // message thread
    void setTempo (int newTempo);

    // message thread. Copies the first eight values of the array.
    void setPattern (const int* newPattern) noexcept;
    // any thread
    int getVolumeForStep (int step) const noexcept { return pattern[(size_t) step].load (std::memory_order_relaxed); }

    // any thread. Zones other than 0, 1 and 2 throw std::out_of_range.
    int getPressureZoneDivider (int zone) const { return pressureZoneDividers.at (zone).load (std::memory_order_relaxed); }
    // message thread. Only zones 0, 1 and 2 exist; any other zone is ignored.
    void setDividerForPressureZone (int zone, int divider) noexcept;

    // Swapped under the render lock only; read by the voices on the audio thread. The buffer refers
    // to the samples in soundStorage, and, for a sound played in stereo, in secondChannelStorage.
    juce::AudioBuffer<float> sampleBuffer;
    std::vector<float> grainStartPositions;

    // How many samples of the sound a grain reads before it starts again. A start beyond the latest
    // that leaves room for a whole grain plays from that latest start (see startInUse) until it is
    // moved back for good off the audio thread (prepareReads).
    std::atomic<int> grainLength { (int) Settings::defaultOf (Settings::grainLength) };
    // Counts the sounds swapped in (under the render lock): a voice that sees it move knows that
    // what it read is gone.
    std::uint32_t soundSerial = 0;

    // Touched only by the voices on the audio thread.
    int currentCloudProgress = 0;
    // Where each voice is, for the panel's view; the voices publish into it.
    VoiceFeed voiceFeed;
    // How the controller is set up and how far notes bend: read by the synthesiser with every
    // message and by the voices, on the audio thread; the bend range setting is its own.
    MpeConfiguration mpeConfiguration { (int) Settings::defaultOf (Settings::bendRange) };
    // The frequency each key plays; the state sets the tuning under the edit lock.
    KeyboardTuning keyboardTuning;
    // The grid of the block being rendered: set on the audio thread before the voices render it.
    BeatClock::Grid beatGrid;

    std::atomic<int> samplesPerBeatToPlay { 0 };
    std::atomic<bool> fixedVolume { false };
    // Whether the voices fade every edge of a grain in and out, and over how many samples (2 ms at
    // the sample rate).
    std::atomic<bool> softEdges { false };
    // How the voices read between the sound's samples, and the sound's octave levels for the
    // band-limited read (swapped with the sound under the render lock; none unless it is chosen).
    std::atomic<Interpolation> interpolation { Interpolation::none };
    const OctaveLevels* octaveLevels = nullptr;
    const OctaveLevels* secondOctaveLevels = nullptr; // of the second channel, where it plays
    std::atomic<int> edgeFadeSamples { 0 };
    // Whether the beat length comes from the tempo source's tempo while it reports one, and
    // whether the voices take their steps from the source's position while it plays.
    std::atomic<bool> followHostTempo { false };
    // Whether the voices play the sound at the rate it was recorded at (soundRate, 0 where nothing
    // said it: then at the device's rate, as always), rather than a sample of it a sample.
    std::atomic<bool> ownRate { false };
    // Whether a sound's first two channels are kept and played on the left and right, rather than
    // its first on both. A sound loaded while it is off has one; the state brings the second when
    // it is switched on.
    std::atomic<bool> stereo { false };
    // How a note's pressure sets its level.
    std::atomic<PressureCurve> pressureCurve { PressureCurve::classic };
    std::atomic<double> soundRate { 0.0 };
    std::atomic<bool> lockToBeat { false };
    // How many notes in a row ended without ever having had a pressure above 0 while the fixed
    // volume was off: a controller that sends no pressure plays every note silent.
    std::atomic<int> silentNotesInARow { 0 };
    std::array<std::atomic<int>, numSteps> pattern;
    std::atomic<int> tempo { (int) Settings::defaultOf (Settings::tempo) };
    std::atomic<double> sampleRate { 0.0 };
    // The map's keys never change after construction; only the values are written.
    std::map<int, std::atomic<int>> pressureZoneDividers;

private:
    juce::String findProblemWithSound (const SoundLoader::Loaded& loaded) const;
    std::vector<float> drawGrainStarts (int soundLength);
    void publishPicture (std::shared_ptr<const SoundOverview> overview, std::shared_ptr<const SoundOverview> secondOverview);
    bool startsFitSound (const std::vector<float>& starts, int soundLength) const;
    bool isSoundInUse (const SoundLoader::Loaded& loaded) const;
    void swapInSound (SoundLoader::Loaded& loaded, std::vector<float>& starts);
    void swapInGrains (std::vector<float>& starts);
    void swapInLevels (std::unique_ptr<const OctaveLevels>& levels, std::unique_ptr<const OctaveLevels>& secondLevels) noexcept;
    void noteLatestStoredStart() noexcept;
    bool levelsNeedPreparing() const noexcept;
    bool startsNeedMovingBack() const noexcept;

    void makeLevels (std::unique_ptr<const OctaveLevels>& first, std::unique_ptr<const OctaveLevels>& second) const;
    std::vector<float> startsFittingSound (int soundLength) const;

    SampleStorage soundStorage, secondChannelStorage;
    std::atomic<int> soundChannels { 1 };
    std::unique_ptr<const OctaveLevels> ownedOctaveLevels, ownedSecondOctaveLevels;
    std::atomic<bool> hasOctaveLevels { false }; // for a look from any thread
    std::atomic<int> latestStoredStart { 0 };    // of the starts swapped in, and the sound's length,
    std::atomic<int> storedSoundLength { 0 };    // for a look from any thread
    juce::CriticalSection editLock;
    std::array<std::atomic<bool>, numSteps> lockedGrains {};
    std::mt19937_64 grainDraws;
    juce::CriticalSection drawLock; // a host may restore a state beside the panel's shuffle
    std::shared_ptr<const GrainPicture> picture;
    mutable juce::CriticalSection pictureLock;
    std::uint64_t soundDigest = 0;
    juce::CriticalSection ownRenderLock;
    const juce::CriticalSection& renderLock;
};
