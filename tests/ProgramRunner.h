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

    explicit ProgramRunner (std::vector<std::string> commandLine);
    ~ProgramRunner();

    void start();
    void sendSignal (int signal);
    // Reads both streams until the program ends (or kills it after the timeout).
    Result finish (int timeoutMilliseconds = 60000);

    static Result run (std::vector<std::string> commandLine, int timeoutMilliseconds = 60000);

private:
    std::vector<std::string> arguments;
    pid_t pid = -1;
    int outPipe = -1, errPipe = -1;
};
