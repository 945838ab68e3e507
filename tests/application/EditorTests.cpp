#include "Diagnostics/DiagnosticLog.h"
#include "EngineTestSupport.h"
#include "PictureDifference.h"
#include "PluginEditor.h"
#include "SoundFormats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <thread>

using namespace TestSupport;

namespace
{
// Delivers the asynchronous messages the editor posts (slider values, text changes).
void runMessageLoop (int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Runs the message loop until the condition holds; false if it never does within a generous time.
bool waitUntil (const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        runMessageLoop (20);
    }

    return true;
}

// The children stand in a fixed order; the tests reach each widget through it.
enum Child
{
    loadSample,
    shuffle,
    tempoLabel,
    tempoSlider,
    volumeLabel,
    volumeSlider,
    fixPressureLabel,
    fixPressureToggle,
    signatureLabel,
    zone0Divider,
    zone1Divider,
    zone2Divider,
    patternLabel,
    firstPatternToggle,
    randomPattern = firstPatternToggle + 8,
    followTempoToggle,
    lockToBeatToggle,
    softEdgesToggle,
    grainView,
    presetBar,
    undoButton,
    redoButton,
    bendRangeLabel,
    bendRangeSlider,
    interpolationLabel,
    interpolationBox,
    grainLengthLabel,
    grainLengthSlider,
    stereoLabel,
    stereoToggle,
    ownRateLabel,
    ownRateToggle,
    pressureCurveLabel,
    pressureCurveBox,
    tuningLabel,
    tuningName,
    tuningScaleButton,
    tuningMapButton,
    equalTemperamentButton,
    numChildren
};

struct EditorRig
{
    EditorRig() { editor = std::make_unique<QuorvexAudioProcessorEditor> (processor); }

    // A message box the panel opened goes with it.
    ~EditorRig()
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        runMessageLoop();
    }

    // The text of the message box the panel shows, or nothing.
    static juce::String shownMessage()
    {
        auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        return box != nullptr ? box->getDescription() : juce::String(); // its title, ". ", its message
    }

    template <typename Widget>
    Widget& child (int index)
    {
        auto* widget = dynamic_cast<Widget*> (editor->getPanel().getChildComponent (index));
        jassert (widget != nullptr);
        return *widget;
    }

    juce::ToggleButton& patternToggle (int step) { return child<juce::ToggleButton> (firstPatternToggle + step); }

    std::vector<int> enginePattern()
    {
        std::vector<int> pattern;
        for (int step = 0; step < 8; ++step)
            pattern.push_back (processor.getMainCloudSample().getVolumeForStep (step));
        return pattern;
    }

    std::vector<int> togglePattern()
    {
        std::vector<int> pattern;
        for (int step = 0; step < 8; ++step)
            pattern.push_back (patternToggle (step).getToggleState() ? 1 : 0);
        return pattern;
    }

    QuorvexAudioProcessor processor;
    std::unique_ptr<QuorvexAudioProcessorEditor> editor;
};

// The pointer at a position of a component, with the left button down or not, as the desktop
// would send it; `downAt` is where the button went down, `clicks` how many times.
juce::MouseEvent pointerAt (juce::Component& component, juce::Point<float> position, bool down, juce::Point<float> downAt = {},
                            int clicks = 1)
{
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             juce::ModifierKeys (down ? juce::ModifierKeys::leftButtonModifier : 0),
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             juce::Time::getCurrentTime(),
             downAt,
             juce::Time::getCurrentTime(),
             clicks,
             false };
}

// Sends the pointer onto or off a component, as the desktop would, without a real pointer.
void hover (juce::Component& component, bool entering)
{
    const auto event = pointerAt (component, {}, false, {}, 0);

    if (entering)
        component.mouseEnter (event);
    else
        component.mouseExit (event);
}

juce::File writeTempFile (const juce::MemoryBlock& bytes, const juce::String& name)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, ".wav");
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}
} // namespace

TEST (Editor, PlacesEveryWidgetOnTheGrid)
{
    EditorRig rig;
    auto& editor = *rig.editor;

    EXPECT_EQ (editor.getWidth(), 400);
    EXPECT_EQ (editor.getHeight(), 830)
        << "the original 400 x 400 panel, a row of switches, the grains' view, a bar and rows of refinements";
    std::vector<juce::Component*> ownChildren; // the framework's splash screen may stand on top for a while
    for (auto* component : editor.getPanel().getChildren())
        if (dynamic_cast<juce::JUCESplashScreen*> (component) == nullptr)
            ownChildren.push_back (component);
    ASSERT_EQ (ownChildren.size(), (size_t) numChildren);

    struct Expected
    {
        int child;
        juce::Rectangle<int> bounds;
        juce::String text;
    };

    const Expected layout[] = {
        { loadSample, { 0, 0, 200, 40 }, "load sample" },
        { shuffle, { 200, 0, 200, 40 }, "shuffle" },
        { tempoLabel, { 0, 40, 100, 40 }, "tempo" },
        { tempoSlider, { 100, 40, 300, 40 }, {} },
        { volumeLabel, { 0, 80, 100, 40 }, "volume" },
        { volumeSlider, { 100, 80, 300, 40 }, {} },
        { fixPressureLabel, { 0, 120, 100, 40 }, "fix pressure" },
        { fixPressureToggle, { 100, 120, 300, 40 }, {} },
        { signatureLabel, { 0, 200, 100, 40 }, "signature" },
        { zone0Divider, { 100, 200, 40, 40 }, "1" },
        { zone1Divider, { 200, 200, 40, 40 }, "2" },
        { zone2Divider, { 300, 200, 40, 40 }, "4" },
        { patternLabel, { 0, 280, 400, 40 }, "pattern" },
        { randomPattern, { 0, 360, 400, 40 }, "generate random pattern" },
        { followTempoToggle, { 0, 400, 133, 40 }, "follow tempo" },
        { lockToBeatToggle, { 133, 400, 133, 40 }, "lock to beat" },
        { softEdgesToggle, { 266, 400, 134, 40 }, "soft edges" },
        { grainView, { 0, 440, 400, 120 }, {} },
        { presetBar, { 0, 560, 190, 30 }, {} },
        { undoButton, { 190, 560, 30, 30 }, {} },
        { redoButton, { 220, 560, 30, 30 }, {} },
        { bendRangeLabel, { 250, 560, 60, 30 }, juce::String (juce::CharPointer_UTF8 ("bend \xc2\xb1")) },
        { bendRangeSlider, { 310, 560, 90, 30 }, {} },
        { interpolationLabel, { 0, 590, 100, 40 }, "interpolation" },
        { interpolationBox, { 104, 596, 292, 28 }, {} },
        { grainLengthLabel, { 0, 630, 100, 40 }, "grain length" },
        { grainLengthSlider, { 100, 630, 300, 40 }, {} },
        { stereoLabel, { 0, 670, 100, 40 }, "stereo" },
        { stereoToggle, { 100, 670, 300, 40 }, {} },
        { ownRateLabel, { 0, 710, 100, 40 }, "own rate" },
        { ownRateToggle, { 100, 710, 300, 40 }, {} },
        { pressureCurveLabel, { 0, 750, 100, 40 }, "pressure" },
        { pressureCurveBox, { 104, 756, 292, 28 }, {} },
        { tuningLabel, { 0, 790, 100, 40 }, "tuning" },
        { tuningName, { 100, 790, 132, 40 }, "12-tone equal temperament" },
        { tuningScaleButton, { 234, 796, 56, 28 }, "scale..." },
        { tuningMapButton, { 294, 796, 48, 28 }, "map..." },
        { equalTemperamentButton, { 346, 796, 52, 28 }, "12-TET" },
    };

    for (const auto& expected : layout)
    {
        auto* component = editor.getPanel().getChildComponent (expected.child);
        EXPECT_EQ (component->getBounds(), expected.bounds) << "child " << expected.child;

        juce::String text;
        if (auto* label = dynamic_cast<juce::Label*> (component))
            text = label->getText();
        else if (auto* button = dynamic_cast<juce::TextButton*> (component))
            text = button->getButtonText();
        else if (auto* field = dynamic_cast<juce::TextEditor*> (component))
            text = field->getText();
        else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (component))
            text = toggle->getButtonText();

        EXPECT_EQ (text, expected.text) << "child " << expected.child;
    }

    for (int step = 0; step < 8; ++step)
    {
        EXPECT_EQ (rig.patternToggle (step).getBounds(), juce::Rectangle<int> (50 * step, 320, 40, 40));
        EXPECT_TRUE (rig.patternToggle (step).getToggleState());
        EXPECT_EQ (rig.patternToggle (step).getButtonText(), "");
    }

    EXPECT_FALSE (rig.child<juce::ToggleButton> (fixPressureToggle).getToggleState());

    // Rows 4 and 6 stay empty.
    for (auto* component : ownChildren)
    {
        EXPECT_FALSE (component->getBounds().intersects (juce::Rectangle<int> (0, 160, 400, 40)));
        EXPECT_FALSE (component->getBounds().intersects (juce::Rectangle<int> (0, 240, 400, 40)));
    }
}

TEST (Editor, ConfiguresSlidersAndDividerFields)
{
    EditorRig rig;
    auto& tempo = rig.child<juce::Slider> (tempoSlider);
    auto& volume = rig.child<juce::Slider> (volumeSlider);

    EXPECT_EQ (tempo.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (tempo.getTextBoxPosition(), juce::Slider::TextBoxLeft);
    EXPECT_EQ (tempo.getRange(), juce::Range<double> (0.0, 500.0));
    EXPECT_EQ (tempo.getInterval(), 1.0);

    EXPECT_EQ (volume.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (volume.getRange(), juce::Range<double> (0.0, 1.0));
    EXPECT_EQ (volume.getInterval(), 0.0);
    EXPECT_EQ (volume.getSkewFactor(), 0.5);
    EXPECT_FALSE (volume.isSymmetricSkew());

    for (int field : { zone0Divider, zone1Divider, zone2Divider })
    {
        auto& editor = rig.child<juce::TextEditor> (field);
        const auto expectedTop = (int) ((40.0f - editor.getFont().getHeight() - (float) editor.getBorder().getTop()
                                         - (float) editor.getBorder().getBottom())
                                        * 0.5f);
        EXPECT_EQ (editor.getLeftIndent(), 4);
        EXPECT_EQ (editor.getTopIndent(), expectedTop);
        EXPECT_EQ (editor.getJustificationType(), juce::Justification (juce::Justification::centred));
    }
}

// Opening the editor sends tempo (read from the engine), volume 0.2 and dividers 1, 2, 4, but
// neither the pattern nor the fixed-volume flag.
TEST (Editor, OpeningSendsItsInitialValuesOnceTheMessageLoopRuns)
{
    QuorvexAudioProcessor processor;
    processor.setTempo (133);
    processor.setMasterVolume (0.9f);
    processor.setFixedVolume (true);
    int pattern[] = { 0, 1, 0, 1, 0, 1, 0, 1 };
    processor.setPattern (pattern);

    QuorvexAudioProcessorEditor editor (processor);
    EXPECT_EQ (processor.getMasterVolume(), 0.9f) << "nothing is sent before the loop runs";
    runMessageLoop();

    auto& sample = processor.getMainCloudSample();
    EXPECT_EQ (processor.getTempo(), 133);
    EXPECT_EQ (dynamic_cast<juce::Slider*> (editor.getPanel().getChildComponent (tempoSlider))->getValue(), 133.0);
    EXPECT_EQ (processor.getMasterVolume(), 0.2f);
    EXPECT_EQ (sample.getPressureZoneDivider (0), 1);
    EXPECT_EQ (sample.getPressureZoneDivider (1), 2);
    EXPECT_EQ (sample.getPressureZoneDivider (2), 4);
    EXPECT_TRUE (sample.fixedVolume.load());
    EXPECT_EQ (sample.getVolumeForStep (0), 0);
    EXPECT_EQ (sample.getVolumeForStep (1), 1);
}

struct TypingCase
{
    const char* typed;
    const char* shown;
    int divider;
};

static void PrintTo (const TypingCase& c, std::ostream* os)
{
    *os << '"' << c.typed << '"';
}

class DividerTyping : public testing::TestWithParam<TypingCase>
{
};

// Only digits get in, two at most; the engine gets the field read as an integer (empty is 0).
TEST_P (DividerTyping, KeepsAtMostTwoDigits)
{
    EditorRig rig;
    runMessageLoop();
    auto& field = rig.child<juce::TextEditor> (zone1Divider);

    field.clear();
    field.insertTextAtCaret (GetParam().typed);
    runMessageLoop();

    EXPECT_EQ (field.getText(), GetParam().shown);
    EXPECT_EQ (rig.processor.getMainCloudSample().getPressureZoneDivider (1), GetParam().divider);
    EXPECT_EQ (rig.processor.getMainCloudSample().getPressureZoneDivider (0), 1);
}

INSTANTIATE_TEST_SUITE_P (Table, DividerTyping,
                          testing::Values (TypingCase { "", "", 0 }, TypingCase { "7", "7", 7 }, TypingCase { "12", "12", 12 },
                                           TypingCase { "123", "12", 12 }, TypingCase { "a", "", 0 }, TypingCase { "-5", "5", 5 },
                                           TypingCase { "1.5", "15", 15 }, TypingCase { "07", "07", 7 },
                                           TypingCase { "00", "00", 0 }, TypingCase { "x9y8z7", "98", 98 }));

TEST (Editor, TypingDigitByDigitEndsWithTheWholeNumber)
{
    EditorRig rig;
    runMessageLoop(); // the window is up before anyone types
    auto& field = rig.child<juce::TextEditor> (zone2Divider);
    field.clear();
    field.insertTextAtCaret ("1");
    runMessageLoop();
    field.insertTextAtCaret ("2");
    field.insertTextAtCaret ("3");
    runMessageLoop();

    EXPECT_EQ (field.getText(), "12");
    EXPECT_EQ (rig.processor.getMainCloudSample().getPressureZoneDivider (2), 12);
}

TEST (Editor, PatternTogglesSendTheWholePattern)
{
    EditorRig rig;
    rig.patternToggle (3).setToggleState (false, juce::sendNotification);
    EXPECT_EQ (rig.enginePattern(), (std::vector<int> { 1, 1, 1, 0, 1, 1, 1, 1 }));
}

// One click sends one pattern per step that changes, each showing the steps drawn so far; the
// last equals the final toggles.
TEST (Editor, RandomPatternSendsOnePatternPerChangedStep)
{
    EditorRig rig;
    std::vector<std::vector<int>> sent;

    for (int step = 0; step < 8; ++step)
    {
        auto& toggle = rig.patternToggle (step);
        toggle.onStateChange = [&rig, &sent, original = toggle.onStateChange]
        {
            original();
            sent.push_back (rig.enginePattern());
        };
    }

    auto& button = rig.child<juce::TextButton> (randomPattern);
    for (int click = 0; click < 40; ++click)
    {
        const auto before = rig.togglePattern();
        sent.clear();
        button.onClick();
        const auto after = rig.togglePattern();

        int changed = 0;
        for (int step = 0; step < 8; ++step)
            changed += before[(size_t) step] != after[(size_t) step] ? 1 : 0;

        ASSERT_EQ ((int) sent.size(), changed) << "click " << click;

        auto expected = before;
        for (const auto& pattern : sent)
        {
            int differences = 0;
            for (int step = 0; step < 8; ++step)
                differences += pattern[(size_t) step] != expected[(size_t) step] ? 1 : 0;
            EXPECT_EQ (differences, 1) << "each send flips one step";
            expected = pattern;
        }

        if (changed > 0)
        {
            EXPECT_EQ (sent.back(), after);
        }
    }
}

TEST (Editor, RandomPatternWritesItsLine)
{
    EditorRig rig;
    ASSERT_TRUE (DiagnosticLog::getInstance().flush());
    testing::internal::CaptureStdout();
    rig.child<juce::TextButton> (randomPattern).onClick();
    ASSERT_TRUE (DiagnosticLog::getInstance().flush());
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "random pattern generated\n");
}

// Hovering (no click) runs the toggle's state callback, which sends its unchanged state.
TEST (Editor, HoverOverFixPressureSendsItsStateTwice)
{
    EditorRig rig;
    auto& toggle = rig.child<juce::ToggleButton> (fixPressureToggle);
    int calls = 0;
    toggle.onStateChange = [&calls, original = toggle.onStateChange]
    {
        ++calls;
        original();
    };

    rig.processor.setFixedVolume (true);
    hover (toggle, true);
    EXPECT_FALSE (rig.processor.getMainCloudSample().fixedVolume.load()) << "the toggle's state (off) was sent";
    hover (toggle, false);

    EXPECT_EQ (calls, 2);
    EXPECT_FALSE (toggle.getToggleState());
}

TEST (Editor, HoverOverAPatternToggleSendsThePattern)
{
    EditorRig rig;
    int allOff[] = { 0, 0, 0, 0, 0, 0, 0, 0 };
    rig.processor.setPattern (allOff);

    hover (rig.patternToggle (5), true);
    EXPECT_EQ (rig.enginePattern(), std::vector<int> (8, 1));
}

TEST (Editor, SlidersSendTempoAndVolume)
{
    EditorRig rig;
    rig.child<juce::Slider> (tempoSlider).setValue (97.0, juce::sendNotificationSync);
    rig.child<juce::Slider> (volumeSlider).setValue (0.75, juce::sendNotificationSync);
    rig.child<juce::ToggleButton> (fixPressureToggle).setToggleState (true, juce::sendNotification);

    EXPECT_EQ (rig.processor.getTempo(), 97);
    EXPECT_EQ (rig.processor.getMasterVolume(), 0.75f);
    EXPECT_TRUE (rig.processor.getMainCloudSample().fixedVolume.load());
}

struct FileCase
{
    const char* name;
    juce::MemoryBlock bytes;
    int expectedLength; // 0: refused, the built-in sound stays
};

static void PrintTo (const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoadingFromFile : public testing::TestWithParam<FileCase>
{
};

TEST_P (LoadingFromFile, LoadsWavFilesAndKeepsTheSoundOtherwise)
{
    EditorRig rig;
    const auto file = writeTempFile (GetParam().bytes, GetParam().name);
    const bool loaded = rig.editor->loadSampleFromFile (file);
    file.deleteFile();

    EXPECT_EQ (loaded, GetParam().expectedLength > 0);
    EXPECT_EQ (rig.processor.getMainCloudSample().sampleBuffer.getNumSamples(),
               GetParam().expectedLength > 0 ? GetParam().expectedLength : 132300);
}

INSTANTIATE_TEST_SUITE_P (Table, LoadingFromFile,
                          testing::Values (FileCase { "ramp", makeWav ({ indexRamp (4000), indexRamp (10) }, 24), 4000 },
                                           FileCase { "text", juce::MemoryBlock ("not audio at all", 16), 0 },
                                           FileCase { "tooShort", makeWav ({ indexRamp (900) }), 0 },
                                           FileCase { "silent", makeWav ({ std::vector<float> (5000, 0.0f) }), 0 }),
                          [] (const testing::TestParamInfo<FileCase>& caseInfo) { return std::string (caseInfo.param.name); });

TEST (Editor, DroppedWavFileLoadsLikeTheButton)
{
    EditorRig rig;
    const auto wav = writeTempFile (makeWav ({ indexRamp (2500) }), "dropped");
    const juce::String text = "/tmp/notes.txt";

    EXPECT_FALSE (rig.editor->isInterestedInFileDrag ({ text }));
    EXPECT_TRUE (rig.editor->isInterestedInFileDrag ({ text, wav.getFullPathName() }));

    rig.editor->filesDropped ({ text, wav.getFullPathName() }, 10, 10);
    wav.deleteFile();
    EXPECT_EQ (rig.processor.getMainCloudSample().sampleBuffer.getNumSamples(), 2500);
}

// A FIFO would make opening wait for a writer forever and freeze the window; any sound format
// loads when dropped.
TEST (Editor, DroppedFifoIsRefusedAtOnceAndOtherFormatsLoad)
{
    EditorRig rig;
    const auto fifo = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("pipe", ".wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto flac = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("dropped", ".flac");
    const auto flacBytes = SoundFormats::flac (SoundFormats::ramp (2600));
    flac.replaceWithData (flacBytes.getData(), flacBytes.getSize());

    EXPECT_TRUE (rig.editor->isInterestedInFileDrag ({ fifo.getFullPathName() }));
    rig.editor->filesDropped ({ fifo.getFullPathName() }, 10, 10);
    EXPECT_EQ (rig.processor.getMainCloudSample().sampleBuffer.getNumSamples(), 132300);
    EXPECT_TRUE (EditorRig::shownMessage().contains ("is a FIFO (named pipe), not a file that can be read"))
        << "the refusal is said over the panel: " << EditorRig::shownMessage();
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();

    EXPECT_TRUE (rig.editor->isInterestedInFileDrag ({ flac.getFullPathName() }));
    rig.editor->filesDropped ({ flac.getFullPathName() }, 10, 10);
    EXPECT_EQ (rig.processor.getMainCloudSample().sampleBuffer.getNumSamples(), 2600);

    fifo.deleteFile();
    flac.deleteFile();
}

// The sound a restored state names, refused, is said over the panel too, once.
TEST (Editor, ARestoredStatesRefusedSoundIsSaid)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    EditorRig rig;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (R"(<TessolarkState sampleFile="/nonexistent/gone.flac"/>)"), state);
    rig.processor.setStateInformation (state.getData(), (int) state.getSize());

    for (int waited = 0; waited < 100 && EditorRig::shownMessage().isEmpty(); ++waited)
        runMessageLoop();

    EXPECT_EQ (EditorRig::shownMessage(), "The sound was not loaded. there is no file \"/nonexistent/gone.flac\"");
    EXPECT_TRUE (rig.processor.takeRefusal().isEmpty()) << "said once";
}

// Typing text that is not a number into the tempo box leaves the tempo as it was; a number sets it.
TEST (Editor, TempoTextThatIsNotANumberLeavesTheTempo)
{
    EditorRig rig;
    auto& slider = rig.child<juce::Slider> (tempoSlider);
    slider.setValue (123.0, juce::dontSendNotification);

    for (const auto* text : { "fast", "", "  ", "-" })
        EXPECT_EQ (slider.getValueFromText (text), 123.0) << text;

    EXPECT_EQ (slider.getValueFromText ("97"), 97.0);
    EXPECT_EQ (slider.getValueFromText (" 0 "), 0.0) << "0 typed is still 0";
}

// The switches below the original panel show the engine's settings and set them; all are off in a
// fresh instrument.
TEST (Editor, SwitchesShowAndSetTheirSettings)
{
    struct Switch
    {
        int child;
        std::function<bool (const QuorvexAudioProcessor&)> get;
        std::function<void (QuorvexAudioProcessor&, bool)> set;
    };

    const Switch switches[] = {
        { followTempoToggle, [] (auto& p) { return p.getSetting (Settings::followHostTempo) != 0.0f; },
          [] (auto& p, bool on) { p.setSetting (Settings::followHostTempo, on); } },
        { lockToBeatToggle, [] (auto& p) { return p.getSetting (Settings::lockToBeat) != 0.0f; },
          [] (auto& p, bool on) { p.setSetting (Settings::lockToBeat, on); } },
        { softEdgesToggle, [] (auto& p) { return p.getSetting (Settings::grainEdges) != 0.0f; },
          [] (auto& p, bool on) { p.setSetting (Settings::grainEdges, on); } },
    };

    for (const auto& which : switches)
    {
        EditorRig rig;
        auto& toggle = rig.child<juce::ToggleButton> (which.child);
        EXPECT_FALSE (toggle.getToggleState()) << which.child;
        EXPECT_FALSE (which.get (rig.processor)) << which.child;

        toggle.triggerClick();
        runMessageLoop();
        EXPECT_TRUE (which.get (rig.processor)) << which.child;
        toggle.triggerClick();
        runMessageLoop();
        EXPECT_FALSE (which.get (rig.processor)) << which.child;

        which.set (rig.processor, true);
        QuorvexAudioProcessorEditor reopened (rig.processor);
        EXPECT_TRUE (dynamic_cast<juce::ToggleButton&> (*reopened.getPanel().getChildComponent (which.child)).getToggleState())
            << which.child;
    }
}

// While the tempo is followed, the slider shows the source's tempo, rounded, and sends nothing
// back; afterwards it shows the tempo control's own again.
TEST (Editor, TempoSliderShowsTheFollowedTempo)
{
    EditorRig rig;
    auto& processor = rig.processor;
    auto& slider = rig.child<juce::Slider> (tempoSlider);
    runMessageLoop();
    ASSERT_EQ (processor.getTempo(), 150);

    TestSupport::ScriptedPlayHead playHead;
    playHead.bpm = 97.3;
    processor.setPlayHead (&playHead);
    processor.setSetting (Settings::followHostTempo, true);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_TRUE (waitUntil ([&] { return slider.getValue() == 97.0; })) << slider.getValue();
    slider.setValue (120.0, juce::sendNotificationSync);
    EXPECT_EQ (processor.getTempo(), 150) << "a followed tempo is not sent back";

    processor.setSetting (Settings::followHostTempo, false);
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (waitUntil ([&] { return slider.getValue() == 150.0; })) << slider.getValue();
    processor.setPlayHead (nullptr);
}

namespace
{
// What a host hears of its parameters, as "begin tempo", "tempo 0.194", "end tempo".
struct HostEar : juce::AudioProcessorListener
{
    explicit HostEar (QuorvexAudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostEar() override { processor.removeListener (this); }

    juce::String idAt (int index) const
    {
        return processor.getParameters()[index]->getName (32).toLowerCase().removeCharacters (" ");
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        heard.add (idAt (index) + " " + juce::String (value, 3));
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        heard.add ("begin " + idAt (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        heard.add ("end " + idAt (index));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    QuorvexAudioProcessor& processor;
    juce::StringArray heard;
};

// A press, a drag by some pixels and a release on a component, as the mouse would do them.
void drag (juce::Component& component, juce::Point<float> from, juce::Point<float> to)
{
    const auto at = [&] (juce::Point<float> position, bool down) { return pointerAt (component, position, down, from); };
    component.mouseDown (at (from, true));
    component.mouseDrag (at ((from + to) / 2.0f, true));
    component.mouseDrag (at (to, true));
    component.mouseUp (at (to, false));
}
} // namespace

// Every edit on the panel reaches the host as the parameter's new value inside a gesture, so touch
// and latch automation record it; a drag is one gesture however many values it passes.
TEST (Editor, EditsReachTheHostInsideGestures)
{
    struct EditCase
    {
        const char* name;
        std::function<void (EditorRig&)> edit;
        juce::StringArray heard;
    };

    const EditCase cases[] = {
        { "fix pressure clicked",
          [] (EditorRig& rig) { rig.child<juce::ToggleButton> (fixPressureToggle).triggerClick(); },
          { "begin fixpressure", "fixpressure 1.000", "end fixpressure" } },
        { "step 3 clicked",
          [] (EditorRig& rig) { rig.patternToggle (2).triggerClick(); },
          { "begin step3", "step3 0.000", "end step3" } },
        { "divider typed",
          [] (EditorRig& rig)
          {
              auto& field = rig.child<juce::TextEditor> (zone1Divider);
              field.setText ("7", juce::sendNotification);
          },
          { "begin dividerofzone1", "dividerofzone1 0.071", "end dividerofzone1" } },
        { "soft edges clicked",
          [] (EditorRig& rig) { rig.child<juce::ToggleButton> (softEdgesToggle).triggerClick(); },
          { "begin grainedges", "grainedges 1.000", "end grainedges" } },
        { "sinc chosen",
          [] (EditorRig& rig) { rig.child<juce::ComboBox> (interpolationBox).setSelectedItemIndex (2, juce::sendNotification); },
          { "begin interpolation", "interpolation 1.000", "end interpolation" } },
        { "grain length typed",
          [] (EditorRig& rig) { rig.child<juce::Slider> (grainLengthSlider).setValue (2063.0, juce::sendNotification); },
          { "begin grainlength", "grainlength 0.500", "end grainlength" } },
        { "tempo dragged",
          [] (EditorRig& rig)
          {
              auto& slider = rig.child<juce::Slider> (tempoSlider);
              drag (slider, slider.getLocalBounds().getCentre().toFloat(),
                    slider.getLocalBounds().getCentre().toFloat() + juce::Point<float> (40.0f, 0.0f));
          },
          {} },
    };

    for (const auto& c : cases)
    {
        EditorRig rig;
        runMessageLoop();
        HostEar ear (rig.processor);
        c.edit (rig);
        runMessageLoop();

        if (c.heard.isEmpty()) // a drag: one gesture around the values it passed, at least two of them
        {
            ASSERT_GE (ear.heard.size(), 4) << c.name << ": " << ear.heard.joinIntoString (", ");
            EXPECT_EQ (ear.heard[0], "begin tempo") << c.name;
            EXPECT_EQ (ear.heard[ear.heard.size() - 1], "end tempo") << c.name;
            EXPECT_EQ (ear.heard.joinIntoString (",").indexOf (1, "begin"), -1) << ear.heard.joinIntoString (", ");
            EXPECT_NE (rig.processor.getTempo(), 150) << c.name;
        }
        else
            EXPECT_EQ (ear.heard, c.heard) << c.name << ": " << ear.heard.joinIntoString (", ");
    }
}

// Automation moves the panel: a host's change, made on the audio thread or any other, shows on the
// message thread; the engine has it by the next block.
TEST (Editor, FollowsTheHostsParameterChanges)
{
    EditorRig rig;
    runMessageLoop();
    auto& parameters = rig.processor.getHostParameters();
    const auto set = [&] (Settings::Id id, float value)
    {
        std::thread host ([&] { parameters.parameter (id).setValueNotifyingHost (value); });
        host.join();
    };

    set (Settings::tempo, 97.0f / 500.0f);
    set (Settings::volume, 1.0f);
    set (Settings::fixPressure, 1.0f);
    set (Settings::dividerZone2, 9.0f / 99.0f);
    set ((Settings::Id) (Settings::step1 + 4), 0.0f);
    set (Settings::lockToBeat, 1.0f);
    set (Settings::interpolation, 1.0f);
    set (Settings::grainLength, 1.0f);

    EXPECT_TRUE (waitUntil (
        [&]
        {
            return rig.child<juce::Slider> (tempoSlider).getValue() == 97.0
                   && rig.child<juce::Slider> (volumeSlider).getValue() == 1.0
                   && rig.child<juce::ToggleButton> (fixPressureToggle).getToggleState()
                   && rig.child<juce::TextEditor> (zone2Divider).getText() == "9" && ! rig.patternToggle (4).getToggleState()
                   && rig.child<juce::ToggleButton> (lockToBeatToggle).getToggleState()
                   && rig.child<juce::ComboBox> (interpolationBox).getSelectedItemIndex() == 2
                   && rig.child<juce::Slider> (grainLengthSlider).getValue() == 65536.0;
        }));

    rig.processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    rig.processor.processBlock (buffer, midi);
    EXPECT_EQ (rig.processor.getTempo(), 97);
    EXPECT_EQ (rig.processor.getMasterVolume(), 1.0f);
    EXPECT_TRUE (rig.processor.getFixedVolume());
    EXPECT_EQ (rig.processor.getMainCloudSample().getPressureZoneDivider (2), 9);
    EXPECT_EQ (rig.enginePattern(), (std::vector<int> { 1, 1, 1, 1, 0, 1, 1, 1 }));
    EXPECT_TRUE (rig.processor.getSetting (Settings::lockToBeat) != 0.0f);

    // Chosen on the audio thread, the band-limited read gets its octave levels on the message thread.
    EXPECT_EQ (rig.processor.getSetting (Settings::interpolation), 2.0f);
    EXPECT_TRUE (waitUntil ([&] { return rig.processor.getMainCloudSample().octaveLevels != nullptr; }));
}

// A slider the musician holds stays under the pointer while the host moves its parameter, as the
// framework's attachments keep it; once let go, it follows the host again.
TEST (Editor, AHeldSliderIgnoresTheHostUntilLetGo)
{
    EditorRig rig;
    runMessageLoop();
    auto& slider = rig.child<juce::Slider> (grainLengthSlider);
    auto& parameter = rig.processor.getHostParameters().parameter (Settings::grainLength);
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    const auto at = [&] (juce::Point<float> position, bool down) { return pointerAt (slider, position, down, centre); };

    slider.mouseDown (at (centre, true));
    slider.mouseDrag (at (centre + juce::Point<float> (30.0f, 0.0f), true));
    const auto held = slider.getValue();
    std::thread (
        [&]
        {
            parameter.setValueNotifyingHost (1.0f);
            rig.processor.getHostParameters().parameter (Settings::volume).setValueNotifyingHost (1.0f);
        })
        .join();
    // The panel takes both changes at once: when the volume shows, the held slider has had its turn.
    ASSERT_TRUE (waitUntil ([&] { return rig.child<juce::Slider> (volumeSlider).getValue() == 1.0; }));
    EXPECT_EQ (slider.getValue(), held);

    slider.mouseUp (at (centre + juce::Point<float> (30.0f, 0.0f), false));
    std::thread ([&] { parameter.setValueNotifyingHost (0.0f); }).join();
    EXPECT_TRUE (waitUntil ([&] { return slider.getValue() == 16.0; }));
}

// The grain length shows in samples of the sound and, once the instrument plays, in milliseconds
// at its rate; a length typed with or without them is taken.
TEST (Editor, GrainLengthShowsItsMillisecondsAtTheRate)
{
    EditorRig rig;
    auto& slider = rig.child<juce::Slider> (grainLengthSlider);
    EXPECT_EQ (slider.getTextFromValue (slider.getValue()), "1000");

    rig.processor.prepareToPlay (44100.0, 512);
    runMessageLoop();
    EXPECT_EQ (slider.getTextFromValue (slider.getValue()), "1000 (22.7 ms)");
    EXPECT_EQ (slider.getTextFromValue (44100.0), "44100 (1000 ms)");

    for (const auto& [typed, expected] : { std::pair { "250", 250.0f }, { "4410 (100 ms)", 4410.0f }, { "long", 4410.0f } })
    {
        slider.setValue (slider.getValueFromText (typed), juce::sendNotificationSync);
        EXPECT_EQ (rig.processor.getSetting (Settings::grainLength), expected) << typed;
    }
}

// The tuning row names the tuning in use, whoever chose it (an undo, a restored state); "12-TET"
// goes back to equal temperament as one step of the history.
TEST (Editor, TheTuningRowNamesTheTuningInUse)
{
    EditorRig rig;
    auto& name = rig.child<juce::Label> (tuningName);
    const auto just = Tuning().withScale ("just fifths\n2\n3/2\n2/1\n");
    ASSERT_TRUE (just.tuning.has_value());

    rig.processor.useTuning (*just.tuning);
    EXPECT_TRUE (waitUntil ([&] { return name.getText() == "just fifths"; })) << name.getText();

    rig.child<juce::TextButton> (equalTemperamentButton).triggerClick();
    EXPECT_TRUE (waitUntil ([&] { return name.getText() == "12-tone equal temperament"; })) << name.getText();
    EXPECT_TRUE (rig.processor.getTuning().isEqualTemperament());

    ASSERT_TRUE (rig.processor.getUndoManager().undo());
    EXPECT_TRUE (waitUntil ([&] { return name.getText() == "just fifths"; })) << name.getText();
}

// Every control says what it does where the pointer rests on it; the bend range says whose range
// it shows.
TEST (Editor, EveryControlHasWordsForWhatItDoes)
{
    EditorRig rig;
    std::function<void (juce::Component&)> checkAll = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* described = dynamic_cast<juce::TooltipClient*> (child))
            {
                EXPECT_TRUE (described->getTooltip().isNotEmpty())
                    << "child " << parent.getIndexOfChildComponent (child) << " (" << typeid (*child).name() << ")";
            }
            if (dynamic_cast<juce::Slider*> (child) == nullptr && dynamic_cast<juce::ComboBox*> (child) == nullptr)
                checkAll (*child); // the parts of a slider or a list are the slider's or the list's
        }
    };
    checkAll (*rig.editor);
    EXPECT_TRUE (rig.child<juce::Label> (signatureLabel).getTooltip().startsWith ("signature: steps per beat for soft"));

    const auto announcement = juce::MPEMessages::setLowerZone (15, 48, 2);
    rig.processor.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    auto midi = announcement;
    rig.processor.processBlock (buffer, midi);
    EXPECT_TRUE (waitUntil ([&] { return rig.child<juce::Slider> (bendRangeSlider).getTooltip().startsWith ("MPE"); }));
}

// A click on anything on the panel, a label or its background too, gives it the keyboard, so
// that Ctrl+Z reaches it in a host that gives the keyboard to the plug-in's window.
TEST (Editor, AClickAnywhereGivesThePanelTheKeyboard)
{
    EditorRig rig;
    rig.editor->addToDesktop (0);
    rig.editor->setVisible (true);
    runMessageLoop();
    ASSERT_FALSE (rig.editor->hasKeyboardFocus (true));

    auto& label = rig.child<juce::Label> (tempoLabel);
    const auto click = pointerAt (label, { 10.0f, 10.0f }, true, { 10.0f, 10.0f });
    rig.editor->mouseDown (click);
    EXPECT_TRUE (rig.editor->hasKeyboardFocus (true));

    const auto before = rig.processor.getGrainLayout().starts;
    rig.processor.shuffleSample();
    EXPECT_TRUE (rig.editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 'z')));
    EXPECT_EQ (rig.processor.getGrainLayout().starts, before);
    rig.editor->removeFromDesktop();
}

// Puts the panel in a window of its own, once the window has the keyboard.
void showWithTheKeyboard (juce::Component& editor)
{
    editor.addToDesktop (0);
    editor.setVisible (true);
    editor.toFront (true);
    EXPECT_TRUE (waitUntil ([&] { return editor.getPeer()->isFocused(); }));
}

// Tab moves through every control, top to bottom and left to right, the preset bar's included;
// the one that has the keyboard is outlined.
TEST (Editor, TabMovesThroughTheControlsInReadingOrder)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    showWithTheKeyboard (editor);

    // Undo and redo take the keyboard while they have a step to take.
    rig.processor.shuffleSample();
    rig.processor.shuffleSample();
    rig.processor.getUndoManager().undo();
    EXPECT_TRUE (waitUntil (
        [&] { return rig.child<juce::Button> (redoButton).isEnabled() && rig.child<juce::Button> (undoButton).isEnabled(); }));

    std::vector<juce::Component*> expected;
    for (const auto child :
         { loadSample, shuffle, tempoSlider, volumeSlider, fixPressureToggle, zone0Divider, zone1Divider, zone2Divider })
        expected.push_back (editor.getPanel().getChildComponent (child));
    for (int step = 0; step < 8; ++step)
        expected.push_back (&rig.patternToggle (step));
    for (const auto child : { randomPattern, followTempoToggle, lockToBeatToggle, softEdgesToggle, grainView })
        expected.push_back (editor.getPanel().getChildComponent (child));
    for (auto* part : editor.getPanel().getChildComponent (presetBar)->getChildren())
        if (part->getWantsKeyboardFocus())
            expected.push_back (part);
    std::sort (expected.end() - 4, expected.end(), [] (auto* a, auto* b) { return a->getX() < b->getX(); });
    for (const auto child : { undoButton, redoButton, bendRangeSlider, interpolationBox, grainLengthSlider, stereoToggle,
                              ownRateToggle, pressureCurveBox, tuningScaleButton, tuningMapButton, equalTemperamentButton })
        expected.push_back (editor.getPanel().getChildComponent (child));

    const auto traverser = editor.createKeyboardFocusTraverser();
    std::vector<juce::Component*> visited;
    auto* first = traverser->getDefaultComponent (&editor);
    for (auto* component = first; component != nullptr && visited.size() < 100;)
    {
        const auto holder =
            std::find_if (expected.begin(), expected.end(),
                          [&] (auto* control) { return control == component || control->isParentOf (component); });
        ASSERT_NE (holder, expected.end()) << typeid (*component).name() << " at " << component->getScreenBounds().toString();
        if (visited.empty() || visited.back() != *holder)
            visited.push_back (*holder);
        component = traverser->getNextComponent (component);
        if (component == first)
            break;
    }
    EXPECT_EQ (visited, expected);

    // The window's own focus arrives when the display says: the slider takes the keyboard again
    // until it holds it, and then shows its outline.
    auto& tempo = rig.child<juce::Slider> (tempoSlider);
    const auto at = tempo.getBounds().getTopLeft() + juce::Point<int> (1, tempo.getHeight() / 2);
    const auto pixel = [&] { return editor.createComponentSnapshot (editor.getLocalBounds()).getPixelAt (at.x, at.y); };
    const auto unfocused = pixel();
    EXPECT_TRUE (waitUntil (
        [&]
        {
            if (! tempo.hasKeyboardFocus (false))
                tempo.grabKeyboardFocus();
            return tempo.hasKeyboardFocus (false) && pixel() != unfocused;
        }))
        << "an outline round the slider that has the keyboard";
    editor.removeFromDesktop();
}

// Space presses the switch that has the keyboard; Page Up and Page Down move a slider by a tenth of
// its range; the arrows step a divider by one, Page Up and Page Down by ten.
TEST (Editor, KeysChangeTheControlThatHasTheKeyboard)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    showWithTheKeyboard (editor);
    // As the window passes a key on: to the control that has the keyboard, its key listeners first,
    // then up through its parents.
    const auto press = [&] (juce::Component& control, int keyCode)
    {
        control.grabKeyboardFocus();
        return editor.getPeer()->handleKeyPress (juce::KeyPress (keyCode));
    };

    EXPECT_TRUE (press (rig.patternToggle (3), juce::KeyPress::spaceKey));
    EXPECT_TRUE (waitUntil ([&] { return rig.enginePattern() == std::vector<int> { 1, 1, 1, 0, 1, 1, 1, 1 }; }));

    EXPECT_TRUE (press (rig.child<juce::Slider> (tempoSlider), juce::KeyPress::pageUpKey));
    EXPECT_EQ (rig.processor.getTempo(), 200);

    auto& divider = rig.child<juce::TextEditor> (zone1Divider);
    EXPECT_TRUE (press (divider, juce::KeyPress::upKey));
    EXPECT_TRUE (waitUntil ([&] { return rig.processor.getMainCloudSample().getPressureZoneDivider (1) == 3; }));
    EXPECT_TRUE (press (divider, juce::KeyPress::pageDownKey));
    EXPECT_TRUE (waitUntil ([&] { return rig.processor.getMainCloudSample().getPressureZoneDivider (1) == 0; }));
    editor.removeFromDesktop();
}

namespace
{
// The plug-ins' remembered scale, back to 100 % when a test that moved it ends (after its editors
// have written theirs).
struct ScaleKeptForTheTest
{
    ~ScaleKeptForTheTest() { PanelScale().set (1.0f); }
};

} // namespace

// At 200 % the panel is the 100 % picture at twice the size: every widget at its bounds through the
// transform, the picture drawn anew at that size (text and lines sharp, not a bitmap blown up), the
// same once scaled back down. The background fills the editor whatever its size.
TEST (Editor, ScalesAsOnePicture)
{
    ScaleKeptForTheTest keep;
    EditorRig rig;
    auto& editor = *rig.editor;
    EXPECT_EQ (editor.getPanelScale(), 1.0f);
    const auto atOne = editor.createComponentSnapshot (editor.getLocalBounds());

    editor.setPanelScale (2.0f);
    ASSERT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 800, 1660));
    for (auto* widget : editor.getPanel().getChildren())
        EXPECT_EQ (editor.getLocalArea (widget, widget->getLocalBounds()), widget->getBounds() * 2)
            << typeid (*widget).name() << " at " << widget->getBounds().toString();

    const auto atTwo = editor.createComponentSnapshot (editor.getLocalBounds());
    const auto blownUp = atOne.rescaled (800, 1660, juce::Graphics::lowResamplingQuality);
    const auto scaledBack = atTwo.rescaled (400, 830, juce::Graphics::highResamplingQuality);
    EXPECT_LT (meanPictureDifference (scaledBack, atOne), 4.0) << "the same picture";
    EXPECT_GT (meanPictureDifference (atTwo, blownUp), 0.5) << "drawn anew at its size, not enlarged";
    EXPECT_EQ (atTwo.getPixelAt (20, 340).getARGB(), 0xff323e44u) << "an empty row shows the background";
}

// The corner keeps the proportions within 75 % and 300 %; the scale menu's choices resize the panel;
// the choice is the user's, for every new instance; a host's scale factor comes on top of it.
TEST (Editor, TheScaleIsTheUsersChoiceWithinItsLimits)
{
    ScaleKeptForTheTest keep;
    {
        EditorRig rig;
        auto& editor = *rig.editor;
        auto* constrainer = editor.getConstrainer();

        for (const auto& [asked, width] :
             { std::pair (juce::Rectangle<int> (0, 0, 1000, 1000), 1000), std::pair (juce::Rectangle<int> (0, 0, 100, 100), 300),
               std::pair (juce::Rectangle<int> (0, 0, 5000, 9000), 1200) })
        {
            constrainer->setBoundsForComponent (&editor, asked, false, false, true, true);
            EXPECT_EQ (editor.getWidth(), width) << asked.toString();
            EXPECT_NEAR ((double) editor.getHeight() / editor.getWidth(), 830.0 / 400.0, 0.005) << asked.toString();
            EXPECT_EQ (editor.getPanelScale(), (float) width / 400.0f) << asked.toString();
        }

        const auto menu = editor.createScaleMenu();
        juce::StringArray names;
        for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
        {
            names.add (item.getItem().text);
            if (item.getItem().text == "Panel size 150 %")
                item.getItem().action();
        }
        EXPECT_EQ (names.joinIntoString (", "), "Panel size 100 %, Panel size 125 %, Panel size 150 %, Panel size 200 %, "
                                                "Panel size 250 %, Panel size 300 %");
        EXPECT_EQ (editor.getWidth(), 600);
        const auto ticked = editor.createScaleMenu();
        for (juce::PopupMenu::MenuItemIterator item (ticked); item.next();)
            EXPECT_EQ (item.getItem().isTicked, item.getItem().text == "Panel size 150 %") << item.getItem().text;
    }

    QuorvexAudioProcessor another;
    QuorvexAudioProcessorEditor reopened (another);
    EXPECT_EQ (reopened.getBounds(), juce::Rectangle<int> (0, 0, 600, 1245)) << "a new instance, at the user's scale";

    reopened.setScaleFactor (2.0f);
    EXPECT_EQ (reopened.getWidth(), 600) << "the host's factor is no choice of the user's";
    const auto shown = reopened.getPanel().getTransform().followedBy (reopened.getTransform());
    EXPECT_FLOAT_EQ (shown.mat00, 3.0f) << "the panel at 150 %, twice";
    EXPECT_EQ (PanelScale().get(), 1.5f);
}

// For hosts that keep Ctrl+Z for themselves, the bottom bar's buttons undo and redo, each lit while
// there is a step to take.
TEST (Editor, UndoAndRedoButtonsTakeTheSteps)
{
    EditorRig rig;
    auto& undo = rig.child<juce::Button> (undoButton);
    auto& redo = rig.child<juce::Button> (redoButton);
    runMessageLoop();
    EXPECT_FALSE (undo.isEnabled());
    EXPECT_FALSE (redo.isEnabled());

    const auto before = rig.processor.getGrainLayout().starts;
    rig.processor.shuffleSample();
    const auto shuffled = rig.processor.getGrainLayout().starts;
    EXPECT_TRUE (waitUntil ([&] { return undo.isEnabled(); }));

    undo.triggerClick();
    EXPECT_TRUE (waitUntil ([&] { return rig.processor.getGrainLayout().starts == before && redo.isEnabled(); }));
    redo.triggerClick();
    EXPECT_TRUE (waitUntil ([&] { return rig.processor.getGrainLayout().starts == shuffled; }));
}
