/*
 * Carries diagnostic events from the threads that post them to standard output through a fixed
 * ring of cells. The event methods pack their values into an Entry for post, which claims a cell
 * and publishes it; the writer thread, started by the constructor, pops entries in order, formats
 * them and writes them. A cell's sequence number guards its entry, and the posted and handled
 * counts tell flush when the writer has caught up.
 */
#include "DiagnosticLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace
{
// Masking stands in for a modulo: position 4097 & 4095 is cell 1.
constexpr std::size_t indexMask = DiagnosticLog::capacity - 1;
static_assert ((DiagnosticLog::capacity & indexMask) == 0, "the ring's capacity must be a power of two");

constexpr auto writerIdlePause = std::chrono::milliseconds (2);
} // namespace

DiagnosticLog& DiagnosticLog::getInstance()
{
    // Deliberately never destroyed: the writer thread may still be busy with a stream when the
    // process exits, and it must never run on a destroyed object.
    static DiagnosticLog* const instance = []
    {
        auto* log = new DiagnosticLog();
        // The exit handler waits at most two seconds for the queued lines.
        std::atexit ([] { getInstance().flush (2000); });
        return log;
    }();

    return *instance;
}

DiagnosticLog::DiagnosticLog()
{
    // Sequence i marks cell i as free for position i; this must be set before the writer starts
    // reading.
    for (std::size_t i = 0; i < capacity; ++i)
        cells[i].sequence.store (i, std::memory_order_relaxed);

    writer = std::thread ([this] { runWriter(); });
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
        const auto difference = (std::ptrdiff_t) sequence - (std::ptrdiff_t) position;

        if (difference == 0)
        {
            // A failed exchange loads the current value into position, so the loop retries with
            // it.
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
            droppedLines.fetch_add (1, std::memory_order_relaxed);
            return;
        }
        else
        {
            position = enqueuePosition.load (std::memory_order_relaxed);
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
    // Frees the cell for the producer one lap on: cell 0, read at position 0, gets 4096.
    cell.sequence.store (position + capacity, std::memory_order_release);
    dequeuePosition.store (position + 1, std::memory_order_relaxed);
    return true;
}

void DiagnosticLog::runWriter()
{
    for (;;)
    {
        Entry entry;

        if (tryPop (entry))
        {
            writeLine (entry);
            // Counted after the write, since flush takes this count as done.
            handledLines.fetch_add (1, std::memory_order_release);
        }
        else
        {
            std::this_thread::sleep_for (writerIdlePause);
        }
    }
}

void DiagnosticLog::writeLine (const Entry& entry)
{
    const auto line = format (entry) + "\n";
    std::fwrite (line.data(), 1, line.size(), stdout);
    std::fflush (stdout);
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
    // Lines posted later do not lengthen the wait, and lines dropped by post were not counted as
    // posted.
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
