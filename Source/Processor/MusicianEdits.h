#pragma once

#include "MainCloudSample.h"
#include "Processor/EngineSettings.h"
#include "Processor/InstrumentState.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// What the musician does to the instrument beside its settings: shapes the grains, loads presets
// (a host's programs among them) and undoes; and which program is current after each.
//
// Thread rules: the grains' operations and the undo history belong to the message thread; a
// preset or state may also be loaded on a host's thread (an LV2 host chooses a program as it
// restores), where it is no step of the history. What they touch is reached under the state's
// lock; the current program is an atomic that any thread reads.
class MusicianEdits
{
public:
    // The grains as the panel shapes them: their starts and locks, for the sound they belong to.
    struct GrainLayout
    {
        std::vector<float> starts;
        std::array<bool, MainCloudSample::numSteps> locks {};
        std::uint64_t soundDigest = 0;
        int soundLength = 0;
    };

    // What the undo history may hold, in kilobytes: it drops its oldest steps beyond it (keeping the
    // last step whatever it holds). A sound that several steps hold is counted once.
    static constexpr int undoBudgetKilobytes = 256 * 1024;

    // message thread. programChanged tells the host the current program moved; customProgram is
    // the program of anything but a factory preset, or -1 where the host shows none.
    MusicianEdits (MainCloudSample& sample, InstrumentState& state, EngineSettings& settings, int customProgram,
                   std::function<void()> programChanged);

    GrainLayout getGrainLayout() const;
    // One grain's start, kept so that the grain fits the sound. Not undoable by itself: a drag
    // records its whole move with recordGrainChange.
    void moveGrain (int step, int start);
    void setGrainLocked (int step, bool locked);
    void recordGrainChange (const GrainLayout& before);
    void shuffle();

    // A saved state as a preset (of this program): one step of the undo history on the message
    // thread. Why it was refused (a state that is not ours), or nothing.
    juce::String loadPreset (const juce::MemoryBlock& state, const juce::String& name, int program);
    // A state as a host restores it, of no program.
    void restoreState (const void* data, int sizeInBytes);
    // The tuning the keys play in: one step of the undo history on the message thread.
    void changeTuning (const Tuning& tuning);

    int getCurrentProgram() const noexcept { return juce::jmax (0, currentProgram.load (std::memory_order_relaxed)); }
    int getCustomProgram() const noexcept { return customProgram; }

    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    int getUndoHistoryKilobytes() const { return undoManager.getNumberOfUnitsTakenUpByStoredCommands(); }

private:
    // The instrument as a step of the undo history holds it.
    struct HeldState
    {
        PluginState::Contents contents;     // without the sound
        InstrumentState::PackedSound sound; // packed; none for the built-in sound
        juce::String presetName;
        int program = 0;
    };

    bool useGrainLayout (const GrainLayout& layout);
    void restore (PluginState::Contents&& contents, InstrumentState::PackedSound sound,
                  const std::optional<juce::String>& presetName, int program);
    void showProgram (int program);
    HeldState holdState();
    void recordStep (HeldState&& before);
    bool restoreHeldState (const HeldState& held);
    int undoKilobytesOf (const HeldState& before, const HeldState& after);

    MainCloudSample& sample;
    InstrumentState& state;
    EngineSettings& settings;
    const int customProgram;
    std::function<void()> programChanged;
    // A new instrument draws grains of its own: it is no factory preset.
    std::atomic<int> currentProgram { customProgram };
    // The changes, back to where they hold more than undoBudgetKilobytes, and always the last.
    juce::UndoManager undoManager { undoBudgetKilobytes, 1 };
    std::weak_ptr<const juce::MemoryBlock> lastSoundInHistory; // the sound the history's last step ends with
};
