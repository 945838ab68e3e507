#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Where each sounding voice is, for the panel's view: its grain, its read position in the grain and
// its level, published by the voice on the audio thread at the end of every block it renders and
// read by the view on the message thread. Each voice's report is one atomic word, so a report is
// read whole; nothing allocates, locks or waits. The voices report only while a view watches.
class VoiceFeed
{
public:
    static constexpr int maxVoices = 16;

    // What one voice reports.
    struct Voice
    {
        bool sounding = false;     // its note holds (or fades out)
        int grain = 0;             // its step, and so its grain, 0 to 7
        float readPosition = 0.0f; // in the grain, in samples
        float level = 0.0f;        // 0 to 1: how loud its grain plays now (0 in a silent part of a step)
    };

    // message thread, when the voices are made. The slot of a new voice; -1 when there is none.
    int addVoice() noexcept;
    int getNumVoices() const noexcept { return numVoices; }

    // audio thread
    void publish (int slot, int grain, float readPosition, float level) noexcept;
    void clear (int slot) noexcept;
    // audio thread. Whether anybody looks.
    bool isWatched() const noexcept { return watchers.load (std::memory_order_relaxed) > 0; }

    // message thread. A view starts or stops looking.
    void startWatching() noexcept { watchers.fetch_add (1, std::memory_order_relaxed); }
    void stopWatching() noexcept { watchers.fetch_sub (1, std::memory_order_relaxed); }
    // any thread
    Voice read (int slot) const noexcept;

private:
    std::array<std::atomic<std::uint64_t>, maxVoices> reports {};
    int numVoices = 0;
    std::atomic<int> watchers { 0 };
};
