/*
 * Shows the instrument's editor in a window, with notices above it and an options menu in the
 * title bar. The content polls the host and listens to its device manager and mute value; when a
 * notice comes or goes it recomputes its own size, and the window follows. Menu choices and
 * shortcuts end in the same calls on the host. The editor belongs to the content and the processor
 * to the host, so the content has to be deleted before the processor whenever the window closes or
 * the instrument is replaced.
 */
#include "Application/ApplicationWindow.h"

#include "Application/NoticeBar.h"
#include "PluginEditor.h"

#include <array>

// The notices, each shown while what it says is so, stacked above the panel.
class ApplicationWindow::Content : public juce::Component,
                                   private juce::Timer,
                                   private juce::ChangeListener,
                                   private juce::Value::Listener
{
public:
    Content (ApplicationHost& hostToUse, juce::PropertySet& settings)
        : host (hostToUse), editor (host.getProcessor()->createEditorIfNeeded()),
          noDevice ("No audio output device could be opened.", "Settings...", [this] { host.showAudioSettingsDialog(); }),
          jackGone ("The JACK server stopped: Tessolark plays again when it is back.", "Settings...",
                    [this] { host.showAudioSettingsDialog(); }),
          muted ("Audio input is muted to avoid feedback loop", "Settings...", [this] { host.showAudioSettingsDialog(); }),
          silentNotes ("Notes are silent: this controller sends no pressure.", "fix pressure", [this] { fixPressure(); })
    {
        // Added without being shown; updateNotices below decides which of them appear.
        for (auto* notice : notices())
            addChildComponent (notice);

        addAndMakeVisible (editor.get());

        if (auto* panel = dynamic_cast<QuorvexAudioProcessorEditor*> (editor.get()))
            panel->rememberScaleIn (settings);

        // This value shares the host's source, so a change made in the settings dialog arrives in
        // valueChanged.
        mutedValue.referTo (host.getMuteInputValue());
        mutedValue.addListener (this);
        host.getDeviceManager().addChangeListener (this);
        updateNotices();
        // Silent notes and the wait for a JACK server are found by asking, so they are checked
        // five times a second.
        startTimer (200);
    }

    ~Content() override
    {
        host.getDeviceManager().removeChangeListener (this);
        // The processor has to hear of the editor's end while both still exist; the editor itself
        // is deleted afterwards, with the members.
        host.getProcessor()->editorBeingDeleted (editor.get());
    }

    void resized() override
    {
        auto area = getLocalBounds();

        for (auto* notice : notices())
            if (notice->isVisible())
                notice->setBounds (area.removeFromTop (NoticeBar::height));

        // The editor is moved but not resized, as it chooses its own size. With two notices
        // showing, its top is at twice NoticeBar::height.
        editor->setTopLeftPosition (area.getTopLeft());
    }

    // The panel resized by its corner or its scale menu: the window follows.
    void childBoundsChanged (juce::Component* child) override
    {
        if (child == editor.get())
            updateSize();
    }

    // The panel's scale choices, for the window's Options menu.
    juce::PopupMenu createScaleMenu()
    {
        auto* panel = dynamic_cast<QuorvexAudioProcessorEditor*> (editor.get());
        return panel != nullptr ? panel->createScaleMenu() : juce::PopupMenu();
    }

private:
    QuorvexAudioProcessor* instrument() const { return dynamic_cast<QuorvexAudioProcessor*> (host.getProcessor()); }

    // Three notes in a row that had no pressure, while the fixed volume is off.
    bool notesAreSilent() const
    {
        auto* processor = instrument();
        // Two such notes show nothing yet, the third brings the notice. With the fixed volume on,
        // the count does not matter.
        return processor != nullptr && ! processor->getFixedVolume() && processor->getSilentNotesInARow() >= 3;
    }

    void fixPressure()
    {
        if (auto* panel = dynamic_cast<QuorvexAudioProcessorEditor*> (editor.get()))
            panel->clickFixPressure();

        // The count is cleared as well, or the next timer tick would find the notes still silent
        // and show the notice again.
        if (auto* processor = instrument())
            processor->forgetSilentNotes();

        silentNotes.setVisible (false);
        updateSize();
    }

    // The order here is the order on the screen, from the top down.
    std::array<NoticeBar*, 4> notices() { return { &noDevice, &jackGone, &muted, &silentNotes }; }

    void updateNotices()
    {
        const bool waitingForJack = host.isWaitingForJackServer();
        jackGone.setVisible (waitingForJack);
        // While the application waits for JACK there is usually no device either; the JACK notice
        // then stands alone, so one cause is not reported twice.
        noDevice.setVisible (! waitingForJack && host.getDeviceManager().getCurrentAudioDevice() == nullptr);
        muted.setVisible (host.hasPotentialFeedbackLoop() && (bool) mutedValue.getValue());
        silentNotes.setVisible (notesAreSilent());
        updateSize();
    }

    void updateSize()
    {
        auto height = editor->getHeight();

        for (auto* notice : notices())
            height += notice->isVisible() ? NoticeBar::height : 0;

        setSize (editor->getWidth(), height);
        // setSize lays out only when the size changes. If one notice replaces another the height
        // stays the same, and this call puts the new one in its place. Moving the editor leads
        // back here through childBoundsChanged, which ends once its position no longer changes.
        resized();
    }

    void timerCallback() override
    {
        // What is so is compared with what is shown, and the layout is redone only on a
        // difference. A missing device counts as shown when either of its two notices is visible.
        if (notesAreSilent() != silentNotes.isVisible() || host.isWaitingForJackServer() != jackGone.isVisible()
            || (host.getDeviceManager().getCurrentAudioDevice() == nullptr) != (noDevice.isVisible() || jackGone.isVisible()))
            updateNotices();
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { updateNotices(); }
    void valueChanged (juce::Value&) override { updateNotices(); }

    ApplicationHost& host;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    NoticeBar noDevice, jackGone, muted, silentNotes;
    juce::Value mutedValue;
};

ApplicationWindow::ApplicationWindow (const juce::String& title, juce::PropertySet& settingsToUse, bool firstStart)
    : juce::DocumentWindow (title,
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      settings (settingsToUse), optionsButton ("Options")
{
    // The last argument keeps these buttons on the right, which leaves the left end of the title
    // bar to the options button.
    setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
    juce::Component::addAndMakeVisible (optionsButton);
    optionsButton.onClick = [this] { showOptionsMenu(); };
    optionsButton.setTriggeredOnMouseDown (true);

    // The content takes its processor and device manager from the host, so the host comes first.
    // The content then gives the window its size, which initialBounds needs for the position.
    host = std::make_unique<ApplicationHost> (settings, firstStart);
    updateContent();
    setBoundsConstrained (initialBounds());
}

ApplicationWindow::~ApplicationWindow()
{
    settings.setValue ("windowX", getX());
    settings.setValue ("windowY", getY());

    // Playing stops first, then the content deletes the editor, and only then does the host delete
    // the processor that the editor refers to.
    host->stopPlaying();
    clearContentComponent();
    host = nullptr;
}

// Where the settings file put the window last, kept on the screen; centred the first time.
juce::Rectangle<int> ApplicationWindow::initialBounds() const
{
    // Stands for a coordinate that is not stored; if either one is missing, the window is centred.
    constexpr int unset = -100;
    const auto width = getWidth(), height = getHeight();
    const auto x = settings.getIntValue ("windowX", unset), y = settings.getIntValue ("windowY", unset);
    const auto& displays = juce::Desktop::getInstance().getDisplays();

    if (x != unset && y != unset)
    {
        const auto limits = displays.getDisplayForRect ({ x, y, width, height })->userArea;
        // On a screen from 0 to 1920 a window 800 wide may start between 0 and 1120, so a stored
        // 1500 becomes 1120. For a window wider than the screen, jmax keeps the upper limit from
        // falling below the lower one, and the left edge stays in view.
        return { juce::jlimit (limits.getX(), juce::jmax (limits.getX(), limits.getRight() - width), x),
                 juce::jlimit (limits.getY(), juce::jmax (limits.getY(), limits.getBottom() - height), y), width, height };
    }

    const auto area = displays.getPrimaryDisplay()->userArea;
    return { area.getCentreX() - width / 2, area.getCentreY() - height / 2, width, height };
}

void ApplicationWindow::updateContent()
{
    // The window owns the content and deletes it when it is cleared; true makes the window take
    // the content's size now and whenever that changes.
    setContentOwned (new Content (*host, settings), true);
}

void ApplicationWindow::closeButtonPressed()
{
    host->savePluginState();
    juce::JUCEApplicationBase::quit();
}

// Ctrl+S and Ctrl+O save and load a state, as the Options menu does; the undo keys reach the
// instrument wherever the keyboard is in the window.
bool ApplicationWindow::keyPressed (const juce::KeyPress& key)
{
    // The window's own shortcuts come first, then the undo keys; a key that neither takes goes to
    // the base class.
    if (key == saveStateKey)
    {
        host->askUserToSaveState();
        return true;
    }

    if (key == loadStateKey)
    {
        host->askUserToLoadState();
        return true;
    }

    if (auto* instrument = dynamic_cast<QuorvexAudioProcessor*> (host->getProcessor()))
        if (QuorvexAudioProcessorEditor::undoKeyPressed (key, instrument->getUndoManager()))
            return true;

    return juce::DocumentWindow::keyPressed (key);
}

void ApplicationWindow::resized()
{
    juce::DocumentWindow::resized();
    optionsButton.setBounds (8, 6, 60, getTitleBarHeight() - 8);
}

juce::PopupMenu::Item ApplicationWindow::withShortcut (int id, const juce::String& text, const juce::KeyPress& key)
{
    juce::PopupMenu::Item item (text);
    item.itemID = id;
    // This is just the text shown beside the item; the key press itself is handled in keyPressed.
    item.shortcutKeyDescription = key.getTextDescriptionWithIcons();
    return item;
}

void ApplicationWindow::showOptionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (withShortcut (2, TRANS ("Save current state..."), saveStateKey));
    menu.addItem (withShortcut (3, TRANS ("Load a saved state..."), loadStateKey));
    menu.addSeparator();
    menu.addItem (4, TRANS ("Reset to default state"));
    menu.addSeparator();

    if (auto* content = dynamic_cast<Content*> (getContentComponent()))
        menu.addSubMenu (TRANS ("Panel size"), content->createScaleMenu());

    // The menu returns at once and its result comes later, when the window may already be gone;
    // the SafePointer is null then and the choice is dropped.
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [safeThis = juce::Component::SafePointer<ApplicationWindow> (this)] (int result)
                        {
                            if (safeThis != nullptr)
                                safeThis->handleMenuResult (result);
                        });
}

void ApplicationWindow::handleMenuResult (int result)
{
    switch (result)
    {
        case 1:
            host->showAudioSettingsDialog();
            break;
        case 2:
            host->askUserToSaveState();
            break;
        case 3:
            host->askUserToLoadState();
            break;
        case 4:
            resetToDefaultState();
            break;
        // A menu closed without a choice gives 0 and ends here.
        default:
            break;
    }
}

void ApplicationWindow::resetToDefaultState()
{
    // The old editor must be gone before the host deletes its processor, and the new content can
    // be built only once the new processor exists.
    host->stopPlaying();
    clearContentComponent();
    host->resetToDefaultState();
    updateContent();
}
