// Triangle extraction: surfaces of known cell sets, the split of single faces, block codes and
// configurations, repeatability and the consistency reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "Progress.h"
#include "helpers/checks.h"
#include "helpers/extractionFixtures.h"

using namespace qorvel_test;

namespace
{

// A square ring of cells: outer side 8, hole 4, the given thickness; a torus from thickness 2 on.
void ring(ExtractionFixture& f, unsigned thickness)
{
    // Each layer holds 64 - 16 = 48 cells. The surface runs through the cell centres, so thickness
    // 2 gives 24 squares on top, 24 below, 28 around the outside and 20 around the hole: 96
    // squares or 192 triangles. A third layer adds another 48 side squares, which makes 288
    // triangles.
    for (unsigned x = 0; x < 8; ++x)
        for (unsigned y = 0; y < 8; ++y)
            for (unsigned z = 0; z < thickness; ++z)
                if (x < 2 || x >= 6 || y < 2 || y >= 6) f.cell(10 + x, 10 + y, 10 + z);
}

// The three corners in stored order, then the block's code and its configuration. Tuple equality
// compares all five, so a rotated corner order already counts as a difference.
typedef std::tuple<VCD, VCD, VCD, VCD, int> TriangleRecord;

// Copies the fields instead of handing out the pointers, so a result can still be compared after
// the same mesh has been extracted again. The order is the one getAliveTriangles delivers.
std::vector<TriangleRecord> records(const CMesh& mesh)
{
    std::vector<CTriangle*> vT;
    mesh.getAliveTriangles(vT);
    std::vector<TriangleRecord> out;
    for (const CTriangle* t : vT) out.emplace_back(t->c0, t->c1, t->c2, t->blockVCD, t->blockConfig);
    return out;
}

class Recorder : public VELTH_QORVEL::ProgressBase
{
public:
    void update(const std::string&, double fraction) override
    {
        last = fraction;
    }
    // Starts at a value that is no fraction, so a recorder that was never called cannot look like
    // a finished one.
    double last = -1.0;
};

} // namespace

TEST(Extraction, KnownCellSetsGiveKnownSurfaces)
{
    struct Case
    {
        const char* name;
        std::function<void(ExtractionFixture&)> build;
        size_t numTriangles;
        bool closed;
        // Vertices minus edges plus triangles. It is compared only for rows that expect triangles,
        // so the 0 in the empty rows is not checked.
        long euler;
    };
    const auto solid = [](unsigned n) { return [n](ExtractionFixture& f) { f.block(10, 10, 10, n, n, n); }; };
    // The Euler numbers can be checked by hand: a lone triangle has 3 - 3 + 1 = 1, the flat layer
    // 4 - 5 + 2 = 1, the 2^3 cube 8 - 18 + 12 = 2. The two rings have a hole through them and give
    // 0.
    const Case cases[] = {
        {"one cell", [](ExtractionFixture& f) { f.cell(20, 20, 20); }, 0, false, 0},
        {"two face neighbours", [](ExtractionFixture& f) { f.block(20, 20, 20, 2, 1, 1); }, 0, false, 0},
        {"two corner neighbours",
         [](ExtractionFixture& f) {
             f.cell(20, 20, 20);
             f.cell(21, 21, 21);
         },
         0, false, 0},
        {"L of three in a plane",
         [](ExtractionFixture& f) {
             f.cell(20, 20, 20);
             f.cell(21, 20, 20);
             f.cell(20, 21, 20);
         },
         0, false, 0},
        {"three pairwise diagonal",
         [](ExtractionFixture& f) {
             f.cell(20, 19, 20);
             f.cell(19, 19, 19);
             f.cell(19, 20, 20);
         },
         1, false, 1},
        {"flat 2x2 layer", [](ExtractionFixture& f) { f.block(20, 20, 20, 2, 2, 1); }, 2, false, 1},
        {"solid 2^3", solid(2), 12, true, 2},
        {"solid 3^3", solid(3), 48, true, 2},
        {"solid 4^3", solid(4), 108, true, 2},
        {"solid 6^3", solid(6), 300, true, 2},
        {"torus of thickness 2", [](ExtractionFixture& f) { ring(f, 2); }, 192, true, 0},
        {"torus of thickness 3", [](ExtractionFixture& f) { ring(f, 3); }, 288, true, 0},
    };
    for (const Case& c : cases) {
        // A new fixture for each row, so no cells carry over from the row before.
        ExtractionFixture f;
        c.build(f);
        const SurfaceStats s(surfaceStats(f.extract()));
        EXPECT_EQ(s.numTriangles, c.numTriangles) << c.name;
        EXPECT_EQ(s.closedManifold(), c.closed) << c.name;
        if (c.numTriangles > 0) {
            EXPECT_EQ(s.euler(), c.euler) << c.name;
        }
    }
}

TEST(Extraction, SolidBlockIsTwelveTrianglesPerSquareOfItsHull)
{
    for (unsigned n = 2; n <= 7; ++n) {
        ExtractionFixture f;
        f.block(20, 20, 20, n, n, n);
        const SurfaceStats s(surfaceStats(f.extract()));
        // Six faces of (n-1)^2 squares with two triangles each: n = 3 gives 48, n = 7 gives 432.
        // The loop starts at 2 because a single cell makes no triangle.
        EXPECT_EQ(s.numTriangles, 12 * (n - 1) * (n - 1)) << n;
        EXPECT_TRUE(s.closedManifold()) << n;
    }
}

TEST(Extraction, FlatLayerTakesTheDiagonalTheFirstBlockDidNotList)
{
    // Cells by their offsets (u, v) in the layer's two axes. The layer's lower grid vertex comes
    // first; its table splits the square along (0,0)-(1,1), so the layer ends split along
    // (1,0)-(0,1), and the upper vertex adds nothing.
    struct Case
    {
        const char* axis;
        std::function<CellIndex(unsigned, unsigned)> at;
        CellIndex lowerVertex;
        // One bit per occupied corner of the lower vertex's block, in the order listed in
        // ConfigurationBitsFollowTheCornerOrder. The layer fills the four corners that share the
        // vertex's own coordinate on the axis: for z these are corners 0, 1, 4 and 5, so 1 + 2 +
        // 16 + 32 = 51.
        int lowerConfig;
    };
    const Case cases[] = {
        {"z", [](unsigned u, unsigned v) { return CellIndex{20 + u, 30 + v, 40}; }, {21, 31, 40}, 51},
        {"x", [](unsigned u, unsigned v) { return CellIndex{40, 20 + u, 30 + v}; }, {40, 21, 31}, 102},
        {"y", [](unsigned u, unsigned v) { return CellIndex{20 + u, 40, 30 + v}; }, {21, 40, 31}, 240},
    };
    for (const Case& c : cases) {
        ExtractionFixture f;
        // Serves twice: first to place the four cells, then after the extraction to get the same
        // codes again for the edge lookups.
        auto code = [&](unsigned u, unsigned v) {
            const CellIndex i(c.at(u, v));
            return f.cell(i.x, i.y, i.z);
        };
        for (unsigned u = 0; u < 2; ++u)
            for (unsigned v = 0; v < 2; ++v) code(u, v);
        const std::vector<TriangleRecord> vT(records(f.extract()));
        ASSERT_EQ(vT.size(), 2u) << c.axis;
        // Degree 2 means that both triangles lie on this diagonal. The other diagonal must not
        // exist as an edge at all, otherwise the square would be covered by a second split.
        const CEdge* pShared(f.mesh().getEdge(code(1, 0), code(0, 1)));
        ASSERT_NE(pShared, nullptr) << c.axis;
        EXPECT_EQ(pShared->getDegree(), 2) << c.axis;
        EXPECT_EQ(f.mesh().getEdge(code(0, 0), code(1, 1)), nullptr) << c.axis;
        for (const TriangleRecord& r : vT) {
            EXPECT_EQ(std::get<3>(r), cellCode(c.lowerVertex.x, c.lowerVertex.y, c.lowerVertex.z)) << c.axis;
            EXPECT_EQ(std::get<4>(r), c.lowerConfig) << c.axis;
        }
    }
}

TEST(Extraction, TrianglesKeepTheirBlockAndCornerOrder)
{
    // Corners 1, 3 and 4 of the block around v = (20, 20, 20): configuration 26.
    ExtractionFixture f;
    // Relative to v these cells sit at (0,-1,0), (-1,-1,-1) and (-1,0,0), which are corners 1, 3
    // and 4: 2 + 8 + 16 = 26.
    const CCD q1(f.cell(20, 19, 20)), q3(f.cell(19, 19, 19)), q4(f.cell(19, 20, 20));
    const std::vector<TriangleRecord> vT(records(f.extract()));
    ASSERT_EQ(vT.size(), 1u);
    EXPECT_EQ(vT[0], TriangleRecord(q1, q3, q4, cellCode(20, 20, 20), 26));
}

TEST(Extraction, FullBlockMakesNoTriangleAtItsCentre)
{
    ExtractionFixture f;
    f.block(20, 20, 20, 2, 2, 2);
    const std::vector<TriangleRecord> vT(records(f.extract()));
    EXPECT_EQ(vT.size(), 12u);
    // The vertex (21, 21, 21) has all eight cells around it and lies inside the solid. The twelve
    // hull triangles must therefore carry the codes of other blocks.
    for (const TriangleRecord& r : vT) EXPECT_NE(std::get<3>(r), cellCode(21, 21, 21));
}

TEST(Extraction, ConfigurationBitsFollowTheCornerOrder)
{
    ExtractionFixture f;
    // This cell is far from the block under test. The extraction only has to have run; the cells
    // that count are passed to getConfig directly.
    f.cell(30, 30, 30);
    f.extract();
    const VCD v(cellCode(21, 21, 21));
    // Bit c stands for corner[c]. Corners 0 to 3 have the lower y and 4 to 7 the upper one; corner
    // 5 has the indices of v itself, so it alone gives 1 << 5 = 32.
    const CellIndex corner[8] = {{20, 20, 21}, {21, 20, 21}, {21, 20, 20}, {20, 20, 20},
                                 {20, 21, 21}, {21, 21, 21}, {21, 21, 20}, {20, 21, 20}};
    std::vector<CCD> all;
    for (int c = 0; c < 8; ++c) {
        const CCD code(cellCode(corner[c].x, corner[c].y, corner[c].z));
        EXPECT_EQ(f.voro().getConfig(v, {code}), 1 << c) << c;
        all.push_back(code);
    }
    EXPECT_EQ(f.voro().getConfig(v, all), 255);
}

TEST(Extraction, PairListHoldsEightVerticesPerCellInOrder)
{
    ExtractionFixture f;
    for (const CellIndex& c : randomBlob(3, 2)) f.cell(c.x, c.y, c.z);
    f.extract();
    const auto& pairs(f.voro().getVCD2CCD());
    // Each cell is paired with the eight vertices around it. The size, the sorting and the lack of
    // equal neighbours together rule out both lost and repeated pairs.
    EXPECT_EQ(pairs.size(), 8 * f.mCCDBundle.size());
    EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end()));
    EXPECT_TRUE(std::adjacent_find(pairs.begin(), pairs.end()) == pairs.end());
}

TEST(Extraction, RepeatedExtractionGivesTheSameTrianglesInTheSameOrder)
{
    ExtractionFixture f;
    for (const CellIndex& c : randomBlob(2, 6)) f.cell(c.x, c.y, c.z);
    const std::vector<TriangleRecord> first(records(f.extract()));
    // Without this, two empty results would count as equal and the test would show nothing.
    ASSERT_FALSE(first.empty());
    f.voro().fatExtractTriangles();
    EXPECT_EQ(f.voro().getCMesh(), &f.mesh());
    EXPECT_EQ(records(f.mesh()), first);
}

TEST(Extraction, NoDuplicateTrianglesOnABlob)
{
    ExtractionFixture f;
    for (const CellIndex& c : randomBlob(4, 6)) f.cell(c.x, c.y, c.z);
    std::vector<TriangleRecord> vT(records(f.extract()));
    std::vector<std::array<VCD, 3>> corners;
    for (const TriangleRecord& r : vT) {
        // Sorting the three corners removes rotation and orientation, so two triangles on the same
        // vertices are found even if they face opposite ways. Sorting the list afterwards puts
        // equal ones side by side for adjacent_find.
        std::array<VCD, 3> a{std::get<0>(r), std::get<1>(r), std::get<2>(r)};
        std::sort(a.begin(), a.end());
        corners.push_back(a);
    }
    std::sort(corners.begin(), corners.end());
    EXPECT_TRUE(std::adjacent_find(corners.begin(), corners.end()) == corners.end());
    EXPECT_EQ(f.mesh().killDups(), 0);
}

TEST(Extraction, EmptyCellSetGivesAnEmptyMesh)
{
    ExtractionFixture f;
    EXPECT_EQ(surfaceStats(f.extract()).numTriangles, 0u);
    EXPECT_TRUE(f.voro().getCCDs().empty());
}

TEST(Extraction, ReportsIntoItsTwoStages)
{
    static Recorder recorder; // the root keeps the pointer for the rest of the program
    VELTH_QORVEL::subscribe(&recorder);
    ExtractionFixture f;
    VELTH_QORVEL::Progress* pRoot(VELTH_QORVEL::ThreadSingleton<VELTH_QORVEL::Progress>::getInstance());
    // Both stages are registered before the extraction starts, under the names it is expected to
    // report to.
    pRoot->createChild("VO_ftx", 3);
    pRoot->createChild("VO_amb", 3);
    f.block(20, 20, 20, 3, 3, 3);
    f.extract();
    // Stages under other names would have joined the tree and kept the fraction below 1.
    EXPECT_DOUBLE_EQ(recorder.last, 1.0);
}

TEST(Extraction, AmbiguousFacesRefuseMalformedEntries)
{
    ExtractionFixture f;
    f.block(20, 20, 20, 2, 2, 2);
    f.extract();
    const VCD a(cellCode(20, 20, 20)), b(cellCode(21, 20, 20)), c(cellCode(22, 20, 20)), d(cellCode(23, 20, 20));
    struct Case
    {
        const char* condition;
        std::vector<uint64_t> entries;
    };
    // Row one has 3 entries, which is no multiple of 8. In row two both triples name the same
    // three vertices. In row three the triples share b and c, but all four vertices lie on one
    // line along x, so none are diagonal neighbours.
    const Case cases[] = {
        {"vAmbiguousT.size()%8==0", {a, b, c}},
        {"bFound", {a, b, c, c, b, a, a, 15}},
        {"pCalc->getNeigType(v3,v0)==NT_EDGE", {a, b, c, b, c, d, a, 15}},
    };
    for (const Case& k : cases) {
        // The rows are const, so solveAmbiguousT gets a copy that it may change.
        std::vector<uint64_t> v(k.entries);
        expectBug(k.condition, [&] { f.voro().solveAmbiguousT(v); });
    }
}
