/*
 * Opens a file by trying JUCE's basic audio formats on it, and returns either a reader that the
 * result owns or a sentence saying why there is none.
 */
#include "SoundFileOpener.h"

SoundFileOpener::Result SoundFileOpener::open (const juce::File& file)
{
    if (! file.existsAsFile())
        return { nullptr, "there is no file " + file.getFullPathName().quoted() };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return { nullptr, file.getFileName().quoted() + " is not a sound file that can be read" };

    return { std::move (reader), {} };
}
