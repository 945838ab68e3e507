#pragma once

#include "Application/JackMidiInput.h"
#include "Application/JackTransport.h"
#include "Application/MidiInputEnabler.h"

#include <juce_audio_utils/juce_audio_utils.h>

class JackAudioDevice;

// What the application's window runs: the instrument, the audio and MIDI devices that play it, and
// the settings file that remembers them (keys "audioSetup", "shouldMuteInput", "filterState",
// "lastStateFile", "windowX", "windowY", "disabledMidiInputs", the MIDI inputs the user turned
// off, and "disconnectedJackMidiSources", the physical JACK MIDI outputs the user disconnected).
// It does what the framework's standalone holder does, and also: it offers JACK with a MIDI input
// and the JACK transport as a tempo source, follows a JACK server that changes, goes away and comes
// back, and listens to every MIDI input there is but those the user turned off.
class ApplicationHost : private juce::AudioIODeviceCallback, private juce::Timer, private juce::Value::Listener
{
public:
    // message thread. firstStart: the settings file did not exist before.
    ApplicationHost (juce::PropertySet& settings, bool firstStart);
    ~ApplicationHost() override;

    // message thread. Replaces the instrument with a new one in its default state.
    void resetToDefaultState();

    // message thread
    juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    juce::Value& getMuteInputValue() noexcept { return shouldMuteInput; }
    bool hasPotentialFeedbackLoop() const noexcept { return processorHasPotentialFeedbackLoop; }

    // message thread. The Options menu's actions.
    void showAudioSettingsDialog();
    void askUserToSaveState();
    void askUserToLoadState();
    // message thread. Loads a saved state, as "Load a saved state..." does; returns why not, or nothing.
    juce::String loadStateFile (const juce::File& file);

    // message thread. What the close button keeps of the instrument in the settings file: nothing.
    void savePluginState();

    // message thread, before the host goes
    void stopPlaying();

    // message thread. Whether the JACK server went away and the application waits for it.
    bool isWaitingForJackServer() const noexcept { return waitingForJackServer; }

private:
    class DeviceManager;
    class SettingsComponent;
    class FrameworkMidiInputs;

    void createPlugin();
    void deletePlugin();
    void startPlaying();
    void setUpAudioDevices (bool firstStart);
    void shutDownAudioDevices();
    void updateMidiInputs();
    void loseJackServer();
    void reconnectToJackServer();
    static void replaceNonFinite (float* samples, int numSamples) noexcept;
    juce::File getLastFile() const;
    void setLastFile (const juce::FileChooser& chooser);

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void timerCallback() override;
    void valueChanged (juce::Value& value) override;

    juce::PropertySet& settings;
    JackMidiInput jackMidi;
    JackTransport jackTransport;
    std::unique_ptr<juce::AudioDeviceManager> deviceManagerOwner;
    juce::AudioDeviceManager& deviceManager;
    juce::AudioProcessorPlayer player;
    std::unique_ptr<juce::AudioProcessor> processor;
    bool processorHasPotentialFeedbackLoop = true;
    std::atomic<bool> muteInput { true };
    juce::Value shouldMuteInput;
    juce::AudioBuffer<float> emptyBuffer;
    int startedBlockSize = 0;
    bool audioSystemSaid = false;
    std::unique_ptr<FrameworkMidiInputs> midiInputs;
    std::unique_ptr<MidiInputEnabler> midiInputEnabler;
    std::unique_ptr<MidiInputEnabler::Inputs> jackMidiSources;
    std::unique_ptr<MidiInputEnabler> jackMidiEnabler;
    const JackAudioDevice* lastJackDevice = nullptr;
    bool waitingForJackServer = false;
    static constexpr int changesInterval = 50; // milliseconds
    int ticksSinceSlowChecks = 0;
    std::unique_ptr<juce::FileChooser> stateFileChooser;

    JUCE_DECLARE_NON_COPYABLE (ApplicationHost)
};
