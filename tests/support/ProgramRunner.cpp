/*
 * Launches a child program with its output streams on pipes, gathers what it writes until the
 * streams end or time runs out, then reaps it and reduces its end to one number. Settings come
 * first, then start(), then any signals, then finish() once. A positive pid marks a child not yet
 * reaped: finish() resets it, and the destructor acts on it when finish() never completed.
 */
#include "ProgramRunner.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

ProgramRunner::ProgramRunner (std::vector<std::string> commandLine) : arguments (std::move (commandLine))
{
}

ProgramRunner::~ProgramRunner()
{
    if (pid > 0)
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    for (int fd : { outPipe, errPipe })
        if (fd >= 0)
            close (fd);
}

void ProgramRunner::start()
{
    int out[2], err[2];

    // Close-on-exec drops these descriptors when the program starts, while the copies made by dup2
    // do not carry the flag and survive as its standard streams.
    if (pipe2 (out, O_CLOEXEC) != 0 || pipe2 (err, O_CLOEXEC) != 0)
        throw std::runtime_error ("cannot make pipes");

    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    // execv finds the end of the list by this null. The pointers lead into the strings of
    // arguments, so those must not change before the fork.
    argv.push_back (nullptr);

    pid = fork();

    if (pid == 0)
    {
        // The program starts as from a shell, whatever this process did to its signals (a JACK
        // client made here ignores SIGPIPE, which the program would inherit).
        for (int signal = 1; signal < NSIG; ++signal)
            if (signal != SIGKILL && signal != SIGSTOP)
                ::signal (signal, SIG_DFL);
        sigset_t none;
        sigemptyset (&none);
        sigprocmask (SIG_SETMASK, &none, nullptr);

        if (fileSizeLimit >= 0)
        {
            const rlimit limit { (rlim_t) fileSizeLimit, (rlim_t) fileSizeLimit };
            setrlimit (RLIMIT_FSIZE, &limit);
        }

        dup2 (out[1], STDOUT_FILENO);
        dup2 (err[1], STDERR_FILENO);
        execv (argv[0], argv.data());
        // Reached only when execv fails: 127 is a shell's code for a command it cannot find, and
        // _exit skips the exit handlers and buffered output copied from the parent.
        _exit (127);
    }

    // While the parent held a writing end, read would never report end of file and finish() would
    // wait until its deadline.
    close (out[1]);
    close (err[1]);
    errPipe = err[0];

    if (standardOutput == StandardOutput::closed)
        close (out[0]);
    else
        outPipe = out[0];
}

void ProgramRunner::sendSignal (int signal)
{
    kill (pid, signal);
}

ProgramRunner::Result ProgramRunner::finish (int timeoutMilliseconds)
{
    Result result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
    // A pipe that is never read is left alone, and still held open, until the program has ended.
    const bool readOutput = standardOutput == StandardOutput::captured;
    // poll ignores entries with a negative descriptor, so an uncaptured or finished stream keeps
    // its place in the array and the index still matches sinks.
    pollfd fds[] = { { readOutput ? outPipe : -1, POLLIN, 0 }, { errPipe, POLLIN, 0 } };
    std::string* sinks[] = { &result.out, &result.err };
    int open = readOutput ? 2 : 1;

    while (open > 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill (pid, SIGKILL);
            break;
        }

        // Waiting at most 100 ms brings the loop back to the deadline check even when the program
        // is silent.
        if (poll (fds, 2, 100) <= 0)
            continue;

        for (int i = 0; i < 2; ++i)
        {
            // A hang-up can arrive with bytes still in the pipe, so it leads to a read too; the
            // stream counts as ended once read returns no more.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0)
                continue;

            char buffer[4096];
            const auto bytes = read (fds[i].fd, buffer, sizeof (buffer));

            if (bytes > 0)
            {
                sinks[i]->append (buffer, (size_t) bytes);
            }
            else
            {
                close (fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }

    for (auto& fd : fds)
        if (fd.fd >= 0)
            close (fd.fd);

    int status = 0;
    // A program may close both streams and run on, so the deadline is enforced here as well. One
    // killed by SIGKILL, signal 9, yields 137.
    while (waitpid (pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
            kill (pid, SIGKILL);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    if (! readOutput && outPipe >= 0)
        close (outPipe);

    pid = -1;
    outPipe = errPipe = -1;
    result.exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    return result;
}

ProgramRunner::Result ProgramRunner::run (std::vector<std::string> commandLine, int timeoutMilliseconds)
{
    ProgramRunner runner (std::move (commandLine));
    runner.start();
    return runner.finish (timeoutMilliseconds);
}
