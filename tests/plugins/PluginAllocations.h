#pragma once

#include <string>
#include <vector>

// Counts the heap allocations that the plug-in's own code makes on this thread while a count is
// open: the test program's operator new and malloc family note every allocation whose caller lies
// in a loaded library whose path holds "Tessolark", the plug-in as the host loaded it (the
// framework's wrapper compiled into it among its code). What the host itself allocates is not
// counted.
namespace PluginAllocations
{
// Finds the plug-in's code among the loaded libraries, and forgets what was counted: call after the
// plug-in is loaded.
void findPluginCode();

// Opens a count on this thread; end() closes it and returns what was counted since.
void begin();
int end();

// The functions that made the allocations counted since findPluginCode (the first few hundred),
// named by addr2line from the plug-in's symbols.
std::vector<std::string> allocatingFunctions();
} // namespace PluginAllocations
