#pragma once

#include "Application/ApplicationWindow.h"

// The desktop application: one window playing the instrument, its settings in the user's
// "~/.config/Tessolark.settings".
class TessolarkApplication : public juce::JUCEApplication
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
    juce::ApplicationProperties appProperties;
    std::unique_ptr<ApplicationWindow> mainWindow;
};
