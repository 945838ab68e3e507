/*
 * Keeps two tables and a count of publications: use fills the table the count doesn't pick, then
 * raises the count. A read takes a key's entry and keeps it only if the count hasn't moved
 * meanwhile. frequencyOf and plays both go through read, so each answers from one whole
 * publication.
 */
#include "Tuning/KeyboardTuning.h"

#include <algorithm>

KeyboardTuning::KeyboardTuning()
{
    for (auto& table : tables)
        for (auto& hertz : table.hertz)
            hertz.store (0.0, std::memory_order_relaxed);
}

void KeyboardTuning::use (const std::optional<Frequencies>& frequencies) noexcept
{
    const auto next = published.load (std::memory_order_relaxed) + 1;
    auto& table = tables[next & 1];
    // A reader that sees any of what follows sees the last table published as gone, and reads again.
    std::atomic_thread_fence (std::memory_order_release);

    table.equalTemperament.store (! frequencies.has_value(), std::memory_order_relaxed);
    for (size_t key = 0; key < (size_t) numKeys; ++key)
        table.hertz[key].store (frequencies ? (*frequencies)[key] : 0.0, std::memory_order_relaxed);

    published.store (next, std::memory_order_release);
}

std::pair<double, bool> KeyboardTuning::read (int key) const noexcept
{
    const auto index = (size_t) std::clamp (key, 0, numKeys - 1);

    for (;;)
    {
        // Pairs with the release store in use, so the entries of the table this count picks are
        // visible here.
        const auto before = published.load (std::memory_order_acquire);
        const auto& table = tables[before & 1];
        const auto hertz = table.hertz[index].load (std::memory_order_relaxed);
        const auto equal = table.equalTemperament.load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);

        if (published.load (std::memory_order_relaxed) == before)
            return { hertz, equal };
    }
}

double KeyboardTuning::frequencyOf (int key, float bendSemitones) const noexcept
{
    const auto [hertz, equal] = read (key);

    if (equal)
    {
        const auto pitch = double (key) + bendSemitones;
        return 440.0 * std::pow (2.0, (pitch - 69.0) / 12.0);
    }

    // Has to come before the clamp, which would lift an unmapped key's 0 to lowestFrequency and
    // make it sound.
    if (hertz <= 0.0)
        return 0.0;

    return std::clamp (hertz * std::pow (2.0, (double) bendSemitones / 12.0), lowestFrequency, highestFrequency);
}

bool KeyboardTuning::plays (int key) const noexcept
{
    const auto [hertz, equal] = read (key);
    return equal || hertz > 0.0;
}
