#include "Mpe/MpeSynthesiser.h"

MpeSynthesiser::MpeSynthesiser (MpeConfiguration& configurationToFollow, const KeyboardTuning& tuningToPlay)
    : configuration (configurationToFollow), tuning (tuningToPlay)
{
}

void MpeSynthesiser::noteAdded (juce::MPENote newNote)
{
    if (tuning.plays (newNote.initialNote))
        juce::MPESynthesiser::noteAdded (newNote);
}

void MpeSynthesiser::handleMidiEvent (const juce::MidiMessage& message)
{
    const auto heard = configuration.read (message);

    if (heard.layoutChanged)
        followLayout();

    if (! heard.configuration)
        juce::MPESynthesiser::handleMidiEvent (message);
}

// Legacy mode over all sixteen channels, as the instrument starts; its range here is the
// framework's, which the voices do not use (they bend by the configuration's).
void MpeSynthesiser::followLayout()
{
    if (configuration.isLegacy())
        enableLegacyMode (juce::jlimit (0, 96, juce::roundToInt (configuration.getLegacyRange())), juce::Range<int> (1, 17));
    else
        setZoneLayout (configuration.getLayout());
}
