// Captures what a call prints on standard output, for tests of exact console texts.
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

} // namespace qorvel_test
