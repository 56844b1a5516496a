#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "helpers/capture.h"
#include "velth_tools/HugePages.h"
#include "velth_tools/SimplePool.h"

using VELTH_TOOLS::LargeAllocator;
using VELTH_TOOLS::SimplePool;
using VELTH_TOOLS::allocLarge;
using qorvel_test::captureStdout;

namespace
{

// 10,000,000 bytes: the growing mode caps its blocks at 10 of these.
struct Huge
{
    char bytes[10000000];
};

template <typename T> std::vector<int> blockSizesAfter(int firstSize, int laterSize, int numGets)
{
    SimplePool<T> pool(firstSize, laterSize);
    for (int i = 0; i < numGets; ++i) pool.get();
    return pool.blockSizes();
}

// Counts its constructions and destructions; owns memory, so the pool must build it in place.
struct Counted
{
    static int numBuilt;
    static int numDestroyed;

    explicit Counted(int value_) : value(value_), vPayload(3, value_)
    {
        ++numBuilt;
    }
    ~Counted()
    {
        ++numDestroyed;
    }

    int value;
    std::vector<int> vPayload;
};
int Counted::numBuilt(0);
int Counted::numDestroyed(0);

// A binary tree built depth first from its own pool, the way an octree node builds its subtree;
// the construction that uses up the budget throws.
struct Branch
{
    static int numBuilt;
    static int numDestroyed;

    Branch(SimplePool<Branch>& pool, int depth, int& budget)
    {
        if (--budget == 0) throw std::runtime_error("refused");
        if (depth < 3) {
            vChildren.push_back(pool.create(pool, depth + 1, budget));
            vChildren.push_back(pool.create(pool, depth + 1, budget));
        }
        ++numBuilt;
    }
    ~Branch()
    {
        ++numDestroyed;
    }

    std::vector<Branch*> vChildren;
};
int Branch::numBuilt(0);
int Branch::numDestroyed(0);

} // namespace

TEST(SimplePool, BlockSizesFollowTheFirstAndLaterSizes)
{
    struct Case
    {
        int firstSize, laterSize, numGets;
        std::vector<int> sizes;
    };
    const Case cases[] = {
        {1000, -1, 1000, {1000}},
        {1000, -1, 1001, {1000, 500}},
        {1000, -1, 1501, {1000, 500, 1000}},
        {1000, -1, 2501, {1000, 500, 1000, 2000}},
        {1, -1, 2, {1, 1}},
        {1, -1, 3, {1, 1, 2}},
        {10, 3, 10, {10}},
        {10, 3, 17, {10, 3, 3, 3}},
        {0, 5, 1, {0, 5}},
        {0, -1, 4, {0, 1, 2, 4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blockSizesAfter<int>(c.firstSize, c.laterSize, c.numGets), c.sizes)
            << c.firstSize << ", " << c.laterSize << " after " << c.numGets;
}

// Blocks are only reserved, never touched, so the 100,000,000-byte blocks cost no real memory.
TEST(SimplePool, GrowingBlocksStopAtTheLimit)
{
    EXPECT_EQ(blockSizesAfter<Huge>(3, -1, 3 + 1 + 2 + 4 + 8 + 10 + 1), (std::vector<int>{3, 1, 2, 4, 8, 10, 10}));
    // Sizes asked for explicitly are not capped.
    EXPECT_EQ(blockSizesAfter<Huge>(12, -1, 12 + 6 + 1), (std::vector<int>{12, 6, 10}));
    EXPECT_EQ(blockSizesAfter<Huge>(1, 11, 1 + 11 + 1), (std::vector<int>{1, 11, 11}));
}

TEST(SimplePool, ElementsOfOneBlockAreAdjacentAndCounted)
{
    SimplePool<double> pool;
    EXPECT_FALSE(pool.isInitialized());
    EXPECT_TRUE(pool.blockSizes().empty());
    pool.init(4, -1);
    EXPECT_TRUE(pool.isInitialized());
    double* pFirst(pool.get());
    for (int i = 1; i < 4; ++i) EXPECT_EQ(pool.get(), pFirst + i);
    EXPECT_EQ(pool.size(), 4u);
    pool.get();
    EXPECT_EQ(pool.size(), 5u);
}

TEST(SimplePool, ReleaseMessageOnlyAboveFiveHundredBlocks)
{
    for (int numBlocks : {500, 501}) {
        auto pPool(std::make_unique<SimplePool<int>>(1, 1));
        for (int i = 0; i < numBlocks; ++i) pPool->get();
        ASSERT_EQ(pPool->blockSizes().size(), size_t(numBlocks));
        const std::string out(captureStdout([&] { pPool.reset(); }));
        EXPECT_EQ(out, numBlocks > 500 ? "SimplePool::~SimplePool: Number of containers to release: 501\n" : "");
    }
}

TEST(SimplePoolDeathTest, SecondInitEndsWithStatusOne)
{
    // The message goes to standard output: the child sends it to standard error for the matcher.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            SimplePool<int> pool(10, -1);
            pool.init(10, -1);
        },
        ::testing::ExitedWithCode(1), "SimplePool::init\\(\\.\\.\\), ERROR: This pool is already initialized\n");
}

TEST(SimplePool, CreatedElementsAreDestroyedWithThePool)
{
    Counted::numBuilt = Counted::numDestroyed = 0;
    {
        SimplePool<Counted> pool(2, -1);
        std::vector<Counted*> vElements;
        for (int i = 0; i < 9; ++i) vElements.push_back(pool.create(i));
        ASSERT_EQ(pool.blockSizes(), (std::vector<int>{2, 1, 2, 4}));
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(vElements[i]->value, i);
            EXPECT_EQ(vElements[i]->vPayload, std::vector<int>(3, i));
        }
        EXPECT_EQ(Counted::numDestroyed, 0);
    }
    EXPECT_EQ(Counted::numBuilt, 9);
    EXPECT_EQ(Counted::numDestroyed, 9);
}

TEST(SimplePool, ResetDestroysAndRewindsToTheFirstBlock)
{
    Counted::numBuilt = Counted::numDestroyed = 0;
    SimplePool<Counted> pool(3, -1);
    Counted* pFirst(pool.create(0));
    for (int i = 1; i < 7; ++i) pool.create(i);
    ASSERT_EQ(pool.blockSizes(), (std::vector<int>{3, 1, 2, 4}));

    pool.reset();
    EXPECT_EQ(Counted::numDestroyed, 7);
    EXPECT_EQ(pool.blockSizes(), std::vector<int>{3});
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_EQ(pool.create(42), pFirst);
    EXPECT_EQ(pFirst->value, 42);
    for (int i = 1; i < 4; ++i) pool.create(i);
    EXPECT_EQ(pool.blockSizes(), (std::vector<int>{3, 1}));
}

// A constructor that throws leaves its slot unbuilt, and so do its callers up the tree; what was
// completed before the throw is still destroyed by the pool, and nothing else is.
TEST(SimplePool, ThrowingConstructorLeavesNoHalfBuiltElement)
{
    struct Case
    {
        int budget;   // the construction that fails, in depth-first order of the 15 nodes
        int numBuilt; // those completed before it: the earlier ones less its ancestors
    };
    const Case cases[] = {{1, 0}, {2, 0}, {5, 1}, {9, 7}, {15, 11}};
    for (const Case& c : cases) {
        Branch::numBuilt = Branch::numDestroyed = 0;
        {
            SimplePool<Branch> pool(2, -1);
            int budget(c.budget);
            EXPECT_THROW(pool.create(pool, 0, budget), std::runtime_error);
            EXPECT_EQ(Branch::numBuilt, c.numBuilt) << c.budget;
            budget = 100;
            pool.create(pool, 0, budget);
        }
        EXPECT_EQ(Branch::numBuilt, c.numBuilt + 15) << c.budget;
        EXPECT_EQ(Branch::numDestroyed, Branch::numBuilt) << c.budget;
    }
}

// Large blocks come from another allocator on Linux (huge pages): every byte must be usable and
// std::free must take them back, small and large alike; a vector on them grows as any other.
TEST(LargeMemory, BlocksOfEverySizeAreUsableAndFreed)
{
    const size_t hugePage(size_t(2) << 20);
    for (const size_t bytes : {size_t(0), size_t(1), hugePage - 1, hugePage, hugePage + 1, 5 * hugePage + 3}) {
        unsigned char* p(static_cast<unsigned char*>(allocLarge(bytes)));
        ASSERT_NE(nullptr, p) << bytes;
        for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(i);
        size_t numWrong(0);
        for (size_t i = 0; i < bytes; ++i) numWrong += p[i] != static_cast<unsigned char>(i);
        EXPECT_EQ(0u, numWrong) << bytes;
        std::free(p);
    }
    std::vector<uint32_t, LargeAllocator<uint32_t>> v;
    for (uint32_t i = 0; i < 3000000; ++i) v.push_back(i);
    std::vector<uint32_t, LargeAllocator<uint32_t>> w(v);
    v.clear();
    v.shrink_to_fit();
    size_t numWrong(0);
    for (uint32_t i = 0; i < w.size(); ++i) numWrong += w[i] != i;
    EXPECT_EQ(3000000u, w.size());
    EXPECT_EQ(0u, numWrong);
}

// The room ahead is where the next elements go, up to the block's end; faulting it in from
// another thread leaves every byte as it was, written or not.
TEST(SimplePool, RoomAheadIsWhereTheNextElementsGoAndPopulatingItKeepsItsBytes)
{
    SimplePool<uint64_t> pool(1000, 3000000);
    for (int i = 0; i < 10; ++i) *pool.get() = 7;
    std::pair<void*, size_t> room(pool.roomAhead(size_t(1) << 30));
    EXPECT_EQ(990 * sizeof(uint64_t), room.second);
    EXPECT_EQ(room.first, static_cast<void*>(pool.get()));
    EXPECT_EQ(16u, pool.roomAhead(16).second);
    for (int i = 0; i < 989; ++i) pool.get();
    EXPECT_EQ(0u, pool.roomAhead(16).second);

    uint64_t* pFirst(pool.get());
    *pFirst = 42;
    room = pool.roomAhead(size_t(1) << 30);
    EXPECT_EQ(static_cast<void*>(pFirst + 1), room.first);
    EXPECT_EQ((3000000 - 1) * sizeof(uint64_t), room.second);
    uint64_t* pNext(static_cast<uint64_t*>(room.first));
    pNext[5] = 5;
    std::thread helper([room] { VELTH_TOOLS::populateForWrite(room.first, room.second); });
    helper.join();
    VELTH_TOOLS::populateForWrite(nullptr, 0);
    EXPECT_EQ(42u, *pFirst);
    EXPECT_EQ(5u, pNext[5]);
    size_t numWritten(0);
    for (int i = 0; i < 3000000 - 1; ++i) {
        pNext[i] = static_cast<uint64_t>(i);
        numWritten += pool.get() == pNext + i;
    }
    EXPECT_EQ(size_t(3000000 - 1), numWritten);
}
