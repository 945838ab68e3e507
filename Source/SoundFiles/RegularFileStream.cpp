/*
 * Opens a path as a seekable stream, but only when the descriptor it gets turns out to be a
 * regular file; otherwise the caller receives a null stream and a sentence saying why. The length
 * is taken once, at opening, and bounds seeking and the end-of-file test. The stream keeps its own
 * position and passes it to each read, so the descriptor's own offset plays no part.
 */
#include "SoundFiles/RegularFileStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String kindOf (mode_t mode)
{
    if (S_ISDIR (mode))
        return "a folder";
    if (S_ISFIFO (mode))
        return "a FIFO (named pipe)";
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "a device";
    if (S_ISSOCK (mode))
        return "a socket";
    return "not a regular file";
}
} // namespace

RegularFileStream::Opened RegularFileStream::open (const juce::File& file, const juce::String& kindOfFile)
{
    const auto name = file.getFullPathName().quoted();
    // Without O_NONBLOCK, opening a FIFO would wait until something opened it for writing.
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (descriptor < 0)
    {
        // Copied at once, since the calls that build the message may change errno.
        const int error = errno;
        if (error == ENOENT)
            return { nullptr, "there is no " + kindOfFile + " " + name };
        return { nullptr, name + " cannot be read: " + juce::String (std::strerror (error)) };
    }

    struct stat info
    {
    };
    if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        const auto kind = kindOf (info.st_mode);
        ::close (descriptor);
        return { nullptr, name + " is " + kind + ", not a " + kindOfFile + " that can be read" };
    }

    // A regular file never blocks; the flag is cleared so reads behave as they always do.
    ::fcntl (descriptor, F_SETFL, ::fcntl (descriptor, F_GETFL) & ~O_NONBLOCK);
    return { std::unique_ptr<RegularFileStream> (new RegularFileStream (descriptor, (juce::int64) info.st_size)), {} };
}

RegularFileStream::RegularFileStream (int descriptor, juce::int64 size) : fd (descriptor), length (size)
{
}

RegularFileStream::~RegularFileStream()
{
    ::close (fd);
}

// Loops because pread may return fewer bytes than asked for. End of file or an error ends the
// loop, and the count gathered so far is returned, 0 if nothing was read.
int RegularFileStream::read (void* destBuffer, int maxBytesToRead)
{
    auto* destination = static_cast<char*> (destBuffer);
    int total = 0;

    while (total < maxBytesToRead)
    {
        const auto got = ::pread (fd, destination + total, (size_t) (maxBytesToRead - total), (off_t) position);

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            break;

        total += (int) got;
        position += got;
    }

    return total;
}

bool RegularFileStream::setPosition (juce::int64 newPosition)
{
    position = juce::jlimit ((juce::int64) 0, length, newPosition);
    return true;
}
