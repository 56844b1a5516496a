// Parallel sort and the small container operations built on it.
//
// sortMT splits the range at sampled pivots into as many parts as there are hardware threads
// (rounded up to a power of two), partitioning on the calling thread's level pool, then sorts
// the parts in parallel. Equivalent elements always fall into the same part, so the result
// equals a serial sort up to the order of equivalent elements (it is not stable).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "thread_pool.h"
#include "tools.h"

namespace VELTH_QORVEL
{

// The median of a sample of at most 1999 elements of [first, last); last's element for an
// empty range.
template <typename It, typename Compare>
typename std::iterator_traits<It>::value_type estimateMid2(It first, It last, const Compare& comp)
{
    using T = typename std::iterator_traits<It>::value_type;
    if (first == last) return *last;
    const size_t n(last - first);
    const size_t step(n >= 1000 ? n / 1000 : 1);
    std::vector<T> vSample;
    vSample.reserve(1000);
    for (size_t i = 0; i < n; i += step) vSample.push_back(first[i]);
    std::sort(vSample.begin(), vSample.end(), comp);
    QASSERT(!vSample.empty());
    return vSample[vSample.size() / 2];
}

template <typename T, typename It, typename Compare> struct PartitionTask2
{
    PartitionTask2(const T& pivot, It itBegin, It itEnd, const Compare& comp)
        : pivot(pivot), itBegin(itBegin), itEnd(itEnd), itSplit(itEnd), comp(comp)
    {
    }

    void operator()(int)
    {
        itSplit = std::partition(itBegin, itEnd, [this](const T& x) { return comp(x, pivot); });
    }

    T pivot;
    It itBegin;
    It itEnd;
    It itSplit;
    const Compare& comp;
};

template <typename It, typename Compare> struct SortTask2
{
    SortTask2(It itBegin, It itEnd, const Compare& comp) : itBegin(itBegin), itEnd(itEnd), comp(comp)
    {
    }

    void operator()(int)
    {
        if (itBegin != itEnd) std::sort(itBegin, itEnd, comp);
    }

    It itBegin;
    It itEnd;
    const Compare& comp;
};

template <typename It, typename Compare = std::less<typename std::iterator_traits<It>::value_type>>
void sortMT(It first, It last, const Compare& comp = Compare())
{
    using T = typename std::iterator_traits<It>::value_type;
    using Range = std::pair<uint64_t, uint64_t>;
    // Small ranges, the neighbourhood lists of the collapse and flip loops among them, are
    // sorted before any set-up: the pool look-up costs more than sorting a dozen pointers.
    const uint64_t vectorSize(last - first);
    const unsigned numThreads(vectorSize < 1000 ? 1 : hardwareThreads());
    if (numThreads < 2) {
        std::sort(first, last, comp);
        return;
    }
    thread_pool* pPool(thread_pool::getLevelPool(false));

    // Each level splits every range of the one before in two; only the last level is sorted.
    std::vector<Range> vRanges(1, Range(0, vectorSize));
    std::vector<Range> vNext;
    while (vRanges.size() < numThreads) {
        std::vector<std::unique_ptr<PartitionTask2<T, It, Compare>>> vTasks;
        std::vector<std::future<void>> vFutures;
        // Reserved, so that storing a future never fails once its task is queued.
        vTasks.reserve(vRanges.size());
        vFutures.reserve(vRanges.size());
        // The next pivot is taken while the partitions before it run: whatever fails then (the
        // sample's allocation, the comparison) leaves them working in vTasks.
        WaitOnExit waitOnExit(vFutures);
        for (const Range& r : vRanges) {
            const T pivot(estimateMid2(first + r.first, first + r.second, comp));
            vTasks.emplace_back(new PartitionTask2<T, It, Compare>(pivot, first + r.first, first + r.second, comp));
            vFutures.push_back(pPool->push(std::ref(*vTasks.back())));
        }
        waitAllRethrow(vFutures);
        vNext.clear();
        vNext.reserve(2 * vRanges.size());
        for (size_t i = 0; i < vRanges.size(); ++i) {
            const uint64_t m(vTasks[i]->itSplit - first);
            vNext.emplace_back(vRanges[i].first, m);
            vNext.emplace_back(m, vRanges[i].second);
        }
        vRanges.swap(vNext);
    }

    uint64_t sumSize(0);
    std::vector<std::unique_ptr<SortTask2<It, Compare>>> vTasks;
    std::vector<std::future<void>> vFutures;
    vTasks.reserve(vRanges.size());
    vFutures.reserve(vRanges.size());
    WaitOnExit waitOnExit(vFutures);
    for (const Range& r : vRanges) {
        if (r.first == r.second) continue;
        sumSize += r.second - r.first;
        vTasks.emplace_back(new SortTask2<It, Compare>(first + r.first, first + r.second, comp));
        vFutures.push_back(pPool->push(std::ref(*vTasks.back())));
    }
    waitAllRethrow(vFutures);
    QASSERT(sumSize==vectorSize);
}

// Sorts and removes repeats (element ==), leaving the vector sorted and unique.
template <typename Vec> void oneInstance(Vec& v)
{
    sortMT(v.begin(), v.end(), std::less<typename Vec::value_type>());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    v.shrink_to_fit();
}

template <typename T> void oneInstanceMT(std::vector<T>& v)
{
    oneInstance(v);
}

template <typename Pair> bool sameFirstComponent(const Pair& a, const Pair& b)
{
    return a.first == b.first;
}

// The start of every run of equal first components of a sorted pair list, and its end.
template <typename Pair> std::vector<size_t> runStarts(const std::vector<Pair>& v)
{
    std::vector<size_t> vStarts;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i == 0 || v[i].first != v[i - 1].first) vStarts.push_back(i);
    }
    vStarts.push_back(v.size());
    return vStarts;
}

// Keeps, for every first component, the pair that is smallest by its second component.
template <typename Pair> void oneInstanceFirstComponent(std::vector<Pair>& v)
{
    sortMT(v.begin(), v.end(), std::less<Pair>());
    v.erase(std::unique(v.begin(), v.end(), sameFirstComponent<Pair>), v.end());
    v.shrink_to_fit();
}

template <typename Pair> struct Func_ltFirstComponent
{
    bool operator()(const Pair& a, const Pair& b) const
    {
        return a.first < b.first;
    }
};

template <typename Pair> void sortByFirstMT(std::vector<Pair>& v)
{
    sortMT(v.begin(), v.end(), Func_ltFirstComponent<Pair>());
}

// v minus r, both sorted ascending; each element of r removes at most one equal element of v.
template <typename T> void removeVec(std::vector<T>& v, const std::vector<T>& r)
{
    auto itR(r.begin());
    auto itOut(v.begin());
    for (auto itV = v.begin(); itV != v.end(); ++itV) {
        while (itR != r.end() && *itR < *itV) ++itR;
        if (itR != r.end() && *itR == *itV) {
            ++itR;
            continue;
        }
        if (itOut != itV) *itOut = std::move(*itV);
        ++itOut;
    }
    v.erase(itOut, v.end());
}

// Erases every entry (key, value) of the multimap; returns how many went.
template <typename K, typename V, typename C, typename A>
size_t eraseCertainEntry(std::multimap<K, V, C, A>& mm, const K& key, const V& value)
{
    size_t numErased(0);
    auto range(mm.equal_range(key));
    for (auto it = range.first; it != range.second;) {
        if (it->second == value) {
            it = mm.erase(it);
            ++numErased;
        } else {
            ++it;
        }
    }
    return numErased;
}

} // namespace VELTH_QORVEL
