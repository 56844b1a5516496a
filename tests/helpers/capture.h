// Captures what a call prints on standard output or standard error, for tests of exact console
// texts.
#pragma once

#include <functional>
#include <iostream>
#include <sstream>
#include <string>

namespace qorvel_test
{

// A console colour code as the library prints it ("0;31m", "m" to reset): the Windows build
// prints plain text.
inline std::string ansi(const std::string& code)
{
#if defined(_WIN32)
    (void)code;
    return "";
#else
    return "\x1b[" + code;
#endif
}

// A check's condition text as the library prints it: the Windows build shows __null as 0.
inline std::string conditionAsPrinted(std::string condition)
{
#if defined(_WIN32)
    for (size_t pos(condition.find("__null")); pos != std::string::npos; pos = condition.find("__null", pos))
        condition.replace(pos, 6, "0");
#endif
    return condition;
}

inline std::string captureStdout(const std::function<void()>& fn)
{
    std::ostringstream oss;
    std::streambuf* pOld(std::cout.rdbuf(oss.rdbuf()));
    try {
        fn();
    } catch (...) {
        std::cout.rdbuf(pOld);
        throw;
    }
    std::cout.rdbuf(pOld);
    return oss.str();
}

// Standard output is left alone: wrap fn in captureStdout to swallow it as well.
inline std::string captureStderr(const std::function<void()>& fn)
{
    std::ostringstream oss;
    std::streambuf* pOld(std::cerr.rdbuf(oss.rdbuf()));
    try {
        fn();
    } catch (...) {
        std::cerr.rdbuf(pOld);
        throw;
    }
    std::cerr.rdbuf(pOld);
    return oss.str();
}

} // namespace qorvel_test
