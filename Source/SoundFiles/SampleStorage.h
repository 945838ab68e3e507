#pragma once

#include <juce_core/juce_core.h>

// One channel of samples in memory pages of its own, grown as a sound is decoded and cut to its
// length at the end, without ever copying what it holds: the pages are remapped, not copied, so a
// load needs the memory of the kept sound and no more. Pages reserved but not yet written take no
// memory.
class SampleStorage
{
public:
    SampleStorage() noexcept = default;
    ~SampleStorage();

    SampleStorage (SampleStorage&& other) noexcept;
    SampleStorage& operator= (SampleStorage&& other) noexcept;

    // any thread but the audio thread. Adds samples, or zeros when samples is null; false, adding
    // nothing, when there is no memory for them.
    bool append (const float* samples, juce::int64 numSamples) noexcept;
    // any thread but the audio thread. Gives back the pages beyond the samples held.
    void shrinkToFit() noexcept;
    // any thread but the audio thread. Keeps only the first samples; shrinkToFit() then gives back
    // the pages of the rest.
    void truncate (juce::int64 newLength) noexcept { length = juce::jlimit ((juce::int64) 0, length, newLength); }

    // any thread
    float* data() noexcept { return samples; }
    const float* data() const noexcept { return samples; }
    juce::int64 size() const noexcept { return length; }

private:
    bool reserve (juce::int64 numSamples) noexcept;
    void release() noexcept;

    float* samples = nullptr;
    juce::int64 length = 0;
    juce::int64 capacity = 0;

    JUCE_DECLARE_NON_COPYABLE (SampleStorage)
};
