#include "State/StateFile.h"

#include "SoundFiles/RegularFileStream.h"
#include "State/PluginState.h"

StateFile::Read StateFile::read (const juce::File& file)
{
    Read result;
    const auto name = file.getFileName().quoted();
    auto opened = RegularFileStream::open (file, "state file");

    if (opened.stream == nullptr)
    {
        result.problem = opened.problem;
        return result;
    }

    if (opened.stream->getTotalLength() > largestState)
    {
        result.problem = name + " is not a saved state: at "
                         + juce::File::descriptionOfSizeInBytes (opened.stream->getTotalLength())
                         + " it is larger than any state";
        return result;
    }

    opened.stream->readIntoMemoryBlock (result.bytes);
    const auto element = PluginState::parse (result.bytes.getData(), (int) result.bytes.getSize());

    if (! element || element->tagName != juce::String (PluginState::tagName))
        result.problem = name + " is not a saved Tessolark state";
    else if (element->getStringAttribute ("carriesSound") == "1"
             && ! PluginState::carriedSoundIn (result.bytes.getData(), (int) result.bytes.getSize()))
        result.problem = name + " is cut short: the sound it carries is not all there";

    if (result.problem.isNotEmpty())
        result.bytes.reset();

    return result;
}

juce::String StateFile::write (const juce::File& file, const juce::MemoryBlock& state)
{
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    if (! temporary.getFile().replaceWithData (state.getData(), state.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
        return file.getFullPathName().quoted() + " could not be written";

    return {};
}
