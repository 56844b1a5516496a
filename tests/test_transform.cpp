/*
 * Runs the parallel loop helpers under pinned thread counts and compares their effects with what a
 * plain serial loop would give. Inputs hold their own indices, or zeros to be counted up, so a
 * skipped, repeated or misplaced element shows up as a wrong value. Further cases cover which
 * thread does the work, how an exception thrown inside a task reaches the caller, and how an index
 * range is cut into pieces.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "helpers/threads.h"
#include "thread_pool.h"
#include "tools.h"
#include "transformMT.h"

using namespace VELTH_QORVEL;
using qorvel_test::PinThreads;

TEST(TransformMT, AppendsResultsInInputOrderBehindOldContents)
{
    for (unsigned threads : {1u, 2u, 8u}) {
        PinThreads pin(threads);
        // The sizes include an empty input, fewer elements than threads (5 on 8) and a length that
        // neither 2 nor 8 divides evenly (10007).
        for (int n : {0, 1, 5, 60, 10007}) {
            std::vector<int> in(n);
            for (int i = 0; i < n; ++i) in[i] = i;
            std::vector<long> out{-1, -2, -3};
            transformMT(in, out, [](int x) { return 3L * x + 1; });
            // Checked with ASSERT because the reads below index out directly. Result i belongs at
            // 3 + i, so for n = 5 the last one, 13, sits at out[7].
            ASSERT_EQ(out.size(), static_cast<size_t>(n) + 3);
            EXPECT_EQ(out[0], -1);
            EXPECT_EQ(out[2], -3);
            for (int i = 0; i < n; ++i) ASSERT_EQ(out[3 + i], 3L * i + 1);
        }
    }
}

TEST(TransformMT, OneElementOrOneThreadRunsOnTheCallingThread)
{
    const std::thread::id self(std::this_thread::get_id());
    std::vector<int> one{1};
    std::vector<std::thread::id> out;
    // Called before the pin below, so a single element has to stay on the caller without a limit
    // of one thread.
    transformMT(one, out, [](int) { return std::this_thread::get_id(); });
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], self);

    PinThreads pin(1);
    std::vector<int> many(100, 0);
    out.clear();
    transformMT(many, out, [](int) { return std::this_thread::get_id(); });
    for (const auto& id : out) EXPECT_EQ(id, self);
    // Elements start at 0, so the check for 1 catches both a skipped element (0) and one handled
    // by another thread (2).
    forEachMT(many, [self](int& x) { x = (std::this_thread::get_id() == self) ? 1 : 2; });
    for (int x : many) EXPECT_EQ(x, 1);
}

TEST(TransformMT, FailingTaskMakesTheCallThrow)
{
    PinThreads pin(4);
    std::vector<int> in(1000);
    for (int i = 0; i < 1000; ++i) in[i] = i;
    std::vector<int> out;
    EXPECT_THROW(transformMT(in, out,
                             [](int x) {
                                 if (x == 517) throw std::runtime_error("bad element");
                                 return x;
                             }),
                 std::runtime_error);
    EXPECT_THROW(forEachMT(in,
                           [](int& x) {
                               if (x == 3) throw std::runtime_error("bad element");
                           }),
                 std::runtime_error);
}

TEST(ForEachMT, VisitsEveryElementOnce)
{
    for (unsigned threads : {1u, 3u, 8u}) {
        PinThreads pin(threads);
        for (int n : {0, 1, 2, 15, 100, 9999}) {
            std::vector<int> v(n, 0);
            forEachMT(v, [](int& x) { ++x; });
            for (int x : v) ASSERT_EQ(x, 1);
        }
    }
}

// The calling thread takes ranges too: every index once whatever the thread count, range
// length or timing, and a throwing range fails the call only after every helper has stopped.
TEST(ForEachRangeJoinMT, VisitsEveryIndexOnceAndRethrowsAfterAllStop)
{
    for (unsigned threads : {1u, 3u, 8u}) {
        PinThreads pin(threads);
        for (size_t n : {0, 1, 15, 16, 17, 513, 10000}) {
            for (size_t grain : {1, 16, 1000}) {
                // Atomic counters keep a double visit visible as 2 even when two threads hit the
                // same index at once.
                std::vector<std::atomic<int>> v(n);
                forEachRangeJoinMT(n, [&v, grain](size_t begin, size_t end) {
                    // The grain is an upper bound on the range length; n = 17 with grain 16
                    // therefore needs at least two calls.
                    ASSERT_LE(end - begin, grain);
                    for (size_t i = begin; i < end; ++i) ++v[i];
                }, grain);
                size_t numWrong(0);
                for (const auto& x : v) numWrong += x != 1;
                ASSERT_EQ(0u, numWrong) << threads << " threads, n " << n << ", grain " << grain;
            }
        }
        std::atomic<int> numRunning(0);
        EXPECT_THROW(forEachRangeJoinMT(1000, [&numRunning](size_t begin, size_t) {
            ++numRunning;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            // The count drops before the throw, so the failing range leaves it balanced. A nonzero
            // value after the call means another range was still running when the exception came
            // out; the sleep widens that window.
            --numRunning;
            if (begin == 500) throw std::runtime_error("bad range");
        }, 10),
                     std::runtime_error);
        EXPECT_EQ(0, numRunning.load());
    }
}

TEST(GetStartStop, CutsIntoBalancedRanges)
{
    using Ranges = std::vector<std::pair<size_t, size_t>>;
    struct Case
    {
        size_t siz;
        int numThreads;
        bool interleave;
        Ranges expected;
    };
    // The remainder goes to the leading ranges: 10 over 4 gives lengths 3, 3, 2, 2. No range is
    // empty, so 3 over 8 yields just three. Interleaving keeps the same cuts but changes their
    // order, here first, last, middle.
    const std::vector<Case> cases{
        {10, 4, false, {{0, 3}, {3, 6}, {6, 8}, {8, 10}}},
        {3, 8, false, {{0, 1}, {1, 2}, {2, 3}}},
        {7, 3, false, {{0, 3}, {3, 5}, {5, 7}}},
        {7, 3, true, {{0, 3}, {5, 7}, {3, 5}}},
        {8, 1, false, {{0, 8}}},
        {0, 4, false, {}},
    };
    for (const Case& c : cases) {
        Ranges out;
        getStartStop(c.siz, c.numThreads, c.interleave, out);
        EXPECT_EQ(out, c.expected) << c.siz << " " << c.numThreads;
    }
}

TEST(GetStartStop, NoThreadCountMeansOneRangePerHardwareThread)
{
    PinThreads pin(8);
    // The stale entry shows whether old contents survive: the plain call replaces it, while the
    // interleaved call on size 0 leaves it in place.
    std::vector<std::pair<size_t, size_t>> out{{9, 9}};
    getStartStop(5, 0, false, out);
    EXPECT_EQ(out, (std::vector<std::pair<size_t, size_t>>{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}));
    out.assign(1, {9, 9});
    getStartStop(0, 0, true, out);
    EXPECT_EQ(out.size(), 1u); // untouched with interleave
}
