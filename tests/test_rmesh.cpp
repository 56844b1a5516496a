// The coordinate mesh: construction from a cell mesh, the topology primitives and the element
// queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "REdge.h"
#include "RMesh.h"
#include "RMeshIndex.h"
#include "RTriangle.h"
#include "geometry.h"
#include "helpers/rmeshFixtures.h"

using namespace VELTH_QORVEL;
using namespace qorvel_test;

namespace
{

// Four free vertices (serials 0..3) in the plane z = 0 and no triangle, for building by hand.
struct LooseVertices
{
    // Builds a mesh of two triangles just to obtain registered vertices, then kills both. The
    // edges they made stay in the mesh as dead ones, so a later createT on the same corners brings
    // them back instead of starting from nothing.
    LooseVertices()
        : fix({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(1, 1, 0)}, {{0, 1, 2}, {1, 3, 2}}),
          pMesh(fix.build())
    {
        // The first triangle supplies serials 0, 1 and 2; vertex 3 is the middle corner of the
        // second one, {1, 3, 2}.
        std::vector<RTriangle*> vT;
        pMesh->getAliveTriangles(vT);
        for (int i = 0; i < 3; ++i) v[i] = vT[0]->aCorners[i];
        v[3] = vT[1]->aCorners[1];
        for (RTriangle* t : vT) t->kill(pMesh.get());
    }
    // Has to be declared before pMesh: members are initialised in declaration order, and pMesh is
    // built from it.
    RMeshFixture fix;
    std::unique_ptr<RMesh> pMesh;
    Point3* v[4];
};

} // namespace

TEST(RMeshBuild, ClosedCubeKeepsCountsCornerOrderAndOrientation)
{
    RMeshFixture fix(cubePoints(), cubeTriangles());
    std::unique_ptr<RMesh> m(fix.build());

    EXPECT_EQ(12u, m->getNumT());
    EXPECT_EQ(cubeTriangles(), aliveTriangles(*m));
    std::vector<REdge*> vDeg2;
    m->getDegN(2, vDeg2);
    // Each of the 12 triangles has three edges and each edge is shared by two, so 12 * 3 / 2 = 18.
    // An equal total in the next check means that no border or surplus edge exists.
    EXPECT_EQ(18u, vDeg2.size());
    EXPECT_EQ(18u, m->getREdgesRef().size());
    EXPECT_TRUE(isConsistentlyOriented(*m));

    std::vector<Point3*> vCorners;
    m->getTriangleCorners(vCorners);
    EXPECT_DOUBLE_EQ(1.0, computeVolume(vCorners));
    // 12 cube edges of length 1 and 6 face diagonals of length sqrt(2), averaged over all 18.
    EXPECT_DOUBLE_EQ((12.0 + 6.0 * std::sqrt(2.0)) / 18.0, m->getAvgLen());
    EXPECT_DOUBLE_EQ(1.0, m->getSideLen());
    EXPECT_FALSE(m->hasColors());
}

TEST(RMeshBuild, VerticesAreCreatedInAscendingCellCodeWithTheBundlesPoints)
{
    std::vector<Point3> vPts{Point3(0, 0, 0, 1, 2, 3, 4), Point3(1, 0, 0), Point3(0, 1, 0)};
    // Codes 30, 10, 20 rank the cells as 1, 2, 0, so cell 0 gets serial 2, cell 1 serial 0 and
    // cell 2 serial 1. Triangle {0, 1, 2} therefore reads {2, 0, 1}, with its corner order kept.
    RMeshFixture fix(vPts, {{0, 1, 2}}, {30, 10, 20}, {0, 2});
    std::unique_ptr<RMesh> m(fix.build());

    EXPECT_EQ(std::vector<Tri>({{2, 0, 1}}), aliveTriangles(*m));
    const std::vector<Point3*> vP(verticesBySerial(*m));
    ASSERT_EQ(3u, vP.size());
    EXPECT_EQ(vPts[1], *vP[0]);
    EXPECT_EQ(vPts[2], *vP[1]);
    EXPECT_EQ(vPts[0], *vP[2]);
    EXPECT_TRUE(vP[2]->hasColor());
    EXPECT_EQ(4, vP[2]->a());
    // One coloured point among the three is enough.
    EXPECT_TRUE(m->hasColors());
    // Zero vertices in pool order: codes 20 and 30.
    EXPECT_EQ(std::vector<Point3*>({vP[1], vP[2]}), m->getZeroVertices());
}

TEST(RMeshBuild, CellMeshWithoutTrianglesGivesRegisteredVerticesOnly)
{
    RMeshFixture fix({Point3(0, 0, 0), Point3(1, 2, 3)}, {});
    std::unique_ptr<RMesh> m(fix.build());
    EXPECT_EQ(0u, m->getNumT());
    // Without edges there is no average; -1 marks that case.
    EXPECT_EQ(-1.0, m->getAvgLen());
    EXPECT_FALSE(m->hasColors());
    EXPECT_TRUE(m->getREdgesRef().empty());
    // Both points can be found by their coordinates, yet verticesBySerial lists neither, as no
    // triangle uses them.
    EXPECT_TRUE(verticesBySerial(*m).empty());
    EXPECT_TRUE(m->hasVertex(Point3(1, 2, 3)));
}

TEST(RMeshBuild, CellsWithTheSamePointShareOneMovableVertex)
{
    // Cell 3 carries the point of cell 0; triangle (0, 3, 1) joins the two and has no area.
    RMeshFixture fix({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 0), Point3(-1, 1, 0)},
                        {{0, 1, 2}, {3, 2, 4}, {0, 3, 1}}, {}, {3, 4});
    std::unique_ptr<RMesh> m(fix.build());

    // Corner 3 is replaced by 0, so {3, 2, 4} becomes {0, 2, 4}, while {0, 3, 1} would become {0,
    // 0, 1} and is dropped.
    EXPECT_EQ(std::vector<Tri>({{0, 1, 2}, {0, 2, 4}}), aliveTriangles(*m));
    // Cells 3 and 4 are marked as zero, but only 4 comes through: the mark of the merged cell 3 is
    // not passed on to the vertex it shares with cell 0.
    ASSERT_EQ(1u, m->getZeroVertices().size());
    EXPECT_EQ(4, idx(m->getZeroVertices()[0]));
    EXPECT_TRUE(isConsistentlyOriented(*m));

    // Every used vertex is the registered one at its coordinates, so each can be moved.
    std::vector<Point3*> vP(verticesBySerial(*m));
    ASSERT_EQ(4u, vP.size());
    for (Point3* p : vP) {
        // All points start at z = 0, so a target at z = 5 cannot collide with a vertex that has
        // yet to move.
        const Point3 target(p->x(), p->y(), p->z() + 5.0);
        ASSERT_FALSE(m->hasVertex(target));
        EXPECT_EQ("", bugReport([&] { m->updateVertex(p, target); }));
        EXPECT_TRUE(m->hasVertex(target));
    }
    // A second vertex left behind at the shared point would still be found here.
    EXPECT_FALSE(m->hasVertex(Point3(0, 0, 0)));
}

TEST(RMeshTopology, EdgesAreSharedAndKeepTheirIdentityThroughDeath)
{
    LooseVertices lv;
    RMesh& m(*lv.pMesh);
    Point3** v(lv.v);

    RTriangle* t0(m.createT(v[0], v[1], v[2]));
    // The lookup does not depend on the order of the two ends, and the edge stores the lower
    // vertex first, so getVtx0 gives v[0] even when asked as (1, 0).
    REdge* e01(m.getEdge(v[1], v[0]));
    ASSERT_NE(nullptr, e01);
    EXPECT_EQ(e01, t0->pRE01);
    EXPECT_EQ(v[0], e01->getVtx0());
    EXPECT_TRUE(m.hasAliveEdge(v[1], v[0]));
    // A vertex paired with itself is a plain no here, not a failed check.
    EXPECT_FALSE(m.hasAliveEdge(v[0], v[0]));

    // The same corners twice: two triangles on the same three edges.
    RTriangle* t1(m.createT(v[2], v[1], v[0]));
    EXPECT_EQ(2, e01->getDegree());
    EXPECT_EQ(t0, e01->getUniqueOtherTriangle(t1));

    RTriangle* t2(m.createT(v[0], v[1], v[3]));
    EXPECT_EQ(3, e01->getDegree());
    EXPECT_TRUE(m.hasAliveEdge(v[0], v[1]));
    // With three triangles on the edge there are two others, so no unique one can be named.
    EXPECT_EQ(nullptr, e01->getUniqueOtherTriangle(t0));
    RTriangle* pA;
    RTriangle* pB;
    // With true the edge must have exactly two triangles; with false the first two in order of
    // registration are given even at degree 3.
    EXPECT_FALSE(e01->getTwoTriangles(pA, pB, true));
    EXPECT_TRUE(e01->getTwoTriangles(pA, pB, false));
    EXPECT_EQ(t0, pA);
    EXPECT_EQ(t1, pB);

    // The only triangle of edge 1-3 dies: the edge stays, dead, and comes back to life.
    REdge* e13(m.getEdge(v[1], v[3]));
    t2->kill(&m);
    EXPECT_EQ(0, e13->getDegree());
    EXPECT_FALSE(m.hasAliveEdge(v[1], v[3]));
    EXPECT_EQ(e13, m.getEdge(v[3], v[1]));
    m.createT(v[3], v[1], v[2]);
    EXPECT_EQ(e13, m.getEdge(v[1], v[3]));
    EXPECT_EQ(1, e13->getDegree());

    std::vector<RTriangle*> vIncT;
    // Only the new triangle counts; the dead t2 also had vertex 3 as a corner but is no longer
    // listed.
    m.getIncidentT(v[3], vIncT);
    EXPECT_EQ(1u, vIncT.size());
}

TEST(RMeshTopology, MisuseFailsTheNamedCheck)
{
    LooseVertices lv;
    RMesh& m(*lv.pMesh);
    Point3** v(lv.v);
    RTriangle* t(m.createT(v[0], v[1], v[2]));
    // Killed up front, so that the first case is a second kill of the same triangle.
    t->kill(&m);

    struct Case
    {
        const char* condition;
        std::function<void()> fn;
    };
    // Each pair is numbered after the corner it leaves out: equal corners 0 and 1 fail pair2, 1
    // and 2 fail pair0, 0 and 2 fail pair1. The two updateVertex cases differ in the target: the
    // vertex's own position, then the position held by v[1]. Edge index 3 and vertex index 2 are
    // each one past the end.
    const std::vector<Case> vCases{
        {"bAlive", [&] { t->kill(&m); }},
        {"pair2.first<pair2.second", [&] { m.createT(v[0], v[0], v[1]); }},
        {"pair0.first<pair0.second", [&] { m.createT(v[0], v[1], v[1]); }},
        {"pair1.first<pair1.second", [&] { m.createT(v[1], v[0], v[1]); }},
        {"*pVtx!=newPoint", [&] { m.updateVertex(v[3], Point3(1, 1, 0)); }},
        {"bOK", [&] { m.updateVertex(v[3], Point3(1, 0, 0)); }},
        {"false", [&] { t->getRE(3); }},
        {"false", [&] { t->getICI(v[3]); }},
        {"false", [&] { t->pRE01->getOtherPoint(v[2]); }},
        {"false", [&] { t->pRE01->getVertex(2); }},
        {"p0_<p1_", [&] { REdge e(v[1], v[0], 0); }},
    };
    for (const Case& c : vCases) {
        // Looks for the condition inside the report, so the text around it may change freely.
        EXPECT_NE(std::string::npos, bugReport(c.fn).find(failedCondition(c.condition))) << c.condition;
    }
}

TEST(RMeshTopology, UpdateVertexMovesCoordinatesOnlyAndKeepsTheIndex)
{
    LooseVertices lv;
    RMesh& m(*lv.pMesh);
    Point3* p(lv.v[3]);
    p->setColor(9, 8, 7, 6);
    // The colour 1, 1, 1, 1 of the new point is ignored; the vertex keeps its own. The comparison
    // below still holds because points are equal by coordinates alone.
    m.updateVertex(p, Point3(5, 5, 5, 1, 1, 1, 1));
    EXPECT_EQ(Point3(5, 5, 5), *p);
    EXPECT_EQ(9, p->r());
    EXPECT_EQ(6, p->a());
    EXPECT_TRUE(m.hasVertex(Point3(5, 5, 5)));
    EXPECT_FALSE(m.hasVertex(Point3(1, 1, 0)));
}

TEST(RTriangleOrientation, FlipSwapsCorners0And1AndTwiceRestores)
{
    LooseVertices lv;
    RMesh& m(*lv.pMesh);
    Point3** v(lv.v);
    RTriangle* t(m.createT(v[0], v[1], v[2]));
    RTriangle* u(m.createT(v[2], v[1], v[3]));
    // The shared edge runs 1 to 2 in t and 2 to 1 in u. Opposite directions mean matching
    // orientation, so no flip is needed.
    EXPECT_FALSE(t->needFlip(u));
    // 1 means the pair follows the corner order, 2 that it runs against it, 0 that the two are not
    // both corners.
    EXPECT_EQ(1, t->getRTriOri(v[0], v[1]));
    EXPECT_EQ(2, t->getRTriOri(v[1], v[0]));
    EXPECT_EQ(0, t->getRTriOri(v[0], v[3]));

    bool ok(false);
    const Vector3 n(t->getNNV(ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(1.0, n.z());

    REdge* e01(t->pRE01);
    REdge* e12(t->pRE12);
    REdge* e02(t->pRE02);
    // After the swap the corners are 1, 0, 2. The edge between the first two stays, but the other
    // two edges have to change places, or pRE12 would no longer join corners 1 and 2.
    t->flipNNV();
    EXPECT_EQ(v[1], t->aCorners[0]);
    EXPECT_EQ(v[0], t->aCorners[1]);
    EXPECT_EQ(v[2], t->aCorners[2]);
    EXPECT_EQ(e01, t->pRE01);
    EXPECT_EQ(e02, t->pRE12);
    EXPECT_EQ(e12, t->pRE02);
    EXPECT_TRUE(t->pRE12->has(t->aCorners[1]) && t->pRE12->has(t->aCorners[2]));
    // The normal was already asked for before the flip, so this fails if an earlier result is
    // handed out unchanged.
    EXPECT_EQ(-1.0, t->getNNV(ok).z());
    EXPECT_TRUE(t->needFlip(u));

    t->flipNNV();
    EXPECT_EQ(v[0], t->aCorners[0]);
    EXPECT_EQ(e12, t->pRE12);
    EXPECT_EQ(1.0, t->getNNV(ok).z());
    EXPECT_FALSE(t->needFlip(u));
}

TEST(RTriangleNormal, DegenerateTriangleHasNoNormalAtAnyCall)
{
    RMeshFixture fix({Point3(0, 0, 0), Point3(1, 0, 0), Point3(2, 0, 0)}, {{0, 1, 2}});
    std::unique_ptr<RMesh> m(fix.build());
    std::vector<RTriangle*> vT;
    m->getAliveTriangles(vT);
    // ok starts as true each time, so the call itself has to clear it, and the second call must
    // not take a result kept from the first for a valid normal.
    for (int call = 0; call < 2; ++call) {
        bool ok(true);
        const Vector3 n(vT[0]->getNNV(ok));
        EXPECT_FALSE(ok);
        EXPECT_TRUE(n.isDegenerate());
    }
}

TEST(RTriangleDeviation, NormalTurnIfACornerIsReplaced)
{
    RMeshFixture fix({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(3, 0, 0), Point3(4, 0, 0),
                         Point3(5, 0, 0)},
                        {{0, 1, 2}, {3, 4, 5}});
    std::unique_ptr<RMesh> m(fix.build());
    std::vector<RTriangle*> vT;
    m->getAliveTriangles(vT);
    RTriangle* pGood(vT[0]);
    RTriangle* pFlat(vT[1]);

    struct Case
    {
        RTriangle* t;
        int i;
        Point3 p;
        bool zeroIfCoincident;
        double expected;
    };
    // Angles are in degrees. For corner 0, the line x + y = 1 through the other two decides: (0.2,
    // 0.2) stays on its side and gives 0, (1, 1) crosses it and gives 180. Lifting it to (0, 0, 1)
    // turns the normal to (1, 1, 1) / sqrt(3), about 54.7. Outside the range of real angles, 360
    // stands for a triangle that loses its area and -1 for one that had no normal to begin with.
    const std::vector<Case> vCases{
        {pGood, 0, Point3(0.2, 0.2, 0), true, 0.0},
        {pGood, 0, Point3(0, 0, 1), true, std::acos(1.0 / std::sqrt(3.0)) * 180.0 / std::acos(-1.0)},
        {pGood, 0, Point3(1, 1, 0), true, 180.0},
        {pGood, 0, Point3(0.5, 0.5, 0), true, 360.0},  // on the line of the other two corners
        {pGood, 2, Point3(1, 0, 0), true, 0.0},         // onto corner 1: vanishes in a collapse
        {pGood, 2, Point3(1, 0, 0), false, 360.0},
        {pFlat, 0, Point3(3, 0, 0), true, 0.0},         // coincident beats the missing normal
        {pFlat, 0, Point3(4, 1, 0), true, -1.0},
        {pFlat, 1, Point3(4, 0, 1), false, -1.0},
    };
    for (const Case& c : vCases) {
        EXPECT_NEAR(c.expected, c.t->getDevIfRepl(c.i, c.p, c.zeroIfCoincident), 1e-9)
            << "corner " << c.i << " to " << c.p.x() << "," << c.p.y() << "," << c.p.z();
    }
}

TEST(RMeshQueries, IncidentEdgesMergeWithWhatTheVectorHeld)
{
    RMeshFixture fix(cubePoints(), cubeTriangles());
    std::unique_ptr<RMesh> m(fix.build());
    const std::vector<Point3*> vP(verticesBySerial(*m));

    std::vector<REdge*> vRE;
    m->getIncidentRE(vP[7], vRE);
    const std::vector<REdge*> vAt7(vRE);
    ASSERT_EQ(6u, vAt7.size());
    for (size_t i = 1; i < vAt7.size(); ++i) EXPECT_LT(vAt7[i - 1]->serial, vAt7[i]->serial);

    // Vertex 0's six edges join the six already there; 0 and 7 share no edge.
    m->getIncidentRE(vP[0], vRE);
    EXPECT_EQ(12u, vRE.size());
    // Repeating the call adds nothing, so the vector is a union and not a plain append.
    m->getIncidentRE(vP[0], vRE);
    EXPECT_EQ(12u, vRE.size());
    // Strictly rising serials prove both the order and the absence of duplicates.
    for (size_t i = 1; i < vRE.size(); ++i) EXPECT_LT(vRE[i - 1]->serial, vRE[i]->serial);
}

TEST(RTriangleDiagnostics, PrintNamesStateCornersAndEdgeDegrees)
{
    RMeshFixture fix(stripPoints(1), stripTriangles(1));
    std::unique_ptr<RMesh> m(fix.build());
    std::vector<RTriangle*> vT;
    m->getAliveTriangles(vT);
    std::ostringstream oss;
    // The first triangle of the strip has a shared edge as well as border edges, so one print
    // shows degree 2 in green and degree 1 in red.
    oss << *vT[0];
    const std::string s(oss.str());
    EXPECT_NE(std::string::npos, s.find("RTriangle ("));
    EXPECT_NE(std::string::npos, s.find(greenString(" bAlive=true, ", 0)));
    EXPECT_NE(std::string::npos, s.find(greenString("3 different corners\n", 0)));
    EXPECT_NE(std::string::npos, s.find(greenString("degree 2, ", 0)));
    EXPECT_NE(std::string::npos, s.find(redString("degree 1", 0)));
    EXPECT_NE(std::string::npos, s.find(", pNeigT: "));
}

TEST(RTriangleDeathTest, CornerIndexOutOfRangeEndsTheProcessWithFailure)
{
    // In this style the child runs the test program anew instead of carrying on from a fork, which
    // matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RMeshFixture fix(stripPoints(1), stripTriangles(1));
    std::unique_ptr<RMesh> m(fix.build());
    std::vector<RTriangle*> vT;
    m->getAliveTriangles(vT);
    // Unlike getRE(3), which fails a named check, getCorner(3) ends the process, so it has to run
    // in a child.
    EXPECT_EXIT(vT[0]->getCorner(3), ::testing::ExitedWithCode(1), "");
}

TEST(RMeshQueries, IncidentTrianglesKeepRegistrationOrderThroughKillsAndCollapses)
{
    // A centre (0) with a fan over the ring 1..12, and a second centre (13) with two triangles
    // over 14..16.
    std::vector<Point3> vPts{Point3(0, 0, 0)};
    for (int i = 0; i < 12; ++i) vPts.emplace_back(std::cos(i * M_PI / 6.0), std::sin(i * M_PI / 6.0), 0.0);
    for (const Point3& p : {Point3(5, 0, 0), Point3(6, 0, 0), Point3(6, 1, 0), Point3(5, 1, 0)}) vPts.push_back(p);
    std::vector<Tri> vTri;
    // The modulo closes the fan: i = 12 gives {0, 12, 1}.
    for (int i = 1; i <= 12; ++i) vTri.push_back({0, i, i % 12 + 1});
    vTri.push_back({13, 14, 15});
    vTri.push_back({13, 15, 16});
    RMeshFixture fix(vPts, vTri);
    std::unique_ptr<RMesh> m(fix.build());
    const std::vector<Point3*> v(verticesBySerial(*m));
    ASSERT_EQ(17u, v.size());
    std::vector<RTriangle*> vT;
    m->getAliveTriangles(vT);
    ASSERT_EQ(14u, vT.size());

    // These are {0, 3, 4} and {0, 7, 8}. The first is created again below with the same corners,
    // but as a new triangle it goes to the end of the list and does not take the old place.
    vT[2]->kill(m.get());
    vT[6]->kill(m.get());
    RTriangle* pRenewed(m->createT(v[0], v[3], v[4]));
    // Moves both triangles of centre 13 over to centre 0, where they follow all that is already
    // registered.
    m->exchangeCorner(v[13], v[0]);

    // Ten survivors of the fan, the renewed triangle, then the two that moved: 13 in all.
    std::vector<RTriangle*> vExpected;
    for (int i = 0; i < 12; ++i) {
        if (i != 2 && i != 6) vExpected.push_back(vT[i]);
    }
    vExpected.push_back(pRenewed);
    vExpected.push_back(vT[12]);
    vExpected.push_back(vT[13]);
    std::vector<RTriangle*> vIncT;
    m->getIncidentT(v[0], vIncT);
    EXPECT_EQ(vExpected, vIncT);
    vIncT.clear();
    m->getIncidentT(v[13], vIncT);
    EXPECT_TRUE(vIncT.empty());
    vIncT.clear();
    m->getIncidentT(v[15], vIncT);
    // Vertex 15 was not exchanged, so its list has to come through untouched.
    EXPECT_EQ(std::vector<RTriangle*>({vT[12], vT[13]}), vIncT);
}

TEST(RMeshIndex, VertexListsKeepInsertionOrderThroughGrowthAndCompaction)
{
    // Hundreds of lists growing side by side move to the arena's end many times and set off
    // compactions; every list must still read as a plain vector would.
    const size_t numLists(300);
    RSerialLists<int> lists;
    // Laid out for one element each, yet the lists start empty, as the comparison after operation
    // 0 requires.
    lists.layout(std::vector<uint32_t>(numLists, 1));
    std::vector<std::vector<int>> vRef(numLists);
    uint64_t state(12345);
    // A linear congruential generator with a fixed start, so each run repeats the same operations.
    // The upper bits are used because the low ones of such a generator repeat after short periods.
    auto next = [&state](uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<size_t>((state >> 33) % n);
    };
    auto same = [&]() {
        for (size_t k = 0; k < numLists; ++k) {
            if (std::vector<int>(lists.begin(k), lists.end(k)) != vRef[k]) return false;
        }
        return true;
    };
    // Of 100 draws, about 75 push, 24 erase and 1 clears. The operation number is the value
    // pushed, so no value occurs twice and an erase has to remove exactly one element.
    for (int op = 0; op < 40000; ++op) {
        const size_t k(next(numLists));
        const size_t what(next(100));
        if (what < 75) {
            lists.push(k, op);
            vRef[k].push_back(op);
        } else if (what < 99) {
            // Drawing from an empty list would take a remainder by zero.
            if (vRef[k].empty()) continue;
            const int x(vRef[k][next(vRef[k].size())]);
            EXPECT_EQ(1u, lists.eraseIf(k, [x](int y) { return y == x; }));
            vRef[k].erase(std::find(vRef[k].begin(), vRef[k].end(), x));
        } else {
            lists.clear(k);
            vRef[k].clear();
        }
        if (op % 1000 == 0) {
            ASSERT_TRUE(same()) << "after operation " << op;
        }
    }
    // Covers the operations after 39000, the last one checked in the loop.
    EXPECT_TRUE(same());
}

TEST(RMeshIndex, CoordinateIndexFindsEqualCoordinatesAndSurvivesErasure)
{
    // Vertices in a small grid, with negative zeros: equal coordinates are one key.
    std::vector<Point3> vPts;
    // 21 * 21 = 441 points. Those with i = 0 have z = -0.0, the others z = 1.0.
    for (int i = -10; i <= 10; ++i) {
        for (int j = -10; j <= 10; ++j) vPts.emplace_back(i * 0.5, j * 0.25, i == 0 ? -0.0 : 1.0);
    }
    RCoordIndex index;
    // The index holds pointers into vPts, so the vector must not grow from here on.
    for (Point3& p : vPts) EXPECT_TRUE(index.insert(p, &p).second);
    EXPECT_EQ(vPts.size(), index.size());
    // Equal to the stored (0, 0, -0.0) although the sign bit of z differs, so the insertion is
    // refused.
    EXPECT_FALSE(index.insert(Point3(0.0, 0.0, 0.0), &vPts[0]).second);
    ASSERT_NE(nullptr, index.find(Point3(-0.0, 0.25, 0.0)));
    EXPECT_EQ(Point3(0.0, 0.25, 0.0), **index.find(Point3(-0.0, 0.25, 0.0)));

    // Every other one leaves; the rest must still be found behind the holes.
    for (size_t k = 0; k < vPts.size(); k += 2) EXPECT_EQ(1u, index.erase(vPts[k]));
    EXPECT_EQ(0u, index.erase(vPts[0]));
    for (size_t k = 0; k < vPts.size(); ++k) {
        const Point3* const* pFound(index.find(vPts[k]));
        if (k % 2 == 0) {
            EXPECT_EQ(nullptr, pFound) << k;
        } else {
            ASSERT_NE(nullptr, pFound) << k;
            // Compares addresses, so another point with equal coordinates would not do.
            EXPECT_EQ(&vPts[k], *pFound);
        }
    }
}
