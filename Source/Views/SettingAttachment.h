#pragma once

#include "Parameters/HostParameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// One control of the panel bound to one setting, as the framework's parameter attachments bind a
// control to a parameter: an edit reaches the engine inside a gesture for the host's touch and latch
// automation (a drag is one gesture, from its start to its end), and the control follows what the
// host or a restored state set, except while the musician drags it.
//
// Unlike the framework's, it hears of the host's changes when the panel asks (its timer hands on
// HostParameters::takeChangesForPanel), not from a parameter listener: a host changes parameters
// on its audio thread, where posting a message to the panel locks and allocates.
//
// message thread, all of it.
class SettingAttachment
{
public:
    using Send = std::function<void (float)>; // the processor's operation that takes the setting's value
    using Show = std::function<void (float)>; // shows a value on the control without sending it back

    SettingAttachment (HostParameters& parameters, Settings::Id id, Send send, Show show);

    // The control's value, as an edit: a whole gesture, or a step of the gesture under way (a drag,
    // from its start to its end).
    void setValue (float value);
    void beginGesture();
    void endGesture();

    // A value the host, or a restored state, set; not shown during a gesture.
    void follow (float value);

    // The next value the control sends is the one the panel opens with, arriving after the panel
    // is up: no edit (no gesture), and sent only if stillHolds() when it arrives.
    void expectOpeningValue (std::function<bool()> stillHolds);

    // Binds a control, in both directions: its changes are edits, drags included, and it shows
    // what the host set. `show` replaces how it shows a value, where it shows more than the setting.
    static std::unique_ptr<SettingAttachment> attach (juce::Slider& slider, HostParameters& parameters, Settings::Id id,
                                                      Send send, Show show = {});
    static std::unique_ptr<SettingAttachment> attach (juce::Button& toggle, HostParameters& parameters, Settings::Id id,
                                                      Send send);
    static std::unique_ptr<SettingAttachment> attach (juce::ComboBox& box, HostParameters& parameters, Settings::Id id,
                                                      Send send);

private:
    HostParameters& parameters;
    const Settings::Id id;
    Send send;
    Show show;
    bool inGesture = false;
    std::function<bool()> openingValueHolds; // while the opening value is on its way
};
