#include "PluginEditor.h"

#include "Diagnostics/DiagnosticLog.h"
#include "Presets/UserPresets.h"
#include "Settings/SettingText.h"
#include "SoundFiles/SoundFileOpener.h"
#include "State/StateFile.h"

#include <cstdio>

// The first editor of a fresh processor opens with its own values and sends them; any later one,
// or one after a restored state, shows what the engine plays and sends nothing (a host closes and
// reopens editors all the time).
QuorvexAudioProcessorEditor::QuorvexAudioProcessorEditor (QuorvexAudioProcessor& p)
    : AudioProcessorEditor (p), audioProcessor (p), restoresAtOpening (p.getRestoreCount()),
      showsEngineValues (p.editorShowsEngineValues()),
      openingNotification (showsEngineValues ? juce::dontSendNotification : juce::sendNotificationAsync)
{
    addControls();
    makeScalable();
    // A click anywhere on the panel gives it the keyboard, so that its keys (Ctrl+Z) reach it.
    setWantsKeyboardFocus (true);
    addMouseListener (this, true);
    takeKeyboardInReadingOrder();
    audioProcessor.editorOpened();
    // The panel follows the host's automation, says a restored state's refused sound and shows a
    // followed tempo.
    startTimerHz (30);
}

QuorvexAudioProcessorEditor::~QuorvexAudioProcessorEditor()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    for (auto* divider : { &zone0DividerEditor, &zone1DividerEditor, &zone2DividerEditor })
        divider->removeKeyListener (this);
}

// Widths are fractions of the editor's width, with the division last; the size starts at 400 x 320
// and grows to cover the rows used.
void QuorvexAudioProcessorEditor::addControls()
{
    panel.setSize (panelWidth, 320);
    int rowIndex = 0;

    addTextButton (loadSampleButton, "load sample", row (rowIndex, 0, panelWidth / 2), [this] { chooseSampleFile(); });
    addTextButton (shuffleButton, "shuffle", row (rowIndex, panelWidth / 2, panelWidth / 2),
                   [this] { audioProcessor.shuffleSample(); });
    ++rowIndex;

    addLabel (tempoLabel, "tempo", row (rowIndex, 0, panelWidth / 4));

    tempoSlider.setBounds (row (rowIndex, panelWidth / 4, 3 * panelWidth / 4));
    const auto& tempoRange = Settings::settingOf (Settings::tempo);
    tempoSlider.setRange (tempoRange.lowest, tempoRange.highest, 1.0);
    // Text that is not a number leaves the tempo as it was, rather than setting 0.
    tempoSlider.valueFromTextFunction = [this] (const juce::String& text)
    {
        const auto trimmed = text.trim();
        return trimmed.containsAnyOf ("0123456789") && trimmed.retainCharacters ("0123456789.-+ ") == trimmed
                   ? trimmed.getDoubleValue()
                   : tempoSlider.getValue();
    };
    attach (
        tempoSlider, Settings::tempo, [this] (float value) { audioProcessor.setTempo ((int) value); },
        [this] (float value)
        {
            if (! showsFollowedTempo)
                tempoSlider.setValue (value, juce::dontSendNotification);
        });
    // While a followed tempo is shown, the slider says what plays and changes nothing.
    tempoSlider.onValueChange = [this, edit = tempoSlider.onValueChange]
    {
        if (! showsFollowedTempo)
            edit();
    };
    expectOpeningValue (Settings::tempo, tempoSlider.getValue() != audioProcessor.getTempo());
    tempoSlider.setValue (audioProcessor.getTempo(), openingNotification);
    panel.addAndMakeVisible (tempoSlider);
    ++rowIndex;

    addLabel (volumeLabel, "volume", row (rowIndex, 0, panelWidth / 4));

    volumeSlider.setBounds (row (rowIndex, panelWidth / 4, 3 * panelWidth / 4));
    volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    volumeSlider.setRange (0.0, 1.0, 0.0);
    volumeSlider.setSkewFactor (0.5, false);
    attach (volumeSlider, Settings::volume, [this] (float value) { audioProcessor.setMasterVolume (value); });
    expectOpeningValue (Settings::volume, true);
    volumeSlider.setValue (showsEngineValues ? (double) audioProcessor.getMasterVolume()
                                             : (double) Settings::defaultOf (Settings::volume),
                           openingNotification);
    panel.addAndMakeVisible (volumeSlider);
    ++rowIndex;

    addLabel (fixPressureLabel, "fix pressure", row (rowIndex, 0, panelWidth / 4));

    fixPressureToggle.setBounds (row (rowIndex, panelWidth / 4, 3 * panelWidth / 4));
    auto& fixPressure = bind (
        Settings::fixPressure, [this] (float on) { audioProcessor.setFixedVolume (on != 0.0f); },
        showsToggled (fixPressureToggle));
    // Sent on every change of the toggle's state (a hover too); an edit only when the value changes.
    fixPressureToggle.onStateChange = [this, &fixPressure]
    {
        const bool on = fixPressureToggle.getToggleState();
        if (on == audioProcessor.getFixedVolume())
            audioProcessor.setFixedVolume (on);
        else
            fixPressure.setValue (on ? 1.0f : 0.0f);
    };
    fixPressureToggle.setToggleState (showsEngineValues && audioProcessor.getFixedVolume(), juce::dontSendNotification);
    panel.addAndMakeVisible (fixPressureToggle);
    rowIndex += 2; // the next row stays empty

    addLabel (signatureLabel, "signature", row (rowIndex, 0, panelWidth / 4));

    // Vertically centres the digits; computed once from the first field, used for all three.
    const auto border = zone0DividerEditor.getBorder();
    const auto topIndent = (int) (((float) rowHeight - zone0DividerEditor.getFont().getHeight() - (float) border.getTop()
                                   - (float) border.getBottom())
                                  * 0.5f);

    zone0DividerEditor.setBounds (row (rowIndex, panelWidth / 4, rowHeight));
    setUpDividerEditor (zone0DividerEditor, 0, topIndent);
    zone1DividerEditor.setBounds (row (rowIndex, 2 * panelWidth / 4, rowHeight));
    setUpDividerEditor (zone1DividerEditor, 1, topIndent);
    zone2DividerEditor.setBounds (row (rowIndex, 3 * panelWidth / 4, rowHeight));
    setUpDividerEditor (zone2DividerEditor, 2, topIndent);
    rowIndex += 2; // the next row stays empty

    addLabel (patternLabel, "pattern", row (rowIndex, 0, panelWidth));
    ++rowIndex;

    for (int step = 0; step < MainCloudSample::numSteps; ++step)
    {
        auto* toggle = patternToggles.add (new juce::ToggleButton());
        toggle->setToggleState (! showsEngineValues || audioProcessor.getMainCloudSample().getVolumeForStep (step) != 0,
                                juce::dontSendNotification);
        toggle->setBounds (row (rowIndex, step * panelWidth / MainCloudSample::numSteps, rowHeight));
        // Each step is bound, but a toggle sends the whole pattern, on any change of its state.
        bind ((Settings::Id) (Settings::step1 + step),
              [this] (float)
              {
                  auto steps = pattern();
                  audioProcessor.setPattern (steps.data());
              },
              showsToggled (*toggle));
        toggle->onStateChange = [this] { updatePattern(); };
        panel.addAndMakeVisible (toggle);
    }
    ++rowIndex;

    addTextButton (randomPatternButton, "generate random pattern", row (rowIndex, 0, panelWidth),
                   [this] { generateRandomPattern(); });
    ++rowIndex;

    // A row of switches beyond the original panel, each showing the engine's value.
    const int switchWidth = panelWidth / 3;
    addSwitch ("follow tempo", row (rowIndex, 0, switchWidth), Settings::followHostTempo);
    addSwitch ("lock to beat", row (rowIndex, switchWidth, switchWidth), Settings::lockToBeat);
    addSwitch ("soft edges", row (rowIndex, 2 * switchWidth, panelWidth - 2 * switchWidth), Settings::grainEdges);
    ++rowIndex;

    // Below the rows: the view of the sound and its grains, then a bar.
    grainView = std::make_unique<GrainView> (static_cast<GrainView::Grains&> (*this));
    grainView->setBounds (0, rowHeight * rowIndex, panelWidth, viewHeight);
    panel.addAndMakeVisible (*grainView);
    const auto barTop = grainView->getBottom();

    presetBar = std::make_unique<PresetBar> (static_cast<PresetBar::Presets&> (*this));
    presetBar->setBounds (0, barTop, panelWidth - bendRangeWidth - 2 * undoButtonWidth, barHeight);
    panel.addAndMakeVisible (*presetBar);
    addUndoButtons ({ presetBar->getRight(), barTop, 2 * undoButtonWidth, barHeight });
    addBendRange ({ panelWidth - bendRangeWidth, barTop, bendRangeWidth, barHeight });

    describeControls();

    // Below the bar, rows of the refinements a musician may choose.
    const auto refinementsTop = barTop + barHeight;
    addChoice (interpolationLabel, interpolationBox, "interpolation", { 0, refinementsTop, panelWidth, rowHeight },
               Settings::interpolation,
               "interpolation: how grains are read between the sound's samples: none (the sample at the read position, the "
               "instrument's own gritty sound), linear, or sinc (band-limited: clean at every pitch, nothing folded back)");
    addGrainLength ({ 0, refinementsTop + rowHeight, panelWidth, rowHeight });
    addOnOff (stereoLabel, stereoToggle, "stereo", { 0, refinementsTop + 2 * rowHeight, panelWidth, rowHeight }, Settings::stereo,
              "stereo: keep a sound's first two channels and play its left channel on the left and its right on the "
              "right (off: its first channel on both, as the instrument always played); a sound of one channel plays "
              "the same on both sides");
    addOnOff (ownRateLabel, ownRateToggle, "own rate", { 0, refinementsTop + 3 * rowHeight, panelWidth, rowHeight },
              Settings::ownRate,
              "own rate: play the sound at the rate it was recorded at, so that it sounds the same in a session at any "
              "rate (off: a sample of the sound a sample, as the instrument always played)");
    addChoice (pressureCurveLabel, pressureCurveBox, "pressure", { 0, refinementsTop + 4 * rowHeight, panelWidth, rowHeight },
               Settings::pressureCurve,
               "pressure: how a note's pressure sets its level: classic (the strike's pressure to the fourth power, "
               "then the pressure itself once it changes, as the instrument always played), or linear, square or cube, "
               "the same at the strike and after");
    addTuning ({ 0, refinementsTop + 5 * rowHeight, panelWidth, rowHeight });
    panel.setSize (panelWidth, refinementsTop + 6 * rowHeight);
}

// The tuning's name, then its files: a scale, a keyboard map, and back to equal temperament.
void QuorvexAudioProcessorEditor::addTuning (juce::Rectangle<int> bounds)
{
    addLabel (tuningLabel, "tuning", bounds.removeFromLeft (panelWidth / 4));
    tuningLabel.setTooltip ("tuning: the pitch each key plays, from a Scala scale (.scl) and keyboard map (.kbm); "
                            "pitch bend moves a note on top, in semitones");
    const auto buttonArea = [&bounds] (int width) { return bounds.removeFromRight (width).reduced (2, 6); };
    const auto equalArea = buttonArea (56), mapArea = buttonArea (52), scaleArea = buttonArea (60);
    addLabel (tuningNameLabel, {}, bounds);
    tuningNameLabel.setMinimumHorizontalScale (0.7f);
    addTextButton (tuningScaleButton, "scale...", scaleArea, [this] { chooseTuningFile (Tuning::File::scale); });
    addTextButton (tuningMapButton, "map...", mapArea, [this] { chooseTuningFile (Tuning::File::keyboardMap); });
    addTextButton (equalTemperamentButton, "12-TET", equalArea, [this] { audioProcessor.useEqualTemperament(); });

    tuningScaleButton.setTooltip ("scale...: load a Scala scale (.scl); without a keyboard map key 60 plays its first "
                                  "degree at 261.6256 Hz and each key the next (Ctrl+Z undoes)");
    tuningMapButton.setTooltip ("map...: load a Scala keyboard map (.kbm): which degree each key plays (keys it leaves "
                                "out are silent) and the frequency of its reference key (Ctrl+Z undoes)");
    equalTemperamentButton.setTooltip ("12-TET: back to twelve-tone equal temperament, A at 440 Hz, as the instrument "
                                       "always played (Ctrl+Z undoes)");
    showTuningInUse();
}

void QuorvexAudioProcessorEditor::chooseTuningFile (Tuning::File kind)
{
    const bool scale = kind == Tuning::File::scale;
    tuningChooser = std::make_unique<juce::FileChooser> (scale ? "Choose a Scala scale" : "Choose a Scala keyboard map",
                                                         juce::File(), scale ? "*.scl" : "*.kbm", true, false);

    tuningChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [this, kind] (const juce::FileChooser& chooser)
                                {
                                    const auto chosen = chooser.getResult();

                                    if (chosen == juce::File())
                                        return;

                                    if (const auto problem = audioProcessor.loadTuningFile (kind, chosen); problem.isNotEmpty())
                                        showProblem ("The tuning was not loaded", problem);
                                });
}

// Whoever changed the tuning (the panel, an undo, a preset, the host's restore), the panel says
// which it is.
void QuorvexAudioProcessorEditor::showTuningInUse()
{
    if (const auto changes = audioProcessor.getTuningChanges(); changes != std::exchange (shownTuningChanges, changes))
    {
        const auto name = audioProcessor.getTuning().getName();
        tuningNameLabel.setText (name, juce::dontSendNotification);
        tuningNameLabel.setTooltip ("tuning in use: " + name);
    }
}

// A curved arrow, turning back for undo and on for redo, drawn as the buttons' own shape.
static juce::Path turningArrow (bool forward)
{
    juce::Path arrow;
    arrow.addCentredArc (0.0f, 0.0f, 6.0f, 6.0f, 0.0f, -2.2f, 1.6f, true);
    juce::Path stroked;
    juce::PathStrokeType (2.0f).createStrokedPath (stroked, arrow);
    const auto tip = juce::Point<float> (0.0f, -6.0f).rotatedAboutOrigin (-2.2f);
    stroked.addTriangle (tip.translated (-4.0f, 0.0f), tip.translated (3.0f, -4.0f), tip.translated (3.0f, 4.0f));
    if (forward)
        stroked.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f));
    return stroked;
}

// For hosts that keep Ctrl+Z for themselves: undo and redo, each lit while it has a step to take.
void QuorvexAudioProcessorEditor::addUndoButtons (juce::Rectangle<int> bounds)
{
    auto& undoManager = audioProcessor.getUndoManager();
    const auto colour = getLookAndFeel().findColour (juce::TextButton::textColourOffId);

    for (auto* button : { &undoButton, &redoButton })
    {
        const bool redo = button == &redoButton;
        button->setShape (turningArrow (redo), false, true, false);
        button->setColours (colour.withAlpha (0.8f), colour, colour.withAlpha (0.6f));
        button->setBorderSize (juce::BorderSize<int> (7));
        button->setBounds (bounds.removeFromLeft (undoButtonWidth));
        button->onClick = [&undoManager, redo] { redo ? undoManager.redo() : undoManager.undo(); };
        button->setWantsKeyboardFocus (true);
        panel.addAndMakeVisible (button);
    }

    undoButton.setTooltip ("undo: takes back the last grain move, lock, shuffle, preset or tuning (Ctrl+Z)");
    redoButton.setTooltip ("redo: makes again what undo took back (Ctrl+Shift+Z or Ctrl+Y)");
    showUndoSteps();
}

void QuorvexAudioProcessorEditor::showUndoSteps()
{
    auto& undoManager = audioProcessor.getUndoManager();
    undoButton.setEnabled (undoManager.canUndo());
    redoButton.setEnabled (undoManager.canRedo());
}

// What each control does, with its range and unit, where the pointer rests on it.
void QuorvexAudioProcessorEditor::describeControls()
{
    const auto describe = [] (std::initializer_list<juce::SettableTooltipClient*> controls, const juce::String& text)
    {
        for (auto* control : controls)
            control->setTooltip (text);
    };

    describe ({ &loadSampleButton }, "load sample: a WAV, AIFF, FLAC or Ogg Vorbis file to cut the grains from (or drop "
                                     "one on the panel)");
    describe ({ &shuffleButton }, "shuffle: new starts for every grain that is not locked (Ctrl+Z takes them back)");
    describe ({ &tempoLabel, &tempoSlider }, "tempo: beats per minute, 0 to 500; the dividers set the steps per beat");
    describe ({ &volumeLabel, &volumeSlider }, "volume: the master volume, 0 to 1");
    describe ({ &fixPressureLabel, &fixPressureToggle }, "fix pressure: every note at full level, whatever its pressure");
    describe ({ &signatureLabel, &zone0DividerEditor, &zone1DividerEditor, &zone2DividerEditor },
              "signature: steps per beat for soft, medium and hard strikes, 0 to 99 (0 keeps the zone silent)");
    describe ({ &patternLabel }, "pattern: step i plays grain i; a step switched off is silent");
    for (auto* toggle : patternToggles)
        describe ({ toggle }, "pattern: step " + juce::String (patternToggles.indexOf (toggle) + 1) + " on or off");
    describe ({ &randomPatternButton }, "generate random pattern: each step on or off at random");
    describe ({ switches[0] }, "follow tempo: the beat follows the host's, the song's or the MIDI clock's tempo while "
                               "it reports one");
    describe ({ switches[1] }, "lock to beat: every step on the song's beats while its transport plays");
    describe ({ switches[2] }, "soft edges: every edge of a grain, and each note's start and end, faded over 2 ms, so "
                               "nothing clicks");
    describe ({ grainView.get() }, "the sound and its eight grains: drag a grain to move it (hold Shift to move it a "
                                   "sample at a time), click its number to lock it against shuffles; Ctrl+Z undoes");
    showBendRangeTooltip();
}

void QuorvexAudioProcessorEditor::showBendRangeTooltip()
{
    const auto* text = showsControllerBendRange ? "MPE \xc2\xb1: the bend range in use, in semitones, set by your "
                                                  "controller; moving it sets your own instead"
                                                : "bend \xc2\xb1: how far a full pitch bend moves a note, 1 to 96 "
                                                  "semitones, for controllers that send no MPE configuration";
    bendRangeLabel.setTooltip (juce::CharPointer_UTF8 (text));
    bendRangeSlider.setTooltip (bendRangeLabel.getTooltip());
}

// "bend ±", or "MPE ±" while the range is the one a controller set.
static juce::String bendRangeCaption (bool fromController)
{
    return juce::String (fromController ? "MPE " : "bend ") + juce::String (juce::CharPointer_UTF8 ("\xc2\xb1"));
}

// The setting's range, or the one a controller set, which the control then shows (with its
// cents) until it is moved.
void QuorvexAudioProcessorEditor::addBendRange (juce::Rectangle<int> bounds)
{
    const auto& setting = Settings::settingOf (Settings::bendRange);
    addLabel (bendRangeLabel, bendRangeCaption (false), bounds.removeFromLeft (60));
    bendRangeLabel.setJustificationType (juce::Justification::centredRight);

    bendRangeSlider.setBounds (bounds);
    bendRangeSlider.setSliderStyle (juce::Slider::IncDecButtons);
    bendRangeSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 36, bounds.getHeight());
    bendRangeSlider.setRange (setting.lowest, setting.highest, 1.0);
    bendRangeSlider.textFromValueFunction = [this] (double value)
    {
        return showsControllerBendRange ? juce::String (shownBendRange, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".")
                                        : juce::String ((int) value);
    };
    bendRangeSlider.setValue (audioProcessor.getSetting (Settings::bendRange), juce::dontSendNotification);
    attach (bendRangeSlider, Settings::bendRange, sendsSetting (Settings::bendRange),
            [this] (float value)
            {
                if (! showsControllerBendRange)
                    bendRangeSlider.setValue (value, juce::dontSendNotification);
            });
    panel.addAndMakeVisible (bendRangeSlider);
}

void QuorvexAudioProcessorEditor::showBendRangeInUse()
{
    const auto& configuration = audioProcessor.getMainCloudSample().mpeConfiguration;
    const bool fromController = configuration.isSetByController();
    const auto inUse = configuration.getRangeInUse();

    if (fromController == showsControllerBendRange && (! fromController || inUse == shownBendRange))
        return;

    showsControllerBendRange = fromController;
    shownBendRange = inUse;
    bendRangeLabel.setText (bendRangeCaption (fromController), juce::dontSendNotification);
    showBendRangeTooltip();
    const auto value =
        fromController ? (double) juce::roundToInt (inUse) : (double) audioProcessor.getSetting (Settings::bendRange);
    bendRangeSlider.setValue (value, juce::dontSendNotification);
    bendRangeSlider.updateText();
}

std::shared_ptr<const GrainPicture> QuorvexAudioProcessorEditor::getPicture()
{
    return audioProcessor.getMainCloudSample().getPicture();
}

int QuorvexAudioProcessorEditor::getGrainLength()
{
    return audioProcessor.getMainCloudSample().grainLength.load();
}

bool QuorvexAudioProcessorEditor::isStepOn (int step)
{
    return audioProcessor.getMainCloudSample().getVolumeForStep (step) != 0;
}

bool QuorvexAudioProcessorEditor::isGrainLocked (int step)
{
    return audioProcessor.getMainCloudSample().isGrainLocked (step);
}

VoiceFeed& QuorvexAudioProcessorEditor::getVoiceFeed()
{
    return audioProcessor.getMainCloudSample().voiceFeed;
}

void QuorvexAudioProcessorEditor::toggleLock (int step)
{
    audioProcessor.setGrainLocked (step, ! isGrainLocked (step));
}

void QuorvexAudioProcessorEditor::beginMove()
{
    layoutBeforeMove = audioProcessor.getGrainLayout();
}

void QuorvexAudioProcessorEditor::moveGrain (int step, int start)
{
    audioProcessor.moveGrain (step, start);
}

void QuorvexAudioProcessorEditor::endMove()
{
    audioProcessor.recordGrainChange (layoutBeforeMove);
}

// Called for a click on the panel or any of its controls, after the control's own: a control that
// takes no keyboard of its own (a label, the background) leaves it to the panel. In a host, the
// panel's window asks for the keyboard too: the host's window may hold it, whatever had it inside.
void QuorvexAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    if (! isShowing())
        return;

    // The scale menu belongs to the panel's background and its words, not to a control's own menu.
    if (event.mods.isPopupMenu()
        && (event.eventComponent == this || event.eventComponent == &panel
            || dynamic_cast<juce::Label*> (event.eventComponent) != nullptr))
        showScaleMenu();

    if (auto* peer = getPeer(); peer != nullptr && ! peer->isFocused())
        peer->grabFocus();

    if (! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

// Tab and Shift+Tab move through the controls top to bottom, left to right, the one that has the
// keyboard outlined; the sliders take it too (their arrow keys move them).
void QuorvexAudioProcessorEditor::takeKeyboardInReadingOrder()
{
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    for (auto* slider : { &tempoSlider, &volumeSlider, &bendRangeSlider, &grainLengthSlider })
        slider->setWantsKeyboardFocus (true);

    for (auto* divider : { &zone0DividerEditor, &zone1DividerEditor, &zone2DividerEditor })
        divider->addKeyListener (this);

    juce::Desktop::getInstance().addFocusChangeListener (this);
}

void QuorvexAudioProcessorEditor::globalFocusChanged (juce::Component*)
{
    repaint();
}

void QuorvexAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    auto* focused = getCurrentlyFocusedComponent();

    if (focused == nullptr || focused == this || ! isParentOf (focused))
        return;

    g.setColour (getLookAndFeel().findColour (juce::Slider::thumbColourId));
    g.drawRoundedRectangle (getLocalArea (focused, focused->getLocalBounds()).toFloat().reduced (1.0f), 3.0f, 2.0f);
}

// Ctrl+Z takes back the last grain move, lock or shuffle; Ctrl+Shift+Z or Ctrl+Y makes it again.
// Space presses the button or switch that has the keyboard; Page Up and Page Down move the slider
// that has it by a tenth of its range.
bool QuorvexAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    auto* focused = getCurrentlyFocusedComponent();

    if (auto* button = dynamic_cast<juce::Button*> (focused); button != nullptr && key == juce::KeyPress::spaceKey)
    {
        button->triggerClick();
        return true;
    }

    if (auto* slider = dynamic_cast<juce::Slider*> (focused))
        if (const auto pages = pageSteps (key); pages != 0)
        {
            slider->setValue (slider->getValue() + pages * slider->getRange().getLength() / 10.0, juce::sendNotificationSync);
            return true;
        }

    return undoKeyPressed (key, audioProcessor.getUndoManager());
}

// A divider's field: the arrows step it by one, Page Up and Page Down by ten.
bool QuorvexAudioProcessorEditor::keyPressed (const juce::KeyPress& key, juce::Component* field)
{
    auto* divider = dynamic_cast<juce::TextEditor*> (field);
    const auto step = key == juce::KeyPress::upKey ? 1 : key == juce::KeyPress::downKey ? -1 : 10 * pageSteps (key);

    if (divider == nullptr || step == 0)
        return false;

    const auto& range = Settings::settingOf (Settings::dividerZone0);
    const auto value = juce::jlimit ((int) range.lowest, (int) range.highest, divider->getText().getIntValue() + step);
    divider->setText (juce::String (value), true);
    return true;
}

int QuorvexAudioProcessorEditor::pageSteps (const juce::KeyPress& key)
{
    return key == juce::KeyPress::pageUpKey ? 1 : key == juce::KeyPress::pageDownKey ? -1 : 0;
}

bool QuorvexAudioProcessorEditor::undoKeyPressed (const juce::KeyPress& key, juce::UndoManager& undoManager)
{
    const auto mods = key.getModifiers();

    if (! mods.isCommandDown())
        return false;

    const auto letter = juce::CharacterFunctions::toLowerCase (key.getTextCharacter() != 0 ? key.getTextCharacter()
                                                                                           : (juce::juce_wchar) key.getKeyCode());

    if (letter == 'z' && ! mods.isShiftDown())
        return undoManager.undo();

    if ((letter == 'z' && mods.isShiftDown()) || letter == 'y')
        return undoManager.redo();

    return false;
}

void QuorvexAudioProcessorEditor::addLabel (juce::Label& label, const juce::String& text, juce::Rectangle<int> bounds)
{
    label.setBounds (bounds);
    label.setText (text, juce::dontSendNotification);
    panel.addAndMakeVisible (label);
}

void QuorvexAudioProcessorEditor::addTextButton (juce::TextButton& button, const juce::String& text, juce::Rectangle<int> bounds,
                                                 std::function<void()> onClick)
{
    button.setBounds (bounds);
    button.setButtonText (text);
    button.onClick = std::move (onClick);
    panel.addAndMakeVisible (button);
}

void QuorvexAudioProcessorEditor::addSwitch (const juce::String& text, juce::Rectangle<int> bounds, Settings::Id id)
{
    auto& toggle = *switches.add (new juce::ToggleButton());
    toggle.setBounds (bounds);
    toggle.setButtonText (text);
    toggle.setToggleState (audioProcessor.getSetting (id) != 0.0f, juce::dontSendNotification);
    attach (toggle, id, sendsSetting (id));
    panel.addAndMakeVisible (toggle);
}

// A label and a list of the setting's choices, both with the tooltip; the list takes the rest of the row.
void QuorvexAudioProcessorEditor::addChoice (juce::Label& label, juce::ComboBox& box, const juce::String& text,
                                             juce::Rectangle<int> bounds, Settings::Id id, const juce::String& tooltip)
{
    addLabel (label, text, bounds.removeFromLeft (panelWidth / 4));
    label.setTooltip (tooltip);
    box.setBounds (bounds.reduced (4, 6));
    box.setTooltip (tooltip);
    box.addItemList (Settings::SettingText::choiceNames (Settings::settingOf (id)), 1);
    box.setSelectedItemIndex ((int) audioProcessor.getSetting (id), juce::dontSendNotification);
    attach (box, id, sendsSetting (id));
    panel.addAndMakeVisible (box);
}

// A label and a slider over the setting's range, skewed as its host parameter is, both with the
// tooltip; the slider takes the rest of the row.
void QuorvexAudioProcessorEditor::addNumber (juce::Label& label, juce::Slider& slider, const juce::String& text,
                                             juce::Rectangle<int> bounds, Settings::Id id, const juce::String& tooltip)
{
    const auto& setting = Settings::settingOf (id);
    addLabel (label, text, bounds.removeFromLeft (panelWidth / 4));
    label.setTooltip (tooltip);
    slider.setBounds (bounds);
    slider.setTooltip (tooltip);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, textBoxWidth, bounds.getHeight() - 12);
    slider.setRange (setting.lowest, setting.highest, 1.0);
    slider.setSkewFactor (setting.skew);
    slider.setValue (audioProcessor.getSetting (id), juce::dontSendNotification);
    attach (slider, id, sendsSetting (id));
    panel.addAndMakeVisible (slider);
}

// A label and a switch, both with the tooltip; the switch takes the rest of the row.
void QuorvexAudioProcessorEditor::addOnOff (juce::Label& label, juce::ToggleButton& toggle, const juce::String& text,
                                            juce::Rectangle<int> bounds, Settings::Id id, const juce::String& tooltip)
{
    addLabel (label, text, bounds.removeFromLeft (panelWidth / 4));
    label.setTooltip (tooltip);
    toggle.setBounds (bounds);
    toggle.setTooltip (tooltip);
    toggle.setToggleState (audioProcessor.getSetting (id) != 0.0f, juce::dontSendNotification);
    attach (toggle, id, sendsSetting (id));
    panel.addAndMakeVisible (toggle);
}

// The length in samples of the sound, and what that lasts at the rate the instrument plays at.
void QuorvexAudioProcessorEditor::addGrainLength (juce::Rectangle<int> bounds)
{
    addNumber (grainLengthLabel, grainLengthSlider, "grain length", bounds, Settings::grainLength,
               "grain length: how many samples of the sound a grain reads before it starts again, 16 to 65,536 (1000 "
               "as the instrument always played), with its milliseconds at the rate it plays at; short grains buzz, "
               "long ones let the sound itself be heard");
    grainLengthSlider.textFromValueFunction = [this] (double value)
    {
        const auto& sample = audioProcessor.getMainCloudSample();
        const auto rate = sample.sampleRate.load() * sample.speedOfSound(); // of the sound's samples
        const auto samples = juce::String ((int) value);
        const auto ms = rate > 0.0 ? 1000.0 * value / rate : 0.0;
        const auto shown = ms < 100.0 ? juce::String (ms, 1) : juce::String (juce::roundToInt (ms));
        return rate > 0.0 ? samples + " (" + shown + " ms)" : samples;
    };
    // The number typed first, with or without its milliseconds; anything else leaves the length.
    grainLengthSlider.valueFromTextFunction = [this] (const juce::String& text)
    {
        const auto trimmed = text.trim();
        return trimmed.containsAnyOf ("0123456789") ? (double) trimmed.getLargeIntValue() : grainLengthSlider.getValue();
    };
    grainLengthSlider.updateText();
}

// The processor's operation for a setting that has no operation of its own.
SettingAttachment::Send QuorvexAudioProcessorEditor::sendsSetting (Settings::Id id)
{
    return [this, id] (float value) { audioProcessor.setSetting (id, value); };
}

template <typename Control, typename... Showing>
void QuorvexAudioProcessorEditor::attach (Control& control, Settings::Id id, SettingAttachment::Send send, Showing... show)
{
    attachments[(size_t) id] =
        SettingAttachment::attach (control, audioProcessor.getHostParameters(), id, std::move (send), std::move (show)...);
}

// A setting bound to a control that sends and shows it its own way.
SettingAttachment& QuorvexAudioProcessorEditor::bind (Settings::Id id, SettingAttachment::Send send, SettingAttachment::Show show)
{
    attachments[(size_t) id] =
        std::make_unique<SettingAttachment> (audioProcessor.getHostParameters(), id, std::move (send), std::move (show));
    return *attachments[(size_t) id];
}

SettingAttachment::Show QuorvexAudioProcessorEditor::showsToggled (juce::Button& toggle)
{
    return [&toggle] (float value) { toggle.setToggleState (value != 0.0f, juce::dontSendNotification); };
}

// Whether a value the panel opens with will reach the engine, once the message loop runs.
void QuorvexAudioProcessorEditor::expectOpeningValue (Settings::Id id, bool changesTheControl)
{
    if (changesTheControl && openingNotification == juce::sendNotificationAsync)
        attachments[(size_t) id]->expectOpeningValue ([this] { return audioProcessor.getRestoreCount() == restoresAtOpening; });
}

void QuorvexAudioProcessorEditor::setUpDividerEditor (juce::TextEditor& editor, int zone, int topIndent)
{
    const auto id = (Settings::Id) (Settings::dividerZone0 + zone);
    editor.setIndents (4, topIndent);
    editor.setJustification (juce::Justification::centred);
    editor.setInputFilter (new juce::TextEditor::LengthAndCharacterRestriction (2, "1234567890"), true);
    auto& binding = bind (
        id, [this, &editor, zone] (float) { audioProcessor.setDividerForZone (zone, editor.getText().getIntValue()); },
        [&editor] (float value)
        {
            // What is typed stays as typed ("07", "" for 0) while it says the same.
            if (! editor.hasKeyboardFocus (true) && editor.getText().getIntValue() != (int) value)
                editor.setText (juce::String ((int) value), false);
        });
    editor.onTextChange = [&editor, &binding] { binding.setValue ((float) editor.getText().getIntValue()); };
    const auto divider =
        showsEngineValues ? audioProcessor.getMainCloudSample().getPressureZoneDivider (zone) : (int) Settings::defaultOf (id);
    expectOpeningValue (id, true);
    editor.setText (juce::String (divider), ! showsEngineValues);
    panel.addAndMakeVisible (editor);
}

void QuorvexAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

// The corner keeps the panel's proportions, between 75 % and 300 % of its size.
void QuorvexAudioProcessorEditor::makeScalable()
{
    addAndMakeVisible (panel);
    setResizable (true, true);
    const auto width = (double) panel.getWidth(), height = (double) panel.getHeight();
    setResizeLimits (juce::roundToInt (width * PanelScale::smallest), juce::roundToInt (height * PanelScale::smallest),
                     juce::roundToInt (width * PanelScale::largest), juce::roundToInt (height * PanelScale::largest));
    getConstrainer()->setFixedAspectRatio (width / height);
    setPanelScale (panelScale->get());
    remembersResizes = true;
}

void QuorvexAudioProcessorEditor::setPanelScale (float scale)
{
    scale = PanelScale::limited (scale);
    setSize (juce::roundToInt ((float) panel.getWidth() * scale), juce::roundToInt ((float) panel.getHeight() * scale));
}

void QuorvexAudioProcessorEditor::resized()
{
    const auto scale = getPanelScale();
    panel.setTransform (juce::AffineTransform::scale (scale));

    if (remembersResizes)
        panelScale->set (scale);
}

void QuorvexAudioProcessorEditor::rememberScaleIn (juce::PropertySet& settings)
{
    remembersResizes = false;
    panelScale = std::make_unique<PanelScale> (settings);
    setPanelScale (panelScale->get());
    remembersResizes = true;
}

juce::PopupMenu QuorvexAudioProcessorEditor::createScaleMenu()
{
    juce::PopupMenu menu;
    const auto inUse = juce::roundToInt (getPanelScale() * 100.0f);

    for (const auto percent : PanelScale::menuPercentages)
    {
        juce::PopupMenu::Item item ("Panel size " + juce::String (percent) + " %");
        item.setTicked (percent == inUse);
        item.setAction (
            [safeThis = juce::Component::SafePointer (this), percent]
            {
                if (safeThis != nullptr)
                    safeThis->setPanelScale ((float) percent / 100.0f);
            });
        menu.addItem (std::move (item));
    }

    return menu;
}

void QuorvexAudioProcessorEditor::showScaleMenu()
{
    createScaleMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}

// Each step that the pattern changes is a gesture for the host.
void QuorvexAudioProcessorEditor::updatePattern()
{
    const auto before = audioProcessor.getSettings();
    const auto toggled = pattern();
    std::vector<SettingAttachment*> changed;

    for (int step = 0; step < MainCloudSample::numSteps; ++step)
        if (const auto id = (Settings::Id) (Settings::step1 + step); before.isOn (id) != (toggled[(size_t) step] != 0))
            changed.push_back (attachments[(size_t) id].get());

    // One gesture for each step that changes, around the one change of the whole pattern.
    if (changed.empty())
    {
        auto steps = toggled;
        audioProcessor.setPattern (steps.data());
        return;
    }

    for (auto* step : changed)
        step->beginGesture();

    changed.front()->setValue (0.0f); // the value is the whole pattern, read from the toggles

    for (auto* step : changed)
        step->endGesture();
}

std::array<int, MainCloudSample::numSteps> QuorvexAudioProcessorEditor::pattern() const
{
    std::array<int, MainCloudSample::numSteps> toggled {};

    for (int step = 0; step < patternToggles.size(); ++step)
        toggled[(size_t) step] = patternToggles[step]->getToggleState() ? 1 : 0;

    return toggled;
}

// Each toggle that changes sends the whole pattern at once, through its own state callback.
void QuorvexAudioProcessorEditor::generateRandomPattern()
{
    juce::Random random;

    for (auto* toggle : patternToggles)
        toggle->setToggleState ((double) random.nextFloat() > 0.5, juce::sendNotification);

    DiagnosticLog::getInstance().randomPatternGenerated();
}

void QuorvexAudioProcessorEditor::chooseSampleFile()
{
    sampleChooser = std::make_unique<juce::FileChooser> ("Select a WaveFile to use as main sample!", juce::File(),
                                                         soundFilePatterns, true, false);

    sampleChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [this] (const juce::FileChooser& chooser)
                                {
                                    const auto chosen = chooser.getResult();

                                    if (chosen != juce::File())
                                        loadSampleFromFile (chosen);
                                });
}

// A refused sound is said over the panel, and on standard error beside the instrument's own lines;
// the sound in use stays.
bool QuorvexAudioProcessorEditor::loadSampleFromFile (const juce::File& file)
{
    const auto problem = audioProcessor.loadSampleFile (file);

    if (problem.isNotEmpty())
        showRefusal (problem);

    return problem.isEmpty();
}

void QuorvexAudioProcessorEditor::showRefusal (const juce::String& why)
{
    showProblem ("The sound was not loaded", why);
}

void QuorvexAudioProcessorEditor::showProblem (const juce::String& title, const juce::String& why)
{
    std::fprintf (stderr, "Tessolark: %s\n", why.toRawUTF8());

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return; // no screen to show it on

    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (why)
                                      .withButton ("OK")
                                      .withAssociatedComponent (this),
                                  nullptr);
}

juce::String QuorvexAudioProcessorEditor::getPresetName()
{
    return audioProcessor.getPresetName();
}

juce::String QuorvexAudioProcessorEditor::loadFactoryPreset (int index)
{
    return audioProcessor.loadFactoryPreset (index);
}

juce::String QuorvexAudioProcessorEditor::loadPresetFile (const juce::File& file)
{
    const auto read = StateFile::read (file);
    return read.problem.isNotEmpty() ? read.problem : audioProcessor.loadPreset (read.bytes, UserPresets::nameOf (file));
}

juce::String QuorvexAudioProcessorEditor::savePresetFile (const juce::String& name)
{
    juce::MemoryBlock state;
    audioProcessor.getStateInformation (state);
    const auto problem = UserPresets::save (name, state);

    if (problem.isEmpty())
        audioProcessor.setPresetName (UserPresets::nameOf (UserPresets::fileFor (name)));

    return problem;
}

void QuorvexAudioProcessorEditor::timerCallback()
{
    if (const auto why = audioProcessor.takeRefusal(); why.isNotEmpty())
        showRefusal (why);

    showTempoInUse();
    showBendRangeInUse();
    followHostParameters();
    showGrainLengthAtTheRate();
    showTuningInUse();
    showUndoSteps();
}

// The grain length's milliseconds follow the rate the device or the host plays at.
void QuorvexAudioProcessorEditor::showGrainLengthAtTheRate()
{
    const auto& sample = audioProcessor.getMainCloudSample();
    const auto rate = sample.sampleRate.load() * sample.speedOfSound();

    if (rate != std::exchange (shownSampleRate, rate))
        grainLengthSlider.updateText();
}

// A control moves to its parameter's value when the host, or a restored state, changed it; not one
// being edited.
void QuorvexAudioProcessorEditor::followHostParameters()
{
    auto& parameters = audioProcessor.getHostParameters();
    const auto changed = parameters.takeChangesForPanel();
    const auto values = parameters.read();

    for (int i = 0; i < Settings::numIds; ++i)
        if (const auto id = (Settings::Id) i; changed[(size_t) i] && attachments[(size_t) i] != nullptr)
            attachments[(size_t) i]->follow (values[id]);
}

// The slider shows the followed tempo, rounded, and goes back to the tempo control's own once the
// tempo is no longer followed.
void QuorvexAudioProcessorEditor::showTempoInUse()
{
    const auto followed = audioProcessor.getFollowedTempo();

    if (followed > 0.0)
    {
        showsFollowedTempo = true;
        tempoSlider.setValue ((double) juce::roundToInt (followed), juce::dontSendNotification);
    }
    else if (std::exchange (showsFollowedTempo, false))
    {
        tempoSlider.setValue (audioProcessor.getTempo(), juce::dontSendNotification);
    }
}

void QuorvexAudioProcessorEditor::clickFixPressure()
{
    fixPressureToggle.triggerClick();
}

// The first sound file among those dragged, or none.
static juce::File firstSoundFile (const juce::StringArray& paths)
{
    for (const auto& path : paths)
        if (SoundFileOpener::hasSoundFileExtension (juce::File (path)))
            return juce::File (path);

    return {};
}

bool QuorvexAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return firstSoundFile (files) != juce::File();
}

void QuorvexAudioProcessorEditor::filesDropped (const juce::StringArray& files, int /*x*/, int /*y*/)
{
    if (const auto file = firstSoundFile (files); file != juce::File())
        loadSampleFromFile (file);
}
