#pragma once

#include "Application/ApplicationHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The application's window, as the framework's standalone window is: its title bar with an
// "Options" menu, and the instrument's panel. Above the panel, notices in the framework's style
// say what a musician needs to know: that the audio input is muted, that no audio output device
// could be opened, that notes are silent because the controller sends no pressure, each with a
// button that does something about it.
class ApplicationWindow : public juce::DocumentWindow
{
public:
    // message thread
    ApplicationWindow (const juce::String& title, juce::PropertySet& settings, bool firstStart);
    ~ApplicationWindow() override;

    // message thread
    void closeButtonPressed() override;
    void resized() override;
    // message thread. The undo keys reach the instrument wherever the keyboard's focus is; Ctrl+S
    // and Ctrl+O save and load a state.
    bool keyPressed (const juce::KeyPress& key) override;

    // message thread. Saves the instrument's state, as the close button does.
    void savePluginState() { host->savePluginState(); }

private:
    class Content;

    static juce::PopupMenu::Item withShortcut (int id, const juce::String& text, const juce::KeyPress& key);
    void showOptionsMenu();
    void handleMenuResult (int result);
    void resetToDefaultState();
    void updateContent();
    juce::Rectangle<int> initialBounds() const;

    inline static const juce::KeyPress saveStateKey { 's', juce::ModifierKeys::commandModifier, 0 };
    inline static const juce::KeyPress loadStateKey { 'o', juce::ModifierKeys::commandModifier, 0 };

    juce::PropertySet& settings;
    juce::TextButton optionsButton;
    std::unique_ptr<ApplicationHost> host;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApplicationWindow)
};
