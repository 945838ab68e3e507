#pragma once

#include "Application/MidiInputEnabler.h"

#include <juce_audio_devices/juce_audio_devices.h>

class JackAudioDevice;

// The physical JACK MIDI outputs (controllers bridged to JACK) as MIDI inputs that can be turned on
// and off: one is on while it is connected to the application's midi_in. So the application's
// MIDI input enabler connects every one there is, as soon as it is there, but for those the user
// disconnected.
class JackMidiConnections : public MidiInputEnabler::Inputs
{
public:
    // message thread. Follows the device manager's device while it is a JACK device.
    explicit JackMidiConnections (juce::AudioDeviceManager& devices) : deviceManager (devices) {}

    juce::Array<juce::MidiDeviceInfo> available() override;
    bool isEnabled (const juce::String& identifier) override;
    void setEnabled (const juce::String& identifier, bool enabled) override;

private:
    JackAudioDevice* device() const;

    juce::AudioDeviceManager& deviceManager;
};
