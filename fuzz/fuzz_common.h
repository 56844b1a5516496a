// What every reader promises, checked after each fuzz input: a failed read leaves the caller's
// vector as it was, a successful one adds only finite points (in threes for triangle soups).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Point3.h"

namespace qorvel_fuzz
{

using VELTH_QORVEL::Point3;

// The readers' console messages would drown the fuzzer's own output (and fill a string sink).
class NullBuffer : public std::streambuf
{
protected:
    int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
};

inline void silenceConsole()
{
    static NullBuffer sink;
    std::cout.rdbuf(&sink);
    std::cerr.rdbuf(&sink);
}

inline std::vector<Point3> sentinel()
{
    return std::vector<Point3>{Point3(-7.0, -8.0, -9.0)};
}

inline void checkResult(bool bOk, const std::vector<Point3>& points, bool bKeepsSentinel, size_t group)
{
    if (!bOk) {
        if (points.size() != 1 || points[0] != Point3(-7.0, -8.0, -9.0)) std::abort();
        return;
    }
    const size_t first(bKeepsSentinel ? 1 : 0);
    if (bKeepsSentinel && (points.empty() || points[0] != Point3(-7.0, -8.0, -9.0))) std::abort();
    if ((points.size() - first) % group != 0) std::abort();
    for (size_t i = first; i < points.size(); ++i)
        if (!std::isfinite(points[i].x()) || !std::isfinite(points[i].y()) || !std::isfinite(points[i].z())) std::abort();
}

// One fuzz input through a reader of the form read(stream, path, points), then the checks.
template <typename Reader>
void runReader(const uint8_t* data, size_t size, Reader read, const char* path, bool bKeepsSentinel, size_t group)
{
    std::istringstream is(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<Point3> points(sentinel());
    const bool bOk(read(is, path, points));
    checkResult(bOk, points, bKeepsSentinel, group);
}

} // namespace qorvel_fuzz
