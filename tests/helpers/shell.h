// Runs a command line through the system's shell, for the tests that run the real program.
#pragma once

#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace qorvel_test
{

// The command's exit code; -1 when the shell could not run it or it ended on a signal.
inline int runShell(const std::string& command)
{
#if defined(_WIN32)
    return std::system(command.c_str());
#else
    const int status(std::system(command.c_str()));
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

} // namespace qorvel_test
