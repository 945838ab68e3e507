/*
 * Passes requests on to the device manager's current JACK device, looked up anew for each call so
 * that no pointer outlives a change of device. Without an open one the list is empty, nothing is
 * enabled and setEnabled does nothing.
 */
#include "Application/JackMidiConnections.h"

#include "Application/JackAudioDevice.h"

JackAudioDevice* JackMidiConnections::device() const
{
    // The cast gives null for no device as well as for another type.
    auto* jack = dynamic_cast<JackAudioDevice*> (deviceManager.getCurrentAudioDevice());
    return jack != nullptr && jack->isOpen() ? jack : nullptr;
}

// A port's full name is its identifier and its name.
juce::Array<juce::MidiDeviceInfo> JackMidiConnections::available()
{
    juce::Array<juce::MidiDeviceInfo> ports;

    if (auto* jack = device())
        for (const auto& port : jack->getPhysicalMidiOutputs())
            ports.add ({ port, port });

    return ports;
}

bool JackMidiConnections::isEnabled (const juce::String& identifier)
{
    auto* jack = device();
    return jack != nullptr && jack->isConnectedToMidiInput (identifier);
}

void JackMidiConnections::setEnabled (const juce::String& identifier, bool enabled)
{
    if (auto* jack = device())
        jack->connectToMidiInput (identifier, enabled);
}
