#pragma once

#include "PluginProcessor.h"

#include <array>

// The MIDI that arrives at the application's JACK MIDI input in one JACK cycle, handed to the
// instrument at its sample positions in the block or blocks that render that cycle. The JACK
// device fills it at the start of its cycle and the instrument takes from it inside the same
// cycle, on the same thread: nothing is shared across threads, and what a cycle's blocks did not
// take (no instrument was playing) is gone with the next cycle.
class JackMidiInput : public QuorvexAudioProcessor::MidiSource
{
public:
    // audio thread. Starts a JACK cycle; what was not taken is dropped.
    void beginCycle() noexcept { numEvents = next = cyclePosition = 0; }
    // audio thread. A message of one to three bytes at a sample position of the cycle; longer ones
    // (system exclusive) are not for this instrument, and a cycle holds at most capacity of them.
    void add (int samplePosition, const juce::uint8* bytes, size_t numBytes) noexcept;

    // audio thread
    void addEventsForNextBlock (juce::MidiBuffer& midi, int numSamples) noexcept override;

    static constexpr int capacity = 1024;

private:
    struct Event
    {
        int position;
        int numBytes;
        juce::uint8 bytes[3];
    };

    std::array<Event, capacity> events {};
    int numEvents = 0, next = 0;
    int cyclePosition = 0; // where the next block starts in the cycle
};
