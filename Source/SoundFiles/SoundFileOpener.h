#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Opens a sound file that the user picked, dropped or named, or that a saved state names, for the
// instrument to load. Every way a sound arrives from outside goes through here.
//
// It reads WAV (with RF64 and the extensible format), AIFF and AIFF-C, FLAC and Ogg Vorbis files,
// recognised by their contents, through the framework's readers for them; each file's structure is
// checked first (see WavFileCheck, AiffFileCheck, FlacFileCheck and OggVorbisFileCheck), so that
// only what those readers handle safely reaches them. Only regular files are opened.
class SoundFileOpener
{
public:
    struct Result
    {
        std::unique_ptr<juce::AudioFormatReader> reader; // null when the file cannot be opened
        juce::String problem;                            // why not, in words for a person
    };

    // message thread, or any thread that is not the audio thread. A FLAC or Ogg Vorbis stream that
    // decodes to more than longestSound frames is refused.
    static Result open (const juce::File& file, juce::int64 longestSound);
    // message thread, or any thread that is not the audio thread. The stream must know its length
    // and be able to seek.
    static Result open (std::unique_ptr<juce::InputStream> stream, juce::int64 longestSound);

    // any thread. Whether a file's name says it holds a sound of a kind that can be opened.
    static bool hasSoundFileExtension (const juce::File& file);
};
