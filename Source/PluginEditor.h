#pragma once

#include "PluginProcessor.h"
#include "Presets/PresetBar.h"
#include "Views/GrainView.h"
#include "Views/PanelScale.h"
#include "Views/SettingAttachment.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The instrument's whole user interface: a 400-pixel-wide panel of stock widgets on a grid of 40-pixel
// rows: the original 400 x 400 panel, below it a row of switches, the grains' view, the preset bar,
// and rows of the refinements added since. Every control is bound to its setting by a
// SettingAttachment and passes its value straight to the processor; the editor keeps none itself. A sound file dropped
// on the panel loads exactly as one chosen with "load sample".
//
// The panel keeps those bounds whatever its size on the screen: the editor shows it through a
// scale, from 75 % to 300 %, that its resize corner (keeping the proportions) and its right-click
// menu choose and the user's settings remember; a host's own scale factor applies on top. Text and
// lines are drawn at the display's resolution.
class QuorvexAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::FileDragAndDropTarget,
                                    private juce::KeyListener,
                                    private juce::FocusChangeListener,
                                    private juce::Timer,
                                    private GrainView::Grains,
                                    public PresetBar::Presets
{
public:
    // message thread
    explicit QuorvexAudioProcessorEditor (QuorvexAudioProcessor& p);
    // message thread
    ~QuorvexAudioProcessorEditor() override;

    // message thread
    void paint (juce::Graphics& g) override;
    // message thread. The widgets are placed once, in the constructor, on the panel; a new size
    // scales the panel to it.
    void resized() override;

    // message thread. The panel's scale, 1 at 400 pixels wide, as the musician chose it (a host's
    // scale factor comes on top).
    float getPanelScale() const noexcept { return (float) getWidth() / (float) panelWidth; }
    // message thread. Resizes the editor to show the panel at this scale, kept within the limits.
    void setPanelScale (float scale);
    // message thread. The scale choices, each resizing the panel when chosen, the one in use ticked.
    juce::PopupMenu createScaleMenu();
    // message thread. Remembers the scale in these settings (the application's) instead of the
    // plug-ins' file, and shows the panel at the scale they hold.
    void rememberScaleIn (juce::PropertySet& settings);
    // message thread. The panel itself, in its own coordinates, which hold every widget.
    juce::Component& getPanel() noexcept { return panel; }

    // message thread. Sends the eight pattern toggles' states to the processor.
    void updatePattern();

    // message thread. What the load-sample action does with the file the user chose: open it and
    // hand it to the processor. Returns false, changing nothing, for a file that cannot be opened
    // or that the instrument refuses.
    bool loadSampleFromFile (const juce::File& file);

    // message thread
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    // message thread
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // message thread. Clicks the fix-pressure toggle, as the pointer would.
    void clickFixPressure();

    // message thread. The preset bar's operations: each returns why it could not, or nothing.
    juce::String getPresetName() override;
    juce::String loadFactoryPreset (int index) override;
    juce::String loadPresetFile (const juce::File& file) override;
    juce::String savePresetFile (const juce::String& name) override;
    void showProblem (const juce::String& title, const juce::String& why) override;

    // message thread. A click anywhere on the panel gives it the keyboard.
    void mouseDown (const juce::MouseEvent& event) override;

    // message thread. The undo keys: Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y.
    bool keyPressed (const juce::KeyPress& key) override;
    // message thread. Outlines the control that has the keyboard.
    void paintOverChildren (juce::Graphics& g) override;
    static bool undoKeyPressed (const juce::KeyPress& key, juce::UndoManager& undoManager);

    // The file patterns "load sample" offers: every format the instrument opens.
    static constexpr const char* soundFilePatterns = "*.wav;*.aif;*.aiff;*.aifc;*.flac;*.ogg";

private:
    static constexpr int panelWidth = 400;
    static constexpr int rowHeight = 40;
    static constexpr int viewHeight = 120;
    static constexpr int barHeight = 30;
    static constexpr int bendRangeWidth = 150;
    static constexpr int undoButtonWidth = 30;
    static constexpr int textBoxWidth = 110;

    void addControls();
    void makeScalable();
    void showScaleMenu();
    void addUndoButtons (juce::Rectangle<int> bounds);
    void showUndoSteps();
    void chooseSampleFile();
    void generateRandomPattern();
    void addLabel (juce::Label& label, const juce::String& text, juce::Rectangle<int> bounds);
    void addTextButton (juce::TextButton& button, const juce::String& text, juce::Rectangle<int> bounds,
                        std::function<void()> onClick);
    void addSwitch (const juce::String& text, juce::Rectangle<int> bounds, Settings::Id id);
    void addChoice (juce::Label& label, juce::ComboBox& box, const juce::String& text, juce::Rectangle<int> bounds,
                    Settings::Id id, const juce::String& tooltip);
    void addNumber (juce::Label& label, juce::Slider& slider, const juce::String& text, juce::Rectangle<int> bounds,
                    Settings::Id id, const juce::String& tooltip);
    void addGrainLength (juce::Rectangle<int> bounds);
    void addOnOff (juce::Label& label, juce::ToggleButton& toggle, const juce::String& text, juce::Rectangle<int> bounds,
                   Settings::Id id, const juce::String& tooltip);
    void showGrainLengthAtTheRate();
    void addTuning (juce::Rectangle<int> bounds);
    void chooseTuningFile (Tuning::File kind);
    void showTuningInUse();
    template <typename Control, typename... Showing>
    void attach (Control& control, Settings::Id id, SettingAttachment::Send send, Showing... show);
    SettingAttachment& bind (Settings::Id id, SettingAttachment::Send send, SettingAttachment::Show show);
    SettingAttachment::Send sendsSetting (Settings::Id id);
    static SettingAttachment::Show showsToggled (juce::Button& toggle);
    std::array<int, MainCloudSample::numSteps> pattern() const;
    void expectOpeningValue (Settings::Id id, bool changesTheControl);
    void followHostParameters();
    void setUpDividerEditor (juce::TextEditor& editor, int zone, int topIndent);
    void showRefusal (const juce::String& why);
    void timerCallback() override;
    void showTempoInUse();
    void addBendRange (juce::Rectangle<int> bounds);
    void describeControls();
    void takeKeyboardInReadingOrder();
    void globalFocusChanged (juce::Component* focused) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* field) override;
    static int pageSteps (const juce::KeyPress& key);
    void showBendRangeTooltip();
    void showBendRangeInUse();

    std::shared_ptr<const GrainPicture> getPicture() override;
    int getGrainLength() override;
    bool isStepOn (int step) override;
    bool isGrainLocked (int step) override;
    VoiceFeed& getVoiceFeed() override;
    void toggleLock (int step) override;
    void beginMove() override;
    void moveGrain (int step, int start) override;
    void endMove() override;
    juce::Rectangle<int> row (int index, int x, int width) const { return { x, index * rowHeight, width, rowHeight }; }

    QuorvexAudioProcessor& audioProcessor;
    // Every widget stands on the panel, which the editor shows scaled.
    juce::Component panel;
    std::unique_ptr<PanelScale> panelScale = std::make_unique<PanelScale>();
    bool remembersResizes = false; // from the moment the editor has its first size
    const int restoresAtOpening;
    const bool showsEngineValues;
    const juce::NotificationType openingNotification;
    juce::Slider tempoSlider;
    juce::TextEditor zone0DividerEditor;
    juce::TextEditor zone1DividerEditor;
    juce::TextEditor zone2DividerEditor;
    juce::Slider volumeSlider;
    juce::TextButton loadSampleButton;
    juce::TextButton shuffleButton;
    juce::TextButton randomPatternButton;
    juce::OwnedArray<juce::ToggleButton> patternToggles;
    juce::ToggleButton fixPressureToggle;
    juce::Label tempoLabel;
    juce::Label volumeLabel;
    juce::Label signatureLabel;
    juce::Label patternLabel;
    juce::Label fixPressureLabel;
    // The row of switches below the original panel, left to right.
    juce::OwnedArray<juce::ToggleButton> switches;
    std::unique_ptr<GrainView> grainView;
    std::unique_ptr<PresetBar> presetBar;
    QuorvexAudioProcessor::GrainLayout layoutBeforeMove;
    juce::ShapeButton undoButton { "undo", {}, {}, {} };
    juce::ShapeButton redoButton { "redo", {}, {}, {} };
    juce::Label bendRangeLabel;
    juce::Slider bendRangeSlider;
    bool showsControllerBendRange = false;
    float shownBendRange = 0.0f;
    bool showsFollowedTempo = false;
    // The rows below the bar.
    juce::Label interpolationLabel;
    juce::ComboBox interpolationBox;
    juce::Label grainLengthLabel;
    juce::Slider grainLengthSlider;
    juce::Label stereoLabel;
    juce::ToggleButton stereoToggle;
    juce::Label ownRateLabel;
    juce::ToggleButton ownRateToggle;
    juce::Label pressureCurveLabel;
    juce::ComboBox pressureCurveBox;
    juce::Label tuningLabel;
    juce::Label tuningNameLabel;
    juce::TextButton tuningScaleButton;
    juce::TextButton tuningMapButton;
    juce::TextButton equalTemperamentButton;
    int shownTuningChanges = -1;
    double shownSampleRate = 0.0;      // of the sound's samples, that the grain length's milliseconds were shown at
    juce::TooltipWindow tooltipWindow; // on the desktop: a child would come before the controls
    // Each setting's control, bound to it; declared after the controls, so that it goes first.
    std::array<std::unique_ptr<SettingAttachment>, Settings::numIds> attachments;

    // Kept while the file dialog is open, since it answers asynchronously.
    std::unique_ptr<juce::FileChooser> sampleChooser;
    std::unique_ptr<juce::FileChooser> tuningChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvexAudioProcessorEditor)
};
