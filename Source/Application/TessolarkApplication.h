#pragma once

#include "Application/ApplicationWindow.h"

// The desktop application: one window playing the instrument, its settings in the user's
// "~/.config/Tessolark.settings". SIGTERM (a desktop's logout) and SIGINT (Ctrl+C) quit it as its
// close button does, its settings written.
class TessolarkApplication : public juce::JUCEApplication, private juce::Timer
{
public:
    TessolarkApplication();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    void timerCallback() override;

    juce::ApplicationProperties appProperties;
    std::unique_ptr<ApplicationWindow> mainWindow;
};
