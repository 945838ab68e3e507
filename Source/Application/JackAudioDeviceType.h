#pragma once

#include "Application/JackAudioDevice.h"

// The JACK device type the application offers in place of the framework's, whose device has no
// MIDI: the devices are the JACK clients with audio ports, as the framework lists them.
class JackAudioDeviceType : public juce::AudioIODeviceType
{
public:
    // message thread. The devices it makes feed midiInput and read the transport into transport.
    JackAudioDeviceType (const JackLibrary& jack, JackMidiInput& midiInput, JackTransport& transport);

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    const JackLibrary& jack;
    JackMidiInput& midiInput;
    JackTransport& transport;
    juce::StringArray inputNames, outputNames;
};
