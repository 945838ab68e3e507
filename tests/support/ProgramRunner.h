#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Runs a program with its standard output and standard error captured apart, as a shell would.
class ProgramRunner
{
public:
    struct Result
    {
        int exitStatus = -1; // the exit code, or 128 + signal when killed
        std::string out;
        std::string err;
    };

    // Where the program's standard output goes: read by finish(), into a pipe that nobody ever
    // reads, or into a pipe whose reading end is already closed.
    enum class StandardOutput
    {
        captured,
        neverRead,
        closed
    };

    explicit ProgramRunner (std::vector<std::string> commandLine);
    ~ProgramRunner();

    // Before start().
    void setStandardOutput (StandardOutput how) { standardOutput = how; }
    // Before start(): the largest file the program may write, in bytes (RLIMIT_FSIZE).
    void setFileSizeLimit (long bytes) { fileSizeLimit = bytes; }

    void start();
    void sendSignal (int signal);
    // Reads both streams until the program ends (or kills it after the timeout).
    Result finish (int timeoutMilliseconds = 60000);

    static Result run (std::vector<std::string> commandLine, int timeoutMilliseconds = 60000);

private:
    std::vector<std::string> arguments;
    StandardOutput standardOutput = StandardOutput::captured;
    long fileSizeLimit = -1;
    pid_t pid = -1;
    int outPipe = -1, errPipe = -1;
};
