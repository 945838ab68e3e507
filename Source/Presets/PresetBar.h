#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The panel's presets: a menu of the factory presets and the musician's own, buttons to step to
// the previous and next, and one to save the instrument as a named preset of the musician's own
// (asking before it replaces one of the same name). A preset that cannot be loaded is refused with
// its reason, and nothing changes.
class PresetBar : public juce::Component, private juce::Timer
{
public:
    // What the bar loads and saves: the instrument, as the panel reaches it. Called on the message
    // thread.
    class Presets
    {
    public:
        virtual ~Presets() = default;
        // The name of the preset last loaded or saved, or nothing.
        virtual juce::String getPresetName() = 0;
        // Each returns why it could not, or nothing.
        virtual juce::String loadFactoryPreset (int index) = 0;
        virtual juce::String loadPresetFile (const juce::File& file) = 0;
        virtual juce::String savePresetFile (const juce::String& name) = 0;
        // Says what went wrong, in a message box over the panel.
        virtual void showProblem (const juce::String& title, const juce::String& why) = 0;
    };

    // message thread
    explicit PresetBar (Presets& presetsToUse);
    ~PresetBar() override;

    void resized() override;

    // message thread. Loads the preset before or after the one shown, in the menu's order.
    void step (int delta);
    // message thread. Saves under the name, asking first if that would replace a preset.
    void save (const juce::String& name);
    // message thread. The menu's items, as it lists them when it opens: factory presets first, then
    // the musician's.
    juce::StringArray getItemNames();

private:
    class Menu;

    void timerCallback() override;
    void refill();
    void load (int itemId);
    void askForName();
    void showName();

    static constexpr int firstFactoryItem = 1, firstUserItem = 10001;

    Presets& presets;
    std::unique_ptr<Menu> menu;
    juce::TextButton previous { "<" }, next { ">" }, saveButton { "save" };
    juce::Array<juce::File> userFiles;
    juce::String shownName;
};
