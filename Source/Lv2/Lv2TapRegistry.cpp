#include "Lv2/Lv2TapRegistry.h"

std::array<std::atomic<void*>, Lv2TapRegistry::capacity> Lv2TapRegistry::handles {};
std::array<std::unique_ptr<Lv2TimePositionTap>, Lv2TapRegistry::capacity> Lv2TapRegistry::taps;
std::mutex Lv2TapRegistry::changing;

void Lv2TapRegistry::add (void* handle, std::unique_ptr<Lv2TimePositionTap> tap)
{
    const std::lock_guard lock (changing);

    for (size_t slot = 0; slot < capacity; ++slot)
    {
        if (handles[slot].load (std::memory_order_relaxed) == nullptr)
        {
            taps[slot] = std::move (tap);
            handles[slot].store (handle, std::memory_order_release);
            return;
        }
    }
}

Lv2TimePositionTap* Lv2TapRegistry::find (void* handle) noexcept
{
    for (size_t slot = 0; slot < capacity; ++slot)
        if (handles[slot].load (std::memory_order_acquire) == handle)
            return taps[slot].get();

    return nullptr;
}

void Lv2TapRegistry::remove (void* handle)
{
    const std::lock_guard lock (changing);

    for (size_t slot = 0; slot < capacity; ++slot)
    {
        if (handles[slot].load (std::memory_order_relaxed) == handle)
        {
            handles[slot].store (nullptr, std::memory_order_release);
            taps[slot].reset();
            return;
        }
    }
}
