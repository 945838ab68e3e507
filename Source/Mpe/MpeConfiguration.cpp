/*
 * Follows a controller's pitch wheel and parameter messages to learn its MPE zones and bend
 * ranges, and turns a note's bend into semitones from them. A message enters at read, which keeps
 * the wheel or passes a controller on through readController and setParameter to setZone or
 * setBendRange. The range setting takes another way in: setSettingRange leaves it in atomics, and
 * takeSettingChange brings it into the working ranges. Those ranges, the layout and the parameter
 * state are plain members, so reading messages, taking the setting and bendOf must not run at the
 * same time.
 */
#include "Mpe/MpeConfiguration.h"

#include <cmath>

namespace
{
// Registered parameter numbers in the combined form that readController builds, (MSB << 7) + LSB.
constexpr int pitchBendSensitivity = 0;
constexpr int mpeConfiguration = 6; // the MPE Configuration Message

enum Controller
{
    dataEntryMsb = 0x06,
    dataEntryLsb = 0x26,
    nrpnLsb = 0x62,
    nrpnMsb = 0x63,
    rpnLsb = 0x64,
    rpnMsb = 0x65
};
} // namespace

MpeConfiguration::MpeConfiguration (int settingSemitones)
    : legacyRange ((float) settingSemitones), settingRange (settingSemitones), rangeInUse ((float) settingSemitones)
{
    // A master channel that has sent no wheel message yet then adds nothing in bendOf.
    lastBend.fill (juce::MPEValue::centreValue());
}

MpeConfiguration::Heard MpeConfiguration::read (const juce::MidiMessage& message) noexcept
{
    const auto channel = message.getChannel();

    // Messages without a channel, such as SysEx, report 0, which would index the arrays below at
    // -1.
    if (channel < 1 || channel > 16)
        return {};

    // Kept for every channel, since any zone's master bend is looked up here by bendOf.
    if (message.isPitchWheel())
        lastBend[(size_t) channel - 1] = juce::MPEValue::from14BitInt (message.getPitchWheelValue());

    if (! message.isController())
        return {};

    const auto controller = message.getControllerNumber();

    if (controller != dataEntryMsb && controller != dataEntryLsb && (controller < nrpnLsb || controller > rpnMsb))
        return {};

    Heard heard;
    heard.configuration = true;
    heard.layoutChanged = readController (channel, controller, message.getControllerValue());
    return heard;
}

// The parameter is selected first; its value comes as the data entry MSB (whole semitones, or the
// number of member channels) with an optional LSB (cents). An MSB resets the LSB, as MIDI has it,
// unless the LSB came just before it, as the framework's own generator sends them.
bool MpeConfiguration::readController (int channel, int controller, int value) noexcept
{
    auto& state = rpn[(size_t) channel - 1];

    switch (controller)
    {
        case rpnMsb:
        case rpnLsb:
        case nrpnMsb:
        case nrpnLsb:
        {
            const bool registered = controller == rpnMsb || controller == rpnLsb;
            // Half a number left from the other kind must not pair with the new half; 127 marks it
            // as not yet given.
            if (registered != state.isRegistered)
                state.msb = state.lsb = 127;
            state.isRegistered = registered;
            (controller == rpnMsb || controller == nrpnMsb ? state.msb : state.lsb) = value;
            // MSB 0 with LSB 6 gives 6. An unregistered parameter, or a half at 127, gives -1, and
            // data entry is then ignored.
            state.parameter = registered && state.msb < 127 && state.lsb < 127 ? (state.msb << 7) + state.lsb : -1;
            state.coarse = state.pendingFine = -1;
            return false;
        }
        case dataEntryLsb:
            if (state.parameter < 0)
                return false;
            if (state.coarse < 0)
            {
                state.pendingFine = value;
                return false;
            }
            return setParameter (channel, state.parameter, state.coarse, value);
        default:
            break;
    }

    if (state.parameter < 0)
        return false;

    // LSB 50 then MSB 2 gives 2.5 semitones at once; MSB 2 then LSB 50 gives 2.0 first, then 2.5.
    const auto fine = state.coarse < 0 && state.pendingFine >= 0 ? state.pendingFine : 0;
    state.coarse = value;
    state.pendingFine = -1;
    return setParameter (channel, state.parameter, value, fine);
}

bool MpeConfiguration::setParameter (int channel, int parameter, int coarse, int fine) noexcept
{
    if (parameter == mpeConfiguration)
        return setZone (channel, coarse);

    if (parameter == pitchBendSensitivity)
        setBendRange (channel, juce::jmin (widestRange, (float) coarse + (float) juce::jmin (fine, 100) / 100.0f));

    return false;
}

bool MpeConfiguration::setZone (int channel, int memberChannels) noexcept
{
    // The lower zone is set up on its master channel 1, the upper on 16; 0 members switches a zone
    // off.
    if ((channel != 1 && channel != 16) || memberChannels > 15)
        return false;

    // The whole layout is compared, because setting one zone can shrink the other.
    const auto before = layout;
    const bool wasLegacy = legacy;

    if (channel == 1)
    {
        layout.setLowerZone (memberChannels);
        lower = {};
    }
    else
    {
        layout.setUpperZone (memberChannels);
        upper = {};
    }

    legacy = ! layout.getLowerZone().isActive() && ! layout.getUpperZone().isActive();
    setByController.store (true, std::memory_order_relaxed);
    publish();
    return legacy != wasLegacy || (! legacy && layout != before);
}

// Outside legacy mode, a channel that belongs to no active zone changes nothing, and the setting
// stays in charge.
void MpeConfiguration::setBendRange (int channel, float semitones) noexcept
{
    const auto lowerZone = layout.getLowerZone(), upperZone = layout.getUpperZone();

    if (legacy)
        legacyRange = semitones;
    else if (lowerZone.isActive() && channel == lowerZone.getMasterChannel())
        lower.master = semitones;
    else if (upperZone.isActive() && channel == upperZone.getMasterChannel())
        upper.master = semitones;
    else if (lowerZone.isActive() && lowerZone.isUsingChannelAsMemberChannel (channel))
        lower.member = semitones; // on any member channel, for all of them, as MPE says
    else if (upperZone.isActive() && upperZone.isUsingChannelAsMemberChannel (channel))
        upper.member = semitones;
    else
        return;

    setByController.store (true, std::memory_order_relaxed);
    publish();
}

void MpeConfiguration::takeSettingChange() noexcept
{
    // A count, not the value, shows a change: setting 48 again after a controller chose 12 still
    // restores 48. Acquire pairs with the release in setSettingRange, so the range read next is at
    // least as new as the count.
    const auto moves = settingMoves.load (std::memory_order_acquire);

    if (moves == settingMovesTaken)
        return;

    settingMovesTaken = moves;
    const auto semitones = (float) settingRange.load (std::memory_order_relaxed);
    legacyRange = lower.member = upper.member = semitones;
    setByController.store (false, std::memory_order_relaxed);
    publish();
}

void MpeConfiguration::setSettingRange (int semitones) noexcept
{
    settingRange.store (semitones, std::memory_order_relaxed);
    settingMoves.fetch_add (1, std::memory_order_release);
}

void MpeConfiguration::publish() noexcept
{
    // With both zones active the lower one's member range is shown.
    const auto range = legacy ? legacyRange : (layout.getLowerZone().isActive() ? lower.member : upper.member);
    rangeInUse.store (range, std::memory_order_relaxed);
}

// The framework's own arithmetic: the bends in single precision, the pitch in double.
float MpeConfiguration::bendOf (const juce::MPENote& note) const noexcept
{
    float semitones = 0.0f;

    if (legacy)
    {
        semitones = note.pitchbend.asSignedFloat() * legacyRange;
    }
    else
    {
        const auto lowerZone = layout.getLowerZone(), upperZone = layout.getUpperZone();
        const bool inLower = lowerZone.isActive() && lowerZone.isUsing (note.midiChannel);
        const auto zone = inLower ? lowerZone : upperZone;
        const auto& ranges = inLower ? lower : upper;

        if (inLower || (upperZone.isActive() && upperZone.isUsing (note.midiChannel)))
        {
            // A note on the master channel has no bend of its own here, or the master's wheel
            // would count twice. Half a bend up at 48 with the master fully down at 2 gives 24 - 2
            // = 22.
            const auto own =
                zone.isUsingChannelAsMemberChannel (note.midiChannel) ? note.pitchbend.asSignedFloat() * ranges.member : 0.0f;
            semitones = own + lastBend[(size_t) zone.getMasterChannel() - 1].asSignedFloat() * ranges.master;
        }
    }

    return semitones;
}
