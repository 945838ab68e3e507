#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// Which MIDI inputs the application listens to: every input there is, as soon as it is there, but
// for those the user turned off, which stay off, on later starts too, until the user turns them
// on again. So a controller plugged in plays without a visit to the settings.
class MidiInputEnabler
{
public:
    // The MIDI inputs as the framework reports and switches them.
    class Inputs
    {
    public:
        virtual ~Inputs() = default;
        virtual juce::Array<juce::MidiDeviceInfo> available() = 0;
        virtual bool isEnabled (const juce::String& identifier) = 0;
        virtual void setEnabled (const juce::String& identifier, bool enabled) = 0;
    };

    // message thread. userDisabled: the identifiers of the inputs the user has turned off.
    MidiInputEnabler (Inputs& inputs, juce::StringArray userDisabled);

    // message thread, now and then. Notes the inputs the user turned off, or back on, since the
    // last call, and turns on every input the user has not turned off. Returns whether the user's
    // choices changed.
    bool update();

    // message thread
    const juce::StringArray& getUserDisabled() const noexcept { return userDisabled; }
    // message thread. The inputs are new (a device opened anew): none was on before, so none that
    // is off now was turned off by the user.
    void forgetWhatWasOn() { enabledLastTime.clear(); }

private:
    Inputs& inputs;
    juce::StringArray userDisabled;
    juce::StringArray enabledLastTime;
};
