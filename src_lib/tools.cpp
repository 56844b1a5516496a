/*
 * Prints coloured console messages, reports failed checks by exception and supplies helpers for
 * random numbers, thread count, available memory and byte texts. Errors and warnings share
 * printMessage, which takes the colour function as an argument; showBug prints the source
 * location, reports through errorMsg and then throws. The random helpers draw under one mutex. Two
 * atomic pins, unset while 0, take precedence over the measured thread count and memory.
 */
#include "tools.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace
{

// The attribute and code join into one escape sequence, so code must start with a semicolon and
// end with m: 0 and ";31m" give "\x1b[0;31m". On Windows the text comes back unchanged.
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
        // The last occurrence counts, so a parent directory of the same name does no harm:
        // "/src_lib/a/src_lib/tools.cpp" gives "src_lib/tools.cpp".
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
std::atomic<uint64_t> availableMemoryPin(0);

#if !defined(_WIN32)
// A "Key: <n> kB" line of /proc/meminfo, or 0.
uint64_t memInfoBytes(const char* key)
{
    FILE* pFile(std::fopen("/proc/meminfo", "r"));
    if (pFile == nullptr) return 0;
    char line[256];
    uint64_t bytes(0);
    const size_t keyLen(std::strlen(key));
    while (std::fgets(line, sizeof(line), pFile) != nullptr) {
        // The colon test demands the whole key, not just a prefix of a longer one. It reads within
        // the line because the first keyLen characters have already matched.
        if (std::strncmp(line, key, keyLen) != 0 || line[keyLen] != ':') continue;
        unsigned long long kb(0);
        if (std::sscanf(line + keyLen + 1, "%llu", &kb) == 1) bytes = static_cast<uint64_t>(kb) * 1024;
        break;
    }
    std::fclose(pFile);
    return bytes;
}

// The address space the process holds now (first field of /proc/self/statm, in pages).
uint64_t addressSpaceInUse()
{
    FILE* pFile(std::fopen("/proc/self/statm", "r"));
    if (pFile == nullptr) return 0;
    unsigned long long pages(0);
    if (std::fscanf(pFile, "%llu", &pages) != 1) pages = 0;
    std::fclose(pFile);
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}
#endif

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

// Ends the process with status 0, which the shell sees as success. std::exit runs static
// destructors but not those of locals on the stack.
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

// The whole report is printed before the throw, so it appears even if a caller catches the
// exception.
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

namespace
{

std::mutex randMtx;

// One number of the sequence; the caller holds randMtx.
int drawLocked()
{
#if RAND_MAX == 2147483647
    return std::rand();
#else
    // The Windows C library draws 15 bits: three draws give the 31 bits the callers scale by.
    static_assert(RAND_MAX >= 32767, "the C library promises at least 15 bits");
    // Separate statements fix the order of the draws. With all bits set the value grows from 32767
    // to 1073741823 to 2147483647, so it fills an int without becoming negative.
    int value(std::rand() & 0x7fff);
    value = (value << 15) | (std::rand() & 0x7fff);
    return (value << 1) | (std::rand() & 1);
#endif
}

} // namespace

int qorvelRand()
{
    std::lock_guard<std::mutex> lock(randMtx);
    return drawLocked();
}

void qorvelRandFill(int* out, size_t n)
{
    // Held over the whole loop so that no other thread takes numbers in between. The loop must
    // call drawLocked, not qorvelRand, because the mutex is not recursive.
    std::lock_guard<std::mutex> lock(randMtx);
    for (size_t i = 0; i < n; ++i) out[i] = drawLocked();
}

unsigned hardwareThreads()
{
    // The pin is checked before the cached count, so it takes effect even after n was read. Below,
    // max turns the 0 that hardware_concurrency may return into 1, since callers divide by the
    // result.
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

uint64_t availableMemoryBytes()
{
    const uint64_t pinned(availableMemoryPin.load());
    if (pinned > 0) return pinned;
#if defined(_WIN32)
    MEMORYSTATUSEX status;
    status.dwLength = sizeof(status);
    // An unknown amount counts as unlimited, so a failed query never makes a request look too big.
    if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
    return std::min<uint64_t>(status.ullAvailPhys, status.ullAvailVirtual);
#else
    // MemAvailable includes cache the kernel can reclaim, while the fallback counts only free
    // pages and is used when the line can't be read. If that fails too, the amount counts as
    // unlimited.
    uint64_t bytes(memInfoBytes("MemAvailable"));
    if (bytes == 0) {
        const long pages(sysconf(_SC_AVPHYS_PAGES));
        bytes = pages > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : UINT64_MAX;
    }
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const uint64_t inUse(addressSpaceInUse());
        const uint64_t cap(static_cast<uint64_t>(limit.rlim_cur));
        // With a limit of 4 GB and 1 GB of address space in use, at most 3 GB remain. Once use
        // reaches the limit the result is 0; the unsigned difference would otherwise wrap to a
        // huge number.
        bytes = std::min(bytes, cap > inUse ? cap - inUse : 0);
    }
    return bytes;
#endif
}

void setAvailableMemoryForTesting(uint64_t bytes)
{
    availableMemoryPin.store(bytes);
}

std::string bytesText(double bytes)
{
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
    int unit(0);
    // Steps of 1000, not 1024: 3200000000 is divided three times and prints as "3.2 GB", while 999
    // stays "999 bytes". The bound on unit keeps the index on the last entry, EB.
    while (bytes >= 1000.0 && unit < 6) {
        bytes /= 1000.0;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof(text), unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

} // namespace VELTH_QORVEL
