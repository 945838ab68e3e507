#pragma once

#include "Diagnostics/DiagnosticLog.h"
#include "MainCloudSample.h"
#include "Mpe/MpeSynthesiser.h"
#include "Parameters/HostParameters.h"
#include "State/PluginState.h"
#include "Sync/BeatClock.h"
#include "Sync/MidiClockFollower.h"
#include "Sync/PlayHeadReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>

class ReadPreparer;

// The instrument: twelve grain-cloud voices in an MPE synthesiser, playing from one main sample,
// scaled by the master volume. Its steps can keep time with a tempo source: the host's play head
// in a plug-in host or the renderer, MIDI clock in the application. The host calls processBlock on the audio thread while holding
// getCallbackLock(); the control operations below run on the message thread.
class QuorvexAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int numVoices = 12;

    // MIDI that arrives beside the host's, placed at its sample positions in each block: the
    // application's JACK MIDI input.
    class MidiSource
    {
    public:
        virtual ~MidiSource() = default;
        // audio thread. Adds the events that fall in the next numSamples samples.
        virtual void addEventsForNextBlock (juce::MidiBuffer& midi, int numSamples) noexcept = 0;
    };

    // A tempo source beside the host's play head and the MIDI clock, which leads while it reports a
    // time: the application's JACK transport.
    class TimeSource
    {
    public:
        virtual ~TimeSource() = default;
        // audio thread. The time at the start of the next block, or nothing.
        virtual std::optional<MusicalTime> timeOfNextBlock() noexcept = 0;
    };

    // message thread
    QuorvexAudioProcessor();
    // message thread
    ~QuorvexAudioProcessor() override;

    // any thread
    const juce::String getName() const override;
    // message thread, or the thread that starts the audio device
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // message thread, or the thread that stops the audio device
    void releaseResources() override;
    // audio thread, with getCallbackLock() held
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    // any thread
    double getTailLengthSeconds() const override;
    // any thread
    bool acceptsMidi() const override;
    // any thread
    bool producesMidi() const override;
    // any thread
    bool isMidiEffect() const override;

    // message thread
    juce::AudioProcessorEditor* createEditor() override;
    // any thread
    bool hasEditor() const override;

    // any thread
    int getNumPrograms() override;
    // any thread
    int getCurrentProgram() override;
    // message thread
    void setCurrentProgram (int index) override;
    // any thread
    const juce::String getProgramName (int index) override;
    // message thread
    void changeProgramName (int index, const juce::String& newName) override;

    // message thread
    void getStateInformation (juce::MemoryBlock& destData) override;
    // message thread
    void setStateInformation (const void* data, int sizeInBytes) override;

    // message thread
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // message thread
    int getTempo() const { return mainCloudSample->getTempo(); }
    // message thread. The reader is only borrowed; returns false when the sound is refused and
    // the previous one stays, and whyRefused, when given, says why.
    bool loadNewSample (juce::AudioFormatReader* reader, juce::String* whyRefused = nullptr,
                        MainCloudSample::SameSound sameSound = MainCloudSample::SameSound::drawNewGrains);
    // message thread. Opens a sound file from outside and loads it; returns why it was refused, in
    // one line naming the file, or nothing when it plays now.
    juce::String loadSampleFile (const juce::File& file,
                                 MainCloudSample::SameSound sameSound = MainCloudSample::SameSound::drawNewGrains);
    // message thread. Goes back to the built-in sound.
    void useBuiltInSound (MainCloudSample::SameSound sameSound = MainCloudSample::SameSound::drawNewGrains);
    // message thread. The file the sound was loaded from; none for the built-in sound or a sound
    // given as a reader.
    juce::File getSampleFile() const;
    // message thread. New starts for the grains that are not locked; undoable.
    void shuffleSample();

    // The grains as the panel shapes them: their starts and locks, for the sound they belong to.
    struct GrainLayout
    {
        std::vector<float> starts;
        std::array<bool, MainCloudSample::numSteps> locks {};
        std::uint64_t soundDigest = 0;
        int soundLength = 0;
    };
    // message thread
    GrainLayout getGrainLayout() const;
    // message thread. One grain's start, kept so that the grain fits the sound. Not undoable by
    // itself: a drag records its whole move with recordGrainChange.
    void moveGrain (int step, int start);
    // message thread. Locks a grain against shuffles, or frees it; undoable.
    void setGrainLocked (int step, bool locked);
    // message thread. Makes the change of the grains since `before` one step of the undo history.
    void recordGrainChange (const GrainLayout& before);
    // message thread, or a host's thread restoring a state. Loads a preset: a saved state, swapped
    // in as a restored one, and one step of the undo history on the message thread. Returns why it
    // was refused (a state that is not ours), or nothing.
    juce::String loadPreset (const juce::MemoryBlock& state, const juce::String& name);
    juce::String loadFactoryPreset (int index);
    // any thread but the audio thread. The preset last loaded or saved, or nothing.
    juce::String getPresetName() const;
    void setPresetName (const juce::String& name);

    // message thread. The panel's and the application's undo and redo.
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    // What the undo history may hold, in kilobytes: it drops its oldest steps beyond it (keeping the
    // last step whatever it holds). A sound that several steps hold is counted once.
    static constexpr int undoBudgetKilobytes = 256 * 1024;
    // message thread. What the undo history holds, in kilobytes, a sound that several steps hold
    // counted once.
    int getUndoHistoryKilobytes() const { return undoManager.getNumberOfUnitsTakenUpByStoredCommands(); }
    // The control operations of the panel. Each tells the host of the setting's new value, as a
    // change of its parameter.
    // message thread
    void setTempo (int tempo);
    // message thread
    void setMasterVolume (float volume);
    // message thread
    void setFixedVolume (bool fixed);
    // message thread. Only zones 0, 1 and 2 exist; any other zone is ignored.
    void setDividerForZone (int zone, int divider);
    // message thread. Copies the first eight values.
    void setPattern (int* pattern);
    // message thread. Any setting of the table, as the panel sets it: into the engine, and shown to
    // the host.
    void setSetting (Settings::Id id, float value);

    // any thread. The settings as the host sees them.
    HostParameters& getHostParameters() noexcept { return *hostParameters; }
    // any thread. The engine's settings as plain values.
    Settings::Values getSettings() const noexcept;
    // any thread. One setting as the engine plays it.
    float getSetting (Settings::Id id) const noexcept;

    // any thread
    float getMasterVolume() const noexcept { return masterVolume.load (std::memory_order_relaxed); }
    // any thread
    bool getFixedVolume() const noexcept { return mainCloudSample->fixedVolume.load (std::memory_order_relaxed); }
    // any thread. The tempo the steps follow, in beats per minute, as of the last block; 0 while
    // the tempo is not followed or its source reports none.
    double getFollowedTempo() const noexcept { return followedTempo.load (std::memory_order_relaxed); }
    // message thread. Whether an editor should show the engine's values instead of the defaults it
    // opens with and sends: true once an editor has been made or a state restored.
    bool editorShowsEngineValues() const noexcept { return editorShownOrStateRestored.load(); }
    // any thread. How many states have been restored (presets loaded among them).
    int getRestoreCount() const noexcept { return restoreCount.load (std::memory_order_acquire); }
    // message thread. Called by each editor as it opens.
    void editorOpened() noexcept { editorShownOrStateRestored.store (true); }
    // message thread: for tools and tests that inspect or pin the sound and its grains
    MainCloudSample& getMainCloudSample() noexcept { return *mainCloudSample; }

    // message thread. MIDI to merge into every block from now on, or none; the source must outlive
    // its use.
    void setMidiSource (MidiSource* source);
    // message thread. A tempo source to follow from now on, or none; it must outlive its use.
    void setTimeSource (TimeSource* source);

    // The beat within the bar the host reported for the next block, beside its play head: written
    // by the LV2 entry point on the audio thread just before it has the block processed.
    BeatInBar& hostBeatInBar() noexcept { return beatInBar; }
    // The processor last made by createPluginFilter on this thread, taken once: how the LV2 entry
    // point finds the processor the framework's LV2 client made for it.
    static QuorvexAudioProcessor* takeNewestOnThisThread() noexcept;

    // any thread. How many notes in a row ended silent because they never had any pressure (while
    // the fixed volume was off); 0 once a note was heard.
    int getSilentNotesInARow() const noexcept { return mainCloudSample->silentNotesInARow.load (std::memory_order_relaxed); }
    // message thread
    void forgetSilentNotes() noexcept { mainCloudSample->silentNotesInARow.store (0, std::memory_order_relaxed); }

    // message thread. Why the sound a restored state names was refused, once, for the panel to
    // say; empty when there is nothing to say.
    juce::String takeRefusal();

private:
    static BusesProperties busesFor (WrapperType type);
    void putIntoEngine (Settings::Id id, float value) noexcept;
    void applyMasterVolume (juce::AudioBuffer<float>& buffer) noexcept;
    using HostValues = std::array<std::optional<float>, Settings::numIds>;
    HostValues newHostValues (const HostParameters::Changes& changed) const noexcept;
    void applyHostChanges() noexcept;
    Settings::Values settingsWithHostChanges() const noexcept;
    void show (Settings::Id id);
    MusicalTime readTempoSource (const juce::MidiBuffer& midi, int numSamples) noexcept;
    void followTempoSource (const juce::MidiBuffer& midi, int numSamples) noexcept;
    const juce::MidiBuffer& withoutTransportMessages (const juce::MidiBuffer& midi) noexcept;
    // The instrument as a step of the undo history holds it.
    struct HeldState
    {
        PluginState::Contents contents;                 // without the sound
        std::shared_ptr<const juce::MemoryBlock> sound; // packed; none for the built-in sound
        juce::String presetName;
        int program = 0;
    };
    PluginState::Contents captureState (bool withSound);
    std::shared_ptr<const juce::MemoryBlock> packedSound();
    static std::optional<PluginState::Contents> readState (const void* data, int sizeInBytes);
    void restoreContents (PluginState::Contents&& contents, std::shared_ptr<const juce::MemoryBlock> sound,
                          const std::optional<juce::String>& presetName, int program);
    bool restoreCarriedSound (PluginState::Contents& contents, std::shared_ptr<const juce::MemoryBlock> sound);
    void restoreState (PluginState::Contents&& contents, std::shared_ptr<const juce::MemoryBlock> sound);
    bool useGrainLayout (const GrainLayout& layout);
    juce::String loadPreset (const juce::MemoryBlock& state, const juce::String& name, int program);
    HeldState holdState();
    bool restoreHeldState (const HeldState& held);
    int undoKilobytesOf (const HeldState& before, const HeldState& after);
    int customProgram() const noexcept;
    void showProgram (int index);

    // First in, last out: the instrument's lines are written for as long as any part of it lives.
    DiagnosticLog::User diagnosticLogUser;
    std::unique_ptr<MainCloudSample> mainCloudSample;
    std::unique_ptr<HostParameters> hostParameters;
    MpeSynthesiser synth;
    std::atomic<float> masterVolume { Settings::defaultOf (Settings::volume) };
    float playedVolume = Settings::defaultOf (Settings::volume); // audio thread: the volume the last sample had
    bool volumeNotPlayedYet = true;
    // What is kept off the audio thread (the sound's name and packed bytes, the refusal, the preset's
    // name, beside the engine's sound and grains) is reached only under stateLock(), from whichever
    // thread: a host saves and restores on threads of its own, beside the panel's edits.
    const juce::CriticalSection& stateLock() const noexcept { return mainCloudSample->getEditLock(); }
    // The sound's name as a state gives it: the full path of a file loaded here, or the name a
    // carried sound came with (kept as text, never opened); empty for the built-in sound and for a
    // sound given as a reader. Every sound but the built-in one is carried by the next save.
    juce::String soundName;
    bool soundIsBuiltIn = true;
    std::atomic<bool> editorShownOrStateRestored { false };
    MidiSource* midiSource = nullptr;
    TimeSource* timeSource = nullptr;
    // Touched on the audio thread, and in prepareToPlay while the audio is stopped.
    PlayHeadReader playHeadReader;
    BeatInBar beatInBar;
    MidiClockFollower midiClockFollower;
    BeatClock beatClock;
    double preparedSampleRate = 0.0;
    std::atomic<double> followedTempo { 0.0 };
    static constexpr size_t reservedMidiBytes = 64 * 1024;
    juce::MidiBuffer midiForVoices;
    struct PackedSound
    {
        std::shared_ptr<const juce::MemoryBlock> bytes;
        std::uint64_t digest = 0;
        int length = -1;
    };
    PackedSound packed; // the last sound packed for a saved state
    juce::String refusal;
    // The changes, back to where they hold more than undoBudgetKilobytes, and always the last.
    juce::UndoManager undoManager { undoBudgetKilobytes, 1 };
    std::weak_ptr<const juce::MemoryBlock> lastSoundInHistory; // the sound the history's last step ends with
    juce::String loadedPresetName;
    std::atomic<int> currentProgram { -1 }, restoreCount { 0 }; // -1: no program (LV2)
    std::unique_ptr<ReadPreparer> readPreparer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvexAudioProcessor)
};
