#pragma once

#include <juce_core/juce_core.h>

// A saved state in a file of its own: the application's "Save current state...", a preset, the
// renderer's --state. The file holds exactly the bytes a plug-in gives its host (the state's XML,
// framed, and the sound it carries), so each opens the others.
class StateFile
{
public:
    // No state is larger: the longest sound a state carries, packed, and its XML.
    static constexpr juce::int64 largestState = (juce::int64) 64 << 20;

    struct Read
    {
        juce::MemoryBlock bytes; // the state, when it is one
        juce::String problem;    // why the file is refused, in words for a person, naming it
    };

    // any thread but the audio thread. Reads a state, refusing a file that is not a regular file,
    // is larger than any state, is not a Tessolark state, or says it carries a sound that is cut
    // short.
    static Read read (const juce::File& file);

    // any thread but the audio thread. Writes the state whole or not at all (beside the file, then
    // renamed over it); returns the problem, or nothing.
    static juce::String write (const juce::File& file, const juce::MemoryBlock& state);
};
