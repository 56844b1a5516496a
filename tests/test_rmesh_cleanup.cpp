// Clean-up of a fresh coordinate mesh: duplicates, patch orientation, degenerate triangles and
// the vertex collapse they rest on.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "REdge.h"
#include "RMesh.h"
#include "RPatch.h"
#include "RTop.h"
#include "geometry.h"
#include "helpers/rmeshFixtures.h"

using namespace VELTH_QORVEL;
using namespace qorvel_test;

namespace
{

double enclosedVolume(const RMesh& m)
{
    std::vector<Point3*> vCorners;
    m.getTriangleCorners(vCorners);
    return computeVolume(vCorners);
}

// A sliver A-M-B (M halfway on A-B) between a triangle above and two below:
// A(0) M(1) B(2) C(3, above) E(4, below); all consistently oriented, facing +z.
RMeshFixture sliverFixture()
{
    return RMeshFixture({Point3(0, 0, 0), Point3(1, 0, 0), Point3(2, 0, 0), Point3(1, 1, 0), Point3(1, -1, 0)},
                           {{0, 1, 2}, {0, 2, 3}, {0, 4, 1}, {4, 2, 1}});
}

} // namespace

TEST(RMeshCleanup, FinalizeLeavesACleanClosedCubeAsItIs)
{
    ProgressScope root("test");
    RMeshFixture fix(cubePoints(), cubeTriangles());
    std::unique_ptr<RMesh> m(fix.build());
    EXPECT_EQ(0, m->removeDups());
    RTop(m.get()).finalizeBase();
    EXPECT_EQ(cubeTriangles(), aliveTriangles(*m));
    EXPECT_EQ(1u, m->getPatches().size());
}

TEST(RMeshCleanup, FinalizeRemovesTheDuplicateAndOrientsTheCubeLikeItsFirstTriangle)
{
    ProgressScope root("test");
    std::vector<Tri> vT(cubeTriangles());
    vT[5] = Tri{0, 1, 5};   // reversed
    vT[11] = Tri{1, 3, 7};  // reversed
    vT.push_back(Tri{7, 6, 4}); // copy of triangle 2, reversed
    RMeshFixture fix(cubePoints(), vT);
    std::unique_ptr<RMesh> m(fix.build());
    EXPECT_FALSE(isConsistentlyOriented(*m));

    RTop(m.get()).finalizeBase();
    EXPECT_EQ(12u, m->getNumT());
    EXPECT_TRUE(isConsistentlyOriented(*m));
    EXPECT_DOUBLE_EQ(1.0, enclosedVolume(*m));
    std::vector<REdge*> vDeg2;
    m->getDegN(2, vDeg2);
    EXPECT_EQ(18u, vDeg2.size());
}

TEST(RMeshCleanup, DuplicatesAreFoundWhateverTheirOrientation)
{
    struct Case
    {
        std::vector<Tri> triangles;
        int expectedMarks;
        std::vector<Tri> expectedAlive;
    };
    const std::vector<Case> vCases{
        {{{0, 1, 2}, {0, 1, 2}}, 3, {{0, 1, 2}}},         // marked on all three shared edges
        {{{0, 1, 2}, {2, 1, 0}}, 3, {{0, 1, 2}}},
        {{{0, 1, 2}, {1, 0, 3}}, 0, {{0, 1, 2}, {1, 0, 3}}}, // one shared edge, other third corners
        {{{0, 1, 2}, {0, 2, 1}, {1, 2, 0}}, 6, {{0, 1, 2}}},
    };
    for (const Case& c : vCases) {
        RMeshFixture fix({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, -1, 0)}, c.triangles);
        std::unique_ptr<RMesh> m(fix.build());
        EXPECT_EQ(c.expectedMarks, m->removeDups());
        EXPECT_EQ(c.expectedAlive, aliveTriangles(*m));
    }
}

TEST(RMeshCleanup, PatchesStopAtBorderAndNonManifoldEdges)
{
    ProgressScope root("test");
    struct Case
    {
        std::vector<Tri> triangles;
        size_t expectedPatches;
    };
    const std::vector<Case> vCases{
        {{}, 0},
        {{{0, 1, 2}, {1, 0, 3}}, 1},            // joined across a manifold edge
        {{{0, 1, 2}, {3, 4, 5}}, 2},            // two components
        {{{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, 3}, // a fin: edge 0-1 has degree 3
    };
    for (const Case& c : vCases) {
        RMeshFixture fix({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, -1, 0), Point3(0, 0, 1),
                             Point3(5, 5, 5)},
                            c.triangles);
        std::unique_ptr<RMesh> m(fix.build());
        EXPECT_EQ(static_cast<int>(c.expectedPatches), m->createPatchesOrient());
        ASSERT_EQ(c.expectedPatches, m->getPatches().size());
        std::vector<RTriangle*> vAlive;
        m->getAliveTriangles(vAlive);
        size_t numInPatches(0);
        for (const RPatch* p : m->getPatches()) {
            numInPatches += p->sRT.size();
            for (const RTriangle* t : p->sRT) EXPECT_EQ(p, t->pPatch);
        }
        EXPECT_EQ(vAlive.size(), numInPatches);
    }
}

TEST(RMeshCleanup, RebuiltPatchesReplaceTheOldOnesWithNewLabels)
{
    ProgressScope root("test");
    RMeshFixture fix(cubePoints(), cubeTriangles());
    std::unique_ptr<RMesh> m(fix.build());
    m->createPatchesOrient();
    const int firstLabel(m->getPatches()[0]->label);
    m->createPatchesOrient();
    ASSERT_EQ(1u, m->getPatches().size());
    EXPECT_LT(firstLabel, m->getPatches()[0]->label);
    std::vector<RTriangle*> vT;
    m->getAliveTriangles(vT);
    for (const RTriangle* t : vT) EXPECT_EQ(m->getPatches()[0], t->pPatch);
}

TEST(RMeshCleanup, CollapseMovesTheSourcesTrianglesAndMergesEdgesMeetingAtTheTarget)
{
    RMeshFixture fix(sliverFixture());
    std::unique_ptr<RMesh> m(fix.build());
    std::vector<Point3*> v(verticesBySerial(*m));
    REdge* pAC(m->getEdge(v[0], v[3]));
    REdge* pAB(m->getEdge(v[0], v[2]));
    REdge* pMB(m->getEdge(v[1], v[2]));
    REdge* pAM(m->getEdge(v[0], v[1]));

    m->exchangeCorner(v[0], v[1]); // A into M

    // The triangles on A-M die; (A, B, C) becomes (M, B, C) in the same corner order.
    EXPECT_EQ(std::vector<Tri>({{1, 2, 3}, {4, 2, 1}}), aliveTriangles(*m));
    EXPECT_TRUE(isConsistentlyOriented(*m));
    std::vector<RTriangle*> vAtA;
    m->getIncidentT(v[0], vAtA);
    EXPECT_TRUE(vAtA.empty());
    EXPECT_TRUE(m->hasVertex(Point3(0, 0, 0)));
    EXPECT_EQ(*v[0], Point3(0, 0, 0));

    // A-C was re-keyed to M-C; A-B met the existing M-B and was absorbed by it.
    EXPECT_EQ(pAC, m->getEdge(v[1], v[3]));
    EXPECT_EQ(v[1], pAC->getVtx0());
    EXPECT_EQ(nullptr, m->getEdge(v[0], v[2]));
    EXPECT_EQ(0, pAB->getDegree());
    EXPECT_EQ(pMB, m->getEdge(v[2], v[1]));
    EXPECT_EQ(2, pMB->getDegree());
    EXPECT_EQ(0, pAM->getDegree());
    EXPECT_EQ(pAM, m->getEdge(v[0], v[1]));
    std::vector<RTriangle*> vAlive;
    m->getAliveTriangles(vAlive);
    for (const RTriangle* t : vAlive) {
        for (int i = 0; i < 3; ++i) {
            const REdge* e(t->getRE(i));
            EXPECT_TRUE(e->has(t->aCorners[(i + 1) % 3]) && e->has(t->aCorners[(i + 2) % 3]));
            EXPECT_EQ(e, m->getEdge(t->aCorners[(i + 1) % 3], t->aCorners[(i + 2) % 3]));
        }
    }
}

TEST(RMeshCleanup, SliverIsCollapsedIntoItsCheapestNeighbour)
{
    ProgressScope root("test");
    RMeshFixture fix(sliverFixture());
    std::unique_ptr<RMesh> m(fix.build());
    m->killDegenerate();
    // Moving A onto M turns no normal; it is the first such candidate (corner 0, edge A-M).
    EXPECT_EQ(std::vector<Tri>({{1, 2, 3}, {4, 2, 1}}), aliveTriangles(*m));
    EXPECT_TRUE(isConsistentlyOriented(*m));
}

TEST(RMeshCleanup, OnlyTheAngleAtCorner0DecidesDegeneracy)
{
    ProgressScope root("test");
    struct Case
    {
        const char* name;
        std::vector<Point3> corners;
        uint64_t expectedAlive;
    };
    const std::vector<Case> vCases{
        {"regular", {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)}, 1},
        {"collinear, corner 0 at an end", {Point3(0, 0, 0), Point3(1, 0, 0), Point3(2, 0, 0)}, 0},
        {"collinear, corner 0 in the middle", {Point3(1, 0, 0), Point3(0, 0, 0), Point3(2, 0, 0)}, 0},
        {"needle, sharp angle at corner 1", {Point3(0, 0, 0), Point3(100, 0, 0), Point3(0, 0.01, 0)}, 1},
        {"needle, sharp angle at corner 0", {Point3(100, 0, 0), Point3(0, 0.01, 0), Point3(0, 0, 0)}, 0},
    };
    for (const Case& c : vCases) {
        RMeshFixture fix(c.corners, {{0, 1, 2}});
        std::unique_ptr<RMesh> m(fix.build());
        m->killDegenerate();
        EXPECT_EQ(c.expectedAlive, m->getNumT()) << c.name;
    }
}

TEST(RMeshCleanup, EmptyMeshPassesDoNothing)
{
    ProgressScope root("test");
    RMeshFixture fix({Point3(0, 0, 0)}, {});
    std::unique_ptr<RMesh> m(fix.build());
    EXPECT_EQ(0, m->removeDups());
    EXPECT_EQ(0, m->createPatchesOrient());
    m->killDegenerate();
    EXPECT_EQ(0u, m->getNumT());
}
