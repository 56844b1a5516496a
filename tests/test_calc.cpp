/*
 * Checks the grid class Calc, which turns points into cell codes in two layouts and back, steps
 * from cell to cell within a code and moves points into a given cell. Expected codes come from
 * small helpers that compute them separately, so an error in the library is not repeated in the
 * expectation. Most grids have unit cells at the origin, where the cell index is simply the whole
 * part of a coordinate. Input beyond what the codes can hold must fail a named check instead of
 * giving a wrong cell.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "Calc.h"
#include "helpers/checks.h"

using namespace VELTH_QORVEL;
using qorvel_test::expectCheckFails;

namespace
{

// Bit-by-bit interleave, independent of the library's table and masks.
uint64_t ccdOf(uint64_t x, uint64_t y, uint64_t z)
{
    uint64_t code(0);
    // Each axis has 21 bits, and bit k of x, y and z lands in bits 3k+2, 3k+1 and 3k. For (2, 3,
    // 5) the triples from k = 0 are 011, 110 and 001, so the code is 3 + 6*8 + 1*64 = 115.
    for (int k = 0; k < 21; ++k) {
        code |= ((x >> k) & 1) << (3 * k + 2);
        code |= ((y >> k) & 1) << (3 * k + 1);
        code |= ((z >> k) & 1) << (3 * k);
    }
    return code;
}

uint64_t rcdOf(uint64_t x, uint64_t y, uint64_t z)
{
    // Three 21-bit fields side by side: z from bit 0, y from bit 21, x from bit 42. The sum keeps
    // them apart only while y and z stay below 2^21.
    return x * (uint64_t(1) << 42) + y * (uint64_t(1) << 21) + z;
}

// A grid whose cells are unit cubes starting at the origin.
Calc unitGrid(int levels)
{
    // An extent of 2^levels divided into 2^levels cells makes each step exactly 1.
    const double side(std::ldexp(1.0, levels));
    return Calc(0, 0, 0, side, side, side, levels);
}

Point3 centreOf(uint64_t x, uint64_t y, uint64_t z)
{
    // Half a cell from every face, so truncation gives the index without rounding trouble, and the
    // sum is exact in a double even at 21 levels.
    return Point3(x + 0.5, y + 0.5, z + 0.5);
}

bool sameBits(const Point3& a, const Point3& b)
{
    // Covers the colour as well as the coordinates, and tells 0.0 from -0.0, which a numeric
    // comparison does not.
    return std::memcmp(&a, &b, sizeof(Point3)) == 0;
}

} // namespace

TEST(Calc, StepsAndInverseFactorsComeFromTheExtentAndLevels)
{
    // Three levels make 8 cells per axis, so the extents 10, 20 and 40 give steps of 1.25, 2.5 and
    // 5. They differ so that a mix-up of axes shows.
    const Calc grid(-1, 2, 3, 10, 20, 40, 3);
    EXPECT_EQ(grid.getNumLevels(), 3);
    EXPECT_EQ(grid.getCellsPerAxis(), 8u);
    EXPECT_DOUBLE_EQ(grid.getSideLen(), 1.25);
    EXPECT_DOUBLE_EQ(grid.getStepY(), 2.5);
    EXPECT_DOUBLE_EQ(grid.getStepZ(), 5.0);
    EXPECT_EQ(grid.getInvStepX(), 8.0 / 10.0);
    EXPECT_EQ(grid.getInvStepZ(), 8.0 / 40.0);
    EXPECT_EQ(grid.getX0(), -1.0);
}

TEST(Calc, CodesOfPointsOnAnEightCellGrid)
{
    const Calc grid(unitGrid(3));
    struct Case
    {
        Point3 p;
        CCD ccd;
        RCD rcd;
    };
    // Literal codes pin down the bit layout without relying on ccdOf: one step in x adds 4, in y 2
    // and in z 1.
    const Case cases[] = {
        {Point3(0.5, 0.5, 0.5), 0, 0},
        {Point3(1.5, 0.5, 0.5), 4, 0x40000000000ULL},
        {Point3(0.5, 1.5, 0.5), 2, 0x200000ULL},
        {Point3(0.5, 0.5, 1.5), 1, 1},
        {centreOf(2, 3, 5), 115, rcdOf(2, 3, 5)},
        {centreOf(1, 2, 3), 29, (uint64_t(1) << 42) + 2 * (uint64_t(1) << 21) + 3},
        {centreOf(7, 7, 7), 511, rcdOf(7, 7, 7)},
        // Within one step below the origin still truncates to cell 0.
        {Point3(-0.5, 0.25, -0.999), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grid.getCCD(&c.p), c.ccd) << c.p;
        EXPECT_EQ(grid.getRCD(&c.p), c.rcd) << c.p;
    }
    EXPECT_EQ(grid.rcd2ccd(rcdOf(1, 2, 3)), 29u);
}

TEST(Calc, CodesMatchBitInterleaveAndRoundTripAtEveryLevel)
{
    std::mt19937_64 gen(11);
    for (int levels = 1; levels <= MAXLEVELS; ++levels) {
        const Calc grid(unitGrid(levels));
        const uint64_t top((uint64_t(1) << levels) - 1);
        std::uniform_int_distribution<uint64_t> dist(0, top);
        for (int i = 0; i < 200; ++i) {
            uint64_t x(dist(gen)), y(dist(gen)), z(dist(gen));
            // The two extreme cells are forced in, since random draws would hardly ever hit them
            // at high levels.
            if (i == 0) x = y = z = top;
            if (i == 1) x = y = z = 0;
            const Point3 p(centreOf(x, y, z));
            const CCD ccd(grid.getCCD(&p));
            ASSERT_EQ(ccd, ccdOf(x, y, z)) << levels << ": " << x << " " << y << " " << z;
            ASSERT_EQ(grid.getRCD(&p), rcdOf(x, y, z));
            ASSERT_EQ(grid.rcd2ccd(rcdOf(x, y, z)), ccd);
            // Exact comparison is justified: on unit cells the corners are whole numbers and the
            // centres end in .5.
            ASSERT_EQ(grid.getRefPoint(ccd), Point3(double(x), double(y), double(z)));
            ASSERT_EQ(grid.getRefPoint_RCD(rcdOf(x, y, z)), Point3(double(x), double(y), double(z)));
            ASSERT_EQ(grid.getMidPoint(ccd), p);
            ASSERT_EQ(grid.getMidPoint_RCD(rcdOf(x, y, z)), p);
        }
    }
}

TEST(Calc, ReferencePointsCarryNoColourAndIgnoreBitsAboveTheLevels)
{
    const Calc grid(unitGrid(3));
    EXPECT_EQ(grid.getMidPoint(0), Point3(0.5, 0.5, 0.5));
    // Code 7 has the lowest bit of all three axes set, which is cell (1, 1, 1).
    EXPECT_EQ(grid.getRefPoint(7), Point3(1, 1, 1));
    EXPECT_FALSE(grid.getRefPoint(7).hasColor());
    EXPECT_FALSE(grid.getMidPoint(7).hasColor());
    EXPECT_FALSE(grid.getRefPoint_RCD(7).hasColor());
    // Three levels use 9 bits, so the extra 7 in bits 9 to 11 has to be masked away.
    EXPECT_EQ(grid.getRefPoint(7 | (CCD(7) << 9)), Point3(1, 1, 1));
    double x, y, z;
    grid.extractDoubleCCD(ccdOf(3, 0, 6), x, y, z);
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(z, 6.0);
}

TEST(Calc, FarFaceOfTheBoxEncodesTheExtraIndexBelowTwentyOneLevels)
{
    // The spacing estimate sizes a 20-level grid on the points' box, so its far face yields
    // index 2^20, which must stay distinct from every other cell.
    const Calc grid(unitGrid(20));
    const Point3 p(std::ldexp(1.0, 20), 0.5, 0.5);
    // Index 2^20 needs bit 20, the last one an axis has, and so sets bit 62 of the interleaved
    // code. At 21 levels there is no such spare bit, and the far face fails instead, as the next
    // test requires.
    EXPECT_EQ(grid.getCCD(&p), ccdOf(uint64_t(1) << 20, 0, 0));
    EXPECT_EQ(grid.getRCD(&p), rcdOf(uint64_t(1) << 20, 0, 0));
}

TEST(Calc, PositionsOutsideTheCodeWidthFailInsteadOfAliasing)
{
    const Calc grid(unitGrid(21));
    const double face(std::ldexp(1.0, 21));
    const double nan(std::numeric_limits<double>::quiet_NaN());
    // One axis is out of range at a time. The lower bound is strict, so -1.0 fails although -0.999
    // still truncates to cell 0, and NaN fails because it compares false with everything.
    const Point3 outside[] = {
        Point3(face, 0.5, 0.5), Point3(0.5, face, 0.5), Point3(0.5, 0.5, face), Point3(-1.0, 0.5, 0.5),
        Point3(0.5, -5e30, 0.5), Point3(nan, 0.5, 0.5), Point3(0.5, 0.5, 1e300),
    };
    for (const Point3& p : outside) {
        expectCheckFails([&] { grid.getCCD(&p); }, "cellPos>-1.0 && cellPos<2097152.0");
        expectCheckFails([&] { grid.getRCD(&p); }, "cellPos>-1.0 && cellPos<2097152.0");
    }
    const Point3 last(face - 0.5, face - 0.5, face - 0.5);
    // The last cell has all 3 * 21 = 63 bits set.
    EXPECT_EQ(grid.getCCD(&last), uint64_t(0x7fffffffffffffffULL));
}

TEST(Calc, SparseIncrementAndDecrementCarryAcrossLevels)
{
    const Calc grid(unitGrid(3));
    struct Case
    {
        uint64_t value, axTriBit, inc;
    };
    // inc(value) == inc and dec(inc) == value.
    const Case cases[] = {
        {0, 4, 4}, {4, 4, 32}, {36, 4, 256}, {0, 1, 1}, {1, 1, 8}, {9, 1, 64},
        {2 | 4, 2, 16 | 4}, // the x bit passes through
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grid.incSparse(c.value, c.axTriBit), c.inc) << c.value;
        EXPECT_EQ(grid.decSparse(c.inc, c.axTriBit), c.value) << c.inc;
    }
    EXPECT_EQ(grid.decSparse(256, 4), 36u);

    std::mt19937_64 gen(5);
    for (int levels : {1, 7, 21}) {
        const Calc g(unitGrid(levels));
        // The upper limit is 2^levels - 2, so that n + 1 is still a cell of the grid.
        std::uniform_int_distribution<uint64_t> dist(0, (uint64_t(1) << levels) - 2);
        for (int i = 0; i < 500; ++i) {
            const uint64_t n(dist(gen)), other(ccdOf(dist(gen), 0, dist(gen)));
            for (uint64_t ax : {4u, 2u, 1u}) {
                // The other value holds x and z bits only. It can accompany a step in y, but would
                // overlap the moving bits of a step in x or z.
                const uint64_t noise(ax == 2 ? other : 0);
                ASSERT_EQ(g.incSparse(g.numberToSparse(n, ax) | noise, ax), g.numberToSparse(n + 1, ax) | noise);
                ASSERT_EQ(g.decSparse(g.numberToSparse(n + 1, ax) | noise, ax), g.numberToSparse(n, ax) | noise);
            }
        }
    }
}

TEST(Calc, SparseStepsOffTheGridFail)
{
    const Calc grid(unitGrid(3));
    expectCheckFails([&] { grid.decSparse(0, 4); }, "false");
    expectCheckFails([&] { grid.incSparse(grid.numberToSparse(7, 4), 4); }, "false");
    // Here z is 0 while x and y are not: the borrow must fail rather than take a bit from another
    // axis.
    expectCheckFails([&] { grid.decSparse(ccdOf(5, 5, 0), 1); }, "false");
    const Calc wide(unitGrid(21));
    expectCheckFails([&] { wide.incSparse(wide.numberToSparse(0x1fffff, 2), 2); }, "false");
    // Zero levels means a single cell, so there is no neighbour in either direction.
    const Calc single(unitGrid(0));
    expectCheckFails([&] { single.incSparse(0, 1); }, "false");
    expectCheckFails([&] { single.decSparse(0, 1); }, "false");
}

TEST(Calc, NumberToSparseKeepsTheGridsLevelsOnly)
{
    const Calc grid(unitGrid(3));
    // 5 is binary 101, which in z goes to bits 0 and 6: 1 + 64 = 65. An axis value of 7 spreads
    // the number over all three axes at once.
    EXPECT_EQ(grid.numberToSparse(5, 1), 65u);
    EXPECT_EQ(grid.numberToSparse(7, 7), 511u);
    // 13 is binary 1101; bit 3 lies beyond three levels and is dropped, leaving 5.
    EXPECT_EQ(grid.numberToSparse(8 + 5, 1), 65u);
    EXPECT_EQ(grid.rcd2ccd(rcdOf(9, 10, 11)), ccdOf(1, 2, 3));
    EXPECT_EQ(unitGrid(0).numberToSparse(5, 1), 0u);
    expectCheckFails([&] { grid.numberToSparse(1, 8); }, "axTriBit<8");
}

TEST(Calc, AdaptPointLeavesAPointInsideItsCellUntouched)
{
    // An origin and extent that are not exact in binary, so that rounding takes part in finding
    // the cell.
    const Calc grid(Calc(0.1, -3.7, 2.2, 1.3, 1.3, 1.3, 10));
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> dist(0.0, 1.3);
    for (int i = 0; i < 1000; ++i) {
        Point3 p(0.1 + dist(gen), -3.7 + dist(gen), 2.2 + dist(gen), 1, 2, 3, 4);
        const Point3 before(p);
        // The target is the cell the point is already in, so the result must be false, meaning not
        // moved, and the bytes must stay as they were.
        ASSERT_FALSE(grid.adaptPointToRCD(grid.getRCD(&p), p));
        ASSERT_TRUE(sameBits(p, before));
    }
}

TEST(Calc, AdaptPointMovesAPointWellInsideTheTargetCell)
{
    const Calc grid(unitGrid(4));
    const RCD target(rcdOf(5, 6, 7));
    // The starts include points on a face of the target cell, just short of one, and far outside
    // the grid.
    const Point3 starts[] = {Point3(0, 0, 0), Point3(5.0, 5.9999, 7.0), Point3(6.0, 6.5, 7.5), Point3(5.5, 6.5, 100.0),
                             Point3(-1e9, 1e9, 7.5)};
    for (Point3 p : starts) {
        p.setColor(9, 8, 7, 6);
        ASSERT_TRUE(grid.adaptPointToRCD(target, p));
        EXPECT_EQ(grid.getRCD(&p), target);
        EXPECT_TRUE(p.hasColor());
        EXPECT_EQ(p.r(), 9);
        // Offsets from the cell's lower corner. Even an axis that already had the right index must
        // end up clear of the faces: x = 5.0 gives index 5, yet has to finish at 5.001 or more.
        for (double c : {p.x() - 5.0, p.y() - 6.0, p.z() - 7.0}) {
            EXPECT_GE(c, 0.001);
            EXPECT_LE(c, 0.999);
        }
    }
}

TEST(Calc, ConstructorRejectsGridsTheCodesCannotAddress)
{
    EXPECT_EQ(Calc(0, 0, 0, 1, 1, 1, 21).getCellsPerAxis(), uint64_t(1) << 21);
    expectCheckFails([] { Calc(0, 0, 0, 1, 1, 1, 22); }, "numLevels<=MAXLEVELS");
    // Neither 64 nor the -1 below is even a valid shift count for a 64-bit integer.
    expectCheckFails([] { Calc(0, 0, 0, 1, 1, 1, 64); }, "numLevels<=MAXLEVELS");
    expectCheckFails([] { Calc(0, 0, 0, 1, 1, 1, -1); }, "numLevels>=0");
    const double inf(std::numeric_limits<double>::infinity());
    const double nan(std::numeric_limits<double>::quiet_NaN());
    // NaN is caught by the same check as zero and negative extents, because NaN > 0 is false.
    // Infinity passes that comparison and needs the separate finite check below.
    for (double extent : {0.0, -1.0, nan}) {
        expectCheckFails([&] { Calc(0, 0, 0, 1, extent, 1, 5); }, "dx>0 && dy>0 && dz>0");
    }
    expectCheckFails([&] { Calc(0, 0, 0, 1, 1, inf, 5); },
                     "std::isfinite(dx) && std::isfinite(dy) && std::isfinite(dz)");
}
