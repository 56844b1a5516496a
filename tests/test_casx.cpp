// Cube case tables: the triangle rows and the extra- and removable-cell rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Casx.h"
#include "helpers/checks.h"

using namespace VELTH_QORVEL;
using qorvel_test::expectBug;

namespace
{

// Corner offsets relative to the block's smallest cell.
const int OFFSET[8][3] = {{0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 0, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}};

// Codes q0 .. q7 that are the corner numbers themselves, so output entries read as corners.
const CCD CORNERS[8] = {0, 1, 2, 3, 4, 5, 6, 7};

// Bit c of config stands for corner c, so 26, with bits 1, 3 and 4 set, gives 3. Only the low
// eight bits are counted, so callers keep config within 0 to 255.
int numSet(int config)
{
    int n(0);
    for (int c = 0; c < 8; ++c) n += (config >> c) & 1;
    return n;
}

// Finds the other end of the space diagonal, the corner that differs in x, y and z at once: corner
// 0 at (0,0,1) pairs with corner 6 at (1,1,0). Each of the eight corners has such a partner, so
// for 0 to 7 the result can be used as a shift count and -1 is not returned.
int opposite(int c)
{
    for (int o = 0; o < 8; ++o) {
        if (OFFSET[o][0] != OFFSET[c][0] && OFFSET[o][1] != OFFSET[c][1] && OFFSET[o][2] != OFFSET[c][2]) return o;
    }
    return -1;
}

// Counts the axes on which two corners differ: 1 means the two cells share a face, 2 that they lie
// diagonally in a face of the block, 3 that they are opposite.
int numDiffering(int a, int b)
{
    return (OFFSET[a][0] != OFFSET[b][0]) + (OFFSET[a][1] != OFFSET[b][1]) + (OFFSET[a][2] != OFFSET[b][2]);
}

typedef std::array<int, 3> Tri;

// Passes CORNERS as the cell codes, so that the flat output list can be cut into triples of corner
// numbers.
std::vector<Tri> triangles(const Casx& casx, int config, TriUse use)
{
    std::vector<CCD> v;
    casx.getTriangles(config, CORNERS, v, use);
    std::vector<Tri> out;
    // The bound is written as i + 2 < size because size is unsigned: size - 2 would wrap to a huge
    // number for an empty row.
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
        out.push_back({static_cast<int>(v[i]), static_cast<int>(v[i + 1]), static_cast<int>(v[i + 2])});
    }
    return out;
}

// Compares the corners position by position, so both sides must list them in ascending order.
bool contains(const std::vector<Tri>& v, const Tri& t)
{
    return std::find(v.begin(), v.end(), t) != v.end();
}

// The six faces of the block and the diagonal (the shared edge) along which the table splits each.
struct Face
{
    int corners[4];
    int diag[2];
};
// The first entry has mask 15 and is split along 1-3, which gives the triangles 0 1 3 and 1 2 3.
const Face FACES[6] = {{{0, 1, 2, 3}, {1, 3}}, {{0, 1, 4, 5}, {0, 5}}, {{1, 2, 5, 6}, {2, 5}},
                       {{0, 3, 4, 7}, {3, 4}}, {{2, 3, 6, 7}, {3, 6}}, {{4, 5, 6, 7}, {5, 7}}};

int faceMask(const Face& f)
{
    return (1 << f.corners[0]) | (1 << f.corners[1]) | (1 << f.corners[2]) | (1 << f.corners[3]);
}

// The face's two triangles, split along its diagonal, corners ascending.
std::vector<Tri> faceTriangles(const Face& f)
{
    std::vector<Tri> out;
    // Each of the two corners off the diagonal forms one triangle with both diagonal ends. Sorting
    // brings it into the order in which the table rows list their corners, which contains() and
    // the set comparisons need.
    for (int c : f.corners) {
        if (c == f.diag[0] || c == f.diag[1]) continue;
        Tri t{c, f.diag[0], f.diag[1]};
        std::sort(t.begin(), t.end());
        out.push_back(t);
    }
    return out;
}

} // namespace

TEST(CasxTable, RowAndTriangleCountsPerOccupancy)
{
    const Casx casx(TM_FAT, false);
    // Occupied cells -> (configurations with triangles, triangles).
    std::map<int, std::pair<int, int>> counts;
    for (int config = 0; config < 256; ++config) {
        const size_t n(triangles(casx, config, TUT).size());
        // Leaving before counts is touched matters: operator[] would create an entry for
        // occupancies without triangles, and the size comparison below would fail.
        if (n == 0) continue;
        ++counts[numSet(config)].first;
        counts[numSet(config)].second += static_cast<int>(n);
    }
    int rows(0), tris(0);
    for (const auto& c : counts) {
        rows += c.second.first;
        tris += c.second.second;
    }
    EXPECT_EQ(rows, 162);
    EXPECT_EQ(tris, 464);
    // With five, six or seven cells every choice has a row: 56, 28 and 8. With four, 8 of the 70
    // choices have none, which leaves 62, and with three only 8 of 56 have one. Together that is
    // 162.
    const std::map<int, int> expectedRows{{3, 8}, {4, 62}, {5, 56}, {6, 28}, {7, 8}};
    ASSERT_EQ(counts.size(), expectedRows.size());
    for (const auto& e : expectedRows) EXPECT_EQ(counts[e.first].first, e.second) << e.first << " occupied";

    // The four-cell configurations without triangles.
    std::vector<int> emptyFour;
    for (int config = 0; config < 256; ++config) {
        if (numSet(config) == 4 && triangles(casx, config, TUT).empty()) emptyFour.push_back(config);
    }
    // Each of these is one corner with its three face neighbours. 27, for example, is corner 0
    // with corners 1, 3 and 4.
    EXPECT_EQ(emptyFour, (std::vector<int>{27, 39, 78, 114, 141, 177, 216, 228}));
}

TEST(CasxTable, TrianglesJoinThreeDistinctOccupiedCorners)
{
    const Casx casx(TM_FAT, false);
    for (int config = 0; config < 256; ++config) {
        // TUU reads every entry up to the row end, so nothing hides behind another tag.
        const std::vector<Tri> all(triangles(casx, config, TUU));
        EXPECT_EQ(all, triangles(casx, config, TUT)) << config;
        std::set<Tri> seen;
        for (const Tri& t : all) {
            // Strictly ascending corners rule out degenerate triangles and give each triangle one
            // spelling, so the set below finds a repeat by plain comparison.
            EXPECT_TRUE(t[0] < t[1] && t[1] < t[2]) << config;
            for (int c : t) EXPECT_TRUE((config >> c) & 1) << "config " << config << " corner " << c;
            EXPECT_TRUE(seen.insert(t).second) << "repeated triangle in " << config;
        }
    }
}

TEST(CasxTable, FullFacesAreSplitAlongTheirFixedDiagonal)
{
    const Casx casx(TM_FAT, false);
    for (int config = 0; config < 256; ++config) {
        // Fewer than three cells cannot fill a face, and 255 fills all six but has an empty row,
        // so the rule holds only for three to seven cells.
        if (numSet(config) < 3 || numSet(config) > 7) continue;
        const std::vector<Tri> row(triangles(casx, config, TUT));
        for (const Face& f : FACES) {
            if ((config & faceMask(f)) != faceMask(f)) continue;
            const std::vector<Tri> split(faceTriangles(f));
            for (const Tri& t : split) EXPECT_TRUE(contains(row, t)) << config;
            // No triangle of the other diagonal lies in that face.
            for (const Tri& t : row) {
                const int mask((1 << t[0]) | (1 << t[1]) | (1 << t[2]));
                // True when all three corners of t belong to the face, in other words when t lies
                // flat in it.
                if ((mask & faceMask(f)) == mask) {
                    EXPECT_TRUE(contains(split, t)) << config;
                }
            }
        }
    }
    // A single face is exactly its two triangles.
    for (const Face& f : FACES) {
        const std::vector<Tri> row(triangles(casx, faceMask(f), TUT));
        std::vector<Tri> expected(faceTriangles(f));
        // The sets ignore the order within the row; the size check then catches a triangle listed
        // twice, which a set would hide.
        EXPECT_EQ(std::set<Tri>(row.begin(), row.end()), std::set<Tri>(expected.begin(), expected.end()));
        EXPECT_EQ(row.size(), 2u);
    }
}

TEST(CasxTable, SevenCellsGiveTheThreeFacesAwayFromTheEmptyCorner)
{
    const Casx casx(TM_FAT, false);
    for (int empty = 0; empty < 8; ++empty) {
        const int config(255 & ~(1 << empty));
        std::set<Tri> expected;
        for (const Face& f : FACES) {
            // Three faces touch the empty corner and are skipped. With corner 0 empty, config is
            // 254 and the faces with masks 102, 204 and 240 remain, two triangles each, so six in
            // all.
            if ((faceMask(f) >> empty) & 1) continue;
            for (const Tri& t : faceTriangles(f)) expected.insert(t);
        }
        const std::vector<Tri> row(triangles(casx, config, TUT));
        EXPECT_EQ(row.size(), 6u) << config;
        EXPECT_EQ(std::set<Tri>(row.begin(), row.end()), expected) << config;
    }
}

TEST(CasxTable, DiagonalTetrahedraGiveTheirFourFaces)
{
    const Casx casx(TM_FAT, false);
    // 90 holds corners 1, 3, 4 and 6 and 165 the other four. Within each group any two corners
    // differ on two axes, so no two of the cells share a face.
    for (int config : {90, 165}) {
        std::vector<int> corners;
        for (int c = 0; c < 8; ++c)
            if ((config >> c) & 1) corners.push_back(c);
        std::set<Tri> expected;
        // Leaving out one corner at a time gives the four faces. The corners were collected in
        // ascending order, so each t is already sorted.
        for (int skip = 0; skip < 4; ++skip) {
            Tri t;
            int k(0);
            for (int i = 0; i < 4; ++i)
                if (i != skip) t[k++] = corners[i];
            expected.insert(t);
        }
        const std::vector<Tri> row(triangles(casx, config, TUT));
        EXPECT_EQ(std::set<Tri>(row.begin(), row.end()), expected) << config;
    }
}

TEST(CasxTriangles, AppendCornerCodesInRowOrder)
{
    const Casx casx(TM_FAT, false);
    // Codes unlike the corner numbers show that the output holds q[corner] and not the corner
    // itself.
    const CCD q[8] = {100, 101, 102, 103, 104, 105, 106, 107};
    struct Case
    {
        int config;
        std::vector<CCD> expected;
    };
    const Case cases[] = {
        {15, {100, 101, 103, 101, 102, 103}},
        {26, {101, 103, 104}},
        {0, {}},
        {255, {}},
        {3, {}},   // two cells
        {7, {}},   // three cells in one face
        {27, {}},  // four cells without triangles
        {129, {}}, // two cells, opposite
    };
    for (const Case& c : cases) {
        std::vector<CCD> out{40, 41, 42}; // a triangle already there stays in front
        casx.getTriangles(c.config, q, out, TUT);
        std::vector<CCD> expected{40, 41, 42};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(out, expected) << c.config;
    }
    // These are 1 + 8 + 28 = 37 configurations. TUU is used here so that an entry under any tag
    // would show up.
    for (int config = 0; config < 256; ++config) {
        if (numSet(config) > 2) continue;
        std::vector<CCD> out;
        casx.getTriangles(config, q, out, TUU);
        EXPECT_TRUE(out.empty()) << config;
    }
}

TEST(CasxTriangles, RefuseBadOutputConfigurationAndMode)
{
    const Casx casx(TM_FAT, false);
    std::vector<CCD> out{1, 2};
    // Two codes are not a whole number of triangles, so appending to them must be refused, with
    // the configuration named in the output.
    expectBug("vTriCCD.size()%3==0", [&] { casx.getTriangles(15, CORNERS, out, TUT); }, "Uh, config=15\n");
    // An empty vector meets the multiple-of-three rule, so the range check on 256 is the one that
    // fails.
    std::vector<CCD> fresh;
    expectBug("val<256", [&] { casx.getTriangles(256, CORNERS, fresh, TUT); });
    // No thin table is shipped.
    expectBug("mode==TM_FAT", [] { Casx thin(TM_THIN, false); });
}

TEST(CasxRules, ExtraCellsAreTheEmptyCornersOfSixOrSevenCells)
{
    const Casx casx(TM_FAT, false);
    // The range runs past both ends because getExtraCbs answers 0 for a configuration outside 0 to
    // 255 instead of failing.
    for (int config = -3; config < 260; ++config) {
        const bool inRange(config >= 0 && config < 256);
        const int n(inRange ? numSet(config) : 0);
        const int expected(n == 6 || n == 7 ? 255 & ~config : 0);
        EXPECT_EQ(casx.getExtraCbs(config), expected) << config;
    }
    struct Case
    {
        int config, extra;
    };
    // 95 lacks corners 5 and 7, so the answer is 32 + 128 = 160. 31 has only five cells and gives
    // 0.
    for (const Case& c : {Case{127, 128}, Case{95, 160}, Case{31, 0}, Case{255, 0}}) {
        EXPECT_EQ(casx.getExtraCbs(c.config), c.extra) << c.config;
    }
}

TEST(CasxRules, RemovableCellsAreOppositeToEmptyCornersSharingAFace)
{
    const Casx casx(TM_FAT, false);
    // Eight entries have one empty corner and twelve have two empty corners next to each other,
    // one for each edge of the cube of corners.
    const std::map<int, int> literal{{63, 3},    {111, 6},  {119, 34},  {127, 2},  {159, 9},  {187, 17}, {191, 1},
                                     {207, 12},  {221, 136}, {223, 8},  {238, 68}, {239, 4},  {243, 48}, {246, 96},
                                     {247, 32},  {249, 144}, {251, 16}, {252, 192}, {253, 128}, {254, 64}};
    for (int config = -3; config < 260; ++config) {
        int rule(0);
        if (config >= 0 && config < 256) {
            std::vector<int> empty;
            for (int c = 0; c < 8; ++c)
                if (!((config >> c) & 1)) empty.push_back(c);
            if (empty.size() == 1) rule = 1 << opposite(empty[0]);
            if (empty.size() == 2 && numDiffering(empty[0], empty[1]) == 1) {
                // For 63 the empty corners are 6 and 7. Their opposites are 0 and 1, so the result
                // is 1 + 2 = 3.
                rule = (1 << opposite(empty[0])) | (1 << opposite(empty[1]));
            }
        }
        const auto it(literal.find(config));
        // The rule is checked against the written-out table first, so a mistake in the helpers
        // above cannot pass as the expected value.
        EXPECT_EQ(rule, it == literal.end() ? 0 : it->second) << config;
        EXPECT_EQ(casx.getRemoveCbs(config), rule) << config;
    }
    EXPECT_EQ(casx.getRemoveCbs(95), 0); // empty corners 5 and 7 lie diagonally
}
