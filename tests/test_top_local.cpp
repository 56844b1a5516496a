// Local topology repair of the cell mesh: diagonals of flat squares, degenerate triangles,
// border flaps, degree-3 edges and coincident vertex positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Top.h"
#include "helpers/capture.h"
#include "helpers/cellMeshFixtures.h"
#include "helpers/topFixtures.h"

using namespace qorvel_test;
using VELTH_QORVEL::Top;

namespace
{

std::vector<CTriangle*> aliveOn(CMesh& mesh, VCD a, VCD b)
{
    std::vector<CTriangle*> v;
    CEdge* e(mesh.getEdge(a, b));
    if (e != nullptr) e->getAliveTriangles(v);
    return v;
}

size_t numAlive(const CMesh& mesh)
{
    std::vector<CTriangle*> v;
    mesh.getAliveTriangles(v);
    return v.size();
}

// A flat square of four cells in the layer z = 5 whose two triangles use the diagonal a-b;
// c and d are the other two cells.
struct Square
{
    VCD a, b, c, d;
    CTriangle* t0;
    CTriangle* t1;
};

Square makeSquare(CellMeshFixture& f)
{
    Square s;
    s.a = f.vertex(4, 4, 5);
    s.b = f.vertex(5, 5, 5);
    s.c = f.vertex(5, 4, 5);
    s.d = f.vertex(4, 5, 5);
    s.t0 = f.mesh().createT(s.a, s.c, s.b, 777, 5);
    s.t1 = f.mesh().createT(s.a, s.b, s.d, 888, 9);
    return s;
}

} // namespace

TEST(TopUnifyDiagonals, SquareMovesToTheDiagonalThatIsAnEdge)
{
    CellMeshFixture f;
    Square s(makeSquare(f));
    const VCD e(f.vertex(4, 4, 6));
    f.tri(s.c, s.d, e);
    Top(&f.mesh(), &f.calc).unifyDiagonals();

    EXPECT_FALSE(s.t0->bAlive);
    EXPECT_FALSE(s.t1->bAlive);
    EXPECT_TRUE(aliveOn(f.mesh(), s.a, s.b).empty());
    const std::vector<CTriangle*> vCross(aliveOn(f.mesh(), s.c, s.d));
    ASSERT_EQ(vCross.size(), 3u);
    EXPECT_TRUE(hasCyclicCorners(vCross[1], s.c, s.d, s.a));
    EXPECT_TRUE(hasCyclicCorners(vCross[2], s.d, s.c, s.b));
    for (const CTriangle* t : {vCross[1], vCross[2]}) {
        EXPECT_EQ(t->blockVCD, 777u);
        EXPECT_EQ(t->blockConfig, 0);
    }
}

TEST(TopUnifyDiagonals, ExistingTrianglesOnTheOtherDiagonalAreKept)
{
    CellMeshFixture f;
    Square s(makeSquare(f));
    // The edge a-b comes first in edge order, so its pair gives way; the pair on c-d, now the
    // only one, is not moved back.
    CTriangle* u0(f.mesh().createT(s.c, s.d, s.a, 1, 3));
    CTriangle* u1(f.mesh().createT(s.d, s.c, s.b, 1, 3));
    Top(&f.mesh(), &f.calc).unifyDiagonals();

    EXPECT_FALSE(s.t0->bAlive);
    EXPECT_FALSE(s.t1->bAlive);
    EXPECT_TRUE(u0->bAlive);
    EXPECT_TRUE(u1->bAlive);
    EXPECT_EQ(u0->blockConfig, 3);
    EXPECT_EQ(numAlive(f.mesh()), 2u);
}

TEST(TopUnifyDiagonals, OnlyFlatSquaresWithBothDiagonalsChange)
{
    struct Case
    {
        const char* name;
        std::function<void(CellMeshFixture&, Square&)> addCrossing;
    };
    const std::vector<Case> cases{
        {"no edge c-d", [](CellMeshFixture&, Square&) {}},
        {"edge c-d emptied",
         [](CellMeshFixture& f, Square& s) { f.tri(s.c, s.d, f.vertex(4, 4, 6))->kill(&f.mesh()); }},
    };
    for (const Case& c : cases) {
        CellMeshFixture f;
        Square s(makeSquare(f));
        c.addCrossing(f, s);
        Top(&f.mesh(), &f.calc).unifyDiagonals();
        EXPECT_TRUE(s.t0->bAlive && s.t1->bAlive) << c.name;
    }

    // Third corners in another layer than the diagonal: the four cells are not one square.
    CellMeshFixture f;
    const VCD a(f.vertex(4, 4, 5)), b(f.vertex(5, 5, 5)), c(f.vertex(5, 4, 6)), d(f.vertex(4, 5, 6));
    CTriangle* t0(f.tri(a, c, b));
    CTriangle* t1(f.tri(a, b, d));
    f.tri(c, d, f.vertex(4, 4, 7));
    Top(&f.mesh(), &f.calc).unifyDiagonals();
    EXPECT_TRUE(t0->bAlive && t1->bAlive);
}

TEST(TopUnifyDiagonals, DegenerateNewHalfIsSplitAway)
{
    // a sits on the segment c-d, so the new triangle (c, d, a) is flat.
    CellMeshFixture f;
    const VCD a(f.vertex(4, 4, 5, Point3(5.0, 5.0, 5.5))), b(f.vertex(5, 5, 5)), c(f.vertex(5, 4, 5)),
        d(f.vertex(4, 5, 5)), e(f.vertex(4, 4, 6));
    f.tri(a, c, b);
    f.tri(a, b, d);
    f.tri(c, d, e);
    Top(&f.mesh(), &f.calc).unifyDiagonals();

    std::vector<CTriangle*> vAlive;
    f.mesh().getAliveTriangles(vAlive);
    ASSERT_EQ(vAlive.size(), 4u);
    for (const CTriangle* t : vAlive) {
        EXPECT_FALSE(t->isDegenerate(&f.mesh()));
        EXPECT_TRUE(t->c0 == a || t->c1 == a || t->c2 == a);
    }
    EXPECT_EQ(f.mesh().getEdge(c, d)->getDegree(), 0);
}

TEST(TopKillDegenerate, BorderIsKilledInnerIsSplit)
{
    for (bool withNeighbour : {false, true}) {
        CellMeshFixture f;
        const DegenerateCase d(makeDegenerateCase(f, withNeighbour));
        Top(&f.mesh(), &f.calc).killDegenerate();
        EXPECT_FALSE(d.degenerate->bAlive);
        std::vector<CTriangle*> vAlive;
        f.mesh().getAliveTriangles(vAlive);
        ASSERT_EQ(vAlive.size(), withNeighbour ? 2u : 0u);
        if (withNeighbour) {
            EXPECT_TRUE(hasCyclicCorners(vAlive[0], d.x, d.b, d.w));
            EXPECT_TRUE(hasCyclicCorners(vAlive[1], d.x, d.w, d.a));
        }
    }
}

TEST(TopKillDegenerate, WarnsWhenNeitherSplitNorSmoothingHelps)
{
    // Four cells on one line, both triangles with a-b as longest edge: no triangle has a
    // normal, and every move stays on the line.
    CellMeshFixture f;
    const VCD a(f.vertex(2, 8, 8)), b(f.vertex(8, 8, 8)), w(f.vertex(5, 8, 8)), x(f.vertex(7, 8, 8));
    CTriangle* t0(f.tri(a, b, w));
    CTriangle* t1(f.tri(b, a, x));
    const std::string out(captureStdout([&] { Top(&f.mesh(), &f.calc).killDegenerate(); }));
    EXPECT_NE(out.find("No success of trySplitNeigsKillT() and laplacianForOne()"), std::string::npos) << out;
    EXPECT_TRUE(t0->bAlive && t1->bAlive);
}

TEST(TopBorderFlaps, FlapBetweenTwoNonManifoldEdgesIsKilled)
{
    for (int numNonManifold : {1, 2}) {
        CellMeshFixture f;
        const VCD p(f.vertex(2, 2, 2)), q(f.vertex(6, 2, 2)), r(f.vertex(4, 6, 2));
        CTriangle* flap(f.tri(p, q, r));
        f.tri(q, r, f.vertex(6, 6, 5));
        f.tri(r, q, f.vertex(7, 7, 1));
        if (numNonManifold == 2) {
            f.tri(r, p, f.vertex(1, 6, 5));
            f.tri(p, r, f.vertex(1, 7, 1));
        }
        std::vector<CEdge*> vBorder;
        Top(&f.mesh(), &f.calc).getBordersKillDeg1nn(vBorder);

        CEdge* pq(f.mesh().getEdge(p, q));
        const bool listed(std::find(vBorder.begin(), vBorder.end(), pq) != vBorder.end());
        EXPECT_EQ(flap->bAlive, numNonManifold == 1);
        EXPECT_EQ(listed, numNonManifold == 1);
        for (const CEdge* e : vBorder) EXPECT_EQ(e->getDegree(), 1);
    }
}

TEST(TopBorderFlaps, IntegrateRemovesIsolatedAndHangingTriangles)
{
    // The triangle (p, q, r) of the border edge p-q; its other edges q-r and r-p as listed.
    struct Case
    {
        const char* name;
        int qrDegree, rpDegree; // other triangles on q-r and r-p besides (p, q, r)
        bool alive;
    };
    const std::vector<Case> cases{
        {"isolated", 0, 0, false},
        {"hangs on one non-manifold edge", 2, 0, false},
        {"continues across a manifold edge", 1, 0, true},
        {"between two non-manifold edges", 2, 2, true},
    };
    for (const Case& c : cases) {
        CellMeshFixture f;
        const VCD q(f.vertex(2, 2, 2)), r(f.vertex(6, 2, 2));
        const VCD p(f.vertex(4, 1, 1, Point3(4.5, 2.4, 2.4)));
        CTriangle* t(f.tri(p, q, r));
        const VCD apexQR[2] = {f.vertex(4, 5, 2), f.vertex(4, 2, 5)};
        for (int i = 0; i < c.qrDegree; ++i) f.tri(i == 0 ? q : r, i == 0 ? r : q, apexQR[i]);
        for (int i = 0; i < c.rpDegree; ++i) f.tri(i == 0 ? r : p, i == 0 ? p : r, f.vertex(8 + i, 9, 9));
        Top(&f.mesh(), &f.calc).integrateCCD(f.mesh().getEdge(p, q));
        EXPECT_EQ(t->bAlive, c.alive) << c.name;
        if (c.qrDegree == 2 && c.rpDegree == 0) {
            // The flap's free corner has become a corner of both split neighbours.
            std::vector<CTriangle*> vAtP;
            f.mesh().getIncidentT(p, vAtP);
            EXPECT_EQ(vAtP.size(), 4u) << c.name;
            EXPECT_EQ(f.mesh().getEdge(q, r)->getDegree(), 0) << c.name;
        }
    }
}

TEST(TopBorderFlaps, IntegrateIgnoresEdgesThatAreNotBorder)
{
    CellMeshFixture f;
    const Strip s(makeStrip(f));
    Top(&f.mesh(), &f.calc).integrateCCD(f.mesh().getEdge(s.b1, s.t0));
    EXPECT_EQ(numAlive(f.mesh()), 4u);
}

TEST(TopDegree3, PageThatDoesNotContinueIsKilled)
{
    // A closed octahedron with a third page on its edge px-pz.
    struct Case
    {
        const char* name;
        int extra; // 0: bare flap; 1: flap with two dangling neighbours; 2: flap inside a sheet
        bool repaired;
    };
    const std::vector<Case> cases{{"flap", 0, true}, {"dangling neighbours", 1, true}, {"sheet", 2, false}};
    for (const Case& c : cases) {
        CellMeshFixture f;
        const Octahedron o(makeOctahedron(f));
        const VCD a(f.vertex(12, 8, 12)), x1(f.vertex(13, 6, 9)), y1(f.vertex(9, 6, 13));
        CTriangle* page(f.tri(o.px, o.pz, a));
        CTriangle* viaW(nullptr);
        CTriangle* viaU(nullptr);
        if (c.extra == 1) {
            viaW = f.tri(o.pz, a, y1);
            viaU = f.tri(o.px, a, x1);
        } else if (c.extra == 2) {
            viaU = f.tri(o.px, a, x1);
            viaW = f.tri(o.pz, a, x1);
        }
        Top top(&f.mesh(), &f.calc);
        CEdge* e(f.mesh().getEdge(o.px, o.pz));
        std::vector<CTriangle*> vPages;
        e->getAliveTriangles(vPages);
        ASSERT_EQ(vPages.size(), 3u);
        EXPECT_EQ(top.tryRepairEvilDeg3(e, vPages), c.repaired) << c.name;
        EXPECT_EQ(page->bAlive, !c.repaired) << c.name;
        EXPECT_EQ(countAlive(o.faces), 8u) << c.name;
        if (c.extra == 1) {
            // Both neighbours dangle; the one across the later edge goes with the page.
            EXPECT_TRUE(viaW->bAlive) << c.name;
            EXPECT_FALSE(viaU->bAlive) << c.name;
        }
    }
}

TEST(TopDegree3, RepairKillsTheSmallestFailingPageAtTheBorder)
{
    // Pages (u, w, a), (u, w, b), (u, w, c) on u-w; (u, a, b) joins the first two at u, so u has
    // exactly one border edge (u-c). Apex distances from u-w set the areas.
    struct Case
    {
        double hb, hc;
        bool joinAtU;
        int killed; // index of the killed page, -1 for none
    };
    const std::vector<Case> cases{{1.0, 2.0, true, 1}, {2.0, 1.0, true, 2}, {1.0, 2.0, false, -1}};
    for (const Case& c : cases) {
        CellMeshFixture f;
        const VCD u(f.vertex(2, 2, 2)), w(f.vertex(6, 2, 2));
        const VCD apex[3] = {f.vertex(4, 5, 2, Point3(4.5, 5.5, 2.5)), f.vertex(4, 2, 5, Point3(4.5, 2.5, 2.5 + c.hb)),
                             f.vertex(4, 1, 1, Point3(4.5, 2.5 - c.hc, 2.5))};
        std::vector<CTriangle*> vPages;
        for (VCD v : apex) vPages.push_back(f.tri(u, w, v));
        if (c.joinAtU) f.tri(u, apex[0], apex[1]);
        Top(&f.mesh(), &f.calc).repairDeg3();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(vPages[i]->bAlive, i != c.killed) << c.hb << " " << c.hc << " " << i;
    }
}

TEST(TopDegree3, RepairTakesFlapsOffAClosedSurface)
{
    CellMeshFixture f;
    const Octahedron o(makeOctahedron(f));
    CTriangle* flap(f.tri(o.px, o.pz, f.vertex(12, 8, 12)));
    Top(&f.mesh(), &f.calc).repairDeg3();
    EXPECT_FALSE(flap->bAlive);
    EXPECT_EQ(countAlive(o.faces), 8u);
}

TEST(TopCoincidentVertices, OnlyTheFirstCellKeepsASharedPosition)
{
    for (int numShared : {2, 3}) {
        CellMeshFixture f;
        const double side(f.calc.getSideLen());
        const Point3 shared(3.5, 3.5, 3.5, 10, 20, 30, 255);
        std::vector<VCD> vCells;
        for (int i = 0; i < numShared; ++i) vCells.push_back(f.vertex(2 + i, 3, 3, shared));
        const VCD other(f.vertex(9, 9, 9));
        std::srand(7);
        Top(&f.mesh(), &f.calc).oneCoordTriplePerCCD();

        // Cells are visited in code order, so the first cell keeps the position and colour.
        EXPECT_TRUE(f.position(vCells[0]) == shared);
        EXPECT_TRUE(f.position(vCells[0]).hasColor());
        EXPECT_TRUE(f.position(other) == f.calc.getMidPoint(cellCode(9, 9, 9)));
        std::set<Point3> sPositions;
        for (VCD v : vCells) sPositions.insert(f.position(v));
        EXPECT_EQ(sPositions.size(), vCells.size());
        for (size_t i = 1; i < vCells.size(); ++i) {
            const Point3& p(f.position(vCells[i]));
            EXPECT_FALSE(p.hasColor());
            EXPECT_EQ(p.r() + p.g() + p.b() + p.a(), 0);
            for (double d : {p.x() - shared.x(), p.y() - shared.y(), p.z() - shared.z()}) {
                EXPECT_GE(d, 0.0);
                EXPECT_LT(d, 0.01 * side);
            }
        }
    }
}
