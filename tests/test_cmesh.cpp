// Cell mesh core: creation and linking of triangles and edges, queries, orientation,
// de-duplication, killing, the life cycle, and the vertex bundles the mesh adds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "QorvelBugException.h"
#include "helpers/capture.h"
#include "helpers/cellMeshFixtures.h"
#include "helpers/checks.h"

using namespace qorvel_test;
using VELTH_QORVEL::QorvelBugException;

// Builds one triangle with unsorted corners, so that the corner order kept by the triangle can be
// told apart from the sorted ends kept by its edges.
TEST(CMeshCreate, LinksCornersEdgesAndVertexMap)
{
    CellMeshFixture f;
    CTriangle* t(f.mesh().createT(5, 3, 9, 77, 12));
    EXPECT_EQ(t->c0, 5u);
    EXPECT_EQ(t->c1, 3u);
    EXPECT_EQ(t->c2, 9u);
    EXPECT_EQ(t->blockVCD, 77u);
    EXPECT_EQ(t->blockConfig, 12);
    EXPECT_TRUE(t->bAlive);
    EXPECT_FALSE(t->bVisited);
    EXPECT_EQ(t->getPatch(), nullptr);

    // Edges are keyed by their ordered ends and each pointer joins the corners its name says.
    EXPECT_EQ(t->pCE01, f.mesh().getEdge(3, 5));
    EXPECT_EQ(t->pCE12, f.mesh().getEdge(9, 3));
    EXPECT_EQ(t->pCE20, f.mesh().getEdge(5, 9));
    EXPECT_EQ(t->pCE01->getV0(), 3u);
    EXPECT_EQ(t->pCE01->getV1(), 5u);
    // getCEdge(i) returns the edge opposite corner i: index 0 gives the edge between corners 1 and
    // 2.
    EXPECT_EQ(t->getCEdge(0), t->pCE12);
    EXPECT_EQ(t->getCEdge(1), t->pCE20);
    EXPECT_EQ(t->getCEdge(2), t->pCE01);
    EXPECT_EQ(f.mesh().getEdge(3, 4), nullptr);
    EXPECT_EQ(f.mesh().getAllEdges().size(), 3u);

    for (VCD v : {5u, 3u, 9u}) {
        std::vector<CTriangle*> vIncT;
        f.mesh().getIncidentT(v, vIncT);
        EXPECT_EQ(vIncT, std::vector<CTriangle*>{t});
    }
}

TEST(CMeshCreate, EqualCornersFail)
{
    CellMeshFixture f;
    // The three cases cover each pair of equal corners. The check must come before anything is
    // stored, since the triangle list is still empty afterwards.
    for (const auto& c : std::vector<std::vector<VCD>>{{1, 1, 2}, {1, 2, 2}, {2, 1, 2}}) {
        expectBug("v0!=v1 && v1!=v2 && v0!=v2", [&] { f.mesh().createT(c[0], c[1], c[2], 0, 0); });
    }
    EXPECT_TRUE(f.mesh().getAllTriangles().empty());
}

TEST(CMeshCreate, SerialsFollowCreation)
{
    CellMeshFixture f;
    CTriangle* t0(f.tri(1, 2, 3));
    CTriangle* t1(f.tri(3, 2, 4));
    EXPECT_EQ(t0->serial, 0u);
    EXPECT_EQ(t1->serial, 1u);
    const std::vector<CEdge*>& vCE(f.mesh().getAllEdges());
    // The triangles share the edge 2-3, so 3 + 3 - 1 = 5 edges exist. The second triangle reuses
    // that edge and it keeps its serial.
    ASSERT_EQ(vCE.size(), 5u);
    for (size_t i = 0; i < vCE.size(); ++i) EXPECT_EQ(vCE[i]->serial, i);
}

TEST(CTriangleCorners, IndexQueries)
{
    CellMeshFixture f;
    CTriangle* t(f.tri(7, 2, 5));
    EXPECT_EQ(t->getCorner(0), 7u);
    EXPECT_EQ(t->getCorner(2), 5u);
    EXPECT_EQ(t->getICI(2), 1);
    // With two codes getICI returns the index of the remaining corner: 7 and 5 sit at 0 and 2, so
    // the answer is 1.
    EXPECT_EQ(t->getICI(7, 5), 1);
    EXPECT_EQ(t->getICI(2, 5), 0);
    EXPECT_EQ(t->getThirdCCD(7, 2), 5u);
    CCD a, b, c;
    t->getSortedCorners(a, b, c);
    EXPECT_EQ(std::vector<CCD>({a, b, c}), std::vector<CCD>({2, 5, 7}));

    // Only indices 0 to 2 are valid, and 4 is not a corner code of this triangle. Each lookup
    // fails loudly and returns no default.
    expectBug("false", [&] { t->getCorner(3); });
    expectBug("false", [&] { t->getCEdge(-1); });
    expectBug("false", [&] { t->getICI(4); });
    // Only a corrupted triangle can carry two equal corners.
    t->c1 = 7;
    // The corners are now 7, 7 and 5, so no third corner differs from both 5 and 7, and no
    // strictly ascending order exists.
    expectBug("false", [&] { t->getICI(7, 5); });
    expectBug("false", [&] { t->getThirdCCD(5, 7); });
    expectBug("c0_<c1_ && c1_<c2_", [&] { t->getSortedCorners(a, b, c); });
}

TEST(CTriangleOrientation, HalfEdgeDirectionAndNeedFlip)
{
    CellMeshFixture f;
    CTriangle* t(f.tri(1, 2, 3));
    // The result is 1 when the triangle runs from the first to the second corner in its own order,
    // 2 when it runs the other way, and 0 when the two do not form one of its edges.
    EXPECT_EQ(t->getHEDirection2(1, 2), 1);
    EXPECT_EQ(t->getHEDirection2(3, 1), 1);
    EXPECT_EQ(t->getHEDirection2(2, 1), 2);
    EXPECT_EQ(t->getHEDirection2(1, 4), 0);

    CTriangle* consistent(f.tri(2, 1, 4));
    CTriangle* inconsistent(f.tri(1, 2, 5));
    CTriangle* apart(f.tri(6, 7, 8));
    // Two neighbours agree in orientation when they run along their shared edge in opposite
    // directions. (2, 1, 4) does so against (1, 2, 3), while (1, 2, 5) runs the same way and needs
    // a flip.
    EXPECT_FALSE(t->needFlip(consistent));
    EXPECT_TRUE(t->needFlip(inconsistent));
    // Without a shared edge there is nothing to compare, so the question counts as an error and
    // does not yield false.
    expectBug("false", [&] { t->needFlip(apart); });
}

TEST(CTriangleOrientation, FlipSwapsCornersOneAndTwoWithTheirEdges)
{
    CellMeshFixture f;
    const VCD a(1), b(2), c(3);
    CTriangle* t(f.tri(a, b, c));
    CEdge* pAB(f.mesh().getEdge(a, b));
    CEdge* pBC(f.mesh().getEdge(b, c));
    CEdge* pCA(f.mesh().getEdge(c, a));
    // The order a, b, c becomes a, c, b. The edge pointers must follow: pCE01 now joins a and c,
    // pCE20 joins b and a, and the edge opposite corner 0 stays where it is.
    t->flipNNV();
    EXPECT_EQ(t->c0, a);
    EXPECT_EQ(t->c1, c);
    EXPECT_EQ(t->c2, b);
    EXPECT_EQ(t->pCE01, pCA);
    EXPECT_EQ(t->pCE12, pBC);
    EXPECT_EQ(t->pCE20, pAB);
}

TEST(CEdgeQueries, DegreeCountsAliveTrianglesOnly)
{
    CellMeshFixture f;
    CTriangle* t0(f.tri(1, 2, 3));
    CTriangle* t1(f.tri(2, 1, 4));
    CTriangle* t2(f.tri(1, 2, 5));
    CEdge* e(f.mesh().getEdge(1, 2));
    EXPECT_EQ(e->getDegree(), 3);

    CTriangle *p1(nullptr), *p2(nullptr);
    // With true the edge must have exactly two triangles, so degree 3 returns false, yet both
    // pointers are still filled with the first two. With false, extra triangles are accepted.
    EXPECT_FALSE(e->getTwoTriangles(p1, p2, true));
    EXPECT_EQ(p1, t0);
    EXPECT_EQ(p2, t1);
    EXPECT_TRUE(e->getTwoTriangles(p1, p2, false));

    std::vector<CEdge*> vCE;
    // Code -1 picks out the edge with three triangles and passes over the border edges, which have
    // one.
    f.mesh().getDegN(-1, vCE);
    EXPECT_EQ(vCE, std::vector<CEdge*>{e});
    vCE.clear();
    f.mesh().getDegN(-5, vCE);
    EXPECT_EQ(std::count(vCE.begin(), vCE.end(), e), 1);
    EXPECT_EQ(vCE.size(), 7u); // the six border edges and e
    vCE.clear();
    f.mesh().getDegN(2, vCE);
    EXPECT_TRUE(vCE.empty());

    // Three triangles leave two candidates, so no unique other one exists. Once t2 is killed, t1
    // is the only answer.
    EXPECT_EQ(e->getUniqueOtherTriangle(t0), nullptr);
    t2->kill(&f.mesh());
    EXPECT_EQ(e->getDegree(), 2);
    EXPECT_EQ(e->getUniqueOtherTriangle(t0), t1);
    EXPECT_EQ(e->getUniqueOtherTriangle(nullptr), nullptr);
    EXPECT_TRUE(e->getTwoTriangles(p1, p2, true));
    // The three corners may be given in any order, but the triangle must be alive.
    EXPECT_TRUE(e->hasAdjT(2, 4, 1));
    EXPECT_FALSE(e->hasAdjT(1, 2, 5)); // killed
    EXPECT_FALSE(e->hasAdjT(1, 2, 6));
    std::vector<CTriangle*> vAlive;
    e->getAliveTriangles(vAlive);
    EXPECT_EQ(vAlive, (std::vector<CTriangle*>{t0, t1}));

    t0->kill(&f.mesh());
    t1->kill(&f.mesh());
    // An emptied edge stays in the mesh.
    EXPECT_EQ(f.mesh().getEdge(2, 1), e);
    EXPECT_EQ(e->getDegree(), 0);
    EXPECT_EQ(e->getTriangle(false, false), nullptr);
    // All three triangles are dead by now, so every edge has degree 0. Both codes leave such edges
    // out, even though the edges are still in the mesh.
    for (int code : {-99, -5}) {
        vCE.clear();
        f.mesh().getDegN(code, vCE);
        EXPECT_TRUE(vCE.empty()) << code;
    }
}

TEST(CEdgeQueries, GetDegNCodes)
{
    CellMeshFixture f;
    Strip s(makeStrip(f));
    std::vector<CEdge*> vCE;
    f.mesh().getDegN(1, vCE);
    // Six border edges and three inner ones account for 6 + 2 * 3 = 12 triangle sides, which makes
    // four triangles. Code -99 returns both kinds together.
    EXPECT_EQ(vCE.size(), 6u);
    vCE.clear();
    f.mesh().getDegN(2, vCE);
    EXPECT_EQ(vCE.size(), 3u);
    vCE.clear();
    f.mesh().getDegN(-99, vCE);
    EXPECT_EQ(vCE.size(), 9u);
    // Key order: by the ordered ends.
    for (size_t i = 1; i < vCE.size(); ++i) {
        // The strict comparison also shows that no edge is returned twice.
        EXPECT_TRUE(std::make_pair(vCE[i - 1]->v0, vCE[i - 1]->v1) < std::make_pair(vCE[i]->v0, vCE[i]->v1));
    }
    (void)s;
}

TEST(CEdgeQueries, UnsupportedDegreeCodeWarnsAndFails)
{
    CellMeshFixture f;
    for (int code : {0, -2, -6}) {
        std::vector<CEdge*> vCE;
        // An unknown code prints its value and the method name before the check fails, and the
        // captured text must hold all three parts.
        const std::string out(bugOutput([&] { f.mesh().getDegN(code, vCE); }));
        EXPECT_NE(out.find("WARNING: deg=" + std::to_string(code)), std::string::npos) << out;
        EXPECT_NE(out.find("CMesh::getDegN"), std::string::npos) << out;
        EXPECT_NE(out.find(failedCondition("false")), std::string::npos) << out;
    }
}

TEST(CEdgeQueries, GetTriangleFlags)
{
    CellMeshFixture f;
    CTriangle* t0(f.tri(1, 2, 3));
    CEdge* e(f.mesh().getEdge(1, 2));
    // The first flag demands that a triangle exists, the second that there is only one. With a
    // single triangle on the edge both demands are met.
    EXPECT_EQ(e->getTriangle(true, true), t0);
    f.tri(2, 1, 4);
    EXPECT_EQ(e->getTriangle(true, false), t0);
    // The edge now has two triangles, so the uniqueness check fails. __null in the text is how GCC
    // and Clang spell NULL.
    expectBug("pRet==__null", [&] { e->getTriangle(false, true); });
    CEdge* pEmpty(f.mesh().getEdge(2, 3));
    t0->kill(&f.mesh());
    // Killing t0 took the only triangle off the edge 2-3, so demanding one fails.
    expectBug("pRet!=__null", [&] { pEmpty->getTriangle(true, false); });
}

TEST(CEdgeQueries, OtherEndAndCheckOutFailures)
{
    CellMeshFixture f;
    CTriangle* t(f.tri(4, 6, 8));
    CTriangle* other(f.tri(1, 2, 3));
    CEdge* e(f.mesh().getEdge(4, 6));
    EXPECT_EQ(e->getOtherVCD(4), 6u);
    EXPECT_EQ(e->getOtherVCD(6), 4u);

    // 5 is not an end of this edge. The message names both ends and the degree, which identifies
    // the edge in a log.
    expectBug("false", [&] { e->getOtherVCD(5); }, "getOtherVCD bug, CEdge 4 - 6, degree=1\n");

    // Removing a triangle that is not on the edge prints that triangle and then throws. The edge's
    // list must be unchanged afterwards.
    const std::string out(captureStdout([&] { EXPECT_THROW(e->checkOut(other), QorvelBugException); }));
    EXPECT_NE(out.find("CEdge::checkOut, triangle live state: 1\n1 2 3\n"), std::string::npos) << out;
    EXPECT_EQ(e->vCT, std::vector<CTriangle*>{t});
}

TEST(CEdgeQueries, CheckOutMovesLastEntryIntoTheGap)
{
    CellMeshFixture f;
    CTriangle* t0(f.tri(1, 2, 3));
    CTriangle* t1(f.tri(2, 1, 4));
    CTriangle* t2(f.tri(1, 2, 5));
    CTriangle* t3(f.tri(2, 1, 6));
    CEdge* e(f.mesh().getEdge(1, 2));
    t1->kill(&f.mesh());
    // The list was t0, t1, t2, t3. Removing t1 puts t3 in its place and shortens the list, so the
    // order of vCT stops following creation after a kill.
    EXPECT_EQ(e->vCT, (std::vector<CTriangle*>{t0, t3, t2}));
    t2->kill(&f.mesh());
    // t2 is the last entry at this point, so it simply drops off and nothing else moves.
    EXPECT_EQ(e->vCT, (std::vector<CTriangle*>{t0, t3}));
}

TEST(CMeshKill, KilledTriangleLeavesEdgesAndVertexMapButStaysListed)
{
    CellMeshFixture f;
    CTriangle* t(f.tri(1, 2, 3));
    CTriangle* u(f.tri(2, 1, 4));
    CEdge* pCE12(t->pCE12);
    // Killing takes the triangle out of its edges' lists and out of the vertex map. The object and
    // its edge pointers remain, so code that walks getAllTriangles must test bAlive.
    t->kill(&f.mesh());
    EXPECT_FALSE(t->bAlive);
    EXPECT_EQ(f.mesh().getEdge(1, 2)->vCT, std::vector<CTriangle*>{u});
    EXPECT_TRUE(pCE12->vCT.empty());
    EXPECT_EQ(t->pCE12, pCE12); // left as it was
    std::vector<CTriangle*> vIncT;
    f.mesh().getIncidentT(3, vIncT);
    EXPECT_TRUE(vIncT.empty());
    EXPECT_EQ(f.mesh().getAllTriangles().size(), 2u);
    std::vector<CTriangle*> vAlive;
    f.mesh().getAliveTriangles(vAlive);
    EXPECT_EQ(vAlive, std::vector<CTriangle*>{u});

    // A second kill is refused. Calling unregisterTriangle directly fails as well, because it
    // expects to remove three vertex map entries and they are already gone.
    expectBug("bAlive", [&] { t->kill(&f.mesh()); });
    expectBug("numDelete==3", [&] { f.mesh().unregisterTriangle(t); });
}

TEST(CMeshKillDups, OneOfEveryGroupSurvivesWhateverTheOrientation)
{
    CellMeshFixture f;
    EXPECT_EQ(f.mesh().killDups(), 0);

    CTriangle* first(f.tri(1, 2, 3));
    // createT accepts a triangle with the same corners as an earlier one. Repeats stay in the
    // mesh, and count towards edge degrees, until killDups runs.
    CTriangle* twin(f.tri(1, 2, 3));
    EXPECT_EQ(f.mesh().getEdge(1, 2)->getDegree(), 2);
    CTriangle* loner(f.tri(4, 5, 6));
    CTriangle* reversed(f.tri(3, 2, 1));
    CTriangle* rotated(f.tri(2, 3, 1));
    CTriangle* dead(f.tri(1, 3, 2));
    dead->kill(&f.mesh());

    // Four live triangles have the corners 1, 2 and 3 in some order, and one survives, so three
    // are killed. The one that was already dead is not counted.
    EXPECT_EQ(f.mesh().killDups(), 3);
    // Ties in the corner order go to the oldest triangle.
    EXPECT_TRUE(first->bAlive);
    EXPECT_FALSE(twin->bAlive);
    EXPECT_FALSE(reversed->bAlive);
    EXPECT_FALSE(rotated->bAlive);
    EXPECT_TRUE(loner->bAlive);
    EXPECT_EQ(f.mesh().getEdge(1, 2)->getDegree(), 1);
    // The list stays sorted by corners.
    EXPECT_TRUE(std::is_sorted(f.mesh().getAllTriangles().begin(), f.mesh().getAllTriangles().end(),
                               VELTH_QORVEL::Func_sortT()));
    // A second run finds only single triangles and changes nothing.
    EXPECT_EQ(f.mesh().killDups(), 0);
}

TEST(CMeshQueries, IncidentEdgesOfClosedFanAreDistinctAndSortedByCreation)
{
    CellMeshFixture f;
    Octahedron o(makeOctahedron(f));
    std::vector<CEdge*> vCE;
    f.mesh().getIncidentCE(o.pz, vCE);
    // Four triangles meet at pz and each has two edges there. Neighbouring triangles share these
    // edges, so the eight mentions reduce to four distinct edges.
    ASSERT_EQ(vCE.size(), 4u);
    EXPECT_TRUE(sortedBySerial(vCE));
    for (CEdge* e : vCE) EXPECT_TRUE(e->v0 == o.pz || e->v1 == o.pz);

    // Earlier content takes part in the sort and the removal of repeats.
    std::vector<CEdge*> vMore{vCE[2], f.mesh().getEdge(o.px, o.py)};
    f.mesh().getIncidentCE(o.pz, vMore);
    EXPECT_EQ(vMore.size(), 5u);
    EXPECT_TRUE(sortedBySerial(vMore));
}

TEST(CMeshQueries, VertexPositionsAndArea)
{
    CellMeshFixture f;
    const VCD a(f.vertex(1, 1, 1, Point3(1.0, 1.0, 1.0))), b(f.vertex(3, 1, 1, Point3(3.0, 1.0, 1.0)));
    const VCD c(f.vertex(1, 4, 1, Point3(1.0, 4.0, 1.0)));
    f.position(a).setColor(1, 2, 3, 4);
    CTriangle* t(f.tri(a, b, c));
    // getVtx hands out the address of the stored point itself, so a change to that point shows
    // through it.
    EXPECT_EQ(f.mesh().getVtx(a), &f.position(a));
    const Point3 p(f.mesh().getAvgPoint(a));
    EXPECT_EQ(p, Point3(1.0, 1.0, 1.0));
    EXPECT_TRUE(p.hasColor());
    EXPECT_EQ(p.g(), 2);
    // The legs at the right angle in a are 2 and 3 long, so the area is 2 * 3 / 2 = 3.
    EXPECT_DOUBLE_EQ(t->getArea(&f.mesh()), 3.0);
    EXPECT_DOUBLE_EQ(f.mesh().getArea(), 3.0);
    t->kill(&f.mesh());
    // The mesh area sums live triangles only, so it falls to zero although the killed triangle is
    // still listed.
    EXPECT_DOUBLE_EQ(f.mesh().getArea(), 0.0);

    EXPECT_TRUE(f.mesh().hasBundle(a));
    EXPECT_FALSE(f.mesh().hasBundle(cellCode(9, 9, 9)));
    // Asking for the position of a cell without a bundle is an error, so callers that are not sure
    // use hasBundle first.
    expectBug("q_it!=mCCDBundle.end()", [&] { f.mesh().getVtx(cellCode(9, 9, 9)); });
    expectBug("q_it!=mCCDBundle.end()", [&] { f.mesh().getAvgPoint(cellCode(9, 9, 9)); });
    EXPECT_DOUBLE_EQ(f.mesh().getSideLen(), 1.0);
    EXPECT_EQ(f.mesh().getCalc(), &f.calc);
    // The mesh works on the caller's map and not on a copy, so changes made on one side are seen
    // on the other.
    EXPECT_EQ(&f.mesh().getRefToBundleMap(), &f.mCCDBundle);
}

TEST(CMeshQueries, HalfEdgesAndBorder)
{
    CellMeshFixture f;
    Strip s(makeStrip(f));
    EXPECT_TRUE(s.faces[0]->hasBorder());
    // A border edge of the strip carries a single triangle, so there is no opposite half-edge for
    // it. In the closed octahedron each edge joins two triangles.
    EXPECT_FALSE(s.faces[0]->hasOnlyHalfEdges());
    Octahedron o(makeOctahedron(f));
    EXPECT_FALSE(o.faces[0]->hasBorder());
    EXPECT_TRUE(o.faces[0]->hasOnlyHalfEdges());
}

TEST(CTriangleStream, DescribesStateAndNeighbours)
{
    CellMeshFixture f;
    CTriangle* t(f.tri(1, 2, 3));
    CTriangle* u(f.tri(2, 1, 4));
    std::ostringstream oss;
    oss << *t;
    const std::string s(oss.str());
    EXPECT_NE(s.find("bAlive=true, "), std::string::npos) << s;
    EXPECT_NE(s.find("3 different corners"), std::string::npos) << s;
    EXPECT_NE(s.find("  2: vcd=3 pCE="), std::string::npos) << s;
    EXPECT_NE(s.find("degree 2, " + qorvel_test::ansi("m") + ", pNeigT: "), std::string::npos) << s;
    std::ostringstream uAddr;
    // The address differs from run to run, so the expected text is made by streaming the same
    // pointer.
    uAddr << u << " ";
    EXPECT_NE(s.find(uAddr.str()), std::string::npos) << s;
    EXPECT_NE(s.find("degree 1"), std::string::npos) << s;
    EXPECT_EQ(s.substr(s.size() - 2), "\n\n");
}

TEST(CMeshLifeCycle, ResetReusesThePoolsAndKeepsAddedBundles)
{
    CellMeshFixture f;
    const VCD a(f.vertex(1, 1, 1)), b(f.vertex(2, 1, 1)), c(f.vertex(1, 2, 1));
    CTriangle* first(f.tri(a, b, c));
    CEdge* firstEdge(first->pCE01);
    // Repeated corners add triangles but no new edges, so this fills the triangle pool alone and
    // leaves all of these triangles on the same three edges.
    for (int i = 0; i < 1500; ++i) f.tri(a, b, c); // beyond the first block
    const CCD added(cellCode(5, 5, 5));
    // DBL_MAX for the coordinates means that no point is given and the mesh picks the position
    // itself.
    f.mesh().addBundle(added, DBL_MAX, DBL_MAX, DBL_MAX);
    std::vector<CPatch*> vPatches;
    std::map<VCD, CPatch*> mCCDPatch;
    std::vector<CEdge*> vMulti;
    f.mesh().createPatches(nullptr, vPatches, mCCDPatch, vMulti);

    // reset empties triangles, edges, patches and the vertex map, but bundles the mesh added
    // before stay both in its list and in the shared map.
    f.mesh().reset();
    EXPECT_TRUE(f.mesh().getAllTriangles().empty());
    EXPECT_TRUE(f.mesh().getAllEdges().empty());
    EXPECT_TRUE(f.mesh().getPatches().empty());
    EXPECT_EQ(f.mesh().getEdge(a, b), nullptr);
    std::vector<CTriangle*> vIncT;
    f.mesh().getIncidentT(a, vIncT);
    EXPECT_TRUE(vIncT.empty());
    EXPECT_EQ(f.mesh().getExtraBundles().size(), 1u);
    EXPECT_TRUE(f.mesh().hasBundle(added));

    CTriangle* again(f.tri(a, b, c));
    // Getting the same address back shows that the pool starts over from its first element.
    // Pointers held from before a reset therefore refer to recycled objects.
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->serial, 0u);
    EXPECT_EQ(again->pCE01, firstEdge);
    // The recycled edge must start with an empty triangle list, otherwise entries from before the
    // reset would count towards its degree.
    EXPECT_EQ(again->pCE01->vCT, std::vector<CTriangle*>{again});
}

// ---------------------------------------------------------------------------------------------
// Added bundles

TEST(CMeshBundles, AddedBundleWithoutTrianglesSitsAtTheCellCentre)
{
    CellMeshFixture f;
    const CCD ccd(cellCode(3, 4, 5));
    f.mesh().addBundle(ccd, DBL_MAX, DBL_MAX, DBL_MAX);
    ASSERT_EQ(f.mesh().getExtraBundles().size(), 1u);
    Bundle* pBundle(f.mesh().getExtraBundles()[0]);
    EXPECT_EQ(f.mCCDBundle.at(ccd), pBundle);
    EXPECT_EQ(pBundle->ccd, ccd);
    // Cell (3, 4, 5) is one unit wide on each axis, so its centre lies at (3.5, 4.5, 5.5).
    EXPECT_EQ(*pBundle->pVtx, Point3(3.5, 4.5, 5.5));
    EXPECT_EQ(pBundle->origPoint, Point3(3.5, 4.5, 5.5));
    EXPECT_TRUE(f.mesh().isExtraPoint(pBundle->pVtx));
    // Relaxation takes its target from neighbours on shared edges. This bundle has none, so it
    // must stay where it is.
    f.mesh().averageBundles();
    EXPECT_EQ(*pBundle->pVtx, Point3(3.5, 4.5, 5.5));
}

TEST(CMeshBundles, ExplicitPointMustLieInTheCell)
{
    CellMeshFixture f;
    const CCD ccd(cellCode(3, 4, 5));
    f.mesh().addBundle(ccd, 3.1, 4.9, 5.2);
    EXPECT_EQ(*f.mCCDBundle.at(ccd)->pVtx, Point3(3.1, 4.9, 5.2));
    // x = 2.5 falls into cell 2 and not 1, so the point is refused. The failed call must leave no
    // trace in the bundle list or the map.
    expectBug("pCalc->getCCD(pVtx)==ccd", [&] { f.mesh().addBundle(cellCode(1, 1, 1), 2.5, 1.5, 1.5); });
    EXPECT_EQ(f.mesh().getExtraBundles().size(), 1u);
    EXPECT_FALSE(f.mesh().hasBundle(cellCode(1, 1, 1)));
}

TEST(CMeshBundles, AddingOverAnExistingBundleRedirectsTheMap)
{
    CellMeshFixture f;
    const VCD v(f.vertex(2, 2, 2));
    Bundle* pOld(f.mCCDBundle.at(v));
    f.mesh().addBundle(v, DBL_MAX, DBL_MAX, DBL_MAX);
    // The map holds one bundle per cell, so the entry now points to the new one. The old bundle is
    // not destroyed, because it belongs to the fixture and not to the mesh.
    EXPECT_NE(f.mCCDBundle.at(v), pOld);
    EXPECT_EQ(f.mCCDBundle.at(v), f.mesh().getExtraBundles()[0]);
    EXPECT_EQ(pOld->ccd, v); // left to its owner, untouched
}

// Fan of triangles around the cell (8, 8, 8) with ring vertices at the given positions; the
// ring vertices flagged in `added` get bundles of the mesh.
struct Fan
{
    VCD centre;
    std::vector<VCD> ring;
};

// Order matters here: bundles for the unflagged ring vertices come first, then all triangles, then
// the added bundles, so that adding one finds its triangles in place. The centre gets no bundle,
// and the test adds it once the ring is ready.
Fan makeFan(CellMeshFixture& f, const std::vector<Point3>& ringPositions, const std::vector<bool>& added)
{
    Fan fan;
    fan.centre = cellCode(8, 8, 8);
    for (size_t i = 0; i < ringPositions.size(); ++i) {
        const CCD ccd(f.calc.getCCD(&ringPositions[i]));
        fan.ring.push_back(ccd);
        // Casting a coordinate down gives the cell index, as cells are one unit wide: 10.5 belongs
        // to cell 10. The exact position is passed along so the vertex does not sit at the cell
        // centre.
        if (!added[i]) f.vertex(static_cast<unsigned>(ringPositions[i].x()), static_cast<unsigned>(ringPositions[i].y()),
                                static_cast<unsigned>(ringPositions[i].z()), ringPositions[i]);
    }
    // The modulo closes the ring. The edge from the centre to the last ring vertex is made by the
    // last but one triangle, which makes it the newest edge at the centre.
    for (size_t i = 0; i < fan.ring.size(); ++i) f.tri(fan.centre, fan.ring[i], fan.ring[(i + 1) % fan.ring.size()]);
    for (size_t i = 0; i < ringPositions.size(); ++i) {
        if (added[i]) {
            f.mesh().addBundle(fan.ring[i], ringPositions[i].x(), ringPositions[i].y(), ringPositions[i].z());
            // Back to the intended spot: the addition already relaxed it.
            f.position(fan.ring[i]).set(ringPositions[i]);
        }
    }
    return fan;
}

TEST(CMeshBundles, RelaxationOvershootsTheMeanOfTrustedNeighbours)
{
    struct Case
    {
        std::vector<Point3> ring;
        std::vector<bool> added;
        Point3 expectedMean;
    };
    const std::vector<Case> cases{
        // Three points of the intake: the added neighbour is ignored.
        {{Point3(10.5, 8.5, 8.5), Point3(8.5, 10.5, 8.2), Point3(6.5, 8.5, 8.5), Point3(8.5, 6.5, 9.9)},
         {false, false, false, true},
         Point3((10.5 + 8.5 + 6.5) / 3, (8.5 + 10.5 + 8.5) / 3, (8.5 + 8.2 + 8.5) / 3)},
        // Only two: all neighbours count.
        {{Point3(10.5, 8.5, 8.5), Point3(8.5, 10.5, 8.2), Point3(6.5, 6.5, 9.9)},
         {false, false, true},
         Point3((10.5 + 8.5 + 6.5) / 3, (8.5 + 10.5 + 6.5) / 3, (8.5 + 8.2 + 9.9) / 3)},
    };
    for (const Case& c : cases) {
        CellMeshFixture f;
        Fan fan(makeFan(f, c.ring, c.added));
        f.mesh().addBundle(fan.centre, DBL_MAX, DBL_MAX, DBL_MAX);
        Bundle* pBundle(f.mCCDBundle.at(fan.centre));
        pBundle->pVtx->setColor(9, 9, 9, 9);
        // The expected value does not contain the centre's earlier position, so relaxing a second
        // time after addBundle gives the same point.
        f.mesh().averageBundle(pBundle);

        // The ring point is the neighbour on the newest edge: the last of the ring.
        const Point3 r(c.ring.back());
        // The point moves from r through the mean and 0.3 percent beyond it. In z of the first
        // case the mean is 8.4 and r is 9.9, so the result is 9.9 - 1.003 * 1.5 = 8.3955.
        const Point3 expected(r.x() + 1.003 * (c.expectedMean.x() - r.x()), r.y() + 1.003 * (c.expectedMean.y() - r.y()),
                              r.z() + 1.003 * (c.expectedMean.z() - r.z()));
        const Point3& p(*pBundle->pVtx);
        // x may end up to 1e-5 above the computed value, so it is checked as a range, while y and
        // z must match closely.
        EXPECT_GE(p.x(), expected.x() - 1e-12);
        EXPECT_LE(p.x(), expected.x() + 1e-5 + 1e-12);
        EXPECT_NEAR(p.y(), expected.y(), 1e-12);
        EXPECT_NEAR(p.z(), expected.z(), 1e-12);
        // The colour was set just before the call; a relaxed point must not carry it on.
        EXPECT_FALSE(p.hasColor());
    }
}

TEST(CMeshBundles, RelaxedPointMayLeaveItsCell)
{
    CellMeshFixture f;
    Fan fan(makeFan(f, {Point3(12.5, 8.5, 8.5), Point3(12.5, 10.5, 8.5), Point3(12.5, 6.5, 8.5)}, {false, false, false}));
    f.mesh().addBundle(fan.centre, DBL_MAX, DBL_MAX, DBL_MAX);
    // All neighbours have x = 12.5, so the point lands in cell 12 while the bundle stays filed
    // under cell 8. Code must not work out a bundle's key from its point: only explicitly given
    // points are held to their cell.
    EXPECT_NE(f.calc.getCCD(f.mCCDBundle.at(fan.centre)->pVtx), fan.centre);
}

TEST(CMeshBundles, CollapseTestRefusesSharedTrianglesAndBareVertices)
{
    CellMeshFixture f;
    f.tri(1, 2, 3);
    f.tri(4, 5, 6);
    f.tri(2, 1, 7);
    // 1 and 2 already share triangles, and merging them would leave triangles with two equal
    // corners. 99 has no triangles at all and is refused on either side.
    EXPECT_FALSE(f.mesh().canCollapseWithoutDups(1, 2));
    EXPECT_FALSE(f.mesh().canCollapseWithoutDups(1, 99));
    EXPECT_FALSE(f.mesh().canCollapseWithoutDups(99, 1));
    EXPECT_TRUE(f.mesh().canCollapseWithoutDups(1, 4));
    // A vertex whose ring shares a pair of corners with the other's triangles.
    f.tri(8, 3, 2);
    // Triangle (1, 2, 3) and the new (8, 3, 2) both contain 2 and 3, so merging 1 with 8 would
    // turn them into the same triangle twice.
    EXPECT_FALSE(f.mesh().canCollapseWithoutDups(1, 8));
}

TEST(CMeshBundles, CollapseChecksItsEdgeAndNeverTakesPlace)
{
    CellMeshFixture f;
    Octahedron o(makeOctahedron(f));
    CEdge* e(f.mesh().getEdge(o.px, o.py));
    // Source and target must be the two ends of the given edge, in either order; px and pz are
    // not.
    expectBug("(src==pCE->v0 && trg==pCE->v1) || (src==pCE->v1 && trg==pCE->v0)",
              [&] { f.mesh().collapseEdgeToEndpoint(e, o.px, o.pz); });
    // Even a valid request returns false and leaves all eight faces alive, so callers must not
    // count on the edge being gone.
    EXPECT_FALSE(f.mesh().collapseEdgeToEndpoint(e, o.px, o.py));
    EXPECT_EQ(countAlive(o.faces), 8u);

    CTriangle* t(f.tri(20, 21, 22));
    CEdge* emptied(f.mesh().getEdge(20, 21));
    t->kill(&f.mesh());
    EXPECT_FALSE(f.mesh().collapseEdgeToEndpoint(emptied, 20, 21));
}

TEST(CMeshBundles, IntegrationKeepsAllAddedBundlesInCreationOrder)
{
    CellMeshFixture f;
    Octahedron o(makeOctahedron(f));
    (void)o;
    const std::vector<CCD> cells{cellCode(1, 1, 1), cellCode(14, 1, 1), cellCode(1, 14, 1)};
    for (CCD c : cells) f.mesh().addBundle(c, DBL_MAX, DBL_MAX, DBL_MAX);
    f.tri(cells[0], cells[1], cells[2]);
    const std::vector<Bundle*> before(f.mesh().getExtraBundles());
    f.mesh().integrateAdditionalBundles();
    // The list must hold the same pointers in the same order, so nothing is dropped, merged or
    // reordered. The count of nine is the octahedron's eight faces plus the triangle made here.
    EXPECT_EQ(f.mesh().getExtraBundles(), before);
    for (CCD c : cells) EXPECT_TRUE(f.mesh().hasBundle(c));
    EXPECT_EQ(countAlive(f.mesh().getAllTriangles()), 9u);
}

TEST(CMeshQueries, PositionsFollowTheBundleMapMadeBeforeAndChangedAfterTheMesh)
{
    // The mesh indexes the map's entries when it is made; later changes by the owner (a bundle
    // redirected, a cell added) and by the mesh itself (an added bundle) must show at once.
    Calc calc(0.0, 0.0, 0.0, 16.0, 16.0, 16.0, 4);
    // A deque does not move its elements when push_back adds more, so the Point3 and Bundle
    // addresses kept in the map stay valid.
    std::deque<Point3> points;
    std::deque<Bundle> bundles;
    std::map<CCD, Bundle*> mCCDBundle;
    std::vector<CCD> vZeroCCD;
    auto bundleAt([&](unsigned x, unsigned y, unsigned z) {
        const CCD c(cellCode(x, y, z));
        points.push_back(calc.getMidPoint(c));
        bundles.push_back(Bundle{&points.back(), c, points.back()});
        return &bundles.back();
    });
    std::vector<Bundle*> vBefore;
    for (unsigned i = 0; i < 2000; ++i) {
        // The three values are the base-16 digits of i, so every bundle gets its own cell: 1999
        // gives (15, 12, 7). z stays at 7 or below, which leaves the cells used further down free.
        Bundle* pBundle(bundleAt(i % 16, (i / 16) % 16, i / 256));
        mCCDBundle[pBundle->ccd] = pBundle;
        vBefore.push_back(pBundle);
    }
    CMesh mesh(nullptr, &calc, mCCDBundle, vZeroCCD);
    for (const Bundle* pBundle : vBefore) ASSERT_EQ(mesh.getVtx(pBundle->ccd), pBundle->pVtx);

    Bundle* pRedirect(bundleAt(3, 4, 5));
    // The new bundle was made for cell (3, 4, 5) but is stored under another cell's key. The
    // lookup must go by the key and not by the ccd inside the bundle.
    mCCDBundle[vBefore[7]->ccd] = pRedirect;
    EXPECT_EQ(mesh.getVtx(vBefore[7]->ccd), pRedirect->pVtx);

    Bundle* pLater(bundleAt(15, 15, 15));
    mCCDBundle[pLater->ccd] = pLater;
    EXPECT_EQ(mesh.getVtx(pLater->ccd), pLater->pVtx);

    mesh.addBundle(vBefore[9]->ccd, DBL_MAX, DBL_MAX, DBL_MAX);
    mesh.addBundle(cellCode(14, 14, 14), DBL_MAX, DBL_MAX, DBL_MAX);
    ASSERT_EQ(mesh.getExtraBundles().size(), 2u);
    // Entry 9 now leads to the mesh's own bundle, while its neighbour, entry 10, must still give
    // the original point.
    EXPECT_EQ(mesh.getVtx(vBefore[9]->ccd), mesh.getExtraBundles()[0]->pVtx);
    EXPECT_EQ(mesh.getVtx(cellCode(14, 14, 14)), mesh.getExtraBundles()[1]->pVtx);
    EXPECT_EQ(mesh.getVtx(vBefore[10]->ccd), vBefore[10]->pVtx);
    expectBug("q_it!=mCCDBundle.end()", [&] { mesh.getVtx(cellCode(13, 14, 15)); });
}
