#include "Application/JackMidiInput.h"

#include <cstring>

void JackMidiInput::add (int samplePosition, const juce::uint8* bytes, size_t numBytes) noexcept
{
    if (numBytes == 0 || numBytes > 3 || numEvents == capacity)
        return;

    auto& event = events[(size_t) numEvents++];
    event.position = samplePosition;
    event.numBytes = (int) numBytes;
    std::memcpy (event.bytes, bytes, numBytes);
}

// A cycle's events come in order of position; each block takes those inside it.
void JackMidiInput::addEventsForNextBlock (juce::MidiBuffer& midi, int numSamples) noexcept
{
    const auto blockEnd = cyclePosition + numSamples;

    for (; next < numEvents && events[(size_t) next].position < blockEnd; ++next)
    {
        const auto& event = events[(size_t) next];
        midi.addEvent (event.bytes, event.numBytes, juce::jmax (0, event.position - cyclePosition));
    }

    // Once the cycle's events are taken its position matters no more: it stops counting (off JACK,
    // no cycle ever starts).
    if (next < numEvents)
        cyclePosition = blockEnd;
}
