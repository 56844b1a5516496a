// Captures what a call prints on standard output or standard error, for tests of exact console
// texts.
#pragma once

#include <functional>
#include <iostream>
#include <sstream>
#include <string>

namespace qorvel_test
{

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
