/*
 * Checks how a thread's layer number selects the pool it gets from getLevelPool(false), and that
 * sortMT works on those pools from a test, from inside a task and from two threads at once. Tasks
 * run one layer deeper than the thread that pushed them, so nested work lands in another pool. The
 * pools outlive a single test, and getLevelPool(true) tears them down until the next request.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sortMT.h"
#include "thread_pool.h"
#include "tools.h"

using namespace VELTH_QORVEL;

TEST(ThreadPool, LayerOfANewThreadIsZeroAndCanBeSet)
{
    std::thread t([] {
        // The argument -99 only reads the layer; another value such as 3 stores it and returns it.
        EXPECT_EQ(thread_pool::getSetLayer(-99), 0);
        EXPECT_EQ(thread_pool::getSetLayer(3), 3);
        EXPECT_EQ(thread_pool::getSetLayer(-99), 3);
    });
    t.join();
    // The layer is per thread, so the 3 set in t must not show up here.
    EXPECT_EQ(thread_pool::getSetLayer(-99), 0);
}

TEST(ThreadPool, TasksRunOnWorkersOfTheNextLevelWithTheirIds)
{
    thread_pool* pPool(thread_pool::getLevelPool(false));
    ASSERT_NE(pPool, nullptr);
    EXPECT_EQ(pPool, thread_pool::getLevelPool(false));
    EXPECT_EQ(pPool->size(), static_cast<int>(hardwareThreads()));
    std::vector<std::future<std::pair<int, int>>> vFutures;
    for (int i = 0; i < 50; ++i) {
        vFutures.push_back(pPool->push([](int id) { return std::make_pair(id, thread_pool::getSetLayer(-99)); }));
    }
    for (auto& f : vFutures) {
        const auto result(f.get());
        EXPECT_GE(result.first, 0);
        EXPECT_LT(result.first, pPool->size());
        EXPECT_EQ(result.second, 1);
    }
}

TEST(ThreadPool, NestedTaskUsesTheNextLevelPool)
{
    thread_pool* pPool0(thread_pool::getLevelPool(false));
    thread_pool* pInner(nullptr);
    std::vector<int> v(5000);
    // 7919 shares no factor with 5000, so this is a permutation of 0..4999 starting 0, 2919, 838.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int>((i * 7919) % 5000);
    auto fut(pPool0->push([&](int) {
        pInner = thread_pool::getLevelPool(false);
        sortMT(v.begin(), v.end());
    }));
    // The task writes pInner and v by reference, so both may be read only after this wait.
    fut.get();
    EXPECT_NE(pInner, pPool0);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
}

TEST(ThreadPool, ExceptionOfATaskArrivesInItsFuture)
{
    auto fut(thread_pool::getLevelPool(false)->push([](int) -> int { throw std::runtime_error("boom"); }));
    EXPECT_THROW(fut.get(), std::runtime_error);
    // The worker survives and takes the next task.
    EXPECT_EQ(thread_pool::getLevelPool(false)->push([](int) { return 7; }).get(), 7);
}

TEST(ThreadPool, DestroyRunsQueuedTasksAndPoolsComeBack)
{
    std::atomic<int> numRun(0);
    std::vector<std::future<void>> vFutures;
    thread_pool* pPool(thread_pool::getLevelPool(false));
    for (int i = 0; i < 200; ++i) {
        vFutures.push_back(pPool->push([&numRun](int) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            ++numRun;
        }));
    }
    // Teardown has to drain the queue before returning: numRun is read right after it, with no
    // wait on the futures.
    EXPECT_EQ(thread_pool::getLevelPool(true), nullptr);
    EXPECT_EQ(numRun.load(), 200);
    for (auto& f : vFutures) {
        // A zero timeout only polls, so a task still pending would fail here instead of blocking.
        EXPECT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    }
    thread_pool* pNew(thread_pool::getLevelPool(false));
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(pNew->push([](int) { return 5; }).get(), 5);
    std::vector<uint64_t> v(20000);
    for (size_t i = 0; i < v.size(); ++i) v[i] = (i * 2654435761u) % 100003;
    sortMT(v.begin(), v.end());
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
}

TEST(ThreadPool, HostThreadsShareTheLevelZeroPool)
{
    thread_pool* pMain(thread_pool::getLevelPool(false));
    thread_pool* pOther(nullptr);
    std::vector<uint64_t> v1(50000), v2(50000);
    for (size_t i = 0; i < v1.size(); ++i) {
        // The unsigned product wraps modulo 2^64, which is well defined.
        v1[i] = (i * 6364136223846793005ull) >> 20;
        v2[i] = (i * 1442695040888963407ull) >> 17;
    }
    std::vector<uint64_t> e1(v1), e2(v2);
    std::sort(e1.begin(), e1.end());
    std::sort(e2.begin(), e2.end());
    std::thread t([&] {
        pOther = thread_pool::getLevelPool(false);
        sortMT(v2.begin(), v2.end());
    });
    sortMT(v1.begin(), v1.end());
    // Joining first makes pOther and v2 safe to read.
    t.join();
    EXPECT_EQ(pOther, pMain);
    EXPECT_EQ(v1, e1);
    EXPECT_EQ(v2, e2);
}
