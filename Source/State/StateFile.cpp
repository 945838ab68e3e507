#include "State/StateFile.h"

#include "SoundFiles/RegularFileStream.h"
#include "State/PluginState.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
             && ! PluginState::carriesSoundAfterParsed (result.bytes.getData(), (int) result.bytes.getSize()))
        result.problem = name + " is cut short: the sound it carries is not all there";

    if (result.problem.isNotEmpty())
        result.bytes.reset();

    return result;
}

namespace
{
bool writeAll (int descriptor, const char* bytes, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (descriptor, bytes, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        bytes += written;
        size -= (size_t) written;
    }

    return true;
}

// The folder's entry of a renamed file is on the disk only once the folder itself is synced.
void syncFolder (const juce::File& folder)
{
    const auto descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor >= 0)
    {
        ::fsync (descriptor);
        ::close (descriptor);
    }
}
} // namespace

// The bytes go to a hidden file beside the target, which is synced to the disk before it takes the
// target's name: a crash leaves the old file or the new one, whole, and at worst a hidden
// ".tessolark-save-" file that no list shows.
juce::String StateFile::write (const juce::File& file, const juce::MemoryBlock& state)
{
    const auto folder = file.getParentDirectory();
    auto temporaryName = folder.getChildFile (".tessolark-save-XXXXXX").getFullPathName().toStdString();
    const auto descriptor = ::mkostemp (temporaryName.data(), O_CLOEXEC);
    const auto failed = file.getFullPathName().quoted() + " could not be written";

    if (descriptor < 0)
        return failed;

    const bool written = writeAll (descriptor, static_cast<const char*> (state.getData()), state.getSize())
                         && ::fchmod (descriptor, 0644) == 0 && ::fsync (descriptor) == 0;

    if (::close (descriptor) != 0 || ! written || ::rename (temporaryName.c_str(), file.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink (temporaryName.c_str());
        return failed;
    }

    syncFolder (folder);
    return {};
}
