/*
 * Ties a control to a host parameter in both directions. The control's changes go out through the
 * send function inside a host gesture, one for a whole drag or one for each single change. Values
 * from elsewhere come in through follow and are shown without notifying, so they are not sent
 * back.
 */
#include "SettingAttachment.h"

SettingAttachment::SettingAttachment (HostParameters& p, Settings::Id settingId, Send sendValue, Show showValue)
    : parameters (p), id (settingId), send (std::move (sendValue)), show (std::move (showValue))
{
}

void SettingAttachment::setValue (float value)
{
    // Taken out before it is called, so it applies to one value only and the next takes the
    // ordinary path.
    if (const auto holds = std::exchange (openingValueHolds, nullptr))
    {
        // The panel's opening value records nothing, and a state restored since the panel opened
        // (a host's session, a preset) wins over it.
        if (holds())
            send (value);
        return;
    }

    // The drag has already opened a gesture, which all its values share.
    if (inGesture)
    {
        send (value);
        return;
    }

    parameters.beginGesture (id);
    send (value);
    parameters.endGesture (id);
}

void SettingAttachment::beginGesture()
{
    // Gestures do not nest: each begin needs its end before the next.
    jassert (! inGesture);
    inGesture = true;
    parameters.beginGesture (id);
}

void SettingAttachment::endGesture()
{
    jassert (inGesture);
    inGesture = false;
    parameters.endGesture (id);
}

void SettingAttachment::follow (float value)
{
    // While the user holds the control, values from outside would pull it from under the pointer,
    // so they are not shown.
    if (! inGesture)
        show (value);
}

// Concerns only the next call of setValue; an empty function changes nothing.
void SettingAttachment::expectOpeningValue (std::function<bool()> stillHolds)
{
    openingValueHolds = std::move (stillHolds);
}

std::unique_ptr<SettingAttachment> SettingAttachment::attach (juce::Slider& slider, HostParameters& parameters, Settings::Id id,
                                                              Send send, Show show)
{
    if (show == nullptr)
        show = [&slider] (float value) { slider.setValue (value, juce::dontSendNotification); };

    auto attachment = std::make_unique<SettingAttachment> (parameters, id, std::move (send), std::move (show));
    // The callbacks refer to the attachment itself, whose address stays the same when the pointer
    // is moved. They stay on the slider, so it must not call them once the attachment is gone.
    auto& bound = *attachment;
    slider.onValueChange = [&bound, &slider] { bound.setValue ((float) slider.getValue()); };
    slider.onDragStart = [&bound] { bound.beginGesture(); };
    slider.onDragEnd = [&bound] { bound.endGesture(); };
    return attachment;
}

std::unique_ptr<SettingAttachment> SettingAttachment::attach (juce::Button& toggle, HostParameters& parameters, Settings::Id id,
                                                              Send send)
{
    // Without a drag, each click is a gesture of its own. Values other than 0 show as on.
    auto attachment = std::make_unique<SettingAttachment> (
        parameters, id, std::move (send),
        [&toggle] (float value) { toggle.setToggleState (value != 0.0f, juce::dontSendNotification); });
    auto& bound = *attachment;
    toggle.onClick = [&bound, &toggle] { bound.setValue (toggle.getToggleState() ? 1.0f : 0.0f); };
    return attachment;
}

std::unique_ptr<SettingAttachment> SettingAttachment::attach (juce::ComboBox& box, HostParameters& parameters, Settings::Id id,
                                                              Send send)
{
    // The value is the item's index, not its id: the third item sends 2.
    auto attachment = std::make_unique<SettingAttachment> (
        parameters, id, std::move (send),
        [&box] (float value) { box.setSelectedItemIndex ((int) value, juce::dontSendNotification); });
    auto& bound = *attachment;
    box.onChange = [&bound, &box] { bound.setValue ((float) box.getSelectedItemIndex()); };
    return attachment;
}
