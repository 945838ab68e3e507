/*
 * Maps a preset's name to a file in the user's data folder, and lists and writes those files.
 * Saving and looking up both go through fileFor, so they agree on the file; different names may
 * share one, since fileNameFor replaces characters and shortens.
 */
#include "Presets/UserPresets.h"

#include "State/StateFile.h"

juce::File UserPresets::folder()
{
    // An unset or relative value is passed over for the default folder.
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto base = juce::File::isAbsolutePath (dataHome) ? juce::File (dataHome) : juce::File ("~/.local/share");
    return base.getChildFile ("Tessolark").getChildFile ("Presets");
}

// For example, "..a/b?" becomes a_b_, and 100 characters of 3 bytes each are cut to 66, which take
// 198 bytes.
juce::String UserPresets::fileNameFor (const juce::String& name)
{
    juce::String safe;

    for (const auto character : name.trim())
        safe << (character < 32 || juce::String ("/\\:*?\"<>|").containsChar (character) ? juce::juce_wchar ('_') : character);

    safe = safe.trimCharactersAtStart (".").trim();

    // A file's name holds 255 bytes: the name keeps whole characters within longestNameBytes.
    while (safe.getNumBytesAsUTF8() > (size_t) longestNameBytes)
        safe = safe.dropLastCharacters (1);

    // The cut may have left a blank at the end; a name of dots alone is empty by now.
    safe = safe.trim();
    return safe.isEmpty() ? juce::String ("Preset") : safe;
}

juce::File UserPresets::fileFor (const juce::String& name)
{
    return folder().getChildFile (fileNameFor (name) + extension);
}

juce::Array<juce::File> UserPresets::list()
{
    auto files = folder().findChildFiles (juce::File::findFiles, false, juce::String ("*") + extension);
    // A hidden file is no preset (no preset's name starts with a dot): what a save left behind.
    files.removeIf ([] (const juce::File& file) { return file.getFileName().startsWithChar ('.'); });
    // Natural order puts "Pad 2" before "Pad 10".
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return nameOf (a).compareNatural (nameOf (b)) < 0; });
    return files;
}

juce::String UserPresets::save (const juce::String& name, const juce::MemoryBlock& state)
{
    const auto file = fileFor (name);

    if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
        return file.getParentDirectory().getFullPathName().quoted() + " could not be made: " + made.getErrorMessage();

    return StateFile::write (file, state);
}
