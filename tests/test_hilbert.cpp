/*
 * Checks the Hilbert keys that GSS_HC3 gives to points in a box. Small curves are walked cell by
 * cell, while the tables addVls and nextS, which are indexed by octant and then state, are checked
 * directly for all twelve states. The remaining tests cover the curve's end points, points on
 * upper faces, boxes with a flat axis and refused key lengths.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "velth_tools/GSS_HC3.h"

using VELTH_TOOLS::GSS_HC3;

TEST(HilbertKeys, CurveRunsFromLowerCornerToLargestXCorner)
{
    struct Case
    {
        uint32_t bits;
        double x, y, z;
        uint32_t key;
    };
    const Case cases[] = {
        {27, 0, 0, 0, 0},
        {27, 1, 0, 0, (1u << 27) - 1},
        {30, 1, 0, 0, (1u << 30) - 1},
        {3, 1, 0, 0, 7},
        {0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        GSS_HC3 gen(0, 0, 0, 1, 1, 1, c.bits);
        EXPECT_EQ(gen.iReset(c.x, c.y, c.z), c.key) << c.bits << " bits at " << c.x << " " << c.y << " " << c.z;
    }
}

// Over the 2^k cells per axis of a k-level key, the keys of the cell centres are a permutation of
// 0 .. 8^k - 1 and each key's cell shares a face with the next key's cell.
TEST(HilbertKeys, CurveVisitsEveryCellOnceThroughFaceNeighbours)
{
    // Three key bits make one level, so 15 bits give n = 32 and 32768 cells. The box runs from 0
    // to n, which makes cells unit cubes with centres at +0.5.
    for (uint32_t bits : {3u, 6u, 9u, 12u, 15u}) {
        const int n(1 << (bits / 3));
        const size_t numCells(size_t(n) * n * n);
        GSS_HC3 gen(0, 0, 0, n, n, n, bits);
        std::vector<int> vCellOfKey(numCells, -1);
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y)
                for (int z = 0; z < n; ++z) {
                    const uint32_t key(gen.iReset(x + 0.5, y + 0.5, z + 0.5));
                    ASSERT_LT(key, numCells) << bits;
                    // Distinct keys below numCells for numCells cells leave no entry at -1, so the
                    // walk below reads only real cells.
                    ASSERT_EQ(vCellOfKey[key], -1) << bits << " bits: key " << key << " given twice";
                    vCellOfKey[key] = (x * n + y) * n + z;
                }
        for (size_t key = 0; key + 1 < numCells; ++key) {
            const int a(vCellOfKey[key]), b(vCellOfKey[key + 1]);
            // Undoes the packing (x * n + y) * n + z: for n = 4, cell 27 gives x = 1, y = 2, z =
            // 3.
            const int dist(std::abs(a / (n * n) - b / (n * n)) + std::abs(a / n % n - b / n % n) +
                           std::abs(a % n - b % n));
            ASSERT_EQ(dist, 1) << bits << " bits: keys " << key << " and " << key + 1;
        }
        EXPECT_EQ(vCellOfKey.front(), 0) << bits;
        EXPECT_EQ(vCellOfKey.back(), (n - 1) * n * n) << bits;
    }
}

TEST(HilbertKeys, EveryStateOrdersItsOctantsAlongFaces)
{
    for (int state = 0; state < 12; ++state) {
        int octantOfDigit[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        for (int octant = 0; octant < 8; ++octant) {
            const int digit(GSS_HC3::addVls[octant][state]);
            // Must stop the test on failure, since digit indexes the array next.
            ASSERT_TRUE(digit >= 0 && digit < 8 && octantOfDigit[digit] == -1) << "state " << state;
            octantOfDigit[digit] = octant;
            EXPECT_TRUE(GSS_HC3::nextS[octant][state] >= 0 && GSS_HC3::nextS[octant][state] < 12);
        }
        for (int digit = 0; digit < 7; ++digit) {
            // Octant numbers hold one bit per axis, so a face neighbour differs in exactly one: 3
            // ^ 7 = 4 passes, 3 ^ 4 = 7 is the opposite corner.
            const int diff(octantOfDigit[digit] ^ octantOfDigit[digit + 1]);
            EXPECT_TRUE(diff == 1 || diff == 2 || diff == 4) << "state " << state << " digit " << digit;
        }
    }
}

// Upper faces belong to the upper halves at every level, and so does everything on a flat axis.
TEST(HilbertKeys, UpperFacesAndFlatAxesFallIntoUpperHalves)
{
    GSS_HC3 cube(0, 0, 0, 1, 1, 1, 27);
    GSS_HC3 flat(0, 0, 0, 1, 1, 0, 27);
    // 27 bits are 9 levels or 512 cells per axis; this is the centre of the last one.
    const double top(511.5 / 512);
    EXPECT_EQ(cube.iReset(1, 1, 1), cube.iReset(top, top, top));
    EXPECT_EQ(cube.iReset(1, 0.3, 0.7), cube.iReset(top, 0.3, 0.7));
    for (double x : {0.0, 0.25, 0.6, 1.0})
        for (double y : {0.0, 0.4, 0.9})
            EXPECT_EQ(flat.iReset(x, y, 0), cube.iReset(x, y, 1)) << x << " " << y;
}

TEST(HilbertKeysDeathTest, InvalidBitLengthEndsWithStatusOne)
{
    // 28, 31 and 64 are not multiples of 3; 33 is, but exceeds a 32-bit key.
    for (uint32_t bits : {28u, 31u, 33u, 64u}) {
        // The message goes to standard output: the child sends it to standard error for the matcher.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                GSS_HC3 gen(0, 0, 0, 1, 1, 1, bits);
            },
            ::testing::ExitedWithCode(1), "GSS_HC3::GSS_HC3\\(\\.\\.\\): invalid bitlength\n")
            << bits;
    }
}
