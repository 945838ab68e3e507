#pragma once

#include "Mpe/MpeConfiguration.h"
#include "Tuning/KeyboardTuning.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The framework's MPE synthesiser, set up as the controller at its input says: every message is
// read by the configuration first; the RPN messages stay with it (the framework would read the
// zones and bend ranges from them too, in whole semitones only), and when the zones change the
// synthesiser changes with them, releasing the notes then sounding as the framework does. A key the
// tuning leaves unmapped starts no voice: it is silent, and takes no voice from a sounding note.
class MpeSynthesiser : public juce::MPESynthesiser
{
public:
    // message thread. The configuration and the tuning must outlive the synthesiser.
    MpeSynthesiser (MpeConfiguration& configurationToFollow, const KeyboardTuning& tuningToPlay);

    // audio thread, before each block
    void beginBlock() noexcept { configuration.takeSettingChange(); }

private:
    void handleMidiEvent (const juce::MidiMessage& message) override;
    void noteAdded (juce::MPENote newNote) override;
    void followLayout();

    MpeConfiguration& configuration;
    const KeyboardTuning& tuning;
};
