#pragma once

#include <juce_core/juce_core.h>

// How a render is stopped from outside. Ctrl+C (SIGINT), SIGTERM, a closed terminal (SIGHUP) and
// a SIGPIPE sent to the process ask the render to stop, so that it ends cleanly and removes its
// unfinished output; every other signal that would end the process removes that output first and
// then ends it as the signal would have. Only SIGKILL leaves it behind. A write past the file size
// limit (SIGXFSZ) fails with the system's reason instead of ending the process.
class StopSignals
{
public:
    // Installs the handlers; call once, early.
    static void install();

    // The signal that asked the render to stop, or 0.
    static int requested() noexcept;

    // The unfinished output that a fatal signal must remove; forget() when it is gone or renamed.
    static void removeOnFatalSignal (const juce::File& unfinishedOutput);
    static void forget() noexcept;
};
