#pragma once

#include "SoundFiles/SoundLoader.h"

#include <memory>

// Opens a sound file that the user picked, dropped or named, or that a saved state names, for the
// instrument to load: every way a sound arrives from outside goes through here.
//
// It reads WAV (with RF64 and the extensible format), AIFF and AIFF-C, FLAC and Ogg Vorbis files,
// recognised by their contents. Each file's structure is checked first (see WavFileCheck,
// AiffFileCheck, FlacFileCheck and OggVorbisFileCheck); then its audio is read in one pass that
// keeps its first channel (and its second, where asked) without the trailing silence. Only regular files are opened.
class SoundFileOpener
{
public:
    // message thread, or any thread that is not the audio thread. A sound of more than
    // longestSound frames is refused. A problem names the file.
    static SoundLoader::Loaded load (const juce::File& file, juce::int64 longestSound, int channelsKept = 1);
    // message thread, or any thread that is not the audio thread. The stream must know its length
    // and be able to seek.
    static SoundLoader::Loaded load (std::unique_ptr<juce::InputStream> stream, juce::int64 longestSound, int channelsKept = 1);

    // any thread. Whether a file's name says it holds a sound of a kind that can be opened.
    static bool hasSoundFileExtension (const juce::File& file);
};
