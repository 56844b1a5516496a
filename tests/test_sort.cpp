/*
 * Checks the parallel sort against std::sort, its failure behaviour, and the container helpers
 * built around sorted data. Inputs come from seeded generators or short literals, so a failing
 * case repeats with the same data. The two exception tests use the layer that thread_pool reports
 * to tell a worker from the calling thread, and throw from the comparator on one side only. The
 * container tests compare small results literally and large ones by a property.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>

#include "sortMT.h"
#include "thread_pool.h"
#include "helpers/threads.h"
#include "tools.h"

using namespace VELTH_QORVEL;
using qorvel_test::PinThreads;

namespace
{

// Draws n values from 0 to range - 1, both included. The range must be at least 1, since 0 - 1
// would wrap to the largest uint64_t; a range of 1 gives nothing but zeros.
std::vector<uint64_t> randomCodes(size_t n, uint64_t range, unsigned seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_int_distribution<uint64_t> dist(0, range - 1);
    std::vector<uint64_t> v(n);
    for (auto& x : v) x = dist(gen);
    return v;
}

} // namespace

TEST(SortMT, EqualsStdSortAroundTheThresholdForSeveralThreadCounts)
{
    for (unsigned threads : {1u, 2u, 3u, 4u, 8u}) {
        PinThreads pin(threads);
        for (size_t n : {0ul, 1ul, 999ul, 1000ul, 1001ul, 1999ul, 2000ul, 100000ul}) {
            // The ranges give all elements equal, long runs of repeats, and nearly distinct
            // values, so partitions that barely split are covered too.
            for (uint64_t range : {uint64_t(1), uint64_t(3), uint64_t(1) << 40}) {
                std::vector<uint64_t> v(randomCodes(n, range, static_cast<unsigned>(n + threads)));
                std::vector<uint64_t> expected(v);
                std::sort(expected.begin(), expected.end());
                sortMT(v.begin(), v.end());
                ASSERT_EQ(v, expected) << "threads " << threads << " n " << n << " range " << range;
            }
        }
    }
}

TEST(SortMT, UsesTheGivenComparator)
{
    std::vector<uint64_t> v(randomCodes(30000, 1000, 7));
    sortMT(v.begin(), v.end(), std::greater<uint64_t>());
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end(), std::greater<uint64_t>()));
}

TEST(SortMT, SortByFirstOrdersFirstComponentsAndKeepsAllPairs)
{
    std::vector<std::pair<uint64_t, int>> v;
    // 97 is prime and does not divide 7919, so the keys cycle through all 97 values and each is
    // shared by about 206 pairs. The second component is unique, which lets the check below spot a
    // lost or doubled one.
    for (int i = 0; i < 20000; ++i) v.emplace_back((i * 7919) % 97, i);
    sortByFirstMT(v);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end(), Func_ltFirstComponent<std::pair<uint64_t, int>>()));
    std::vector<int> seconds;
    for (const auto& p : v) seconds.push_back(p.second);
    std::sort(seconds.begin(), seconds.end());
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(seconds[i], i);
}

TEST(SortMT, ExceptionInAWorkerMakesTheCallThrow)
{
    // Without a worker the comparator below would never throw.
    if (hardwareThreads() < 2) GTEST_SKIP() << "needs a pool";
    std::vector<uint64_t> v(randomCodes(50000, 1000000, 3));
    // Comparisons on the calling thread (pivot sampling) pass; those on workers fail.
    auto comp = [](uint64_t a, uint64_t b) {
        if (thread_pool::getSetLayer(-99) > 0) throw std::runtime_error("comparator failed");
        return a < b;
    };
    EXPECT_THROW(sortMT(v.begin(), v.end(), comp), std::runtime_error);
}

TEST(SortMT, AComparisonThatFailsWhilePartitionsRunReturnsOnlyAfterThem)
{
    // The second level samples the pivot of its upper half while the partition of its lower
    // half already runs on a worker. A comparison that fails there on the calling thread ends
    // the call: by then the running partition must have finished with the vector and its task.
    PinThreads pin(8);
    // The values are a permutation of 0 to n - 1. Once a worker has compared something, the
    // caller's comparison of 100 with 750000 throws, while 100 with 749999 still returns.
    const uint64_t n(1000000);
    std::vector<uint64_t> v(n);
    std::iota(v.begin(), v.end(), uint64_t(0));
    std::shuffle(v.begin(), v.end(), std::mt19937_64(5));
    std::atomic<bool> bPartitioned(false);
    auto comp = [&bPartitioned, n](uint64_t a, uint64_t b) {
        if (thread_pool::getSetLayer(-99) > 0) {
            bPartitioned.store(true);
        } else if (bPartitioned.load() && std::max(a, b) >= 3 * n / 4) {
            throw std::runtime_error("comparator failed");
        }
        return a < b;
    };
    EXPECT_THROW(sortMT(v.begin(), v.end(), comp), std::runtime_error);
    // A partition still swapping during this copy could leave a value twice or missing, which the
    // comparison with 0 to n - 1 would show.
    std::vector<uint64_t> sorted(v);
    std::sort(sorted.begin(), sorted.end());
    for (uint64_t i = 0; i < n; ++i) ASSERT_EQ(sorted[i], i);
}

TEST(ContainerOps, OneInstanceSortsAndRemovesRepeats)
{
    std::vector<int> v{5, 3, 5, 1, 3};
    oneInstance(v);
    EXPECT_EQ(v, (std::vector<int>{1, 3, 5}));
    std::vector<int> empty;
    oneInstanceMT(empty);
    EXPECT_TRUE(empty.empty());
    std::vector<uint64_t> big(randomCodes(50000, 5000, 11));
    oneInstanceMT(big);
    // Looking for a neighbour pair with a >= b tests order and uniqueness together: both 4, 3 and
    // 3, 3 would be found.
    EXPECT_TRUE(std::adjacent_find(big.begin(), big.end(), std::greater_equal<uint64_t>()) == big.end());
}

TEST(ContainerOps, OneInstanceFirstComponentKeepsSmallestSecond)
{
    std::vector<std::pair<int, int>> v{{7, 9}, {2, 4}, {7, 3}};
    oneInstanceFirstComponent(v);
    EXPECT_EQ(v, (std::vector<std::pair<int, int>>{{2, 4}, {7, 3}}));
}

TEST(ContainerOps, RemoveVecRemovesOneElementPerEntry)
{
    struct Case
    {
        std::vector<int> v, r, expected;
    };
    // Both lists ascend in each case. In the first, the single 2 takes away one of two, and the 3
    // has no match and is ignored.
    const std::vector<Case> cases{
        {{1, 2, 2, 5}, {2, 3}, {1, 2, 5}},
        {{1, 2, 3}, {}, {1, 2, 3}},
        {{}, {1}, {}},
        {{1, 2, 3}, {0, 1, 2, 3, 4}, {}},
        {{4, 4, 4}, {4, 4}, {4}},
    };
    for (const Case& c : cases) {
        std::vector<int> v(c.v);
        removeVec(v, c.r);
        EXPECT_EQ(v, c.expected);
    }
}

TEST(ContainerOps, EraseCertainEntryErasesEveryMatchingPair)
{
    // Key and value must both match: the two (4, 'a') go, while (4, 'b') and (5, 'a') stay. The
    // return value is the number erased.
    std::multimap<int, char> mm{{4, 'a'}, {4, 'b'}, {4, 'a'}, {5, 'a'}};
    EXPECT_EQ(eraseCertainEntry(mm, 4, 'a'), 2u);
    EXPECT_EQ(mm.size(), 2u);
    EXPECT_EQ(mm.count(4), 1u);
    EXPECT_EQ(mm.find(4)->second, 'b');
    EXPECT_EQ(eraseCertainEntry(mm, 9, 'a'), 0u);
}
