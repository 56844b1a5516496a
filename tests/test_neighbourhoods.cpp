/*
 * Checks how Calc finds the cells next to a cell or around a lattice edge, and how it classifies
 * pairs of cells. Expected codes are built here from plain x, y, z indices by ccdOf (interleaved
 * bits) and rcdOf (three packed fields), so Calc's own code arithmetic is never used to confirm
 * itself. Offset tables and nested loops then fix which neighbour belongs in which slot, since the
 * order is part of what is tested. The same blocks are tried inside the grid, close to its far
 * border and beyond it, where a check must fail instead of a code wrapping round.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cmath>

#include "Calc.h"
#include "helpers/checks.h"

using namespace VELTH_QORVEL;
using qorvel_test::expectCheckFails;

namespace
{

// Signed, so that offsets of -1 and differences between cells can be written directly. A sum must
// be back at zero or above before it goes into ccdOf or rcdOf.
struct Idx
{
    int64_t x, y, z;
};

// Interleaves 21 bits per axis into 63, with x as the highest bit of each group of three: (1, 0,
// 0) gives 4, (0, 1, 0) gives 2 and (0, 0, 1) gives 1. Higher coordinate bits are dropped.
uint64_t ccdOf(Idx c)
{
    uint64_t code(0);
    for (int k = 0; k < 21; ++k) {
        code |= ((uint64_t(c.x) >> k) & 1) << (3 * k + 2);
        code |= ((uint64_t(c.y) >> k) & 1) << (3 * k + 1);
        code |= ((uint64_t(c.z) >> k) & 1) << (3 * k);
    }
    return code;
}

// Nothing is masked, so a coordinate of 2^21 or more would run into the next field. Codes sort by
// x, then y, then z.
uint64_t rcdOf(Idx c)
{
    return (uint64_t(c.x) << 42) | (uint64_t(c.y) << 21) | uint64_t(c.z);
}

Idx operator+(Idx a, Idx b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// The side is 2^levels, so three levels give a cube of side 8, in line with the cell indices 0 to
// 7 used below.
Calc unitGrid(int levels)
{
    const double side(std::ldexp(1.0, levels));
    return Calc(0, 0, 0, side, side, side, levels);
}

// The block orders, written out as the offset tables they are defined by.
const Idx PLUS_OFFSETS[8] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
// The given cell sits in slot 5 here, but in slot 0 of the plus table.
const Idx SYM_OFFSETS[8] = {{-1, -1, 0}, {0, -1, 0}, {0, -1, -1}, {-1, -1, -1},
                            {-1, 0, 0},  {0, 0, 0},  {0, 0, -1},  {-1, 0, -1}};

// Cells away from the border at several levels, the last ones next to the far border of a
// 21-level grid.
struct GridCell
{
    int levels;
    Idx cell;
};
// Stepping from 0xfffff to 0x100000, or back, changes 21 bits at once, which tests the carry and
// the borrow. 0x1ffffe is one below the last index, so its upper neighbour still exists.
const GridCell INTERIOR[] = {
    {3, {1, 1, 1}}, {3, {3, 4, 5}}, {5, {15, 16, 7}}, {21, {1, 0x100000, 0xfffff}}, {21, {0x1ffffe, 0x1ffffe, 0x1ffffe}},
};

} // namespace

TEST(Neighbourhoods, BlockOfTheLowestCellFollowsThePlusTable)
{
    const Calc grid(unitGrid(3));
    // Slot 0 is the input and the other seven are filled from it.
    CCD a[8] = {0};
    grid.completeArrayPlus(a);
    EXPECT_EQ(std::vector<CCD>(a, a + 8), (std::vector<CCD>{0, 4, 5, 1, 2, 6, 7, 3}));

    for (const GridCell& gc : INTERIOR) {
        const Calc g(unitGrid(gc.levels));
        CCD arr[8] = {ccdOf(gc.cell)};
        g.completeArrayPlus(arr);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(arr[i], ccdOf(gc.cell + PLUS_OFFSETS[i])) << "slot " << i;
    }
}

TEST(Neighbourhoods, BlockOfTheHighestCellFollowsTheSymTable)
{
    const Calc grid(unitGrid(3));
    // Slot 5 holds the input, 7, which is cell (1, 1, 1). The 99s show that the other slots are
    // overwritten whatever they held.
    CCD a[8] = {99, 99, 99, 99, 99, 7, 99, 99};
    grid.completeArraySym(a);
    EXPECT_EQ(std::vector<CCD>(a, a + 8), (std::vector<CCD>{1, 5, 4, 0, 3, 7, 6, 2}));

    for (const GridCell& gc : INTERIOR) {
        const Calc g(unitGrid(gc.levels));
        CCD arr[8] = {};
        arr[5] = ccdOf(gc.cell);
        g.completeArraySym(arr);
        const Idx lowest(gc.cell + Idx{-1, -1, -1});
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(arr[i], ccdOf(gc.cell + SYM_OFFSETS[i])) << "slot " << i;
            // The same corner numbering as the plus order with z mirrored.
            const Idx p(PLUS_OFFSETS[i]);
            EXPECT_EQ(arr[i], ccdOf(lowest + Idx{p.x, p.y, 1 - p.z})) << "slot " << i;
        }
    }
}

TEST(Neighbourhoods, ThreeByThreeBlockRunsXFastestAndZSlowest)
{
    const Calc grid(unitGrid(3));
    CCD a[27];
    // Code 7 is cell (1, 1, 1). It lands in the middle slot, 1 + 3 + 9 = 13, and slot 0 is the
    // cell one step down on all axes, (0, 0, 0).
    grid.completeArray27(7, a);
    EXPECT_EQ(a[13], 7u);
    EXPECT_EQ(a[0], 0u);
    EXPECT_EQ(a[14], ccdOf({2, 1, 1}));

    for (const GridCell& gc : INTERIOR) {
        const Calc g(unitGrid(gc.levels));
        g.completeArray27(ccdOf(gc.cell), a);
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    EXPECT_EQ(a[(dx + 1) + 3 * (dy + 1) + 9 * (dz + 1)], ccdOf(gc.cell + Idx{dx, dy, dz}));
    }
}

TEST(Neighbourhoods, TwentySixRcdNeighboursRunZFastestAndSkipTheCentre)
{
    const Calc grid(unitGrid(3));
    RCD a[26];
    grid.completeArray26_RCD(rcdOf({1, 1, 1}), a);
    EXPECT_EQ(a[0], 0u);
    EXPECT_EQ(a[12], rcdOf({1, 1, 0}));
    EXPECT_EQ(a[13], rcdOf({1, 1, 2}));
    EXPECT_EQ(a[25], rcdOf({2, 2, 2}));

    const Calc wide(unitGrid(21));
    for (Idx c : {Idx{5, 9, 200}, Idx{0x1ffffe, 1, 0x1ffffe}}) {
        wide.completeArray26_RCD(rcdOf(c), a);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    const int j(9 * (dx + 1) + 3 * (dy + 1) + (dz + 1));
                    // The centre would be number 13. It is left out, so later neighbours move down
                    // one slot: (1, 1, 2) has j = 14 and is found in a[13].
                    if (j == 13) continue;
                    EXPECT_EQ(a[j < 13 ? j : j - 1], rcdOf(c + Idx{dx, dy, dz})) << j;
                }
    }
}

TEST(Neighbourhoods, NeighboursBeyondTheGridBorderFail)
{
    const Calc grid(unitGrid(3));
    struct Case
    {
        Idx cell;
        bool bPlusFails, bSymFails;
    };
    // At three levels the last index is 7: the plus block fails there and the sym block at 0. The
    // block of 27 reaches both ways, so it must fail in all six cases.
    const Case cases[] = {
        {{7, 3, 3}, true, false}, {{3, 7, 3}, true, false}, {{3, 3, 7}, true, false},
        {{0, 3, 3}, false, true}, {{3, 0, 3}, false, true}, {{3, 3, 0}, false, true},
    };
    for (const Case& c : cases) {
        CCD a[27] = {ccdOf(c.cell)};
        if (c.bPlusFails) expectCheckFails([&] { grid.completeArrayPlus(a); }, "false");
        CCD s[8] = {};
        s[5] = ccdOf(c.cell);
        if (c.bSymFails) expectCheckFails([&] { grid.completeArraySym(s); }, "false");
        expectCheckFails([&] { grid.completeArray27(ccdOf(c.cell), a); }, "false");
    }
    // At 21 levels the top cell must not wrap to index 0 of the same axis.
    const Calc wide(unitGrid(21));
    CCD a[27] = {ccdOf({3, 0x1fffff, 3})};
    expectCheckFails([&] { wide.completeArrayPlus(a); }, "false");
    expectCheckFails([&] { wide.completeArray27(ccdOf({3, 3, 0x1fffff}), a); }, "false");

    RCD r[26];
    // Here the limits are those of the packed field, not of the three-level grid: 0 has no lower
    // neighbour, and 0x1fffff plus one would spill into the next field.
    expectCheckFails([&] { grid.completeArray26_RCD(rcdOf({4, 4, 0}), r); }, "x>0 && y>0 && z>0");
    expectCheckFails([&] { grid.completeArray26_RCD(rcdOf({4, 0x1fffff, 4}), r); },
                     "x<RCD_FIELD && y<RCD_FIELD && z<RCD_FIELD");
}

TEST(Neighbourhoods, CellsAroundALatticeEdgeShareBothEndCorners)
{
    const Calc grid(unitGrid(3));
    // The 42 shows that cells are appended after what the vector already holds.
    std::vector<RCD> out{42};
    grid.getCbsAroundEdge(rcdOf({5, 5, 6}), rcdOf({5, 5, 5}), out);
    EXPECT_EQ(out, (std::vector<RCD>{42, rcdOf({5, 5, 5}), rcdOf({4, 5, 5}), rcdOf({5, 4, 5}), rcdOf({4, 4, 5})}));

    // Read on corner codes: each of the four cells has both end points among its corners.
    const Idx c{7, 8, 9};
    for (Idx step : {Idx{1, 0, 0}, Idx{0, 1, 0}, Idx{0, 0, 1}}) {
        for (bool bSwap : {false, true}) {
            const RCD a(rcdOf(c)), b(rcdOf(c + step));
            std::vector<RCD> cells;
            grid.getCbsAroundEdge(bSwap ? b : a, bSwap ? a : b, cells);
            ASSERT_EQ(cells.size(), 4u);
            // The lower end of the edge comes first, whichever way round the ends are passed.
            EXPECT_EQ(cells[0], a);
            std::vector<RCD> sorted(cells);
            std::sort(sorted.begin(), sorted.end());
            // unique only drops neighbouring repeats, hence the sort; getting the end back means
            // four different cells.
            EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
            for (RCD cell : cells) {
                const Idx i{int64_t(cell >> 42), int64_t((cell >> 21) & 0x1fffff), int64_t(cell & 0x1fffff)};
                for (Idx end : {c, c + step}) {
                    // Cell i has its corners at i and i + 1 on each axis, so a point is a corner
                    // when all three differences are 0 or 1.
                    EXPECT_TRUE(end.x - i.x >= 0 && end.x - i.x <= 1 && end.y - i.y >= 0 && end.y - i.y <= 1 &&
                                end.z - i.z >= 0 && end.z - i.z <= 1);
                }
            }
        }
    }
}

TEST(Neighbourhoods, CellsAroundAnEdgeRejectCodesThatAreNoEdge)
{
    const Calc grid(unitGrid(3));
    struct Case
    {
        Idx a, b;
        const char* condition;
    };
    // The ends are ordered by code first, so (5, 5, 5) to (6, 4, 5) gives ydiff = -1 and fails on
    // y, although x differs by a valid 1.
    const Case cases[] = {
        {{5, 5, 5}, {6, 6, 5}, "xdiff+ydiff+zdiff==1"},
        {{5, 5, 5}, {5, 5, 5}, "xdiff+ydiff+zdiff==1"},
        {{5, 5, 5}, {7, 5, 5}, "xdiff==0 || xdiff==1"},
        {{5, 5, 5}, {5, 7, 5}, "ydiff==0 || ydiff==1"},
        {{5, 5, 5}, {6, 4, 5}, "ydiff==0 || ydiff==1"},
        {{5, 5, 5}, {5, 5, 3}, "zdiff==0 || zdiff==1"},
        // One step down on the other axes would borrow from the next field.
        {{5, 0, 5}, {6, 0, 5}, "y>0 && z>0"},
        {{0, 5, 5}, {0, 6, 5}, "x>0 && z>0"},
        {{5, 0, 5}, {5, 0, 6}, "x>0 && y>0"},
    };
    for (const Case& c : cases) {
        std::vector<RCD> out;
        expectCheckFails([&] { grid.getCbsAroundEdge(rcdOf(c.a), rcdOf(c.b), out); }, c.condition);
        // The checks come before the first append, so a rejected edge leaves the vector as it was.
        EXPECT_TRUE(out.empty()) << c.condition;
    }
}

TEST(Neighbourhoods, NeighbourTypeCountsDifferingAxes)
{
    const Calc grid(unitGrid(3));
    struct Case
    {
        Idx a, b;
        NeigTyp type;
        int sameAxis;
    };
    // Only the number of differing axes counts, not the distance: (0, 0, 0) and (5, 0, 0) are
    // still NT_FACE. sameAxis is 0, 1 or 2 for x, y or z when exactly one axis agrees, otherwise
    // -1.
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, NT_FACE, -1},   {{0, 0, 0}, {1, 1, 0}, NT_EDGE, 2},
        {{0, 0, 0}, {1, 1, 1}, NT_CORNER, -1}, {{0, 0, 0}, {5, 0, 0}, NT_FACE, -1},
        {{3, 4, 5}, {3, 3, 6}, NT_EDGE, 0},    {{3, 4, 5}, {2, 4, 4}, NT_EDGE, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grid.getNeigType(ccdOf(c.a), ccdOf(c.b)), c.type);
        EXPECT_EQ(grid.getNeigType(ccdOf(c.b), ccdOf(c.a)), c.type);
        EXPECT_EQ(grid.getUniqueSameComponent(ccdOf(c.a), ccdOf(c.b)), c.sameAxis);
    }
    // Codes that differ outside every axis share all three.
    EXPECT_EQ(grid.getNeigType(0, uint64_t(1) << 63), NT_NONE);
    // Equal codes agree on three axes, so no single one can be named and the answer is -1.
    // getNeigType instead refuses equal codes, because their xor is zero.
    EXPECT_EQ(grid.getUniqueSameComponent(7, 7), -1);
    expectCheckFails([&] { grid.getNeigType(29, 29); }, "result_xor");
}

TEST(Neighbourhoods, NumSet8CountsBitsOfAByte)
{
    for (int v = 0; v < 256; ++v) ASSERT_EQ(Calc::getNumSet8(v), int(std::bitset<8>(v).count())) << v;
    expectCheckFails([] { Calc::getNumSet8(256); }, "val<256");
    expectCheckFails([] { Calc::getNumSet8(-1); }, "val>=0");
}
