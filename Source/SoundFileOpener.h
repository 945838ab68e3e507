#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Opens a sound file that the user picked, dropped or named, for the instrument to load. Every
// way a sound arrives from outside goes through here.
class SoundFileOpener
{
public:
    struct Result
    {
        std::unique_ptr<juce::AudioFormatReader> reader; // null when the file cannot be opened
        juce::String problem;                            // why not, for people reading a message
    };

    // message thread, or any thread that is not the audio thread
    static Result open (const juce::File& file);
};
