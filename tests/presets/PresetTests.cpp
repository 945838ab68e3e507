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
        for (auto* child : editor->getChildren())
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

// At least twelve, each named and described, are the programs hosts list.
TEST (FactoryPresets, AreThePluginsProgramsWithNamesAndDescriptions)
{
    QuorvexAudioProcessor processor;
    const auto& presets = FactoryPresets::all();
    ASSERT_GE (presets.size(), 12u);
    EXPECT_EQ (processor.getNumPrograms(), (int) presets.size());

    std::set<juce::String> names;
    for (int i = 0; i < (int) presets.size(); ++i)
    {
        EXPECT_EQ (processor.getProgramName (i), presets[(size_t) i].name);
        EXPECT_TRUE (presets[(size_t) i].description.isNotEmpty()) << presets[(size_t) i].name;
        names.insert (presets[(size_t) i].name);
    }
    EXPECT_EQ (names.size(), presets.size()) << "every name its own";
    EXPECT_EQ (processor.getProgramName ((int) presets.size()), "");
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
    const auto result = ProgramRunner::run ({ TESSOLARK_PRESET_GENERATOR, made.directory.getFullPathName().toStdString() });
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

    auto* tempoSlider = dynamic_cast<juce::Slider*> (rig.editor->getChildComponent (3));
    ASSERT_NE (tempoSlider, nullptr);
    rig.processor.loadFactoryPreset (2);
    const auto presetTempo = (double) rig.processor.getTempo();
    EXPECT_TRUE (waitUntil ([&] { return tempoSlider->getValue() == presetTempo; })) << "the panel shows the preset's tempo";

    EXPECT_TRUE (rig.processor.getUndoManager().undo());
    EXPECT_EQ (rig.processor.getPresetName(), "Zebra");
    EXPECT_TRUE (stateOf (rig.processor) == fresh);
}
