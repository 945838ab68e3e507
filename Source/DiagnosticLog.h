#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

// The instrument's diagnostic lines on standard output. Any thread may post a line, the audio
// thread included: posting copies a few numbers into a fixed ring without allocating, locking or
// formatting, and one writer thread formats and writes the lines in the order they were posted,
// each flushed. A stream that blocks (a pipe nobody reads) therefore stalls only the writer; once
// the ring is full, further lines are dropped and counted instead of waited for.
class DiagnosticLog
{
public:
    enum class Kind : std::uint8_t
    {
        cloudCreated,
        noteStarted,
        noteStopped,
        newTempo,
        randomPatternGenerated
    };

    struct Entry
    {
        Kind kind = Kind::cloudCreated;
        int number = 0;
        float pressure = 0.0f;
        float timbre = 0.0f;
    };

    // any thread. Lives until the process ends, so lines posted during shutdown still get written.
    static DiagnosticLog& getInstance();

    // any thread
    void cloudCreated() noexcept;
    // any thread
    void noteStarted (float pressure, int zoneDivider, float timbre) noexcept;
    // any thread
    void noteStopped (int currentGrain) noexcept;
    // any thread
    void newTempo (int tempo) noexcept;
    // any thread
    void randomPatternGenerated() noexcept;

    // any thread but the audio thread: waits until every line posted before the call is written,
    // or until the timeout passes; returns true when everything was written.
    bool flush (int timeoutMilliseconds = 5000);

    // any thread
    std::uint64_t getNumDroppedLines() const noexcept { return droppedLines.load (std::memory_order_relaxed); }

    // any thread: the text of a line, without its newline, exactly as it is written.
    static std::string format (const Entry& entry);

    static constexpr std::size_t capacity = 4096;

private:
    DiagnosticLog();

    struct Cell
    {
        std::atomic<std::size_t> sequence { 0 };
        Entry entry;
    };

    void post (const Entry& entry) noexcept;
    bool tryPop (Entry& entry) noexcept;
    void runWriter();
    void writeLine (const Entry& entry);

    std::array<Cell, capacity> cells;
    alignas (64) std::atomic<std::size_t> enqueuePosition { 0 };
    alignas (64) std::atomic<std::size_t> dequeuePosition { 0 };
    std::atomic<std::uint64_t> postedLines { 0 };
    std::atomic<std::uint64_t> handledLines { 0 };
    std::atomic<std::uint64_t> droppedLines { 0 };
    std::thread writer;
};
