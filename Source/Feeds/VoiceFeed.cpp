/*
 * Packs a voice's report into its slot's 64-bit word and unpacks it again; relaxed order is
 * enough, as the word holds the whole report.
 */
#include "Feeds/VoiceFeed.h"

#include <algorithm>
#include <cstring>

// One word: the read position's bits, then the grain, the sounding bit and the level in 16 bits.
namespace
{
constexpr std::uint64_t soundingBit = std::uint64_t (1) << 35;
constexpr int grainShift = 32, levelShift = 40;
constexpr float levelSteps = 65535.0f;
} // namespace

int VoiceFeed::addVoice() noexcept
{
    return numVoices < maxVoices ? numVoices++ : -1;
}

void VoiceFeed::publish (int slot, int grain, float readPosition, float level) noexcept
{
    // A voice that got -1 from addVoice, all 16 slots being taken, reports nothing.
    if (slot < 0 || slot >= maxVoices)
        return;

    std::uint32_t positionBits = 0;
    std::memcpy (&positionBits, &readPosition, sizeof (positionBits));
    // The clamp keeps the level within its 16 bits and adding 0.5 rounds it to the nearest step:
    // 0.5 gives 32767.5 + 0.5 = 32768.
    const auto levelValue = (std::uint64_t) (std::clamp (level, 0.0f, 1.0f) * levelSteps + 0.5f);
    // The mask keeps the grain out of the sounding bit: 8 would be stored as 0.
    const auto word =
        (std::uint64_t) positionBits | ((std::uint64_t) (grain & 7) << grainShift) | soundingBit | (levelValue << levelShift);
    reports[(size_t) slot].store (word, std::memory_order_relaxed);
}

void VoiceFeed::clear (int slot) noexcept
{
    // A zero word reads back as not sounding, at level 0.
    if (slot >= 0 && slot < maxVoices)
        reports[(size_t) slot].store (0, std::memory_order_relaxed);
}

VoiceFeed::Voice VoiceFeed::read (int slot) const noexcept
{
    Voice voice;

    if (slot < 0 || slot >= maxVoices)
        return voice;

    const auto word = reports[(size_t) slot].load (std::memory_order_relaxed);
    const auto positionBits = (std::uint32_t) (word & 0xffffffffu);
    std::memcpy (&voice.readPosition, &positionBits, sizeof (positionBits));
    voice.grain = (int) ((word >> grainShift) & 7);
    voice.sounding = (word & soundingBit) != 0;
    voice.level = (float) ((word >> levelShift) & 0xffff) / levelSteps;
    return voice;
}
