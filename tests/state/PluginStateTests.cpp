#include "EngineTestSupport.h"
#include "PluginEditor.h"
#include "SoundFormats.h"
#include "State/PluginState.h"
#include "State/StateXmlReader.h"
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace TestSupport;
using namespace StateTestSupport;

// The state a plug-in keeps in a host's session.
namespace
{
// The panel that holds the editor's widgets, in its own coordinates.
juce::Component& panelOf (juce::AudioProcessorEditor& editor)
{
    return dynamic_cast<QuorvexAudioProcessorEditor&> (editor).getPanel();
}
} // namespace

namespace
{
// The editor's children in the order it adds them.
enum Child
{
    tempoSlider = 3,
    volumeSlider = 5,
    fixPressureToggle = 7,
    zone0Divider = 9,
    zone2Divider = 11,
    firstPatternToggle = 13
};

// A processor holding a sound from a file and every setting away from its default.
void setEverything (QuorvexAudioProcessor& processor, const juce::File& sound)
{
    ASSERT_TRUE (processor.loadSampleFile (sound).isEmpty());
    ASSERT_TRUE (processor.getMainCloudSample().setGrainStartPositions ({ 10, 500, 900, 1300, 1700, 2100, 2500, 2900 }));
    processor.setTempo (97);
    processor.setMasterVolume (0.37f);
    processor.setFixedVolume (true);
    int pattern[] = { 1, 0, 1, 1, 0, 1, 1, 1 };
    processor.setPattern (pattern);
    processor.setDividerForZone (0, 3);
    processor.setDividerForZone (1, 5);
    processor.setDividerForZone (2, 7);
    processor.setSetting (Settings::followHostTempo, true);
    processor.setSetting (Settings::bendRange, 48);
}

const auto aiffSound = SoundFormats::aiff (SoundFormats::ramp (4000, 2), 16);
} // namespace

TEST (PluginState, IsTheDocumentedXml)
{
    TemporaryFolder temporary;
    QuorvexAudioProcessor processor;
    setEverything (processor, temporary.write ("sound.aiff", aiffSound));

    const auto state = stateOf (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);

    EXPECT_EQ (xml->getTagName(), "TessolarkState");
    EXPECT_EQ (xml->getStringAttribute ("version"), "2");
    EXPECT_EQ (xml->getStringAttribute ("sampleFile"), temporary.directory.getChildFile ("sound.aiff").getFullPathName());
    EXPECT_EQ (xml->getStringAttribute ("grainStarts"), "10,500,900,1300,1700,2100,2500,2900");
    EXPECT_EQ (xml->getStringAttribute ("tempo"), "97");
    EXPECT_EQ ((float) xml->getDoubleAttribute ("volume"), 0.37f);
    EXPECT_EQ (xml->getStringAttribute ("fixedVolume"), "1");
    EXPECT_EQ (xml->getStringAttribute ("pattern"), "10110111");
    EXPECT_EQ (xml->getStringAttribute ("dividers"), "3,5,7");
    EXPECT_EQ (xml->getStringAttribute ("grainEdges"), "hard");
    EXPECT_EQ (xml->getStringAttribute ("followHostTempo"), "1");
    EXPECT_EQ (xml->getStringAttribute ("lockToBeat"), "0");
    EXPECT_EQ (xml->getStringAttribute ("bendRange"), "48");
    EXPECT_EQ (xml->getStringAttribute ("carriesSound"), "1");
    EXPECT_EQ (xml->getStringAttribute ("soundRate"), "44100");
    EXPECT_EQ (xml->getNumAttributes(), 14);
}

// Save, a new instance, restore: the same state back, and the same sound for the same notes.
TEST (PluginState, RoundTripGivesTheSameStateAndTheSameOutput)
{
    TemporaryFolder temporary;
    QuorvexAudioProcessor original;
    setEverything (original, temporary.write ("sound.aiff", aiffSound));
    const auto saved = stateOf (original);

    QuorvexAudioProcessor restored;
    restore (restored, saved);

    EXPECT_TRUE (stateOf (restored) == saved);
    EXPECT_EQ (restored.getMainCloudSample().sampleBuffer.getNumSamples(), 4000);
    EXPECT_EQ (play (restored), play (original));
}

namespace
{
// A state block as the framework frames it, around text of any size: the framework's own parser
// takes time that grows with the square of the attributes, so large states are framed by hand.
juce::MemoryBlock framedState (const std::string& text)
{
    juce::MemoryOutputStream framed;
    framed.writeInt (0x21324356);
    framed.writeInt ((int) text.size());
    framed.write (text.data(), text.size());
    framed.writeByte (0);
    return framed.getMemoryBlock();
}
} // namespace

// What a host holds of a session is read in one pass: a state of a hundred thousand attributes
// (a megabyte) that nothing knows restores the one it does know.
TEST (PluginState, AStateOfManyUnknownAttributesIsReadForTheKnownOnes)
{
    std::string text = "<TessolarkState";
    for (int i = 0; i < 100000; ++i)
        text += " unknown" + std::to_string (i) + "=\"x\"";
    text += " tempo=\"61\"/>";

    QuorvexAudioProcessor processor;
    restore (processor, framedState (text));
    EXPECT_EQ (processor.getTempo(), 61);
}

// Volumes that six significant digits would change: each is written so that it reads back bit
// for bit, and a state written, read and written again is the same, byte for byte.
TEST (PluginState, EveryNumberReadsBackExactly)
{
    for (const float volume : { 0.7312345f, std::nextafter (0.2f, 1.0f), 1.0e-7f, 0.99999994f, 0.0f, 1.0f })
    {
        QuorvexAudioProcessor original;
        original.setMasterVolume (volume);
        const auto saved = stateOf (original);

        QuorvexAudioProcessor restored;
        restore (restored, saved);
        const auto restoredVolume = restored.getMasterVolume();
        EXPECT_EQ (std::memcmp (&restoredVolume, &volume, sizeof (float)), 0) << volume << " came back as " << restoredVolume;
        EXPECT_TRUE (stateOf (restored) == saved) << volume;
    }
}

// A host's toolkit may switch the process to a locale with a decimal comma; the state's numbers
// keep their point, both ways.
TEST (PluginState, NumbersIgnoreTheProcesssLocale)
{
    TemporaryFolder temporary;
    const auto locales = temporary.file ("locales");
    locales.createDirectory();
    ASSERT_EQ (std::system (("localedef -i de_DE -f UTF-8 " + locales.getChildFile ("de_DE.UTF-8").getFullPathName().quoted()
                             + " 2>/dev/null")
                                .toRawUTF8()),
               0)
        << "localedef cannot make a German locale";
    ::setenv ("LOCPATH", locales.getFullPathName().toRawUTF8(), 1);
    ASSERT_NE (std::setlocale (LC_ALL, "de_DE.UTF-8"), nullptr);
    ASSERT_STREQ (std::localeconv()->decimal_point, ",");

    QuorvexAudioProcessor processor;
    restore (processor, stateFromXml (R"(<TessolarkState volume="0.5"/>)"));
    const auto readVolume = processor.getMasterVolume();
    processor.setMasterVolume (0.25f);
    const auto written = PluginState::parse (stateOf (processor).getData(), (int) stateOf (processor).getSize());

    std::setlocale (LC_ALL, "C");
    ::unsetenv ("LOCPATH");

    EXPECT_EQ (readVolume, 0.5f);
    ASSERT_TRUE (written.has_value());
    EXPECT_EQ (written->getStringAttribute ("volume"), "0.25");
}

// A state that names the sound already playing and holds no grain starts leaves the starts as
// they are, for a sound file and for the built-in sound; a sound that changed gets new ones.
TEST (PluginState, TheSameSoundKeepsItsGrainStarts)
{
    TemporaryFolder temporary;
    const auto sound = temporary.write ("sound.wav", makeWav ({ indexRamp (3000) }));
    const std::vector<float> pinned { 11, 22, 33, 44, 55, 66, 77, 88 };

    QuorvexAudioProcessor processor;
    ASSERT_TRUE (processor.loadSampleFile (sound).isEmpty());
    ASSERT_TRUE (processor.getMainCloudSample().setGrainStartPositions (pinned));
    restore (processor, stateFromXml ("<TessolarkState sampleFile=\"" + sound.getFullPathName() + "\"/>"));
    EXPECT_EQ (processor.getMainCloudSample().grainStartPositions, pinned) << "the same file, unchanged";

    processor.useBuiltInSound();
    ASSERT_TRUE (processor.getMainCloudSample().setGrainStartPositions (pinned));
    restore (processor, stateFromXml (R"(<TessolarkState sampleFile=""/>)"));
    EXPECT_EQ (processor.getMainCloudSample().grainStartPositions, pinned) << "the built-in sound";

    ASSERT_TRUE (processor.loadSampleFile (sound).isEmpty());
    ASSERT_TRUE (processor.getMainCloudSample().setGrainStartPositions (pinned));
    temporary.write ("sound.wav", makeWav ({ indexRamp (2999) }));
    restore (processor, stateFromXml ("<TessolarkState sampleFile=\"" + sound.getFullPathName() + "\"/>"));
    EXPECT_EQ (processor.getMainCloudSample().sampleBuffer.getNumSamples(), 2999);
    EXPECT_NE (processor.getMainCloudSample().grainStartPositions, pinned) << "the file changed: new starts";
}

// The switches (soft or hard grain edges, following the tempo, locking to the beat): read when the
// state says which, in its own words only, and left as they are otherwise.
TEST (PluginState, SwitchesAreRestoredOrLeftAsTheyAre)
{
    struct Switch
    {
        const char* attribute;
        const char* on;
        const char* off;
        std::function<bool (const QuorvexAudioProcessor&)> get;
        std::function<void (QuorvexAudioProcessor&, bool)> set;
    };

    const Switch switches[] = {
        { "grainEdges", "soft", "hard", [] (auto& p) { return p.getSetting (Settings::grainEdges) != 0.0f; },
          [] (auto& p, bool on) { p.setSetting (Settings::grainEdges, on); } },
        { "followHostTempo", "1", "0", [] (auto& p) { return p.getSetting (Settings::followHostTempo) != 0.0f; },
          [] (auto& p, bool on) { p.setSetting (Settings::followHostTempo, on); } },
        { "lockToBeat", "1", "0", [] (auto& p) { return p.getSetting (Settings::lockToBeat) != 0.0f; },
          [] (auto& p, bool on) { p.setSetting (Settings::lockToBeat, on); } },
    };

    for (const auto& which : switches)
    {
        const juce::String name (which.attribute);
        const std::pair<juce::String, std::optional<bool>> cases[] = {
            { name + "=\"" + which.on + "\"", true },
            { name + "=\"" + which.off + "\"", false },
            { "tempo=\"99\"", std::nullopt },
            { name + "=\"" + juce::String (which.on).toUpperCase() + " \"", std::nullopt },
            { name + "=\"yes\"", std::nullopt },
        };

        for (const auto& [attributes, expected] : cases)
            for (const bool before : { false, true })
            {
                QuorvexAudioProcessor processor;
                which.set (processor, before);
                restore (processor, stateFromXml ("<TessolarkState " + attributes + "/>"));
                EXPECT_EQ (which.get (processor), expected.value_or (before)) << attributes << ", " << before;
            }
    }
}

// A refinement the instrument did not always have is in the state only when chosen, so a state at
// its default keeps the bytes it always had; a state without it, an older one among them, plays the
// default whatever was chosen before; a value it does not know leaves the setting as it is.
TEST (PluginState, InterpolationIsKeptOnlyWhenChosenAndAbsentMeansNone)
{
    QuorvexAudioProcessor processor;
    auto xmlOf = [&]
    { return juce::AudioProcessor::getXmlFromBinary (stateOf (processor).getData(), (int) stateOf (processor).getSize()); };
    EXPECT_FALSE (xmlOf()->hasAttribute ("interpolation"));

    processor.setSetting (Settings::interpolation, (float) Interpolation::sinc);
    EXPECT_EQ (xmlOf()->getStringAttribute ("interpolation"), "sinc");

    const std::pair<juce::String, Interpolation> cases[] = {
        { "interpolation=\"linear\"", Interpolation::linear },
        { "tempo=\"99\"", Interpolation::none },
        { "interpolation=\"cubic\"", Interpolation::sinc },
    };

    for (const auto& [attributes, expected] : cases)
    {
        processor.setSetting (Settings::interpolation, (float) Interpolation::sinc);
        restore (processor, stateFromXml ("<TessolarkState " + attributes + "/>"));
        EXPECT_EQ (processor.getSetting (Settings::interpolation), (float) expected) << attributes;
        EXPECT_EQ (processor.getMainCloudSample().octaveLevels != nullptr, expected == Interpolation::sinc) << attributes;
    }
}

// The grain length is in the state only when chosen; it comes before the state's sound and starts,
// so that a state whose carried sound is shorter than the usual grain restores into any instance.
TEST (PluginState, GrainLengthComesBackBeforeTheSoundItLetsIn)
{
    QuorvexAudioProcessor saved;
    EXPECT_FALSE (juce::AudioProcessor::getXmlFromBinary (stateOf (saved).getData(), (int) stateOf (saved).getSize())
                      ->hasAttribute ("grainLength"));

    saved.setSetting (Settings::grainLength, 16.0f);
    ASSERT_TRUE (saved.loadNewSample (readerFor (makeWav ({ indexRamp (500) })).get()));
    ASSERT_TRUE (saved.getMainCloudSample().setGrainStartPositions ({ 0, 10, 20, 30, 40, 50, 60, 483 }));
    const auto state = stateOf (saved);
    EXPECT_EQ (
        juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize())->getStringAttribute ("grainLength"),
        "16");

    QuorvexAudioProcessor restored;
    restore (restored, state);
    EXPECT_EQ (restored.getSetting (Settings::grainLength), 16.0f);
    EXPECT_EQ (restored.getGrainLayout().soundLength, 500);
    EXPECT_EQ (restored.getGrainLayout().starts, (std::vector<float> { 0, 10, 20, 30, 40, 50, 60, 483 }));
    EXPECT_EQ (play (restored), play (saved));

    restore (restored, stateFromXml ("<TessolarkState tempo=\"99\"/>"));
    EXPECT_EQ (restored.getSetting (Settings::grainLength), 1000.0f) << "absent means the usual grain";
    EXPECT_EQ (restored.getGrainLayout().starts, std::vector<float> (8, 0.0f)) << "the short sound plays as one grain";
}

// The application keeps no state: every start begins afresh.
// The application saves and restores the same state as the plug-ins (its state files); that it
// starts afresh is its settings file's doing.
TEST (PluginState, TheApplicationSavesAndRestoresAsThePluginsDo)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    QuorvexAudioProcessor application;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    const auto state = stateFromXml (R"(<TessolarkState tempo="99" volume="1" fixedVolume="1" grainStarts="1,2,3,4,5,6,7,8"/>)");
    restore (application, state);
    EXPECT_EQ (application.getTempo(), 99);
    EXPECT_EQ (application.getMasterVolume(), 1.0f);
    EXPECT_TRUE (application.getFixedVolume());

    QuorvexAudioProcessor plugin;
    restore (plugin, state);
    EXPECT_TRUE (stateOf (application) == stateOf (plugin));
}

// A save only reads: a host's change that no block has taken yet is saved, and the engine takes it
// with the next block, not with the save (a VST3 host saves on a thread of its own, beside the
// audio thread's blocks).
TEST (PluginState, ASaveReadsAndChangesNothing)
{
    QuorvexAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    auto& tempo = processor.getHostParameters().parameter (Settings::tempo);
    tempo.setValueNotifyingHost (tempo.convertTo0to1 (97.0f));

    juce::MemoryBlock saved;
    std::thread host ([&] { processor.getStateInformation (saved); });
    host.join();

    const auto element = PluginState::parse (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (element.has_value());
    EXPECT_EQ (element->getStringAttribute ("tempo"), "97");
    EXPECT_EQ (processor.getTempo(), 150);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer none;
    processor.processBlock (buffer, none);
    EXPECT_EQ (processor.getTempo(), 97);
}

struct RestoreCase
{
    const char* name;
    const char* xml; // FILE stands for the path of a playable sound file; "" means raw bytes below
    const char* rawBytes;
    int tempo;
    float volume;
    bool fixedVolume;
    const char* pattern;
    const char* dividers;
    int soundLength;
};

static void PrintTo (const RestoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class Restoring : public testing::TestWithParam<RestoreCase>
{
};

// Starting from tempo 120, volume 0.5, fixed volume off, pattern 11110000, dividers 2,4,8 and a
// sound of 3000 samples from a file: what each state leaves.
TEST_P (Restoring, ReadsWhatItCanAndTrustsNothing)
{
    TemporaryFolder temporary;
    const auto sound = temporary.write ("sound.wav", makeWav ({ indexRamp (3000) }));
    const auto other = temporary.write ("other.flac", SoundFormats::flac (SoundFormats::ramp (5000)));

    QuorvexAudioProcessor processor;
    ASSERT_TRUE (processor.loadSampleFile (sound).isEmpty());
    processor.setTempo (120);
    processor.setMasterVolume (0.5f);
    int pattern[] = { 1, 1, 1, 1, 0, 0, 0, 0 };
    processor.setPattern (pattern);
    processor.setDividerForZone (0, 2);
    processor.setDividerForZone (1, 4);
    processor.setDividerForZone (2, 8);

    const auto& c = GetParam();
    if (*c.xml != 0)
        restore (processor, stateFromXml (juce::String (c.xml).replace ("FILE", other.getFullPathName())));
    else
        processor.setStateInformation (c.rawBytes, (int) std::strlen (c.rawBytes));

    auto& sample = processor.getMainCloudSample();
    juce::String shownPattern, shownDividers;
    for (int step = 0; step < 8; ++step)
        shownPattern << sample.getVolumeForStep (step);
    shownDividers << sample.getPressureZoneDivider (0) << "," << sample.getPressureZoneDivider (1) << ","
                  << sample.getPressureZoneDivider (2);

    EXPECT_EQ (processor.getTempo(), c.tempo);
    EXPECT_EQ (processor.getMasterVolume(), c.volume);
    EXPECT_EQ (processor.getFixedVolume(), c.fixedVolume);
    EXPECT_EQ (shownPattern, c.pattern);
    EXPECT_EQ (shownDividers, c.dividers);
    EXPECT_EQ (sample.sampleBuffer.getNumSamples(), c.soundLength);

    ASSERT_EQ (sample.grainStartPositions.size(), 8u);
    for (auto start : sample.grainStartPositions)
        EXPECT_LE (start, (float) (c.soundLength - 1001)) << "every grain start fits the sound";
}

INSTANTIATE_TEST_SUITE_P (
    Table, Restoring,
    testing::Values (
        RestoreCase { "Everything",
                      R"(<TessolarkState version="1" sampleFile="FILE" grainStarts="0,1,2,3,4,5,6,3999" tempo="60" volume="0.25"
                         fixedVolume="1" pattern="10101010" dividers="1,3,9"/>)",
                      "", 60, 0.25f, true, "10101010", "1,3,9", 5000 },
        RestoreCase { "MissingSoundFileLeavesTheBuiltInSound",
                      R"(<TessolarkState sampleFile="/nonexistent/gone.wav" tempo="60"/>)", "", 60, 0.5f, false, "11110000",
                      "2,4,8", 132300 },
        RestoreCase { "UnplayableSoundFileLeavesTheBuiltInSound", R"(<TessolarkState sampleFile="/dev/null" tempo="61"/>)", "",
                      61, 0.5f, false, "11110000", "2,4,8", 132300 },
        RestoreCase { "RelativeSoundFileLeavesTheBuiltInSound", R"(<TessolarkState sampleFile="sound.wav"/>)", "", 120, 0.5f,
                      false, "11110000", "2,4,8", 132300 },
        RestoreCase { "EmptySoundFileMeansTheBuiltInSound", R"(<TessolarkState sampleFile=""/>)", "", 120, 0.5f, false,
                      "11110000", "2,4,8", 132300 },
        RestoreCase { "GrainStartsPastTheSoundAreDrawnAnew",
                      R"(<TessolarkState sampleFile="FILE" grainStarts="0,0,0,0,0,0,0,4500"/>)", "", 120, 0.5f, false, "11110000",
                      "2,4,8", 5000 },
        RestoreCase { "EveryFieldOutOfRange",
                      R"(<TessolarkState tempo="501" volume="1.5" fixedVolume="2" pattern="1010101" dividers="1,100,4"
                         grainStarts="1,2,3"/>)",
                      "", 120, 0.5f, false, "11110000", "2,4,8", 3000 },
        RestoreCase { "EveryFieldMalformed",
                      R"(<TessolarkState tempo="60bpm" volume="nan" fixedVolume="yes" pattern="1010x010" dividers="1,,4"
                         grainStarts="a,b,c,d,e,f,g,h"/>)",
                      "", 120, 0.5f, false, "11110000", "2,4,8", 3000 },
        RestoreCase { "OneFieldBadOthersRead", R"(<TessolarkState tempo="-5" volume="0" dividers="0,0,99"/>)", "", 120, 0.0f,
                      false, "11110000", "0,0,99", 3000 },
        RestoreCase { "NewerVersionIsReadAsFarAsItIsUnderstood", R"(<TessolarkState version="7" tempo="200" colour="blue"/>)", "",
                      200, 0.5f, false, "11110000", "2,4,8", 3000 },
        RestoreCase { "TagDiffersOnlyInCase", R"(<tessolarkstate tempo="60" volume="1"/>)", "", 120, 0.5f, false, "11110000",
                      "2,4,8", 3000 },
        RestoreCase { "NotOurs", R"(<SomeoneElsesState tempo="60" volume="1"/>)", "", 120, 0.5f, false, "11110000", "2,4,8",
                      3000 },
        RestoreCase { "NotXmlAtAll", "", "these bytes are not a state", 120, 0.5f, false, "11110000", "2,4,8", 3000 }),
    [] (const testing::TestParamInfo<RestoreCase>& caseInfo) { return std::string (caseInfo.param.name); });

// In a host the editor closes and reopens all the time: only the first editor of a fresh
// processor opens with its own values and sends them; every later one shows the engine.
TEST (PluginState, LaterEditorsShowTheEngineAndSendNothing)
{
    QuorvexAudioProcessor processor;
    {
        std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditor());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }
    EXPECT_EQ (processor.getMasterVolume(), 0.2f);

    processor.setMasterVolume (0.7f);
    processor.setFixedVolume (true);
    int pattern[] = { 0, 1, 1, 0, 1, 1, 1, 0 };
    processor.setPattern (pattern);
    processor.setDividerForZone (0, 5);
    processor.setTempo (111);

    for (int reopening = 0; reopening < 3; ++reopening)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

        auto* tempo = dynamic_cast<juce::Slider*> (panelOf (*editor).getChildComponent (tempoSlider));
        auto* volume = dynamic_cast<juce::Slider*> (panelOf (*editor).getChildComponent (volumeSlider));
        auto* fixedVolume = dynamic_cast<juce::ToggleButton*> (panelOf (*editor).getChildComponent (fixPressureToggle));
        auto* zone0 = dynamic_cast<juce::TextEditor*> (panelOf (*editor).getChildComponent (zone0Divider));
        ASSERT_TRUE (tempo != nullptr && volume != nullptr && fixedVolume != nullptr && zone0 != nullptr);

        EXPECT_EQ (tempo->getValue(), 111.0);
        EXPECT_EQ ((float) volume->getValue(), 0.7f);
        EXPECT_TRUE (fixedVolume->getToggleState());
        EXPECT_EQ (zone0->getText(), "5");
        for (int step = 0; step < 8; ++step)
            EXPECT_EQ (dynamic_cast<juce::ToggleButton*> (panelOf (*editor).getChildComponent (firstPatternToggle + step))
                           ->getToggleState(),
                       pattern[step] != 0);

        EXPECT_EQ (processor.getMasterVolume(), 0.7f) << "nothing was sent";
        EXPECT_EQ (processor.getMainCloudSample().getPressureZoneDivider (0), 5);
        EXPECT_EQ (processor.getMainCloudSample().getPressureZoneDivider (1), 2) << "as the first editor sent it";
    }
}

TEST (PluginState, AnEditorAfterARestoredStateShowsTheEngine)
{
    QuorvexAudioProcessor processor;
    restore (processor, stateFromXml (R"(<TessolarkState volume="0.9" dividers="6,7,8"/>)"));
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    EXPECT_EQ (processor.getMasterVolume(), 0.9f);
    EXPECT_EQ (processor.getMainCloudSample().getPressureZoneDivider (2), 8);
    EXPECT_EQ (dynamic_cast<juce::TextEditor*> (panelOf (*editor).getChildComponent (zone2Divider))->getText(), "8");
}

struct XmlCase
{
    const char* name;
    std::string text;
    const char* attributeValues; // "tempo,sampleFile" as read, or nullptr: refused
};

static void PrintTo (const XmlCase& c, std::ostream* os)
{
    *os << c.name;
}

class StateXml : public testing::TestWithParam<XmlCase>
{
};

// What the framework writes, and what a newer version or a hand may: read. Anything broken:
// refused, at once (the framework's own parser loops forever on some of these).
TEST_P (StateXml, IsReadStrictly)
{
    const auto& c = GetParam();
    const auto element = StateXmlReader::read (c.text.data(), (int) c.text.size());

    if (c.attributeValues == nullptr)
    {
        EXPECT_FALSE (element.has_value());
        return;
    }

    ASSERT_TRUE (element.has_value());
    EXPECT_EQ (element->tagName, "TessolarkState");
    EXPECT_EQ (element->getStringAttribute ("tempo") + "," + element->getStringAttribute ("sampleFile"), c.attributeValues);
}

INSTANTIATE_TEST_SUITE_P (
    Table, StateXml,
    testing::Values (
        XmlCase { "AsTheFrameworkWritesIt",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TessolarkState tempo=\"97\" sampleFile=\"/a b\"/>", "97,/a b" },
        XmlCase { "References", "<TessolarkState tempo='1&#x30;' sampleFile=\"/x &amp; y/&lt;&#233;&quot;&apos;&gt;.wav\"/>",
                  "10,/x & y/<\u00e9\"'>.wav" },
        XmlCase { "Utf8InAPath", "<TessolarkState sampleFile=\"/Kl\xc3\xa4nge/\xe2\x99\xaa.flac\" tempo=\"5\"/>",
                  "5,/Kl\u00e4nge/\u266a.flac" },
        XmlCase { "CommentsAndSpace", "\n<!-- saved by a newer Tessolark -->\n<TessolarkState\n  tempo = \"3\" />\n", "3," },
        XmlCase { "ContentOfANewerVersion", "<TessolarkState tempo=\"8\"><grains count=\"16\"/>text</TessolarkState >", "8," },
        XmlCase { "WellFormedContent",
                  "<TessolarkState tempo=\"8\"><a x='1'><b/>&amp;<!-- c --><![CDATA[<d>]]><?pi e?></a></TessolarkState>", "8," },
        XmlCase { "UnclosedNestedElement", "<TessolarkState tempo=\"8\"><a><b></a></TessolarkState>", nullptr },
        XmlCase { "MismatchedTags", "<TessolarkState tempo=\"8\"><a></b></TessolarkState>", nullptr },
        XmlCase { "StrayAngleBracketInContent", "<TessolarkState tempo=\"8\">a < b</TessolarkState>", nullptr },
        XmlCase { "EndTagOfAnotherCase", "<TessolarkState tempo=\"8\"></tessolarkstate>", nullptr },
        XmlCase { "ProcessingInstructionInside", R"(<State>????????<?????????>??????r"/>)", nullptr },
        XmlCase { "Unterminated", "<TessolarkState tempo=\"8\"", nullptr },
        XmlCase { "UnquotedValue", "<TessolarkState tempo=8/>", nullptr },
        XmlCase { "DuplicateAttribute", "<TessolarkState tempo=\"8\" tempo=\"9\"/>", nullptr },
        XmlCase { "AngleBracketInAValue", "<TessolarkState tempo=\"<8\"/>", nullptr },
        XmlCase { "UnknownEntity", "<TessolarkState tempo=\"&nbsp;\"/>", nullptr },
        XmlCase { "SurrogateReference", "<TessolarkState tempo=\"&#xd800;\"/>", nullptr },
        XmlCase { "TrailingGarbage", "<TessolarkState tempo=\"8\"/><more/>", nullptr },
        XmlCase { "WrongEndTag", "<TessolarkState tempo=\"8\"></Other>", nullptr },
        XmlCase { "BrokenUtf8AtTheEnd", "<TessolarkState tempo=\"8\"/>\xfb", nullptr },
        XmlCase { "OverlongUtf8", "<TessolarkState tempo=\"\xc0\xb8\"/>", nullptr },
        XmlCase { "OverlongThreeByteUtf8", "<TessolarkState tempo=\"\xe0\x80\xaf\"/>", nullptr },
        XmlCase { "OverlongFourByteUtf8", "<TessolarkState tempo=\"\xf0\x80\x80\xaf\"/>", nullptr },
        XmlCase { "SurrogateInUtf8", "<TessolarkState tempo=\"\xed\xa0\x80\"/>", nullptr },
        XmlCase { "CodePointAboveTheLastInUtf8", "<TessolarkState tempo=\"\xf4\x90\x80\x80\"/>", nullptr },
        XmlCase { "LastCodePointInUtf8", "<TessolarkState sampleFile=\"\xf4\x8f\xbf\xbf\" tempo=\"1\"/>", "1,\U0010FFFF" },
        XmlCase { "ZeroByte", std::string ("<TessolarkState tempo=\"8\0\"/>", 29), nullptr }, XmlCase { "Empty", "", nullptr }),
    [] (const testing::TestParamInfo<XmlCase>& caseInfo) { return std::string (caseInfo.param.name); });
