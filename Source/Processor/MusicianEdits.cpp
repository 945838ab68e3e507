#include "Processor/MusicianEdits.h"

#include "Utilities/UndoableChange.h"

#include <limits>
#include <utility>

MusicianEdits::MusicianEdits (MainCloudSample& sampleToEdit, InstrumentState& stateToEdit, EngineSettings& settingsToShow,
                              int custom, std::function<void()> onProgramChanged)
    : sample (sampleToEdit), state (stateToEdit), settings (settingsToShow), customProgram (custom),
      programChanged (std::move (onProgramChanged))
{
}

MusicianEdits::GrainLayout MusicianEdits::getGrainLayout() const
{
    const juce::ScopedLock held (state.lock());
    GrainLayout layout;
    layout.starts = sample.startsInUse();
    layout.soundDigest = sample.getSoundDigest();
    layout.soundLength = sample.sampleBuffer.getNumSamples();

    for (int step = 0; step < MainCloudSample::numSteps; ++step)
        layout.locks[(size_t) step] = sample.isGrainLocked (step);

    return layout;
}

void MusicianEdits::moveGrain (int step, int start)
{
    if (step < 0 || step >= MainCloudSample::numSteps)
        return;

    const juce::ScopedLock held (state.lock());
    auto starts = sample.startsInUse();
    const auto latest = MainCloudSample::latestStart (sample.sampleBuffer.getNumSamples(), sample.grainLength.load());
    starts[(size_t) step] = (float) juce::jlimit (0, latest, start);
    sample.setGrainStartPositions (starts);
}

void MusicianEdits::setGrainLocked (int step, bool locked)
{
    const juce::ScopedLock held (state.lock());
    const auto before = getGrainLayout();
    sample.setGrainLocked (step, locked);
    recordGrainChange (before);
}

void MusicianEdits::shuffle()
{
    const juce::ScopedLock held (state.lock());
    const auto before = getGrainLayout();
    sample.createGrains();
    recordGrainChange (before);
}

// Undone or made again only for the sound the grains belong to.
void MusicianEdits::recordGrainChange (const GrainLayout& before)
{
    const auto after = getGrainLayout();

    if (after.starts == before.starts && after.locks == before.locks)
        return;

    undoManager.beginNewTransaction();
    undoManager.perform (new UndoableChange ([this, after] { return useGrainLayout (after); },
                                             [this, before] { return useGrainLayout (before); }));
}

bool MusicianEdits::useGrainLayout (const GrainLayout& layout)
{
    const juce::ScopedLock held (state.lock());

    if (layout.soundDigest != sample.getSoundDigest() || layout.soundLength != sample.sampleBuffer.getNumSamples()
        || ! sample.setGrainStartPositions (layout.starts))
        return false;

    for (int step = 0; step < MainCloudSample::numSteps; ++step)
        sample.setGrainLocked (step, layout.locks[(size_t) step]);

    return true;
}

void MusicianEdits::restoreState (const void* data, int sizeInBytes)
{
    if (auto contents = InstrumentState::read (data, sizeInBytes))
        restore (std::move (*contents), {}, std::nullopt, customProgram);
}

// Swapped in as a restored state is; on the message thread it is one step of the undo history,
// between the instrument as it was and as the preset left it, each held as it played.
juce::String MusicianEdits::loadPreset (const juce::MemoryBlock& bytes, const juce::String& name, int program)
{
    auto contents = InstrumentState::read (bytes.getData(), (int) bytes.getSize());

    if (! contents)
        return name.quoted() + " is not a saved Tessolark state";

    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        restore (std::move (*contents), {}, name, program);
        return {};
    }

    auto before = holdState();
    restore (std::move (*contents), {}, name, program);
    recordStep (std::move (before));
    return {};
}

// One step of the history on the message thread; on a host's thread it is no step.
void MusicianEdits::changeTuning (const Tuning& tuning)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return state.setTuning (tuning);

    auto before = holdState();
    state.setTuning (tuning);
    recordStep (std::move (before));
}

// The change is in place already: the step's first making is nothing.
void MusicianEdits::recordStep (HeldState&& before)
{
    auto after = holdState();
    const auto kilobytes = undoKilobytesOf (before, after);
    undoManager.beginNewTransaction();
    undoManager.perform (new UndoableChange ([this, after, done = std::make_shared<bool> (true)]
                                             { return std::exchange (*done, false) || restoreHeldState (after); },
                                             [this, before] { return restoreHeldState (before); }, kilobytes));
}

// The host hears of the new values, and of the program, outside the lock: it may answer on a
// thread of its own.
void MusicianEdits::restore (PluginState::Contents&& contents, InstrumentState::PackedSound sound,
                             const std::optional<juce::String>& presetName, int program)
{
    state.restore (std::move (contents), std::move (sound), presetName);
    settings.showAll();
    showProgram (program);
}

// Told to the host only when it changes: a host answers by choosing the program it was told.
void MusicianEdits::showProgram (int program)
{
    if (currentProgram.exchange (program, std::memory_order_relaxed) != program && programChanged)
        programChanged();
}

// What the instrument holds as it plays, with its sound packed once and shared with the next save
// and every step of the history that holds the same sound.
MusicianEdits::HeldState MusicianEdits::holdState()
{
    const juce::ScopedLock held (state.lock());
    return { state.capture (false), state.packedSound(), state.getPresetName(), currentProgram.load (std::memory_order_relaxed) };
}

bool MusicianEdits::restoreHeldState (const HeldState& held)
{
    auto contents = held.contents;
    restore (std::move (contents), held.sound, held.presetName, held.program);
    return true;
}

// What a step adds to the history: its sounds, where no step before holds them already (the
// previous step ends where this one begins), and a kilobyte for the rest.
int MusicianEdits::undoKilobytesOf (const HeldState& before, const HeldState& after)
{
    const auto sizeOf = [] (const InstrumentState::PackedSound& sound)
    {
        size_t size = 0;
        for (const auto& channel : { sound.first, sound.second })
            size += channel != nullptr ? channel->getSize() : 0;
        return size;
    };
    const auto heldAlready = lastSoundInHistory.lock();
    size_t bytes = 1024;

    if (before.sound.first != heldAlready)
        bytes += sizeOf (before.sound);

    if (after.sound.first != before.sound.first || after.sound.second != before.sound.second)
        bytes += sizeOf (after.sound);

    lastSoundInHistory = after.sound.first;
    return (int) juce::jmin ((size_t) std::numeric_limits<int>::max(), bytes / 1024);
}
