#pragma once

#include "Diagnostics/DiagnosticLog.h"
#include "MainCloudSample.h"
#include "Parameters/HostParameters.h"
#include "Processor/BlockRenderer.h"
#include "Processor/EngineSettings.h"
#include "Processor/InstrumentState.h"
#include "Processor/MusicianEdits.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class ReadPreparer;

// The instrument: twelve grain-cloud voices in an MPE synthesiser, playing from one main sample,
// scaled by the master volume. Its steps can keep time with a tempo source: the host's play head
// in a plug-in host or the renderer, MIDI clock in the application.
//
// It does its jobs through parts that each keep their own thread rules: the audio callback and
// what it reads (BlockRenderer, on the audio thread, under getCallbackLock(), which the host holds
// around processBlock); the settings, each owned by its engine member and shown to the host
// (EngineSettings); the state captured, restored and packed (InstrumentState); the musician's
// edits of grains and presets and their undo history, and the current program (MusicianEdits).
// Everything off the audio thread is reached under one lock, from any thread, which the audio
// thread never takes. The control operations below say on which thread they run.
class QuorvexAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int numVoices = BlockRenderer::numVoices;
    using MidiSource = BlockRenderer::MidiSource;
    using TimeSource = BlockRenderer::TimeSource;
    using GrainLayout = MusicianEdits::GrainLayout;
    static constexpr int undoBudgetKilobytes = MusicianEdits::undoBudgetKilobytes;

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
    // message thread, or a host's thread restoring a state
    void setCurrentProgram (int index) override;
    // any thread
    const juce::String getProgramName (int index) override;
    // message thread
    void changeProgramName (int index, const juce::String& newName) override;

    // any thread but the audio thread: a host may save and restore on threads of its own
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // message thread
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // message thread
    int getTempo() const { return mainCloudSample->getTempo(); }
    // message thread. The reader is only borrowed; returns false when the sound is refused and
    // the previous one stays, and whyRefused, when given, says why.
    bool loadNewSample (juce::AudioFormatReader* reader, juce::String* whyRefused = nullptr,
                        MainCloudSample::SameSound sameSound = MainCloudSample::SameSound::drawNewGrains)
    {
        return state.loadNewSample (reader, whyRefused, sameSound);
    }
    // message thread. Opens a sound file from outside and loads it; returns why it was refused, in
    // one line naming the file, or nothing when it plays now.
    juce::String loadSampleFile (const juce::File& file,
                                 MainCloudSample::SameSound sameSound = MainCloudSample::SameSound::drawNewGrains)
    {
        return state.loadSampleFile (file, sameSound);
    }
    // message thread. Goes back to the built-in sound.
    void useBuiltInSound (MainCloudSample::SameSound sameSound = MainCloudSample::SameSound::drawNewGrains)
    {
        state.useBuiltInSound (sameSound);
    }
    // any thread but the audio thread. The file the sound was loaded from; none for the built-in
    // sound or a sound given as a reader.
    juce::File getSampleFile() const { return state.getSampleFile(); }
    // message thread. New starts for the grains that are not locked; undoable.
    void shuffleSample() { edits.shuffle(); }

    // message thread
    GrainLayout getGrainLayout() const { return edits.getGrainLayout(); }
    // message thread. One grain's start, kept so that the grain fits the sound. Not undoable by
    // itself: a drag records its whole move with recordGrainChange.
    void moveGrain (int step, int start) { edits.moveGrain (step, start); }
    // message thread. Locks a grain against shuffles, or frees it; undoable.
    void setGrainLocked (int step, bool locked) { edits.setGrainLocked (step, locked); }
    // message thread. Makes the change of the grains since `before` one step of the undo history.
    void recordGrainChange (const GrainLayout& before) { edits.recordGrainChange (before); }
    // message thread, or a host's thread restoring a state. Loads a preset: a saved state, swapped
    // in as a restored one, and one step of the undo history on the message thread. Returns why it
    // was refused (a state that is not ours), or nothing.
    juce::String loadPreset (const juce::MemoryBlock& preset, const juce::String& name)
    {
        return edits.loadPreset (preset, name, edits.getCustomProgram());
    }
    juce::String loadFactoryPreset (int index);
    // any thread but the audio thread. The preset last loaded or saved, or nothing.
    juce::String getPresetName() const { return state.getPresetName(); }
    void setPresetName (const juce::String& name) { state.setPresetName (name); }

    // message thread. A Scala scale or keyboard map for the keys to play in from the next note on,
    // as one step of the undo history; why it was refused ("name.scl, line 3: ..."), and nothing
    // changed, or nothing.
    juce::String loadTuningFile (Tuning::File kind, const juce::File& file);
    // message thread. A tuning for the keys to play in from the next note on; undoable.
    void useTuning (const Tuning& tuning) { edits.changeTuning (tuning); }
    // message thread. Back to twelve-tone equal temperament; undoable.
    void useEqualTemperament() { useTuning (Tuning()); }
    // any thread but the audio thread
    Tuning getTuning() const { return state.getTuning(); }
    // any thread. How many times the tuning changed.
    int getTuningChanges() const noexcept { return state.getTuningChanges(); }

    // message thread. The panel's and the application's undo and redo.
    juce::UndoManager& getUndoManager() noexcept { return edits.getUndoManager(); }
    // message thread. What the undo history holds, in kilobytes, a sound that several steps hold
    // counted once.
    int getUndoHistoryKilobytes() const { return edits.getUndoHistoryKilobytes(); }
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
    Settings::Values getSettings() const noexcept { return settings.getAll(); }
    // any thread. One setting as the engine plays it.
    float getSetting (Settings::Id id) const noexcept { return settings.get (id); }

    // any thread
    float getMasterVolume() const noexcept { return renderer.volume.load (std::memory_order_relaxed); }
    // any thread
    bool getFixedVolume() const noexcept { return mainCloudSample->fixedVolume.load (std::memory_order_relaxed); }
    // any thread. The tempo the steps follow, in beats per minute, as of the last block; 0 while
    // the tempo is not followed or its source reports none.
    double getFollowedTempo() const noexcept { return renderer.followedTempo.load (std::memory_order_relaxed); }
    // message thread. Whether an editor should show the engine's values instead of the defaults it
    // opens with and sends: true once an editor has been made or a state restored.
    bool editorShowsEngineValues() const noexcept { return editorOpenedBefore.load() || getRestoreCount() > 0; }
    // any thread. How many states have been restored (presets loaded among them).
    int getRestoreCount() const noexcept { return state.getRestoreCount(); }
    // message thread. Called by each editor as it opens.
    void editorOpened() noexcept { editorOpenedBefore.store (true); }
    // message thread: for tools and tests that inspect or pin the sound and its grains
    MainCloudSample& getMainCloudSample() noexcept { return *mainCloudSample; }

    // message thread. MIDI to merge into every block from now on, or none; the source must outlive
    // its use.
    void setMidiSource (MidiSource* source);
    // message thread. A tempo source to follow from now on, or none; it must outlive its use.
    void setTimeSource (TimeSource* source);

    // The beat within the bar the host reported for the next block, beside its play head: written
    // by the LV2 entry point on the audio thread just before it has the block processed.
    BeatInBar& hostBeatInBar() noexcept { return renderer.hostBeatInBar(); }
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
    juce::String takeRefusal() { return state.takeRefusal(); }

private:
    static BusesProperties busesFor (WrapperType type);
    int customProgram() const noexcept;

    // First in, last out: the instrument's lines are written for as long as any part of it lives.
    DiagnosticLog::User diagnosticLogUser;
    std::unique_ptr<MainCloudSample> mainCloudSample;
    BlockRenderer renderer;
    EngineSettings settings;
    std::unique_ptr<HostParameters> hostParameters;
    InstrumentState state;
    MusicianEdits edits;
    std::atomic<bool> editorOpenedBefore { false };
    std::unique_ptr<ReadPreparer> readPreparer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvexAudioProcessor)
};
