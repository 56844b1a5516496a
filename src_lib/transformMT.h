// Element-wise parallel work: the task templates and the drivers transformMT, transformNMT,
// forEachMT, forEachRangeMT and forEachRangeJoinMT.
//
// Every parallel loop of the library follows one contract: the input is cut into consecutive
// chunks, the output is presized so that each task writes only its own slots, one task per
// chunk goes to the calling thread's level pool, and the futures are waited for in push order.
// Results therefore land where the serial loop would put them, whatever the timing.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "thread_pool.h"
#include "tools.h"

namespace VELTH_QORVEL
{

template <typename InIt, typename OutIt, typename F> struct TransformTask
{
    TransformTask(InIt itBegin, InIt itEnd, OutIt itOut, const F& func)
        : itBegin(itBegin), itEnd(itEnd), itOut(itOut), func(func)
    {
    }

    void operator()(int)
    {
        OutIt out(itOut);
        for (InIt it = itBegin; it != itEnd; ++it, ++out) *out = func(*it);
    }

    InIt itBegin;
    InIt itEnd;
    OutIt itOut;
    F func;
};

// func(x, itOut) writes exactly nPerItem results starting at itOut.
template <typename InIt, typename OutIt, typename F> struct TransformTask_N
{
    TransformTask_N(InIt itBegin, InIt itEnd, OutIt itOut, const F& func, int nPerItem)
        : itBegin(itBegin), itEnd(itEnd), itOut(itOut), func(func), nPerItem(nPerItem)
    {
    }

    void operator()(int)
    {
        OutIt out(itOut);
        for (InIt it = itBegin; it != itEnd; ++it, out += nPerItem) func(*it, out);
    }

    InIt itBegin;
    InIt itEnd;
    OutIt itOut;
    F func;
    int nPerItem;
};

template <typename It, typename F> struct ForEachTask
{
    ForEachTask(It itBegin, It itEnd, const F& func) : itBegin(itBegin), itEnd(itEnd), func(func)
    {
    }

    void operator()(int)
    {
        for (It it = itBegin; it != itEnd; ++it) func(*it);
    }

    It itBegin;
    It itEnd;
    F func;
};

// Pushes every task (by reference) to the calling thread's level pool, waits for all of them
// and rethrows the first exception a task raised.
template <typename Task> void runTasksMT(std::vector<std::unique_ptr<Task>>& vTasks)
{
    thread_pool* pPool(thread_pool::getLevelPool(false));
    std::vector<std::future<void>> vFutures;
    vFutures.reserve(vTasks.size());
    // A push that fails leaves the tasks queued before it running on the caller's data.
    WaitOnExit waitOnExit(vFutures);
    for (auto& pTask : vTasks) vFutures.push_back(pPool->push(std::ref(*pTask)));
    waitAllRethrow(vFutures);
}

// Appends f(x) for every x of in to out, in input order, behind out's previous contents.
template <typename In, typename Out, typename F> void transformMT(const std::vector<In>& in, std::vector<Out>& out, F f)
{
    const size_t numThreads(hardwareThreads());
    const size_t n(in.size());
    if (numThreads <= 1 || n == 1) {
        for (const In& x : in) out.push_back(f(x));
        return;
    }
    const size_t oldSize(out.size());
    out.resize(oldSize + n);
    if (n == 0) return;
    const size_t chunk(n < 8 * numThreads ? 1 : n / (8 * numThreads));
    using Task = TransformTask<typename std::vector<In>::const_iterator, typename std::vector<Out>::iterator, F>;
    std::vector<std::unique_ptr<Task>> vTasks;
    for (size_t i = 0; i < n; i += chunk) {
        const size_t stop(std::min(i + chunk, n));
        vTasks.emplace_back(new Task(in.begin() + i, in.begin() + stop, out.begin() + oldSize + i, f));
    }
    runTasksMT(vTasks);
}

// Replaces out by nPerItem results per element of in, in input order: func(x, itOut) writes the
// results of x from itOut on; one task per n / (2 * hardware threads) elements, at least one.
template <typename In, typename Out, typename F>
void transformNMT(const std::vector<In>& in, std::vector<Out>& out, int nPerItem, const F& func)
{
    const size_t n(in.size());
    out.assign(n * nPerItem, Out());
    if (n == 0) return;
    const size_t chunk(std::max<size_t>(1, n / (2 * size_t(hardwareThreads()))));
    using Task = TransformTask_N<typename std::vector<In>::const_iterator, typename std::vector<Out>::iterator, F>;
    std::vector<std::unique_ptr<Task>> vTasks;
    vTasks.reserve(n / chunk + 1);
    for (size_t i = 0; i < n; i += chunk) {
        const size_t stop(std::min(i + chunk, n));
        vTasks.emplace_back(new Task(in.begin() + i, in.begin() + stop, out.begin() + nPerItem * i, func, nPerItem));
    }
    runTasksMT(vTasks);
}

// Calls f once on every element of v, in place; calls on different chunks run concurrently.
template <typename T, typename F> void forEachMT(std::vector<T>& v, F f)
{
    const size_t numThreads(hardwareThreads());
    const size_t n(v.size());
    if (numThreads <= 1 || n == 1) {
        for (T& x : v) f(x);
        return;
    }
    const size_t chunk(n < 2 * numThreads ? 1 : n / (2 * numThreads));
    using Task = ForEachTask<typename std::vector<T>::iterator, F>;
    std::vector<std::unique_ptr<Task>> vTasks;
    for (size_t i = 0; i < n; i += chunk) {
        vTasks.emplace_back(new Task(v.begin() + i, v.begin() + std::min(i + chunk, n), f));
    }
    runTasksMT(vTasks);
}

// Calls f(begin, end) on consecutive ranges that cover [0, n), of at least minChunk indices
// unless n is smaller; ranges run concurrently on the calling thread's level pool, so f must
// write disjoint slots per index.
template <typename F> void forEachRangeMT(size_t n, const F& f, size_t minChunk = 1024)
{
    if (n == 0) return;
    const size_t numThreads(hardwareThreads());
    const size_t chunk(numThreads <= 1 ? n : std::max<size_t>(std::max<size_t>(minChunk, 1), n / (4 * numThreads)));
    std::vector<std::pair<size_t, size_t>> vRanges;
    for (size_t i = 0; i < n; i += chunk) vRanges.emplace_back(i, std::min(i + chunk, n));
    forEachMT(vRanges, [&f](const std::pair<size_t, size_t>& r) { f(r.first, r.second); });
}

// forEachRangeMT for short loops run between serial steps (a few hundred indices, thousands of
// times): the calling thread takes ranges too, of at most grain indices, from a shared count, so
// the work starts at once and no thread idles while another still has ranges cut for it. Which
// thread takes which range depends on timing: f must write disjoint slots per index and give each
// the same value wherever it runs.
template <typename F> void forEachRangeJoinMT(size_t n, const F& f, size_t grain)
{
    if (n == 0) return;
    if (grain == 0) grain = 1;
    const size_t numThreads(hardwareThreads());
    const size_t numRanges((n + grain - 1) / grain);
    if (numThreads <= 1 || numRanges == 1) {
        for (size_t begin = 0; begin < n; begin += grain) f(begin, std::min(begin + grain, n));
        return;
    }
    std::atomic<size_t> next(0);
    auto work = [&next, &f, n, grain]() {
        for (;;) {
            const size_t begin(next.fetch_add(grain, std::memory_order_relaxed));
            if (begin >= n) return;
            f(begin, std::min(begin + grain, n));
        }
    };
    // Waking a sleeping worker costs the waker microseconds: the calling thread wakes one, and
    // each helper wakes the next before it starts, while ranges are left. Helper k stores the
    // future of helper k + 1 before its own is ready, so the waits below, in order, see it.
    thread_pool* pPool(thread_pool::getLevelPool(false));
    const size_t numHelpers(std::min(numThreads, numRanges) - 1);
    std::vector<std::future<void>> vFutures(numHelpers);
    using Work = decltype(work);
    struct Starter
    {
        void operator()(size_t k) const
        {
            vFutures[k] = pPool->push([this, k](int) {
                if (k + 1 < vFutures.size() && next.load(std::memory_order_relaxed) < n) (*this)(k + 1);
                doWork();
            });
        }
        std::vector<std::future<void>>& vFutures;
        thread_pool* pPool;
        const std::atomic<size_t>& next;
        size_t n;
        const Work& doWork;
    } start{vFutures, pPool, next, n, work};
    start(0);
    // The helpers read work and next until they finish: wait for them on every way out.
    std::exception_ptr pOwn;
    try {
        work();
    } catch (...) {
        pOwn = std::current_exception();
    }
    size_t numStarted(0);
    while (numStarted < numHelpers && vFutures[numStarted].valid()) vFutures[numStarted++].wait();
    vFutures.resize(numStarted);
    // The caller's own failure first, so that which one is reported depends less on timing.
    if (pOwn) std::rethrow_exception(pOwn);
    waitAllRethrow(vFutures);
}

// Cuts siz into min(siz, numThreads) consecutive non-empty half-open ranges, the first
// siz % numThreads of them one longer. numThreads < 1 means one range per hardware thread.
// With interleave the even-numbered ranges come first, then the odd ones.
void getStartStop(size_t siz, int numThreads, bool interleave, std::vector<std::pair<size_t, size_t>>& out);

} // namespace VELTH_QORVEL
