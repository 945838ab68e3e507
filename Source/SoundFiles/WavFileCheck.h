#pragma once

#include "CheckedSoundFile.h"

// WAV files (RIFF, RF64 and the extensible format) from outside. The framework's WAV reader
// (JUCE 7.0.5) trusts a file's header too far: some headers divide by zero, a frame larger than
// its read buffer loops forever, chunk sizes go unchecked into allocations, and an empty chunk
// ends its walk before the audio is found. So the chunks are walked here against the file's real
// size, the format is checked, and the reader is handed a rebuilt file holding only the format
// chunk and the audio, read in place.
class WavFileCheck
{
public:
    // any thread but the audio thread. The stream must know its length.
    static CheckedSoundFile check (std::unique_ptr<juce::InputStream> stream);

    // The framework's readers copy each read through a buffer of this many bytes; a frame larger
    // than it never fits, and the reader loops forever.
    static constexpr int largestReadableFrameBytes = 480 * 3 * 4;

    // The framework names the channels of a multichannel file with channel types that run out
    // after 128 unnamed ("discrete") channels; beyond that its reader builds invalid ones.
    static constexpr int mostChannels = 128;
};
