#pragma once

#include "MainCloudSample.h"
#include "Processor/EngineSettings.h"
#include "State/PluginState.h"
#include "Tuning/Tuning.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <optional>

// The instrument's state off the audio thread, captured for a save and restored from one: the
// sound and its name (loaded here, from a file, a reader or the state's carried bytes), the sound
// packed once for every save, the grains, the settings, what a restore had to refuse and the
// preset's name.
//
// Thread rules: everything here is reached under lock(), from whichever thread (a host saves and
// restores on threads of its own, beside the panel's edits on the message thread); the lock is the
// main sample's edit lock, which the audio thread never takes. getRestoreCount is an atomic.
class InstrumentState
{
public:
    // A sound packed for a state: its first channel, and its second where it plays in stereo.
    struct PackedSound
    {
        std::shared_ptr<const juce::MemoryBlock> first, second;
    };

    // message thread. The sample and the settings must outlive the state.
    InstrumentState (MainCloudSample& sample, EngineSettings& settings);

    const juce::CriticalSection& lock() const noexcept { return sample.getEditLock(); }

    // The reader is only borrowed; returns false when the sound is refused and the previous one
    // stays, and whyRefused, when given, says why.
    bool loadNewSample (juce::AudioFormatReader* reader, juce::String* whyRefused, MainCloudSample::SameSound sameSound);
    // Opens a sound file and loads it; why it was refused, in one line naming the file, or nothing.
    juce::String loadSampleFile (const juce::File& file, MainCloudSample::SameSound sameSound);
    void useBuiltInSound (MainCloudSample::SameSound sameSound);
    // The file the sound was loaded from; none for the built-in sound or a sound given as a reader.
    juce::File getSampleFile() const;
    // Why the sound a restored state names was refused, once; empty when there is nothing to say.
    juce::String takeRefusal();
    juce::String getPresetName() const;
    void setPresetName (const juce::String& name);

    // The tuning the keys play in; a new one plays from the next note or bend on.
    Tuning getTuning() const;
    void setTuning (const Tuning& newTuning);
    // any thread. How many times the tuning changed, for a panel to see that it did.
    int getTuningChanges() const noexcept { return tuningChanges.load (std::memory_order_acquire); }
    // The tuning in use with a Scala scale or keyboard map file in place of its own, or why the
    // file is none ("name.scl, line 3: ...").
    Tuning::Made tuningWithFile (Tuning::File kind, const juce::File& file) const;

    // The state as it plays, its sound packed in it when withSound (and it is not the built-in one).
    PluginState::Contents capture (bool withSound);
    // The sound a state carries, packed once for every save of the same sound; none for the
    // built-in sound and for a sound too long to carry.
    PackedSound packedSound();

    // any thread. Whether the channels of the sound in use are not yet those the stereo switch asks
    // for: a second channel not yet sought, or one to drop.
    bool channelsNeedMatching() const noexcept;
    // Brings the sound to the channels the stereo switch asks for, the grains where they were: its
    // second channel is read again from the state's carried sound or from its file (the same sound
    // still), or dropped. Where there is none to read, the sound plays in mono and the refusal
    // says why.
    void matchChannels();

    // any thread. A state block read, its carried sound with it; nothing for one that is not ours.
    static std::optional<PluginState::Contents> read (const void* data, int sizeInBytes);
    // Swaps a state in: its sound (the carried one, or one packed already and shared), its grains
    // and its settings, and the preset's name when given. The host is not told: that is the caller's.
    void restore (PluginState::Contents&& contents, PackedSound sound, const std::optional<juce::String>& presetName);

    // any thread. How many states have been restored (presets loaded among them).
    int getRestoreCount() const noexcept { return restoreCount.load (std::memory_order_acquire); }

private:
    bool restoreCarriedSound (PluginState::Contents& contents, PackedSound sound);
    void useCarriedSecondChannel();
    void readSecondChannelFrom (const juce::File& file);
    bool beginsWithSoundInUse (const SoundLoader::Loaded& loaded) const;
    void newSoundFrom (std::shared_ptr<const juce::MemoryBlock> carriedSecond, bool secondChannelSought);
    void restoreGrains (const PluginState::Contents& contents);
    void restoreSettings (const PluginState::Contents& contents);
    void restoreTuning (const PluginState::Contents& contents);

    MainCloudSample& sample;
    EngineSettings& settings;
    // The sound's name as a state gives it: the full path of a file loaded here, or the name a
    // carried sound came with (kept as text, never opened); empty for the built-in sound and for a
    // sound given as a reader. Every sound but the built-in one is carried by the next save.
    juce::String soundName;
    bool soundIsBuiltIn = true;
    struct PackedCache
    {
        PackedSound bytes;
        std::uint64_t digest = 0;
        int length = -1;
    };
    PackedCache packed; // the last sound packed for a saved state
    // The second channel a restored state carried, kept while its sound plays (in mono or not), and
    // whether the sound's second channel was sought since it came (or there is none to seek).
    std::shared_ptr<const juce::MemoryBlock> carriedSecondChannel;
    std::atomic<bool> secondChannelSought { false };
    juce::String refusal;
    juce::String presetName;
    Tuning tuning;
    std::atomic<int> restoreCount { 0 };
    std::atomic<int> tuningChanges { 0 };
};
