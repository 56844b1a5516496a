// Console messages, the internal-failure report and small shared helpers.
//
// Everything is printed on standard output and flushed line by line, so that a report
// printed just before a throw or an exit is never lost in a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "QorvelBugException.h"

// The text a default-formatted string stream gives (six significant digits for a double).
template <typename T> std::string toString(const T& value)
{
    std::ostringstream oss;
    oss << value;
    return oss.str();
}

std::string yellowString(const std::string& text, int attribute);
std::string redString(const std::string& text, int attribute);
std::string greenString(const std::string& text, int attribute);

void errorMsg(const std::string& where, const std::string& text);
[[noreturn]] void deliberateExit(const std::string& text);

namespace VELTH_QORVEL
{

void warning(const std::string& where, const std::string& text);
[[noreturn]] void showBug(std::string file, std::string line, std::string function, std::string condition);
[[noreturn]] void throwQorvelBugException();
[[noreturn]] void goToHell(const std::string& text);
void fatBar(const std::string& text);

// The one source of pseudo-random numbers: the C library's sequence (never seeded by the
// library), drawn under a lock so that pool workers may call it concurrently. Its values span
// 0 .. QORVEL_RAND_MAX on every platform.
constexpr int QORVEL_RAND_MAX = 2147483647;
int qorvelRand();
// The next n numbers of the sequence, as n calls of qorvelRand would give them, under one lock:
// for loops that draw ahead of their use.
void qorvelRandFill(int* out, size_t n);

// The number of hardware threads, at least 1. Tests may pin it to exercise other machines'
// code paths; 0 removes the pin.
unsigned hardwareThreads();
void setHardwareThreadsForTesting(unsigned n);

// The bytes this process may still take: the memory the system reports as available, and no
// more than what an address-space limit on the process leaves. Requests that would need more
// are refused up front instead of failing midway. Tests may pin it; 0 removes the pin.
uint64_t availableMemoryBytes();
void setAvailableMemoryForTesting(uint64_t bytes);
// A byte count for messages, such as "3.2 GB".
std::string bytesText(double bytes);

} // namespace VELTH_QORVEL

// The condition passes through a second macro so that NULL is expanded before it is quoted:
// the report shows the condition as the compiler sees it (NULL prints as __null with g++).
#define QORVEL_CHECK_IMPL(...)                                                                  \
    do {                                                                                        \
        if (!(__VA_ARGS__))                                                                     \
            ::VELTH_QORVEL::showBug(__FILE__, toString(__LINE__), __PRETTY_FUNCTION__,          \
                                    #__VA_ARGS__);                                              \
    } while (false)

// Consistency check that stays active in every build type.
#define QASSERT(...) QORVEL_CHECK_IMPL(__VA_ARGS__)

// Location text of the enclosing function, the usual where-argument of warning() and errorMsg().
#define QLOCATION                                                                               \
    yellowString(std::string(" ** ") + __PRETTY_FUNCTION__ + ":" + toString(__LINE__) + " ** ", 0)
