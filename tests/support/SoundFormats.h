#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <optional>
#include <vector>

// Sound files of every format the instrument opens, made in memory: whole ones through the
// framework's writers, and AIFF files byte by byte, well-formed or not.
namespace SoundFormats
{
// A sound of `length` samples per channel; channel c holds (k + 1) / 2^15 * (c + 1) at sample k,
// so every 16-bit value is exact and no sample is zero.
juce::AudioBuffer<float> ramp (int length, int numChannels = 1);

juce::MemoryBlock aiff (const juce::AudioBuffer<float>& sound, int bitsPerSample = 16, double sampleRate = 44100.0);
juce::MemoryBlock flac (const juce::AudioBuffer<float>& sound, int bitsPerSample = 16, double sampleRate = 44100.0);
juce::MemoryBlock oggVorbis (const juce::AudioBuffer<float>& sound, std::uint32_t serialNumber = 0x7e550001,
                             double sampleRate = 44100.0);

// The FLAC file with the total length its stream information claims replaced.
juce::MemoryBlock withFlacClaimedLength (juce::MemoryBlock flacFile, std::uint64_t totalSamples);
// The Ogg file with the granule position (the length it claims) of its last page replaced.
juce::MemoryBlock withOggClaimedLength (juce::MemoryBlock oggFile, std::int64_t granulePosition);

// Which pages of an Ogg Vorbis file get a granule position of our choosing: audio pages are those
// after the stream's headers, whose own position is 0.
enum class OggPages
{
    last,
    firstAudio,
    everyAudio
};
juce::MemoryBlock withOggGranulePositions (juce::MemoryBlock oggFile, OggPages pages, std::int64_t granulePosition);

// AIFF and AIFF-C files chunk by chunk; sizes are big-endian.
class AiffBuilder
{
public:
    struct Common
    {
        int numChannels = 1;
        std::uint32_t numFrames = 0;
        int bitsPerSample = 16;
        double sampleRate = 44100.0;
        const char* compression = nullptr; // AIFF-C only: "NONE", "sowt", "fl32", ...
    };

    explicit AiffBuilder (bool compressedForm = false) : aifc (compressedForm) {}

    AiffBuilder& common (const Common& c);
    // Big-endian 16-bit samples in a sound data chunk.
    AiffBuilder& pcm16 (const std::vector<int>& samples, std::uint32_t offset = 0, std::optional<std::uint32_t> claimedSize = {});
    AiffBuilder& chunk (const char* id, const juce::MemoryBlock& body, std::optional<std::uint32_t> claimedSize = {});
    juce::MemoryBlock build() const;

private:
    bool aifc;
    juce::MemoryOutputStream chunks;
};
} // namespace SoundFormats
