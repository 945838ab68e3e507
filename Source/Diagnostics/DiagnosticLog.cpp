/*
 * Hands diagnostic events from the posting threads to a writer thread through a fixed ring, and
 * ties that thread's life to the log's users. The event methods pack their values into an Entry
 * for post; the writer pops, formats and writes them. The first User starts the writer, and the
 * last one stops it after a bounded wait, with the leftovers dropped and counted. The lifecycle
 * mutex covers the user count, starting, stopping and flush, but not posting. A line that is
 * popped counts as handled even if it could not be written, so waits on the counts still end.
 */
#include "Diagnostics/DiagnosticLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace
{
// Masking stands in for a modulo: position 8195 & 4095 is cell 3.
constexpr std::size_t indexMask = DiagnosticLog::capacity - 1;
static_assert ((DiagnosticLog::capacity & indexMask) == 0, "the ring's capacity must be a power of two");

constexpr auto writerIdlePause = std::chrono::milliseconds (2);
// Bounds how long one poll on a stalled stream can delay the writer's look at the stop request.
constexpr int writerPollMilliseconds = 20;
} // namespace

DiagnosticLog& DiagnosticLog::getInstance()
{
    static DiagnosticLog instance;
    return instance;
}

DiagnosticLog::DiagnosticLog()
{
    // Sequence i marks cell i as free for position i. No writer starts here; that is left to the
    // first user or to flush.
    for (std::size_t i = 0; i < capacity; ++i)
        cells[i].sequence.store (i, std::memory_order_relaxed);
}

// At the process's exit, or when a plug-in's library is unloaded: the writer must not outlive
// the code it runs.
DiagnosticLog::~DiagnosticLog()
{
    const std::lock_guard<std::mutex> lock (lifecycle);

    // The writer still runs here if a User is left; destroying a joinable std::thread would end
    // the process through std::terminate.
    if (writer.joinable())
        stopWriter();
}

DiagnosticLog::User::User()
{
    getInstance().addUser();
}

DiagnosticLog::User::~User()
{
    getInstance().removeUser();
}

void DiagnosticLog::addUser()
{
    const std::lock_guard<std::mutex> lock (lifecycle);

    if (numUsers++ == 0)
        startWriter();
}

void DiagnosticLog::removeUser()
{
    const std::lock_guard<std::mutex> lock (lifecycle);

    if (--numUsers == 0)
        stopWriter();
}

void DiagnosticLog::startWriter()
{
    // The flag is still set from the previous stop; left so, the new writer would exit at once.
    // Callers hold lifecycle.
    stopRequested.store (false);
    writer = std::thread ([this] { runWriter(); });
}

// Waits a short while for the lines still queued, drops what is left, and says so.
void DiagnosticLog::stopWriter()
{
    // The order matters: the writer gets its time first, then is told to stop and joined, and only
    // then does this thread pop the rest, because tryPop allows one consumer at a time.
    waitUntilWritten (stopWaitMilliseconds);
    stopRequested.store (true);
    writer.join();
    dropUnwrittenLines();

    const auto dropped = droppedLines.load();

    // The dropped count runs on over the log's whole life, so only the growth is reported: with 5
    // reported earlier and 8 now, the message says 3.
    if (dropped > reportedDroppedLines)
    {
        std::fprintf (stderr, "Tessolark: %llu lines for standard output could not be written in time and were dropped\n",
                      (unsigned long long) (dropped - reportedDroppedLines));
        reportedDroppedLines = dropped;
    }
}

void DiagnosticLog::dropUnwrittenLines()
{
    for (Entry entry; tryPop (entry);)
    {
        droppedLines.fetch_add (1, std::memory_order_relaxed);
        // Counted as handled too, or a later wait would have a target it could not reach.
        handledLines.fetch_add (1, std::memory_order_release);
    }
}

void DiagnosticLog::cloudCreated() noexcept
{
    post ({ Kind::cloudCreated, 0, 0.0f, 0.0f });
}

void DiagnosticLog::noteStarted (float pressure, int zoneDivider, float timbre) noexcept
{
    // The zone travels in the entry's number, which format prints as pressureZone.
    post ({ Kind::noteStarted, zoneDivider, pressure, timbre });
}

void DiagnosticLog::noteStopped (int currentGrain) noexcept
{
    post ({ Kind::noteStopped, currentGrain, 0.0f, 0.0f });
}

void DiagnosticLog::newTempo (int tempo) noexcept
{
    post ({ Kind::newTempo, tempo, 0.0f, 0.0f });
}

void DiagnosticLog::randomPatternGenerated() noexcept
{
    post ({ Kind::randomPatternGenerated, 0, 0.0f, 0.0f });
}

// A bounded multi-producer queue after Dmitry Vyukov's design: each cell's sequence number says
// whether it is free for the producer at a position or full for the consumer.
void DiagnosticLog::post (const Entry& entry) noexcept
{
    auto position = enqueuePosition.load (std::memory_order_relaxed);

    for (;;)
    {
        auto& cell = cells[position & indexMask];
        const auto sequence = cell.sequence.load (std::memory_order_acquire);
        // Zero means free for this position, negative that the ring is full, positive that another
        // producer took the position. A cell filled at position 5 has sequence 6 until it is read,
        // so position 4101 finds 6 - 4101 = -4095 there.
        const auto difference = (std::ptrdiff_t) sequence - (std::ptrdiff_t) position;

        if (difference == 0)
        {
            // A failed exchange loads the current value into position, and the loop tries again.
            if (enqueuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                cell.entry = entry;
                // Release comes after the copy, so a reader that sees this number also sees the
                // whole entry.
                cell.sequence.store (position + 1, std::memory_order_release);
                postedLines.fetch_add (1, std::memory_order_release);
                return;
            }
        }
        else if (difference < 0)
        {
            if (! waitForRoom())
            {
                droppedLines.fetch_add (1, std::memory_order_relaxed);
                return;
            }

            // Other producers may have moved the position on during the wait.
            position = enqueuePosition.load (std::memory_order_relaxed);
        }
        else
        {
            position = enqueuePosition.load (std::memory_order_relaxed);
        }
    }
}

// Waits until the writer has handled one more line, so there is room again, unless waiting is off
// or the writer has handled nothing for a while (standard output is stalled); false when it gave up.
bool DiagnosticLog::waitForRoom() noexcept
{
    if (! waitsForRoom.load (std::memory_order_relaxed))
        return false;

    const auto handled = handledLines.load (std::memory_order_acquire);

    // The writer has not moved since a wait last gave up, so this line is dropped at once: a
    // stalled stream costs a posting thread one wait, not one for every line. The initial value,
    // all bits set, matches no real count, so the first wait goes ahead.
    if (handled == handledWhenStalled.load (std::memory_order_relaxed))
        return false;

    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds (stopWaitMilliseconds);

    for (;;)
    {
        std::this_thread::sleep_for (std::chrono::microseconds (100));

        // tryPop frees the cell before the count rises, so a change means that a cell was freed.
        if (handledLines.load (std::memory_order_acquire) != handled)
            return true;

        if (std::chrono::steady_clock::now() >= giveUpAt)
        {
            handledWhenStalled.store (handled, std::memory_order_relaxed);
            return false;
        }
    }
}

bool DiagnosticLog::tryPop (Entry& entry) noexcept
{
    const auto position = dequeuePosition.load (std::memory_order_relaxed);
    auto& cell = cells[position & indexMask];
    const auto sequence = cell.sequence.load (std::memory_order_acquire);

    // A cell claimed but not yet published also stops the reader here, which keeps the lines in
    // order of position.
    if ((std::ptrdiff_t) sequence - (std::ptrdiff_t) (position + 1) < 0)
        return false;

    entry = cell.entry;
    // Frees the cell for the producer one lap on: read at position 5, it gets 4101.
    cell.sequence.store (position + capacity, std::memory_order_release);
    dequeuePosition.store (position + 1, std::memory_order_relaxed);
    return true;
}

void DiagnosticLog::runWriter()
{
    // A closed pipe then fails the write instead of killing the process.
    sigset_t brokenPipe;
    sigemptyset (&brokenPipe);
    sigaddset (&brokenPipe, SIGPIPE);
    // The mask belongs to this thread alone; the process's other threads keep their own handling
    // of the signal.
    pthread_sigmask (SIG_BLOCK, &brokenPipe, nullptr);

    while (! stopRequested.load())
    {
        Entry entry;

        if (tryPop (entry))
        {
            if (! writeLine (entry))
                droppedLines.fetch_add (1, std::memory_order_relaxed);

            handledLines.fetch_add (1, std::memory_order_release);
        }
        else
        {
            std::this_thread::sleep_for (writerIdlePause);
        }
    }
}

// Waits for room in standard output in short polls, so that a stop request is always seen, and
// writes the line whole. Returns false when the line could not be written.
bool DiagnosticLog::writeLine (const Entry& entry)
{
    const auto line = format (entry) + "\n";
    std::size_t written = 0;

    while (written < line.size())
    {
        pollfd output { STDOUT_FILENO, POLLOUT, 0 };
        const int ready = ::poll (&output, 1, writerPollMilliseconds);

        if (stopRequested.load() || (ready > 0 && (output.revents & (POLLERR | POLLNVAL)) != 0))
            return false;

        // A timeout or an interrupted poll goes round again, and the next pass looks at the stop
        // request.
        if (ready <= 0)
            continue;

        const auto result = ::write (STDOUT_FILENO, line.data() + written, line.size() - written);

        if (result < 0 && errno != EINTR && errno != EAGAIN)
            return false;

        // A write may take only part of the line: after 30 of 50 bytes, the next pass offers the
        // last 20. An interrupted write returns -1, which counts as 0 here instead of wrapping to
        // a huge size.
        written += (std::size_t) std::max ((ssize_t) 0, result);
    }

    return true;
}

std::string DiagnosticLog::format (const Entry& entry)
{
    std::ostringstream text; // default stream formatting: floats with six significant digits

    switch (entry.kind)
    {
        case Kind::cloudCreated:
            text << "Cloud created";
            break;
        case Kind::noteStarted:
            text << "noteStarted: "
                 << " pressure: " << entry.pressure << " pressureZone: " << entry.number << " timbre: " << entry.timbre;
            break;
        case Kind::noteStopped:
            text << "note stoped. Current Grain: " << entry.number;
            break;
        case Kind::newTempo:
            text << "new tempo is: " << entry.number;
            break;
        case Kind::randomPatternGenerated:
            text << "random pattern generated";
            break;
    }

    return text.str();
}

bool DiagnosticLog::flush (int timeoutMilliseconds)
{
    const std::lock_guard<std::mutex> lock (lifecycle);

    if (writer.joinable())
        return waitUntilWritten (timeoutMilliseconds);

    // With no user, a writer runs just for this call, and the held lock keeps addUser from
    // starting a second one. After a timeout, lines not yet popped stay in the ring for the next
    // writer.
    startWriter();
    const bool written = waitUntilWritten (timeoutMilliseconds);
    stopRequested.store (true);
    writer.join();
    return written;
}

bool DiagnosticLog::waitUntilWritten (int timeoutMilliseconds)
{
    // Lines posted after this point do not lengthen the wait.
    const auto target = postedLines.load (std::memory_order_acquire);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);

    while (handledLines.load (std::memory_order_acquire) < target)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}
