#include "StopSignals.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <limits.h>
#include <unistd.h>

namespace
{
volatile std::sig_atomic_t requestedSignal = 0;

// Written before it is armed, read only by the handlers: a path and whether it is set.
char unfinishedPath[PATH_MAX + 1] = {};
std::atomic<bool> unfinishedPathSet { false };

void requestStop (int signal)
{
    requestedSignal = signal;
}

// unlink and raise are async-signal-safe; with the handler reset, the raise ends the process as
// the signal would have.
void removeThenDie (int signal)
{
    if (unfinishedPathSet.load())
        ::unlink (unfinishedPath);

    ::raise (signal);
}

void handle (int signal, void (*handler) (int), unsigned int flags)
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    action.sa_flags = (int) flags;
    sigemptyset (&action.sa_mask);
    ::sigaction (signal, &action, nullptr);
}

// Signals whose default action ends the process, other than those that ask for a clean stop.
constexpr int fatalSignals[] = { SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
                                 SIGALRM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSYS };
} // namespace

void StopSignals::install()
{
    for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
        handle (signal, requestStop, SA_RESTART);

    for (const int signal : fatalSignals)
        handle (signal, removeThenDie, SA_RESETHAND | SA_NODEFER);

    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        handle (signal, removeThenDie, SA_RESETHAND | SA_NODEFER);

    handle (SIGXFSZ, SIG_IGN, 0);
}

int StopSignals::requested() noexcept
{
    return (int) requestedSignal;
}

void StopSignals::removeOnFatalSignal (const juce::File& unfinishedOutput)
{
    unfinishedPathSet.store (false);
    const auto path = unfinishedOutput.getFullPathName().toStdString();
    std::strncpy (unfinishedPath, path.c_str(), PATH_MAX);
    unfinishedPathSet.store (path.size() <= PATH_MAX);
}

void StopSignals::forget() noexcept
{
    unfinishedPathSet.store (false);
}
