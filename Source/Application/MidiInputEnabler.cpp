#include "Application/MidiInputEnabler.h"

MidiInputEnabler::MidiInputEnabler (Inputs& inputsToUse, juce::StringArray disabled)
    : inputs (inputsToUse), userDisabled (std::move (disabled))
{
}

// Only the user turns an input off, and only the user turns on one that the user turned off.
bool MidiInputEnabler::update()
{
    const auto before = userDisabled;
    juce::StringArray enabledNow;

    for (const auto& device : inputs.available())
    {
        const auto& id = device.identifier;
        const bool enabled = inputs.isEnabled (id);

        if (enabledLastTime.contains (id) && ! enabled)
            userDisabled.addIfNotAlreadyThere (id);
        else if (enabled)
            userDisabled.removeString (id);

        if (! enabled && ! userDisabled.contains (id))
            inputs.setEnabled (id, true);

        if (inputs.isEnabled (id))
            enabledNow.add (id);
    }

    enabledLastTime = enabledNow;
    return userDisabled != before;
}
