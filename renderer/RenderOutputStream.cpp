/*
 * Creates a file and writes it through a 64 KiB buffer, so many small writes become few system
 * calls. Bytes wait in memory until the buffer would overflow, or a seek, a flush or destruction
 * sends them out. The first failure is kept as text; after it, writes are refused and buffered
 * bytes dropped.
 */
#include "RenderOutputStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr size_t bufferBytes = 1 << 16;
} // namespace

RenderOutputStream::RenderOutputStream (const juce::File& fileToCreate)
{
    // O_EXCL makes this fail if the path exists, so no existing file is overwritten.
    fd = ::open (fileToCreate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (fd < 0)
        fail();

    buffer.reserve (bufferBytes);
}

RenderOutputStream::~RenderOutputStream()
{
    flush();

    if (fd >= 0)
        ::close (fd);
}

void RenderOutputStream::fail()
{
    if (error.isEmpty())
        error = std::strerror (errno);
}

bool RenderOutputStream::writeOut (const char* data, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto written = ::write (fd, data, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            // A zero return sets no errno, so fail() is given one to describe.
            if (written == 0)
                errno = ENOSPC;
            fail();
            return false;
        }

        data += written;
        numBytes -= (size_t) written;
    }

    return true;
}

void RenderOutputStream::flush()
{
    if (fd >= 0 && error.isEmpty() && ! buffer.empty())
        writeOut (buffer.data(), buffer.size());

    buffer.clear();
}

bool RenderOutputStream::setPosition (juce::int64 newPosition)
{
    // Held bytes belong at the old offset, so they go out before the seek.
    flush();

    if (fd < 0 || ::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
        return false;

    position = newPosition;
    return true;
}

bool RenderOutputStream::write (const void* data, size_t numBytes)
{
    if (fd < 0 || error.isNotEmpty())
        return false;

    // With 65,000 bytes held, 1,000 more would pass 65,536: the held bytes go first, keeping the
    // order.
    if (buffer.size() + numBytes > bufferBytes)
    {
        flush();

        if (error.isNotEmpty())
            return false;

        if (numBytes > bufferBytes)
        {
            position += (juce::int64) numBytes;
            return writeOut (static_cast<const char*> (data), numBytes);
        }
    }

    buffer.insert (buffer.end(), static_cast<const char*> (data), static_cast<const char*> (data) + numBytes);
    position += (juce::int64) numBytes;
    return true;
}
