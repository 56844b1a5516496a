/*
 * Splits a count into consecutive index ranges whose lengths differ by at most one.
 */
#include "transformMT.h"

namespace VELTH_QORVEL
{

void getStartStop(size_t siz, int numThreads, bool interleave, std::vector<std::pair<size_t, size_t>>& out)
{
    if (numThreads < 1) numThreads = static_cast<int>(hardwareThreads());
    const size_t base(siz / numThreads);
    size_t extra(siz % numThreads);
    if (siz == 0) {
        if (!interleave) out.clear();
        return;
    }
    std::vector<std::pair<size_t, size_t>> vRanges;
    size_t start(0);
    while (true) {
        // For siz 10 and 4 threads, base is 2 and extra 2: [0,3), [3,6), [6,8), [8,10).
        const size_t stop(std::min(siz, start + base + (extra > 0 ? 1 : 0)));
        vRanges.emplace_back(start, stop);
        start = stop;
        if (start >= siz) break;
        if (extra > 0) --extra;
    }
    // Without interleave out is replaced; with it, ranges are appended behind its contents, so an
    // empty input leaves out untouched.
    if (!interleave) {
        out = vRanges;
    } else {
        for (size_t i = 0; i < vRanges.size(); i += 2) out.push_back(vRanges[i]);
        for (size_t i = 1; i < vRanges.size(); i += 2) out.push_back(vRanges[i]);
    }
    const size_t sumRange(vRanges.back().second);
    QASSERT(siz==sumRange);
}

} // namespace VELTH_QORVEL
