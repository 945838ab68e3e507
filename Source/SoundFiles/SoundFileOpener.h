#pragma once

#include "SoundFiles/FirstChannelLoader.h"

#include <memory>

// Opens a sound file that the user picked, dropped or named, or that a saved state names, for the
// instrument to load: every way a sound arrives from outside goes through here.
//
// It reads WAV (with RF64 and the extensible format), AIFF and AIFF-C, FLAC and Ogg Vorbis files,
// recognised by their contents. Each file's structure is checked first (see WavFileCheck,
// AiffFileCheck, FlacFileCheck and OggVorbisFileCheck); then its audio is read in one pass that
// keeps its first channel without the trailing silence. Only regular files are opened.
class SoundFileOpener
{
public:
    // message thread, or any thread that is not the audio thread. A sound of more than
    // longestSound frames is refused. A problem names the file.
    static FirstChannelLoader::Loaded load (const juce::File& file, juce::int64 longestSound);
    // message thread, or any thread that is not the audio thread. The stream must know its length
    // and be able to seek.
    static FirstChannelLoader::Loaded load (std::unique_ptr<juce::InputStream> stream, juce::int64 longestSound);

    // any thread. Whether a file's name says it holds a sound of a kind that can be opened.
    static bool hasSoundFileExtension (const juce::File& file);
};
