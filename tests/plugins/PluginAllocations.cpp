/*
 * Replaces the program's malloc family and operator new, so each call passes its return address to
 * a filter before glibc does the work. The filter counts a call only while a count is open on the
 * calling thread and the address falls in a recorded code range. Ranges must therefore be gathered
 * before counting begins. Recorded addresses become function names afterwards, while the library
 * is still loaded, since dladdr must find it.
 */
#include "PluginAllocations.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <new>

#include <juce_core/juce_core.h>

// glibc's own entry points: calling malloc from the replacement below would recurse without end.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void __libc_free (void*);

namespace
{
struct Range
{
    std::uintptr_t start = 0, end = 0;
};

constexpr int maxRanges = 16, keptCallers = 512;
Range pluginCode[maxRanges];
int numRanges = 0;

__thread bool counting = false;
__thread int counted = 0;
// A fixed array, because growing a container here would allocate from inside malloc.
const void* callers[keptCallers];
int callersKept = 0;

bool inPlugin (const void* address) noexcept
{
    const auto at = reinterpret_cast<std::uintptr_t> (address);
    for (int i = 0; i < numRanges; ++i)
        if (at >= pluginCode[i].start && at < pluginCode[i].end)
            return true;
    return false;
}

// The count goes on after the list is full: 600 matching allocations leave 512 callers but a count
// of 600.
void note (const void* caller) noexcept
{
    if (! counting || ! inPlugin (caller))
        return;

    if (callersKept < keptCallers)
        callers[callersKept++] = caller;
    ++counted;
}

// Returning 0 makes dl_iterate_phdr go on to the next library. Only executable segments matter, as
// return addresses point into code.
int addPluginCode (dl_phdr_info* info, size_t, void*)
{
    if (info->dlpi_name == nullptr || std::strstr (info->dlpi_name, "Tessolark") == nullptr)
        return 0;

    for (int i = 0; i < info->dlpi_phnum && numRanges < maxRanges; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD && (info->dlpi_phdr[i].p_flags & PF_X) != 0)
            pluginCode[numRanges++] = { info->dlpi_addr + info->dlpi_phdr[i].p_vaddr,
                                        info->dlpi_addr + info->dlpi_phdr[i].p_vaddr + info->dlpi_phdr[i].p_memsz };
    return 0;
}

// addr2line's name for a place in the plug-in: its symbols are hidden from dladdr.
std::string functionAt (const void* address)
{
    Dl_info info {};
    if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
        return "?";

    char offset[32];
    // A return address is the instruction after the call, which may already belong to the next
    // function; one byte back lies inside the call. With base 0x1000, address 0x1234 gives 0x233.
    std::snprintf (offset, sizeof (offset), "0x%zx",
                   (size_t) (static_cast<const char*> (address) - static_cast<const char*> (info.dli_fbase)) - 1);
    juce::ChildProcess addr2line;
    if (! addr2line.start (juce::StringArray { "addr2line", "-f", "-C", "-e", info.dli_fname, offset }))
        return "?";

    return addr2line.readAllProcessOutput().upToFirstOccurrenceOf ("\n", false, false).toStdString();
}
} // namespace

namespace PluginAllocations
{
void findPluginCode()
{
    numRanges = 0;
    callersKept = 0;
    dl_iterate_phdr (addPluginCode, nullptr);
}

// Restarts the number only: callers pile up over successive counts until findPluginCode clears
// them.
void begin()
{
    counted = 0;
    counting = true;
}

int end()
{
    counting = false;
    return counted;
}

// One entry for each kept allocation, repeats included, so a caller can tally them by function.
std::vector<std::string> allocatingFunctions()
{
    std::map<const void*, std::string> named; // each place asked once
    std::vector<std::string> names;
    for (int i = 0; i < callersKept; ++i)
    {
        auto found = named.find (callers[i]);
        if (found == named.end())
            found = named.emplace (callers[i], functionAt (callers[i])).first;
        names.push_back (found->second);
    }
    return names;
}
} // namespace PluginAllocations

// Every allocation passes here; the caller is the plug-in's code or not.
extern "C" void* malloc (size_t size)
{
    // Read here and not in note, where it would give a place in this function.
    note (__builtin_return_address (0));
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t count, size_t size)
{
    note (__builtin_return_address (0));
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* block, size_t size)
{
    // Counts even when the block shrinks or stays in place.
    note (__builtin_return_address (0));
    return __libc_realloc (block, size);
}

extern "C" void free (void* block)
{
    __libc_free (block);
}

void* operator new (size_t size)
{
    note (__builtin_return_address (0));
    // Zero bytes become one, since new must return a non-null pointer even for an empty request.
    if (auto* block = __libc_malloc (size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void* operator new[] (size_t size)
{
    note (__builtin_return_address (0));
    if (auto* block = __libc_malloc (size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    note (__builtin_return_address (0));
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    note (__builtin_return_address (0));
    return __libc_malloc (size == 0 ? 1 : size);
}

void operator delete (void* block) noexcept
{
    __libc_free (block);
}
void operator delete[] (void* block) noexcept
{
    __libc_free (block);
}
void operator delete (void* block, size_t) noexcept
{
    __libc_free (block);
}
void operator delete[] (void* block, size_t) noexcept
{
    __libc_free (block);
}
