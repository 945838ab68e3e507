#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <optional>

// The frequencies the keys play, as the voices read them on the audio thread: twelve-tone equal
// temperament (A at 440 Hz, exactly as the instrument always worked it out), or a finished table
// of a chosen tuning.
//
// Thread rules: use() is called by one thread at a time (the state's lock serialises it), never the
// audio thread; any thread reads. A new table is written where no reader looks, then published with
// one store: a reader sees the old table or the new one whole, never half of each, and never waits
// (it reads again only when a table was published during its read).
class KeyboardTuning
{
public:
    static constexpr int numKeys = 128;
    using Frequencies = std::array<double, numKeys>;

    // The frequencies a key reaches in twelve equal steps with the widest bend: a tuned key, bent,
    // is held within them.
    static constexpr double widestBend = 96.0;
    static inline const double lowestFrequency = 440.0 * std::pow (2.0, (0.0 - widestBend - 69.0) / 12.0);
    static inline const double highestFrequency = 440.0 * std::pow (2.0, (127.0 + widestBend - 69.0) / 12.0);

    KeyboardTuning();

    // Twelve-tone equal temperament without a table, or these frequencies (0 for a key that plays
    // nothing).
    void use (const std::optional<Frequencies>& frequencies) noexcept;

    // The frequency of a key bent by some semitones; 0 for a key that plays nothing.
    double frequencyOf (int key, float bendSemitones) const noexcept;
    // Whether a key plays anything.
    bool plays (int key) const noexcept;

private:
    struct Table
    {
        std::array<std::atomic<double>, numKeys> hertz;
        std::atomic<bool> equalTemperament { true };
    };

    // The published table's frequency for a key, and whether it is equal temperament.
    std::pair<double, bool> read (int key) const noexcept;

    std::array<Table, 2> tables;
    std::atomic<unsigned> published { 0 }; // the number of tables published; its lowest bit picks the table
};
