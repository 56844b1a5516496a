// RCDStore and RCDMatrix: blocks, links, neighbourhood reads and the per-thread block cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "Calc.h"
#include "QorvelBugException.h"
#include "RCDStore.h"

using namespace VELTH_QORVEL;

namespace
{

// Stores are built from a pointer to this Calc, so each test declares its Calc before the store;
// locals are destroyed in reverse order, and the Calc outlives the store.
Calc unitGrid()
{
    return Calc(0.0, 0.0, 0.0, 1024.0, 1024.0, 1024.0, 10);
}

// Takes whole-grid coordinates. Blocks are 64 cells wide, so x = 197 lies in the block starting at
// 192, at local x = 5.
RCD rcdAt(int x, int y, int z)
{
    return makeRCD(x, y, z);
}

// The configuration read through the store.
int configuration(const RCDStore& store, RCD rcd, unsigned int& cfg)
{
    // The lookup picks the block and the local address picks the cell within it. cfg is written
    // only when the cell is alive; for a dead one the result is -1.
    return store.getRCDMatrix(rcd)->getConfiguration(RCDMatrix::rcdToAddr(rcd), cfg);
}

} // namespace

TEST(RCDStore, EmptyCellVectorBuildsNoBlock)
{
    Calc calc(unitGrid());
    RCDStore store(&calc, VRCD());
    EXPECT_EQ(store.getNumMatrices(), 0u);
    VRCD vOut;
    store.getAllRCD(vOut);
    EXPECT_TRUE(vOut.empty());
    // A lookup that finds no block throws instead of returning null.
    EXPECT_THROW(store.getRCDMatrix(rcdAt(5, 5, 5)), QorvelBugException);
}

TEST(RCDStore, AddressSplitRoundTrips)
{
    // The three axes get different block and local parts (192 + 5, 448 + 62, 64 + 63), so a mix-up
    // of axes would show.
    const RCD rcd(rcdAt(64 * 3 + 5, 64 * 7 + 62, 64 + 63));
    const ADDR a(RCDMatrix::rcdToAddr(rcd));
    EXPECT_EQ(a, RCDMatrix::getAddr(5, 62, 63));
    uint64_t x, y, z;
    RCDMatrix::addressToXYZ(a, x, y, z);
    EXPECT_EQ(x, 5u);
    EXPECT_EQ(y, 62u);
    EXPECT_EQ(z, 63u);
    // The two masks split a code without loss: the upper part is the block's origin, the local
    // part the offset from it.
    EXPECT_EQ(rcd & RCD_UPPER_MASK, rcdAt(64 * 3, 64 * 7, 64));
    EXPECT_EQ(rcd & RCD_LOCAL_MASK, rcdAt(5, 62, 63));
}

TEST(RCDStore, ConfigurationOfIsolatedFullAndDeadCells)
{
    Calc calc(unitGrid());
    VRCD vFull;
    // Fills the cube 19..21 on each axis, so that (20, 20, 20) has all 26 neighbours. Everything
    // here stays inside the block at the origin.
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) vFull.push_back(rcdAt(20 + dx, 20 + dy, 20 + dz));
    vFull.push_back(rcdAt(40, 40, 40));
    RCDStore store(&calc, vFull);
    unsigned int cfg(0);
    EXPECT_EQ(configuration(store, rcdAt(40, 40, 40), cfg), 1);
    // Bit 13 alone: the cell itself sits at 1 + 3 * 1 + 9 * 1 in its own 3x3x3 neighbourhood.
    EXPECT_EQ(cfg, 0x2000u);
    EXPECT_EQ(configuration(store, rcdAt(20, 20, 20), cfg), 27);
    // The 27 low bits are set, and the count of 27 includes the centre.
    EXPECT_EQ(cfg, 0x7ffffffu);

    store.getRCDMatrix(rcdAt(20, 20, 20))->clearAlive(RCDMatrix::rcdToAddr(rcdAt(20, 20, 20)));
    // A marker value, to show that the call on a dead cell leaves cfg as it was.
    cfg = 12345;
    EXPECT_EQ(configuration(store, rcdAt(20, 20, 20), cfg), -1);
    EXPECT_EQ(cfg, 12345u);
    // The centre's own state does not matter to the neighbour lists.
    VRCD vNeigs;
    store.getRCDMatrix(rcdAt(20, 20, 20))->getNeigRCD26(RCDMatrix::rcdToAddr(rcdAt(20, 20, 20)), vNeigs);
    EXPECT_EQ(vNeigs.size(), 26u);
    // With a null list the neighbours are only counted.
    EXPECT_EQ(store.getRCDMatrix(rcdAt(20, 20, 20))->getNeigs6(RCDMatrix::rcdToAddr(rcdAt(20, 20, 20)), nullptr), 6);
}

TEST(RCDStore, NeighbourhoodReadsAgreeWithSetMembershipAcrossBlockBorders)
{
    Calc calc(unitGrid());
    // The fixed seed gives the same cell sets on each run with the same library.
    std::mt19937 gen(3);
    // Local coordinates at and next to the block faces exercise every way a read can leave a block.
    const std::vector<int> vLocal = {0, 1, 31, 62, 63};
    for (int lx : vLocal) {
        for (int ly : vLocal) {
            for (int lz : vLocal) {
                // The block lies away from the grid's lower limit, so steps over its low faces
                // stay valid: local x = 0 has its -x neighbour at 127.
                const int cx(128 + lx), cy(64 + ly), cz(192 + lz);
                // The centre is always present; otherwise its block might not exist and the
                // configuration would be -1.
                std::set<RCD> sCells = {rcdAt(cx, cy, cz)};
                // n encodes the offset as (dx + 1) + 3 (dy + 1) + 9 (dz + 1). For example n = 5
                // gives dx = 1, dy = 0, dz = -1.
                for (int n = 0; n < 27; ++n)
                    if (gen() % 2) sCells.insert(rcdAt(cx + n % 3 - 1, cy + n / 3 % 3 - 1, cz + n / 9 - 1));
                const VRCD vCells(sCells.begin(), sCells.end());
                RCDStore store(&calc, vCells);
                const RCD centre(rcdAt(cx, cy, cz));
                unsigned int cfg(0);
                const int count(configuration(store, centre, cfg));

                unsigned int expectedCfg(0);
                VRCD vExpected26, vExpected6;
                for (int n = 0; n < 27; ++n) {
                    const RCD r(rcdAt(cx + n % 3 - 1, cy + n / 3 % 3 - 1, cz + n / 9 - 1));
                    if (!sCells.count(r)) continue;
                    expectedCfg |= 1u << n;
                    // The centre counts in the mask but is not its own neighbour. Ascending n is
                    // also the order in which the list must come.
                    if (n != POS_CENTRE) vExpected26.push_back(r);
                }
                // The face neighbours in the order -x, +x, -y, +y, -z, +z. The vectors are
                // compared element by element, so this order is part of the check.
                for (int n : {12, 14, 10, 16, 4, 22})
                    if ((expectedCfg >> n) & 1) vExpected6.push_back(rcdAt(cx + n % 3 - 1, cy + n / 3 % 3 - 1, cz + n / 9 - 1));

                ASSERT_EQ(cfg, expectedCfg) << lx << " " << ly << " " << lz;
                ASSERT_EQ(count, __builtin_popcount(expectedCfg));
                const RCDMatrix* pM(store.getRCDMatrix(centre));
                VRCD v26, v6;
                pM->getNeigRCD26(RCDMatrix::rcdToAddr(centre), v26);
                ASSERT_EQ(v26, vExpected26);
                ASSERT_EQ(pM->getNeigs6(RCDMatrix::rcdToAddr(centre), &v6), static_cast<int>(vExpected6.size()));
                ASSERT_EQ(v6, vExpected6);
            }
        }
    }
}

TEST(RCDStore, NeighbourInMissingBlockCountsAsDead)
{
    Calc calc(unitGrid());
    // Local x = 63: the +x neighbour lies in a block that does not exist.
    RCDStore store(&calc, {rcdAt(63, 10, 10), rcdAt(62, 10, 10)});
    EXPECT_EQ(store.getNumMatrices(), 1u);
    unsigned int cfg(0);
    EXPECT_EQ(configuration(store, rcdAt(63, 10, 10), cfg), 2);
    // Bit 13 is the cell itself, bit 12 its -x neighbour at 62. Bit 14, for x = 64, stays clear.
    EXPECT_EQ(cfg, (1u << 12) | (1u << 13));
    VRCD v6;
    EXPECT_EQ(store.getRCDMatrix(rcdAt(63, 10, 10))->getNeigs6(RCDMatrix::rcdToAddr(rcdAt(63, 10, 10)), &v6), 1);
    EXPECT_EQ(v6, VRCD{rcdAt(62, 10, 10)});
}

TEST(RCDStore, AdjacentBlocksAreLinkedBothWays)
{
    Calc calc(unitGrid());
    // One cell per block is enough to create it. The block at x = 256 is not adjacent to the one
    // at 64, since those at 128 and 192 are absent.
    RCDStore store(&calc, {rcdAt(0, 0, 0), rcdAt(64, 0, 0), rcdAt(64, 64, 64), rcdAt(256, 0, 0)});
    const RCDMatrix* pA(store.getRCDMatrix(rcdAt(0, 0, 0)));
    const RCDMatrix* pB(store.getRCDMatrix(rcdAt(64, 0, 0)));
    const RCDMatrix* pC(store.getRCDMatrix(rcdAt(64, 64, 64)));
    EXPECT_EQ(pA->getNeigMtx(1, 0, 0), pB);
    EXPECT_EQ(pB->getNeigMtx(-1, 0, 0), pA);
    EXPECT_EQ(pA->getNeigMtx(1, 1, 1), pC);
    EXPECT_EQ(pC->getNeigMtx(-1, -1, -1), pA);
    EXPECT_EQ(pB->getNeigMtx(0, 1, 1), pC);
    EXPECT_EQ(pB->getNeigMtx(1, 0, 0), nullptr);
    // The zero offset gives null, not the block itself.
    EXPECT_EQ(pA->getNeigMtx(0, 0, 0), nullptr);
}

TEST(RCDStore, AllCellsComeBlockByBlockThenByZYX)
{
    Calc calc(unitGrid());
    // The input is unsorted and holds (0, 0, 1) twice; the output must be ordered and list it
    // once.
    const VRCD vCells = {rcdAt(64, 0, 0), rcdAt(1, 0, 0), rcdAt(0, 1, 0), rcdAt(0, 0, 1), rcdAt(0, 0, 1),
                         rcdAt(5, 5, 5)};
    RCDStore store(&calc, vCells);
    // The entry already in the vector must survive, as getAllRCD appends.
    VRCD vOut = {42};
    store.getAllRCD(vOut);
    const VRCD vExpected = {42, rcdAt(1, 0, 0), rcdAt(0, 1, 0), rcdAt(0, 0, 1), rcdAt(5, 5, 5), rcdAt(64, 0, 0)};
    EXPECT_EQ(vOut, vExpected);
    const RCDMatrix* pM(store.getRCDMatrix(rcdAt(0, 0, 0)));
    // The address bounds cover this block's cells only, so the cell at x = 64 has no part in them.
    EXPECT_EQ(pM->getMinAddr(), RCDMatrix::getAddr(1, 0, 0));
    EXPECT_EQ(pM->getMaxAddr(), RCDMatrix::getAddr(5, 5, 5));
}

TEST(RCDStore, UpperNeighbourPartWrapsWithoutRangeCheck)
{
    // 2097152 is 2^21, so this is the origin of the last block on an axis with 21-bit coordinates.
    const uint64_t top(2097152 - 64);
    struct Case
    {
        RCD rcd;
        int dx, dy, dz;
        uint64_t expected;
    };
    // The local part is dropped: (70, 5, 130) counts as block (64, 0, 128). A step below 0 in y or
    // z wraps to the top and borrows from the next axis, so (128, 0, 64) with dy = -1 gives x =
    // 64. A step past the top wraps to 0 without a carry: (64, top, 3) with dy = 1 keeps x = 64.
    const std::vector<Case> vCases = {
        {rcdAt(70, 5, 130), 1, 0, -1, rcdAt(128, 0, 64)},
        {rcdAt(128, 0, 64), 0, -1, 0, rcdAt(64, top, 64)},
        {rcdAt(64, 0, 0), 0, 0, -1, rcdAt(0, top, top)},
        {rcdAt(64, top, 3), 0, 1, 0, rcdAt(64, 0, 0)},
        {rcdAt(64, 64, top), 0, 0, 1, rcdAt(64, 64, 0)},
    };
    for (const Case& c : vCases)
        EXPECT_EQ(RCDStore::getUpperNeigPart(c.rcd, c.dx, c.dy, c.dz), c.expected) << std::hex << c.rcd;
    // Below x block 0 the step sets bit 63, which no block key has.
    EXPECT_NE(RCDStore::getUpperNeigPart(rcdAt(5, 5, 5), -1, 0, 0) >> 63, 0u);
}

TEST(RCDStore, LabelsAreConsecutiveAndCachesFollowTheStore)
{
    Calc calc(unitGrid());
    RCDStore first(&calc, {rcdAt(10, 10, 10)});
    RCDStore second(&calc, {rcdAt(10, 10, 10)});
    EXPECT_EQ(second.getStoreLabel(), first.getStoreLabel() + 1);

    // Same cell, two stores: alternating lookups must reset the thread's cache every time.
    auto alternate = [&] {
        for (int i = 0; i < 1000; ++i) {
            // The stores own different blocks for the cell, so equal pointers would mean that one
            // lookup was answered from the other store's cached block.
            if (first.getRCDMatrix(rcdAt(10, 10, 10)) == second.getRCDMatrix(rcdAt(10, 10, 10))) return false;
        }
        return true;
    };
    EXPECT_TRUE(alternate());
    bool bOtherThread(false);
    std::thread t([&] { bOtherThread = alternate(); });
    // The join must come before the flag is read: it makes the thread's write complete and visible
    // here.
    t.join();
    EXPECT_TRUE(bOtherThread);

    {
        RCDStore gone(&calc, {rcdAt(10, 10, 10)});
        // Leaves a block of this store in the thread's cache just before the store is destroyed.
        gone.getRCDMatrix(rcdAt(10, 10, 10));
    }
    // A new store at the same address never sees the destroyed store's cached block.
    RCDStore fresh(&calc, {rcdAt(11, 10, 10)});
    EXPECT_TRUE(fresh.isAlive(rcdAt(11, 10, 10)));
    // Cells 10 and 11 share a block origin, so a stale cached block would still report 10 as
    // alive.
    EXPECT_FALSE(fresh.isAlive(rcdAt(10, 10, 10)));
}
