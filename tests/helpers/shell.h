// Runs a command line through the system's shell, for the tests that run the real program.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace qorvel_test
{

// The command's exit code; -1 when the shell could not run it or it ended on a signal.
// On Windows, std::system gives -1 when cmd.exe could not be started at all; under Wine with
// many tests starting processes at once that happens now and then, and says nothing about the
// program, so the start is tried again a few times.
inline int runShell(const std::string& command)
{
#if defined(_WIN32)
    int code(-1);
    for (int attempt(0); attempt < 5 && code == -1; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
        code = std::system(command.c_str());
    }
    return code;
#else
    const int status(std::system(command.c_str()));
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

} // namespace qorvel_test
