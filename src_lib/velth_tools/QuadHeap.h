// Priority queue on a 4-ary heap, with the interface and comparator convention of
// std::priority_queue: top() is an element x for which less(x, y) holds for no other y.
//
// A node's four children sit side by side, so a step down costs about one cache miss where a
// binary heap of the same size takes twice the steps. For large queues of small entries whose
// misses dominate (fronts of marches over millions of cells) that saves about half the time.
// Where the comparator orders all distinct entries strictly, the sequence of tops is the same as
// the one std::priority_queue gives.
#pragma once

#include <cstddef>
#include <vector>

#include "HugePages.h"
#include "tools.h"

namespace VELTH_TOOLS
{

template <typename T, typename Less> class QuadHeap
{
public:
    bool empty() const
    {
        return vHeap.size() <= PAD;
    }
    size_t size() const
    {
        return empty() ? 0 : vHeap.size() - PAD;
    }
    const T& top() const
    {
        return vHeap[PAD];
    }

    void push(const T& value)
    {
        // A copy, as value may be one of the entries that the growth below moves.
        const T entry(value);
        if (vHeap.empty()) vHeap.assign(PAD, entry);
        // The new entry moves up through a hole: each step writes one parent down.
        size_t i(vHeap.size());
        vHeap.push_back(entry);
        while (i > PAD) {
            const size_t parent(i / 4 + 2);
            if (!less(vHeap[parent], entry)) break;
            vHeap[i] = vHeap[parent];
            i = parent;
        }
        vHeap[i] = entry;
    }

    void pop()
    {
        QASSERT(!empty());
        const T last(vHeap.back());
        vHeap.pop_back();
        const size_t n(vHeap.size());
        if (n <= PAD) return;
        // The last entry sinks from the root's hole; the greatest child fills each hole it leaves.
        size_t i(PAD);
        for (;;) {
            const size_t first(4 * i - 8);
            if (first >= n) break;
            const size_t end(first + 4 < n ? first + 4 : n);
            // Which child wins is known only after the compares, but its children lie among
            // these sixteen: loading them now overlaps the next step's miss with this one.
            const size_t grand(4 * first - 8);
            if (grand < n) {
                const char* pGrand(reinterpret_cast<const char*>(vHeap.data() + grand));
                const size_t bytes((n - grand < 16 ? n - grand : 16) * sizeof(T));
                for (size_t b = 0; b < bytes; b += 64) __builtin_prefetch(pGrand + b);
            }
            size_t best(first);
            for (size_t c = first + 1; c < end; ++c) {
                if (less(vHeap[best], vHeap[c])) best = c;
            }
            if (!less(last, vHeap[best])) break;
            vHeap[i] = vHeap[best];
            i = best;
        }
        vHeap[i] = last;
    }

    // Visits every entry once, in no particular order.
    template <typename F> void forEach(F f) const
    {
        for (size_t i = PAD; i < vHeap.size(); ++i) f(vHeap[i]);
    }

private:
    // The root sits at PAD, the children of the entry at i at 4i - 8 to 4i - 5: every group of
    // four starts at a multiple of four entries, on one cache line for entries of 16 bytes once
    // the storage is large enough to be aligned to huge pages.
    static constexpr size_t PAD = 3;
    std::vector<T, LargeAllocator<T>> vHeap;
    Less less;
};

} // namespace VELTH_TOOLS
