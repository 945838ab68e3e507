#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include <juce_core/juce_core.h>

// The instrument's diagnostic lines on standard output. Any thread may post a line, the audio
// thread included: posting copies a few numbers into a fixed ring without allocating, locking or
// formatting, and one writer thread formats and writes the lines in the order they were posted,
// each written whole. A stream that blocks (a pipe nobody reads) therefore stalls only the writer;
// once the ring is full, further lines are dropped and counted instead of waited for, and a
// stream that is closed loses its lines without a SIGPIPE.
//
// Offline, where nothing is real-time, a program may ask posting to wait for room instead: lines are
// then dropped only once standard output has taken nothing for a second.
//
// The writer runs while something uses the log (each processor does, through a User): when the
// last user goes, lines still unwritten after a short bound are dropped, standard error says how
// many, and the writer stops. So nothing of ours keeps running after the last instrument, and no
// process waits at its exit for a standard output that nobody reads.
class DiagnosticLog
{
public:
    // Keeps the writer running while it exists.
    class User
    {
    public:
        // message thread
        User();
        // message thread
        ~User();

        JUCE_DECLARE_NON_COPYABLE (User)
    };

    // How long the last user's departure waits for unwritten lines, and how long a post that waits
    // for room waits for a writer that writes nothing.
    static constexpr int stopWaitMilliseconds = 1000;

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

    // any thread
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
    // or until the timeout passes; returns true when everything was written. Writes them itself
    // when no writer runs.
    bool flush (int timeoutMilliseconds = 5000);

    // any thread
    std::uint64_t getNumDroppedLines() const noexcept { return droppedLines.load (std::memory_order_relaxed); }

    // any thread. Whether a line posted while the ring is full waits for the writer to make room,
    // for as long as the writer makes progress, instead of being dropped at once. Only for programs
    // with no real-time thread, such as the offline renderer: the audio thread must never wait.
    void setWaitsForRoom (bool shouldWait) noexcept { waitsForRoom.store (shouldWait, std::memory_order_relaxed); }

    // any thread: the text of a line, without its newline, exactly as it is written.
    static std::string format (const Entry& entry);

    static constexpr std::size_t capacity = 4096;

    ~DiagnosticLog();

private:
    DiagnosticLog();

    struct Cell
    {
        std::atomic<std::size_t> sequence { 0 };
        Entry entry;
    };

    void post (const Entry& entry) noexcept;
    bool waitForRoom() noexcept;
    bool tryPop (Entry& entry) noexcept;
    void addUser();
    void removeUser();
    void startWriter();
    void stopWriter();
    bool waitUntilWritten (int timeoutMilliseconds);
    void dropUnwrittenLines();
    void runWriter();
    bool writeLine (const Entry& entry);

    std::array<Cell, capacity> cells;
    alignas (64) std::atomic<std::size_t> enqueuePosition { 0 };
    alignas (64) std::atomic<std::size_t> dequeuePosition { 0 };
    std::atomic<std::uint64_t> postedLines { 0 };
    std::atomic<std::uint64_t> handledLines { 0 };
    std::atomic<std::uint64_t> droppedLines { 0 };
    std::uint64_t reportedDroppedLines = 0;
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> waitsForRoom { false };
    // The writer's progress when a wait for room last gave up; no later post waits until it moves.
    std::atomic<std::uint64_t> handledWhenStalled { ~std::uint64_t {} };
    std::mutex lifecycle; // users, and starting and stopping the writer
    int numUsers = 0;
    std::thread writer;
};
