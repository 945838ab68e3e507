#include "Application/TessolarkApplication.h"

#include <csignal>

namespace
{
// Set by the signal handler, which may do nothing else; the message thread acts on it.
volatile std::sig_atomic_t quitSignalled = 0;

void noteQuitSignal (int)
{
    quitSignalled = 1;
}

void quitOnSignals()
{
    struct sigaction action
    {
    };
    action.sa_handler = noteQuitSignal;
    sigemptyset (&action.sa_mask);

    for (const auto signal : { SIGTERM, SIGINT })
        sigaction (signal, &action, nullptr);
}
} // namespace

TessolarkApplication::TessolarkApplication()
{
    juce::PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = "~/.config";
    appProperties.setStorageParameters (options);
}

const juce::String TessolarkApplication::getApplicationName()
{
    return JucePlugin_Name;
}

const juce::String TessolarkApplication::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

// A first start is one with no settings file yet: the window is centred and every MIDI input and
// physical JACK MIDI output is listened to.
void TessolarkApplication::initialise (const juce::String&)
{
    auto& settings = *appProperties.getUserSettings();
    const bool firstStart = ! settings.getFile().existsAsFile();
    mainWindow = std::make_unique<ApplicationWindow> (getApplicationName(), settings, firstStart);
    mainWindow->setVisible (true);
    quitOnSignals();
    startTimer (100);
}

void TessolarkApplication::timerCallback()
{
    if (quitSignalled != 0 && mainWindow != nullptr)
    {
        stopTimer();
        mainWindow->closeButtonPressed();
    }
}

void TessolarkApplication::shutdown()
{
    mainWindow = nullptr;
    appProperties.saveIfNeeded();
}

// As the framework's standalone application: a dialog that is open is dismissed first, and the
// request made again a moment later.
void TessolarkApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->savePluginState();

    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100,
                                     []
                                     {
                                         if (auto* app = juce::JUCEApplicationBase::getInstance())
                                             app->systemRequestedQuit();
                                     });
        return;
    }

    quit();
}

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new TessolarkApplication();
}
