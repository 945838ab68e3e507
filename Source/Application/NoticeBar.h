#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A notice across the top of the application's window, in the place and style of the framework's
// own "audio input is muted" notice: a line of text and a button that does something about it.
class NoticeBar : public juce::Component
{
public:
    static constexpr int height = 30;

    // message thread
    NoticeBar (const juce::String& text, const juce::String& buttonText, std::function<void()> onButton);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Label notice;
    juce::TextButton button;
};
