#pragma once

#include "Application/JackLibrary.h"
#include "PluginProcessor.h"

#include <optional>

// The JACK transport as the application's tempo source: when a timebase master reports tempo and
// position (bar, beat and tick), the instrument follows them, over any MIDI clock. The JACK device
// reads the transport at the start of each cycle and the instrument takes it in the same cycle, on
// the same thread.
class JackTransport : public QuorvexAudioProcessor::TimeSource
{
public:
    // audio thread. What the transport says at the start of a cycle.
    void update (jack_transport_state_t state, const jack_position_t& position) noexcept;
    // audio thread, or the thread closing the device once no cycle runs. No transport (the audio
    // is not on JACK, or the device stopped or closed).
    void clear() noexcept { time.reset(); }

    // audio thread
    std::optional<MusicalTime> timeOfNextBlock() noexcept override { return time; }

    // The position in quarter notes from the song's start of a JACK position in bars, beats and ticks.
    static double quarterNotesOf (const jack_position_t& position) noexcept;

private:
    std::optional<MusicalTime> time;
};
