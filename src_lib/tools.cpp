#include "tools.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

namespace
{

std::string colored(const std::string& text, int attribute, const char* code)
{
#if defined(_WIN32)
    (void)attribute;
    (void)code;
    return text;
#else
    return "\x1b[" + toString(attribute) + code + text + "\x1b[m";
#endif
}

// Paths as the build records them are absolute; the report names the unit from the source tree on.
std::string shortSourcePath(const std::string& path)
{
    for (const char* root : {"src_lib/", "src_ply/", "src_prog/", "tests/"}) {
        const size_t pos(path.rfind(root));
        if (pos != std::string::npos) return path.substr(pos);
    }
    return path;
}

void printMessage(const std::string& where, const char* kind, const std::string& text,
                  std::string (*color)(const std::string&, int))
{
    std::cout << std::endl;
    std::cout << color("      [QORVEL Message] " + where + kind + text, 0) << std::endl;
    std::cout << std::endl;
}

std::atomic<unsigned> hardwareThreadsPin(0);

} // namespace

std::string yellowString(const std::string& text, int attribute)
{
    return colored(text, attribute, ";93m");
}

std::string redString(const std::string& text, int attribute)
{
    return colored(text, attribute, ";31m");
}

std::string greenString(const std::string& text, int attribute)
{
    return colored(text, attribute, ";32m");
}

void errorMsg(const std::string& where, const std::string& text)
{
    printMessage(where, ", ERROR: ", text, redString);
}

void deliberateExit(const std::string& text)
{
    std::cout << greenString("\n\ndeliberateExit(" + text + ")\n", 0) << std::endl;
    std::exit(0);
}

namespace VELTH_QORVEL
{

QorvelBugException::~QorvelBugException() = default;

const char* QorvelBugException::what() const noexcept
{
    return "QORVEL Exception - Bug *OR* wrong usage. Report a bug and it will be fixed quickly: "
           "qorvel-bugs@velth.dev";
}

void warning(const std::string& where, const std::string& text)
{
    printMessage(where, ", WARNING: ", text, yellowString);
}

void showBug(std::string file, std::string line, std::string function, std::string condition)
{
#if defined(_WIN32)
    const std::string red, reset;
    // g++ spells a null pointer constant __null; Windows compilers and their users know it as 0.
    for (size_t pos(condition.find("__null")); pos != std::string::npos; pos = condition.find("__null", pos))
        condition.replace(pos, 6, "0");
#else
    const std::string red("\x1b[0;31m"), reset("\x1b[m");
#endif
    std::cout << red << "      " << shortSourcePath(file) << ":" << line << reset << std::endl;
    // No line end and no reset: the error line below starts with a line end of its own.
    std::cout << red << "      " << function << std::flush;
    errorMsg("ASSEX", "Condition [ " + condition + " failed ]");
    throwQorvelBugException();
}

void throwQorvelBugException()
{
    throw QorvelBugException();
}

void goToHell(const std::string& text)
{
    std::cout << "goToHell(): " << text << std::endl;
    throwQorvelBugException();
}

void fatBar(const std::string&)
{
}

int qorvelRand()
{
    static std::mutex mtx;
    std::lock_guard<std::mutex> lock(mtx);
#if RAND_MAX == 2147483647
    return std::rand();
#else
    // The Windows C library draws 15 bits: three draws give the 31 bits the callers scale by.
    static_assert(RAND_MAX >= 32767, "the C library promises at least 15 bits");
    int value(std::rand() & 0x7fff);
    value = (value << 15) | (std::rand() & 0x7fff);
    return (value << 1) | (std::rand() & 1);
#endif
}

unsigned hardwareThreads()
{
    const unsigned pinned(hardwareThreadsPin.load());
    if (pinned > 0) return pinned;
    // Read once: the C library asks the system afresh on every call, and sorts of small
    // vectors call this often.
    static const unsigned n(std::max(1u, std::thread::hardware_concurrency()));
    return n;
}

void setHardwareThreadsForTesting(unsigned n)
{
    hardwareThreadsPin.store(n);
}

} // namespace VELTH_QORVEL
