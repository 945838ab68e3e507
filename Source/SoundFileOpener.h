#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Opens a sound file that the user picked, dropped or named, for the instrument to load. Every
// way a sound arrives from outside goes through here.
//
// The instrument plays WAV files. The framework's WAV reader (JUCE 7.0.5) trusts a file's header
// too far: some headers divide by zero, a frame larger than its read buffer loops forever, and
// chunk sizes go unchecked into allocations. So the file's RIFF structure and format are checked
// here first, against the file's real size, and only a file that passes reaches the reader.
class SoundFileOpener
{
public:
    struct Result
    {
        std::unique_ptr<juce::AudioFormatReader> reader; // null when the file cannot be opened
        juce::String problem;                            // why not, in words for a person
    };

    // message thread, or any thread that is not the audio thread
    static Result open (const juce::File& file);
    // message thread, or any thread that is not the audio thread. The stream must know its length.
    static Result open (std::unique_ptr<juce::InputStream> stream);

    // any thread. Empty when the stream holds a WAV file that the framework's reader can safely
    // open; otherwise what is wrong with it. Reads the chunk headers only; moves the stream.
    static juce::String findWavProblem (juce::InputStream& stream);

    // The framework's WAV reader copies each read through a buffer of this many bytes; a frame
    // larger than it never fits, and the reader loops forever.
    static constexpr int largestReadableFrameBytes = 480 * 3 * 4;

    // The framework names the channels of a multichannel file with channel types that run out
    // after 128 unnamed ("discrete") channels; beyond that its reader builds invalid ones.
    static constexpr int mostChannels = 128;
};
