// Extraction refinement: cells added around grid vertices with six or seven occupied cells, the
// removal of cells opposite to them where the topology allows it, and the new extraction.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "helpers/checks.h"
#include "helpers/extractionFixtures.h"

using namespace qorvel_test;

namespace
{

bool contains(const std::vector<CCD>& sorted, CCD c)
{
    return std::binary_search(sorted.begin(), sorted.end(), c);
}

// Alive triangles as sorted corner triples, sorted: the surface without orientation or order.
std::vector<std::array<VCD, 3>> cornerSets(const CMesh& mesh)
{
    std::vector<CTriangle*> vT;
    mesh.getAliveTriangles(vT);
    std::vector<std::array<VCD, 3>> out;
    for (const CTriangle* t : vT) {
        std::array<VCD, 3> a{t->c0, t->c1, t->c2};
        std::sort(a.begin(), a.end());
        out.push_back(a);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(Refinement, VerticesWithoutSixOrSevenCellsLeaveTheCellsAlone)
{
    // Around the block {20..22}^3: an inner vertex (eight cells), a face vertex (four), an edge
    // vertex (two) and a vertex away from every cell, below the block's codes (no group).
    struct Case
    {
        const char* name;
        std::vector<VCD> codes;
    };
    const Case cases[] = {
        {"no codes", {}},
        {"eight cells", {cellCode(21, 21, 21)}},
        {"four cells", {cellCode(21, 21, 20)}},
        {"two cells", {cellCode(21, 20, 20)}},
        {"no group", {cellCode(5, 5, 5)}},
    };
    for (const Case& c : cases) {
        ExtractionFixture f;
        f.block(20, 20, 20, 3, 3, 3);
        CMesh* pMesh(&f.extract());
        const std::vector<CCD> before(f.voro().getCCDs());
        const auto surface(cornerSets(*pMesh));
        std::vector<VCD> codes(c.codes);
        EXPECT_EQ(f.voro().meshAgain(codes), pMesh) << c.name;
        EXPECT_EQ(f.voro().getCCDs(), before) << c.name;
        EXPECT_EQ(cornerSets(*pMesh), surface) << c.name;
        EXPECT_TRUE(pMesh->getExtraBundles().empty()) << c.name;
    }
}

TEST(Refinement, SevenCellsGainTheEmptyCellAndLoseTheOppositeOneWhenTheTopologyAllows)
{
    // The block {20, 21}^3 around v = (21, 21, 21) without its corner 7 (20, 21, 20); the opposite
    // corner 1 is (21, 20, 21). A cell touching it along an edge only, at (22, 19, 21), would be cut
    // off by its removal.
    for (const bool bEdgeNeighbour : {false, true}) {
        ExtractionFixture f;
        f.block(20, 20, 20, 2, 2, 2);
        const CCD empty(cellCode(20, 21, 20)), opposite(cellCode(21, 20, 21));
        f.mCCDBundle.erase(empty);
        if (bEdgeNeighbour) f.cell(22, 19, 21);
        f.extract();
        std::vector<VCD> codes{cellCode(21, 21, 21)};
        CMesh& mesh(*f.voro().meshAgain(codes));

        const std::vector<CCD>& cells(f.voro().getCCDs());
        EXPECT_TRUE(contains(cells, empty)) << bEdgeNeighbour;
        EXPECT_EQ(contains(cells, opposite), bEdgeNeighbour);
        // The removed cell keeps its bundle; the added one gets a bundle that starts at the centre.
        EXPECT_TRUE(mesh.hasBundle(opposite));
        ASSERT_EQ(mesh.getExtraBundles().size(), 1u);
        const Bundle* pAdded(mesh.getExtraBundles()[0]);
        EXPECT_EQ(pAdded->ccd, empty);
        EXPECT_EQ(f.mCCDBundle.at(empty), pAdded);
        EXPECT_EQ(pAdded->origPoint, f.calc.getMidPoint(empty));
        EXPECT_FALSE(pAdded->pVtx->hasColor());
        // The mesh is the extraction of the new cell set: the full block's twelve triangles, or,
        // with corner 1 gone, the three faces of the block away from it.
        EXPECT_EQ(surfaceStats(mesh).numTriangles, bEdgeNeighbour ? 12u : 6u);
    }
}

TEST(Refinement, CavityOfOneCellIsAddedOnceByAllItsVertices)
{
    ExtractionFixture f;
    f.block(20, 20, 20, 3, 3, 3);
    const CCD centre(cellCode(21, 21, 21));
    f.mCCDBundle.erase(centre);
    f.extract();
    std::vector<VCD> codes(8, centre);
    f.calc.completeArrayPlus(codes.data());

    std::vector<CCD> extra, candidates;
    f.voro().createExtraCCDs_borderFix(codes, extra, candidates);
    EXPECT_EQ(extra, std::vector<CCD>{centre});
    // Every vertex offers the block corner opposite the cavity.
    std::vector<CCD> corners;
    for (unsigned x : {20u, 22u})
        for (unsigned y : {20u, 22u})
            for (unsigned z : {20u, 22u}) corners.push_back(cellCode(x, y, z));
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(candidates, corners);

    CMesh& mesh(*f.voro().meshAgain(codes));
    EXPECT_EQ(mesh.getExtraBundles().size(), 1u);
    std::vector<CCD> expected;
    f.block(20, 20, 20, 3, 3, 3);
    for (const auto& e : f.mCCDBundle)
        if (!std::binary_search(corners.begin(), corners.end(), e.first)) expected.push_back(e.first);
    EXPECT_EQ(f.voro().getCCDs(), expected);
}

TEST(Refinement, RemovalSparesExtraCellsAndKeepsOnlyOtherCandidates)
{
    ExtractionFixture f;
    f.block(20, 20, 20, 2, 2, 2);
    f.extract();
    const CCD a(cellCode(20, 20, 20)), b(cellCode(21, 21, 21));
    std::vector<CCD> candidates{b, a}, extra{b};
    f.voro().removeRemovable(candidates, extra);
    EXPECT_EQ(candidates, std::vector<CCD>{a});
    EXPECT_FALSE(contains(f.voro().getCCDs(), a));
    EXPECT_TRUE(contains(f.voro().getCCDs(), b));
    EXPECT_EQ(f.voro().getCCDs().size(), 7u);
}

TEST(Refinement, CodeAboveEveryVertexIsABug)
{
    ExtractionFixture f;
    f.block(20, 20, 20, 2, 2, 2);
    f.extract();
    std::vector<VCD> codes{cellCode(40, 40, 40)};
    std::vector<CCD> extra, candidates;
    expectBug("q_it!=vStaticVCD2CCD.end()", [&] { f.voro().createExtraCCDs_borderFix(codes, extra, candidates); });
}

TEST(Refinement, BlobIsExtractedAgainFromItsRefinedCells)
{
    // Known answers for these seeds: one refinement around the border triangles and the edges of
    // degree four removes most non-manifold edges, and closes the first and the fifth blob.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        ExtractionFixture f;
        for (const CellIndex& c : randomBlob(seed, 6)) f.cell(c.x, c.y, c.z);
        const SurfaceStats before(surfaceStats(f.extract()));
        const std::vector<CCD> cellsBefore(f.voro().getCCDs());
        std::vector<VCD> codes(troubleVertices(f.mesh(), f.calc));
        std::vector<CCD> extra, candidates;
        f.voro().createExtraCCDs_borderFix(codes, extra, candidates);
        CMesh& mesh(*f.voro().meshAgain(codes));
        const std::vector<CCD>& cells(f.voro().getCCDs());

        // Every extra cell is in, every cell that went was a candidate, and every cell has a bundle.
        for (CCD c : extra) EXPECT_TRUE(contains(cells, c)) << seed;
        std::vector<CCD> gone;
        std::set_difference(cellsBefore.begin(), cellsBefore.end(), cells.begin(), cells.end(),
                            std::back_inserter(gone));
        for (CCD c : gone) EXPECT_TRUE(contains(candidates, c)) << seed;
        for (CCD c : cells) EXPECT_TRUE(mesh.hasBundle(c)) << seed;
        EXPECT_EQ(mesh.getExtraBundles().size(), extra.size()) << seed;

        // The same surface as a fresh extraction of the refined cells.
        ExtractionFixture g;
        for (CCD c : cells) g.mCCDBundle[c] = f.mCCDBundle.at(c);
        EXPECT_EQ(cornerSets(mesh), cornerSets(g.extract())) << seed;

        const SurfaceStats after(surfaceStats(mesh));
        EXPECT_LT(after.edgesAbove2(), before.edgesAbove2()) << seed;
        if (seed == 1 || seed == 5) {
            EXPECT_EQ(after.edgesAbove2(), 0u) << seed;
            EXPECT_TRUE(after.closedManifold()) << seed;
        }
    }
}
