#pragma once

#include "Lv2/Lv2TimePositionTap.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

// The taps of the plug-in's live LV2 instances, found by the handle the framework's client gave
// each. The handle must stay the client's own: its editor and its state interface are handed it
// by the host and take it for the client's instance.
//
// Instances are added and removed while they do not run (as LV2 hosts promise), but others may
// run meanwhile, so finding one takes no lock: it reads only the handles, never another
// instance's tap. The slots come in blocks of 256, chained as more instances live at once; a
// block, once there, stays until the plug-in is unloaded, so a lookup never meets freed memory.
class Lv2TapRegistry
{
public:
    // while an instance is made
    static void add (void* handle, std::unique_ptr<Lv2TimePositionTap> tap);
    // any thread the instance is called on; nullptr when it has no tap
    static Lv2TimePositionTap* find (void* handle) noexcept;
    // while the instance is cleaned up
    static void remove (void* handle);

private:
    static constexpr size_t slotsPerBlock = 256;

    struct Block
    {
        std::array<std::atomic<void*>, slotsPerBlock> handles {};
        std::array<std::unique_ptr<Lv2TimePositionTap>, slotsPerBlock> taps;
        std::unique_ptr<Block> owned; // the next block, kept here
        std::atomic<Block*> next { nullptr };
    };

    static Block first;
    static std::mutex changing;
};
