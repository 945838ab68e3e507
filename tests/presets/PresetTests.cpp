#include "EngineTestSupport.h"
#include "PluginEditor.h"
#include "PresetPerformance.h"
#include "Presets/FactoryPresets.h"
#include "Presets/PresetBar.h"
#include "Presets/UserPresets.h"
#include "ProgramRunner.h"
#include "State/PluginState.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

using namespace TestSupport;

// Presets: the factory's, which are the plug-ins' programs, and the musician's own.
namespace
{
juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::MemoryBlock stateOf (QuorvexAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// Runs the message loop until the condition holds, within a generous time.
bool waitUntil (const std::function<bool()>& condition)
{
    for (int waited = 0; waited < 20000 && ! condition(); waited += 20)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    return condition();
}

// The musician's presets in a data folder of the test's own.
struct UserFolder
{
    UserFolder() { ::setenv ("XDG_DATA_HOME", data.directory.getFullPathName().toRawUTF8(), 1); }
    ~UserFolder() { ::unsetenv ("XDG_DATA_HOME"); }

    TemporaryFolder data;
};

struct PanelRig
{
    PanelRig()
    {
        editor = std::make_unique<QuorvexAudioProcessorEditor> (processor);
        for (auto* child : editor->getPanel().getChildren())
            if (auto* found = dynamic_cast<PresetBar*> (child))
                bar = found;
        jassert (bar != nullptr);
    }

    ~PanelRig()
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    static juce::AlertWindow* shownBox()
    {
        return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    }

    juce::String load (const juce::File& file) { return static_cast<PresetBar::Presets&> (*editor).loadPresetFile (file); }

    QuorvexAudioProcessor processor;
    std::unique_ptr<QuorvexAudioProcessorEditor> editor;
    PresetBar* bar = nullptr;
};
} // namespace

// At least twelve, each named and described, are the programs hosts list, then "(custom)".
TEST (FactoryPresets, AreThePluginsProgramsWithNamesAndDescriptions)
{
    QuorvexAudioProcessor processor;
    const auto& presets = FactoryPresets::all();
    ASSERT_GE (presets.size(), 12u);
    EXPECT_EQ (processor.getNumPrograms(), (int) presets.size() + 1);

    std::set<juce::String> names;
    for (int i = 0; i < (int) presets.size(); ++i)
    {
        EXPECT_EQ (processor.getProgramName (i), presets[(size_t) i].name);
        EXPECT_TRUE (presets[(size_t) i].description.isNotEmpty()) << presets[(size_t) i].name;
        names.insert (presets[(size_t) i].name);
    }
    EXPECT_EQ (names.size(), presets.size()) << "every name its own";
    EXPECT_EQ (processor.getProgramName ((int) presets.size()), "(custom)");
    EXPECT_EQ (processor.getProgramName ((int) presets.size() + 1), "");
}

// A host chooses only a program other than the one it shows, so the program follows every load: a
// factory preset is its program; a fresh instrument, a restored state, a musician's preset and an
// undo back to any of them are "(custom)", and the host hears of each change. Choosing Init then
// always brings back the instrument as Init has it.
TEST (FactoryPresets, TheCurrentProgramFollowsEveryLoad)
{
    struct ProgramChanges : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            count += details.programChanged;
        }
        int count = 0;
    } told;

    QuorvexAudioProcessor processor, other;
    const auto custom = FactoryPresets::count();
    processor.addListener (&told);
    EXPECT_EQ (processor.getCurrentProgram(), custom) << "a fresh instrument draws grains of its own";

    processor.setCurrentProgram (0);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (stateOf (processor) == FactoryPresets::stateOf (0));

    const auto otherState = stateOf (other);
    processor.setStateInformation (otherState.getData(), (int) otherState.getSize());
    EXPECT_EQ (processor.getCurrentProgram(), custom);
    processor.setCurrentProgram (custom);
    EXPECT_TRUE (stateOf (processor) == otherState) << "choosing \"(custom)\" loads nothing";
    processor.setCurrentProgram (0);
    EXPECT_TRUE (stateOf (processor) == FactoryPresets::stateOf (0));

    processor.loadFactoryPreset (3);
    processor.loadPreset (otherState, "mine");
    EXPECT_EQ (processor.getCurrentProgram(), custom);
    ASSERT_TRUE (processor.getUndoManager().undo());
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    ASSERT_TRUE (processor.getUndoManager().redo());
    EXPECT_EQ (processor.getCurrentProgram(), custom);
    EXPECT_EQ (told.count, 7);
    processor.removeListener (&told);
}

// Each loads as the state it holds (read back byte for byte), the same instrument every time, and
// sounds at a comfortable level: twelve moderately pressed notes are heard in their first second,
// every sample finite, none clipping.
TEST (FactoryPresets, EachLoadsAsItsStateAndSoundsAtAComfortableLevel)
{
    for (int i = 0; i < FactoryPresets::count(); ++i)
    {
        const auto& name = FactoryPresets::all()[(size_t) i].name;
        QuorvexAudioProcessor first, second;
        first.setCurrentProgram (i);
        second.setCurrentProgram (i);

        EXPECT_TRUE (stateOf (first) == FactoryPresets::stateOf (i)) << name;
        EXPECT_EQ (first.getCurrentProgram(), i) << name;
        EXPECT_EQ (first.getPresetName(), name);

        const auto heard = PresetPerformance::twelveModerateNotes (first, 2.0);
        EXPECT_TRUE (PresetPerformance::allFinite (heard)) << name;
        EXPECT_GT (PresetPerformance::peakOf (heard, 0, 44100), 0.05f) << name << " is all but silent in its first second";
        EXPECT_LT (PresetPerformance::peakOf (heard), 0.99f) << name << " clips";
        EXPECT_EQ (PresetPerformance::twelveModerateNotes (second, 2.0), heard) << name;
    }
}

// The presets in the program are the generator's, byte for byte: their sounds are our own.
TEST (FactoryPresets, AreWhatTheGeneratorMakes)
{
    TemporaryFolder made;
    // A limit against a hang only: under a sanitizer on a loaded machine the generator takes minutes.
    const auto result =
        ProgramRunner::run ({ TESSOLARK_PRESET_GENERATOR, made.directory.getFullPathName().toStdString() }, 600000);
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    const auto committed = juce::File (TESSOLARK_SOURCE_DIR).getChildFile ("resources/presets");
    juce::StringArray committedNames;
    for (const auto& file : committed.findChildFiles (juce::File::findFiles, false))
        committedNames.add (file.getFileName());
    committedNames.sort (false);
    EXPECT_EQ (made.names(), committedNames);

    for (const auto& name : committedNames)
    {
        juce::MemoryBlock a, b;
        made.file (name).loadFileAsData (a);
        committed.getChildFile (name).loadFileAsData (b);
        EXPECT_TRUE (a == b) << name;
    }
}

// Saved as a named preset and loaded again: the same state, byte for byte; a name that is no file
// name is made one; a name in use is replaced only once the musician says so.
TEST (UserPresets, SaveAndLoadByteForByteAndAskBeforeReplacing)
{
    UserFolder folder;
    PanelRig rig;
    rig.processor.setTempo (97);
    rig.processor.setDividerForZone (2, 9);
    ASSERT_TRUE (rig.processor.loadSampleFile (folder.data.write ("ramp.wav", makeWav ({ indexRamp (5000) }))).isEmpty());
    const auto saved = stateOf (rig.processor);

    rig.bar->save ("My/Pad: *one*");
    const auto file = UserPresets::folder().getChildFile ("My_Pad_ _one_.tessolark");
    ASSERT_TRUE (file.existsAsFile()) << UserPresets::folder().getFullPathName();
    EXPECT_TRUE (contentsOf (file) == saved);
    EXPECT_TRUE (rig.bar->getItemNames().contains ("My_Pad_ _one_"));

    rig.processor.setTempo (150);
    EXPECT_EQ (rig.load (file), "");
    EXPECT_TRUE (stateOf (rig.processor) == saved);

    rig.processor.setTempo (61);
    rig.bar->save ("My/Pad: *one*");
    ASSERT_TRUE (waitUntil ([] { return PanelRig::shownBox() != nullptr; }));
    EXPECT_EQ (PanelRig::shownBox()->getName(), "Replace preset");
    EXPECT_TRUE (contentsOf (file) == saved) << "nothing replaced before the musician says so";
    PanelRig::shownBox()->triggerButtonClick ("Replace");
    ASSERT_TRUE (waitUntil ([&] { return contentsOf (file) != saved; }));
    EXPECT_TRUE (contentsOf (file) == stateOf (rig.processor));
}

// A long name in a script of three bytes a character is saved, cut at a whole character to fit a
// file's name; what a save cut short left behind (the hidden files of this and earlier versions) is
// never listed as a preset.
TEST (UserPresets, LongNamesInAnyScriptAreSavedAndLeftoversAreNotListed)
{
    UserFolder folder;
    juce::String name;
    for (int i = 0; i < 90; ++i)
        name << juce::String::charToString ((juce::juce_wchar) (0x97f3 + i % 5)); // 音 and its neighbours

    QuorvexAudioProcessor processor;
    const auto state = stateOf (processor);
    ASSERT_EQ (UserPresets::save (name, state), "");
    const auto saved = UserPresets::fileFor (name);
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_TRUE (contentsOf (saved) == state);
    EXPECT_LE (saved.getFileName().getNumBytesAsUTF8(), 255u);
    EXPECT_TRUE (name.startsWith (UserPresets::nameOf (saved)));
    EXPECT_GE (UserPresets::nameOf (saved).length(), 60);

    UserPresets::folder().getChildFile (".Pad_temp12ab34cd.tessolark").replaceWithData (state.getData(), state.getSize());
    UserPresets::folder().getChildFile (".tessolark-save-a1b2c3").replaceWithData (state.getData(), 10);
    const auto listed = UserPresets::list();
    ASSERT_EQ (listed.size(), 1);
    EXPECT_EQ (listed[0], saved);
}

namespace
{
struct Hostile
{
    const char* name;
    std::function<juce::File (TemporaryFolder&)> make;
    const char* reason;
};

void PrintTo (const Hostile& h, std::ostream* os)
{
    *os << h.name;
}

juce::MemoryBlock firstBytes (const juce::MemoryBlock& block, size_t count)
{
    return { block.getData(), juce::jmin (count, block.getSize()) };
}

class HostilePreset : public testing::TestWithParam<Hostile>
{
};
} // namespace

// A file that is not such a state is refused with its reason, and nothing changes.
TEST_P (HostilePreset, IsRefusedWithItsReasonAndChangesNothing)
{
    UserFolder folder;
    PanelRig rig;
    rig.processor.setTempo (97);
    const auto before = stateOf (rig.processor);

    const auto file = GetParam().make (folder.data);
    const auto problem = rig.load (file);
    EXPECT_TRUE (problem.contains (GetParam().reason)) << problem;
    EXPECT_TRUE (stateOf (rig.processor) == before);
}

INSTANTIATE_TEST_SUITE_P (
    Table, HostilePreset,
    testing::Values (Hostile { "NotAState",
                               [] (TemporaryFolder& f) { return f.write ("words.tessolark", juce::MemoryBlock ("words", 5)); },
                               "is not a saved Tessolark state" },
                     Hostile { "TruncatedInItsXml",
                               [] (TemporaryFolder& f)
                               { return f.write ("cut.tessolark", firstBytes (FactoryPresets::stateOf (1), 60)); },
                               "is not a saved Tessolark state" },
                     Hostile { "TruncatedInItsSound",
                               [] (TemporaryFolder& f)
                               {
                                   const auto whole = FactoryPresets::stateOf (1);
                                   return f.write ("cut.tessolark", firstBytes (whole, whole.getSize() - 1000));
                               },
                               "is cut short" },
                     Hostile { "Huge",
                               [] (TemporaryFolder& f)
                               {
                                   const auto file = f.write ("huge.tessolark", FactoryPresets::stateOf (1));
                                   ::truncate (file.getFullPathName().toRawUTF8(), 100ll << 20);
                                   return file;
                               },
                               "larger than any state" },
                     Hostile { "AFolder",
                               [] (TemporaryFolder& f)
                               {
                                   f.file ("folder.tessolark").createDirectory();
                                   return f.file ("folder.tessolark");
                               },
                               "is a folder" },
                     Hostile { "AFifo",
                               [] (TemporaryFolder& f)
                               {
                                   ::mkfifo (f.file ("pipe.tessolark").getFullPathName().toRawUTF8(), 0600);
                                   return f.file ("pipe.tessolark");
                               },
                               "FIFO" }),
    [] (const testing::TestParamInfo<Hostile>& caseInfo) { return std::string (caseInfo.param.name); });

// The menu lists the factory's presets, then the musician's; the arrows step through them; a
// preset loaded is one step of undo; the panel shows what it restored within a refresh.
TEST (PresetBar, StepsThroughPresetsUndoablyAndThePanelFollows)
{
    UserFolder folder;
    PanelRig rig;
    const auto fresh = stateOf (rig.processor);
    ASSERT_TRUE (UserPresets::save ("Zebra", fresh).isEmpty());

    const auto items = rig.bar->getItemNames();
    ASSERT_EQ (items.size(), FactoryPresets::count() + 1);
    EXPECT_EQ (items[0], FactoryPresets::all()[0].name);
    EXPECT_EQ (items[items.size() - 1], "Zebra");

    rig.bar->step (1);
    EXPECT_TRUE (stateOf (rig.processor) == FactoryPresets::stateOf (0));
    rig.bar->step (1);
    EXPECT_TRUE (stateOf (rig.processor) == FactoryPresets::stateOf (1));
    rig.bar->step (-2);
    EXPECT_EQ (rig.processor.getPresetName(), "Zebra") << "stepping back from the first wraps to the last";

    auto* tempoSlider = dynamic_cast<juce::Slider*> (rig.editor->getPanel().getChildComponent (3));
    ASSERT_NE (tempoSlider, nullptr);
    rig.processor.loadFactoryPreset (2);
    const auto presetTempo = (double) rig.processor.getTempo();
    EXPECT_TRUE (waitUntil ([&] { return tempoSlider->getValue() == presetTempo; })) << "the panel shows the preset's tempo";

    EXPECT_TRUE (rig.processor.getUndoManager().undo());
    EXPECT_EQ (rig.processor.getPresetName(), "Zebra");
    EXPECT_TRUE (stateOf (rig.processor) == fresh);
}
