// Clean-up of a fresh coordinate mesh: duplicates, patch orientation, degenerate triangles and
// the vertex collapse they rest on.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "REdge.h"
#include "RMesh.h"
#include "RPatch.h"
#include "RTop.h"
#include "geometry.h"
#include "helpers/meshOptFixtures.h"
#include "helpers/rmeshFixtures.h"

using namespace VELTH_QORVEL;
using namespace qorvel_test;

namespace
{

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

namespace
{

std::vector<Tri> reversed(std::vector<Tri> vT)
{
    for (Tri& t : vT) std::swap(t[1], t[2]);
    return vT;
}

} // namespace

TEST(RMeshCleanup, ClosedPatchesFaceOutwardsWhateverTheirFirstTriangle)
{
    ProgressScope root("test");
    struct Case
    {
        const char* name;
        std::vector<Point3> points;
        std::vector<Tri> triangles;
    };
    std::vector<Case> vCases;
    {
        Case c{"sphere", {}, {}};
        geodesicSphere(3, 2.0, c.points, c.triangles);
        vCases.push_back(c);
        vCases.push_back(Case{"inward sphere", c.points, reversed(c.triangles)});
        // Only the first triangle faces inwards: the others follow it.
        c.name = "sphere whose first triangle faces inwards";
        std::swap(c.triangles[0][1], c.triangles[0][2]);
        vCases.push_back(c);
    }
    {
        Case c{"inward torus", {}, {}};
        gridTorus(12, 5, 3.0, 1.0, c.points, c.triangles);
        c.triangles = reversed(c.triangles);
        vCases.push_back(c);
    }
    vCases.push_back(Case{"inward cube", cubePoints(), reversed(cubeTriangles())});

    for (const Case& c : vCases) {
        SCOPED_TRACE(c.name);
        RMeshFixture fix(c.points, c.triangles);
        std::unique_ptr<RMesh> m(fix.build());
        const double volume(std::fabs(enclosedVolume(*m)));
        RTop(m.get()).finalizeBase();
        EXPECT_EQ(c.triangles.size(), m->getNumT());
        EXPECT_TRUE(isConsistentlyOriented(*m));
        EXPECT_NEAR(volume, enclosedVolume(*m), 1e-12 * volume);
    }
}

TEST(RMeshCleanup, OpenPatchesKeepTheOrientationOfTheirFirstTriangle)
{
    ProgressScope root("test");
    // Two inward cubes, the first without its face x = 0 (triangles 8 and 9): the open box keeps
    // facing inwards, the closed cube turns outwards.
    std::vector<Point3> vP(cubePoints());
    for (const Point3& p : cubePoints()) vP.push_back(Point3(p.x() + 5, p.y(), p.z()));
    std::vector<Tri> vBox(reversed(cubeTriangles()));
    vBox.erase(vBox.begin() + 8, vBox.begin() + 10);
    std::vector<Tri> vT(vBox);
    for (Tri t : reversed(cubeTriangles())) {
        for (int& i : t) i += 8;
        vT.push_back(t);
    }
    RMeshFixture fix(vP, vT);
    std::unique_ptr<RMesh> m(fix.build());
    ASSERT_EQ(2, m->createPatchesOrient());
    EXPECT_TRUE(isConsistentlyOriented(*m));
    const std::vector<Tri> vAfter(aliveTriangles(*m));
    EXPECT_EQ(vBox, std::vector<Tri>(vAfter.begin(), vAfter.begin() + 10));
    std::vector<Point3*> vCubeCorners;
    std::vector<RTriangle*> vAlive;
    m->getAliveTriangles(vAlive);
    for (const RTriangle* t : vAlive) {
        if (t->pPatch == m->getPatches()[1]) vCubeCorners.insert(vCubeCorners.end(), t->aCorners, t->aCorners + 3);
    }
    ASSERT_EQ(36u, vCubeCorners.size());
    EXPECT_DOUBLE_EQ(1.0, computeVolume(vCubeCorners));
}

TEST(RMeshCleanup, DegenerateTrianglesGoOnlyWhereTheSurfaceStaysManifold)
{
    ProgressScope root("test");
    struct Case
    {
        const char* name;
        std::vector<Point3> points;
        std::vector<Tri> triangles;
        uint64_t expectedTriangles; // 0: not fixed
    };
    std::vector<Case> vCases;
    // Every collapse of a tetrahedron leaves two copies of one triangle: its flat face stays.
    // (Three collinear corners put all four in a plane: it encloses no volume.)
    vCases.push_back(Case{"tetrahedron with a collinear face",
                          {Point3(0, 0, 0), Point3(2, 0, 0), Point3(0, 2, 0), Point3(1, 0, 0)},
                          {{0, 2, 1}, {0, 1, 3}, {3, 2, 0}, {1, 2, 3}},
                          4});
    {
        // A prism tube whose cross-sections i = 1, 4, 7, 10 have two corners 1e-6 apart: the
        // triangles ((i - 1, 0), (i, 0), (i, 1)) are collinear at corner 0, and the cheapest way
        // out, merging the two corners, would pinch the tube.
        Case c{"thin torus with collinear triangles", {}, {}, 0};
        const int numMajor(12), numMinor(3);
        gridTorus(numMajor, numMinor, 4.0, 0.3, c.points, c.triangles);
        for (int i = 1; i < numMajor; i += 3) {
            Point3& a(c.points[i * numMinor]);
            const Point3& b(c.points[i * numMinor + 1]);
            a = Point3(b.x() + 1e-6 * (a.x() - b.x()), b.y() + 1e-6 * (a.y() - b.y()), b.z() + 1e-6 * (a.z() - b.z()));
        }
        vCases.push_back(c);
    }
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.name);
        RMeshFixture fix(c.points, c.triangles);
        std::unique_ptr<RMesh> m(fix.build());
        const MeshShape before(meshShape(*m));
        m->killDegenerate();
        const MeshShape after(meshShape(*m));
        EXPECT_EQ(0u, after.numBorder);
        EXPECT_EQ(0u, after.numNonManifold);
        EXPECT_EQ(before.euler, after.euler);
        if (c.expectedTriangles > 0) {
            EXPECT_EQ(c.expectedTriangles, after.numT);
        } else {
            EXPECT_LT(after.numT, before.numT);
            EXPECT_GT(enclosedVolume(*m), 0.0);
        }
        EXPECT_TRUE(isConsistentlyOriented(*m));
    }
}

TEST(RMeshCleanup, EdgesByDegreeComeInKeyOrderAfterACollapseReKeysThem)
{
    RMeshFixture fix(sliverFixture());
    std::unique_ptr<RMesh> m(fix.build());
    std::vector<Point3*> v(verticesBySerial(*m));
    REdge* pAB(m->getEdge(v[0], v[2]));
    m->exchangeCorner(v[0], v[1]);

    // Key order is the order of vertex pairs (i < j); an edge absorbed by the collapse has no
    // key any more and is listed under no degree.
    for (const int n : {0, 1, 2, -1, -99}) {
        std::vector<REdge*> vExpected;
        for (size_t i = 0; i < v.size(); ++i) {
            for (size_t j = i + 1; j < v.size(); ++j) {
                REdge* e(m->getEdge(v[i], v[j]));
                if (e == nullptr) continue;
                const int d(e->getDegree());
                if (n >= 0 ? d == n : (n == -1 ? d >= 3 : d >= 1)) vExpected.push_back(e);
            }
        }
        std::vector<REdge*> vFound;
        m->getDegN(n, vFound);
        EXPECT_EQ(vExpected, vFound) << "degree code " << n;
        EXPECT_EQ(vFound.end(), std::find(vFound.begin(), vFound.end(), pAB));
    }
}
