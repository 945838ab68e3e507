#pragma once

#include <juce_core/juce_core.h>

// The musician's own presets: one file a preset, named after it, in the user's data folder
// ($XDG_DATA_HOME/Tessolark/Presets, or ~/.local/share/Tessolark/Presets), each holding a saved
// state as the plug-ins save it, its sound carried.
class UserPresets
{
public:
    static constexpr const char* extension = ".tessolark";
    // The longest file name made of a preset's name, in bytes of UTF-8: with the extension it fits
    // the 255 bytes a name may hold.
    static constexpr int longestNameBytes = 200;

    // any thread but the audio thread
    static juce::File folder();
    // any thread. A name made into a file's name: no separators, control or reserved characters,
    // no leading dot, at most longestNameBytes long, never empty.
    static juce::String fileNameFor (const juce::String& name);
    // any thread but the audio thread. Where a preset of this name is, or would be, kept.
    static juce::File fileFor (const juce::String& name);
    // any thread but the audio thread. The presets there, sorted by name.
    static juce::Array<juce::File> list();
    // any thread. A preset's name: its file's, without the extension.
    static juce::String nameOf (const juce::File& file) { return file.getFileNameWithoutExtension(); }
    // any thread but the audio thread. Writes a preset, whole or not at all, replacing one of the
    // same name; returns the problem, or nothing.
    static juce::String save (const juce::String& name, const juce::MemoryBlock& state);
};
