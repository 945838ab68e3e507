#pragma once

#include "SoundFiles/PcmLayout.h"

#include <juce_core/juce_core.h>

// WAV files (RIFF, RF64 and the extensible format) from outside. A file's header is trusted no
// further than the file holds (the framework's WAV reader, JUCE 7.0.5, trusts it too far: some
// headers divide by zero, a frame larger than its read buffer loops forever, chunk sizes go
// unchecked into allocations, and an empty chunk ends its walk before the audio is found). So the
// chunks are walked here against the file's real size and the format is checked, giving where the
// audio lies and how its samples are stored.
class WavFileCheck
{
public:
    // any thread but the audio thread. The stream must know its length.
    static PcmLayout check (juce::InputStream& stream);

    // The framework's readers copy each read through a buffer of this many bytes; a frame larger
    // than it never fits, and the reader loops forever.
    static constexpr int largestReadableFrameBytes = 480 * 3 * 4;

    // The framework names the channels of a multichannel file with channel types that run out
    // after 128 unnamed ("discrete") channels; beyond that its reader builds invalid ones.
    static constexpr int mostChannels = 128;
};
