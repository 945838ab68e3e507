#include "SoundFiles/SampleStorage.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
size_t bytesFor (juce::int64 numSamples)
{
    const auto pageSize = (size_t)::sysconf (_SC_PAGESIZE);
    const auto bytes = (size_t) numSamples * sizeof (float);
    return (bytes + pageSize - 1) / pageSize * pageSize;
}

constexpr juce::int64 firstCapacity = 1 << 16;
} // namespace

SampleStorage::~SampleStorage()
{
    release();
}

SampleStorage::SampleStorage (SampleStorage&& other) noexcept
    : samples (std::exchange (other.samples, nullptr)), length (std::exchange (other.length, 0)),
      capacity (std::exchange (other.capacity, 0))
{
}

SampleStorage& SampleStorage::operator= (SampleStorage&& other) noexcept
{
    if (this != &other)
    {
        release();
        samples = std::exchange (other.samples, nullptr);
        length = std::exchange (other.length, 0);
        capacity = std::exchange (other.capacity, 0);
    }
    return *this;
}

void SampleStorage::release() noexcept
{
    if (samples != nullptr)
        ::munmap (samples, bytesFor (capacity));

    samples = nullptr;
    length = capacity = 0;
}

// The capacity doubles, so a sound is remapped only a handful of times however long it is.
bool SampleStorage::reserve (juce::int64 numSamples) noexcept
{
    if (numSamples <= capacity)
        return true;

    const auto newCapacity = std::max ({ numSamples, capacity * 2, firstCapacity });
    void* pages = samples == nullptr
                      ? ::mmap (nullptr, bytesFor (newCapacity), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                      : ::mremap (samples, bytesFor (capacity), bytesFor (newCapacity), MREMAP_MAYMOVE);

    if (pages == MAP_FAILED)
        return false;

    // Large pages where the system offers them: writing a long sound then costs a few hundred page
    // faults rather than tens of thousands.
    ::madvise (pages, bytesFor (newCapacity), MADV_HUGEPAGE);

    samples = static_cast<float*> (pages);
    capacity = newCapacity;
    return true;
}

bool SampleStorage::append (const float* newSamples, juce::int64 numSamples) noexcept
{
    if (numSamples <= 0)
        return true;

    if (! reserve (length + numSamples))
        return false;

    // Nothing past the samples held was ever written, and fresh pages read as zeros: zeros need no
    // writing, and a long run of them takes no memory.
    if (newSamples != nullptr)
        std::memcpy (samples + length, newSamples, (size_t) numSamples * sizeof (float));

    length += numSamples;
    return true;
}

void SampleStorage::shrinkToFit() noexcept
{
    if (samples == nullptr || bytesFor (length) == bytesFor (capacity))
        return;

    if (length == 0)
    {
        release();
        return;
    }

    // Shrinking maps the same pages, fewer of them: it never moves them.
    if (::mremap (samples, bytesFor (capacity), bytesFor (length), 0) != MAP_FAILED)
        capacity = length;
}
