/*
 * Keeps the table that leads from an instance's handle to its tap. Adding and removing are
 * serialised by the mutex, while a lookup walks the chain of blocks with atomic loads alone. A
 * null handle marks a free slot, and each release store pairs with an acquire load in the lookup.
 */
#include "Lv2/Lv2TapRegistry.h"

Lv2TapRegistry::Block Lv2TapRegistry::first;
std::mutex Lv2TapRegistry::changing;

void Lv2TapRegistry::add (void* handle, std::unique_ptr<Lv2TimePositionTap> tap)
{
    const std::lock_guard lock (changing);

    for (auto* block = &first;; block = block->next.load (std::memory_order_relaxed))
    {
        for (size_t slot = 0; slot < slotsPerBlock; ++slot)
        {
            if (block->handles[slot].load (std::memory_order_relaxed) == nullptr)
            {
                // The tap goes in before its handle: a lookup that matches the handle then finds
                // the tap in place.
                block->taps[slot] = std::move (tap);
                block->handles[slot].store (handle, std::memory_order_release);
                return;
            }
        }

        // Every slot taken: a new block, whole before a lookup can reach it.
        if (block->next.load (std::memory_order_relaxed) == nullptr)
        {
            // Reached by the 257th instance alive at once; the loop then steps into the new block
            // and takes its slot 0.
            block->owned = std::make_unique<Block>();
            block->next.store (block->owned.get(), std::memory_order_release);
        }
    }
}

Lv2TimePositionTap* Lv2TapRegistry::find (void* handle) noexcept
{
    for (auto* block = &first; block != nullptr; block = block->next.load (std::memory_order_acquire))
        for (size_t slot = 0; slot < slotsPerBlock; ++slot)
            if (block->handles[slot].load (std::memory_order_acquire) == handle)
                return block->taps[slot].get();

    return nullptr;
}

void Lv2TapRegistry::remove (void* handle)
{
    const std::lock_guard lock (changing);

    for (auto* block = &first; block != nullptr; block = block->next.load (std::memory_order_relaxed))
    {
        for (size_t slot = 0; slot < slotsPerBlock; ++slot)
        {
            if (block->handles[slot].load (std::memory_order_relaxed) == handle)
            {
                // Cleared before the tap is destroyed, so that the slot no longer matches by then;
                // the null also frees it for a later add.
                block->handles[slot].store (nullptr, std::memory_order_release);
                block->taps[slot].reset();
                return;
            }
        }
    }
}
