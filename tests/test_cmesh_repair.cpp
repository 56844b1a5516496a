// Local repair primitives of the cell mesh: triangle measures at the vertex positions, the split
// of a degenerate triangle's neighbours, the bounded Laplacian step and the degenerate pass.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "CPatch.h"
#include "helpers/capture.h"
#include "helpers/cellMeshFixtures.h"
#include "helpers/checks.h"

using namespace qorvel_test;
using VELTH_QORVEL::Vector3;

namespace
{

// One triangle on three vertices at the given positions (cells chosen apart from the positions).
CTriangle* triangleAt(CellMeshFixture& f, const Point3& p0, const Point3& p1, const Point3& p2)
{
    return f.tri(f.vertex(1, 1, 1, p0), f.vertex(2, 1, 1, p1), f.vertex(3, 1, 1, p2));
}

size_t countLines(const std::string& text, const std::string& prefix)
{
    size_t n(0);
    for (size_t pos = text.find(prefix); pos != std::string::npos; pos = text.find(prefix, pos + 1)) ++n;
    return n;
}

} // namespace

TEST(CTriangleMeasures, DegenerateOnlyWhenExactlyFlat)
{
    struct Case
    {
        Point3 p0, p1, p2;
        bool degenerate;
    };
    const std::vector<Case> cases{
        {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), false},
        {Point3(0, 0, 0), Point3(1, 1, 1), Point3(3, 3, 3), true},  // collinear
        {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 0, 0), true},  // coincident
        {Point3(2, 0, 0), Point3(1, 0, 0), Point3(2, 0, 0), true},  // first and last coincide
        {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1e-150, 0), false}, // |cross|^2 = 1e-300
    };
    for (const Case& c : cases) {
        CellMeshFixture f;
        EXPECT_EQ(triangleAt(f, c.p0, c.p1, c.p2)->isDegenerate(&f.mesh()), c.degenerate) << c.p2;
    }
}

TEST(CTriangleMeasures, LargestEdgeOppositeCorner)
{
    struct Case
    {
        Point3 p0, p1, p2;
        int ici;
    };
    const std::vector<Case> cases{
        {Point3(0, 0, 0), Point3(4, 0, 0), Point3(1, 1, 0), 2},   // c0-c1 longest
        {Point3(0, 0, 0), Point3(1, 0, 0), Point3(-1, 4, 0), 0},  // c1-c2 longest
        {Point3(0, 0, 0), Point3(1, 1, 0), Point3(3, 0, 0), 1},   // c2-c0 longest
        {Point3(0, 0, 0), Point3(2, 0, 0), Point3(1, 0, 0), 2},   // degenerate: c0-c1 longest
        {Point3(0, 0, 0), Point3(3, 1, 0), Point3(3, -1, 0), 2},  // isosceles d01 = d20 > d12
        {Point3(0, 0, 0), Point3(1, 5, 0), Point3(2, 0, 0), 2},   // tie d01 = d12 goes to c0-c1
    };
    for (const Case& c : cases) {
        CellMeshFixture f;
        EXPECT_EQ(triangleAt(f, c.p0, c.p1, c.p2)->getLargestEdgeICI(&f.mesh()), c.ici) << c.p1 << c.p2;
    }
    CellMeshFixture f;
    const double nan(std::numeric_limits<double>::quiet_NaN());
    CTriangle* t(triangleAt(f, Point3(0, 0, 0), Point3(nan, 0, 0), Point3(0, 1, 0)));
    expectBug("d20>=d01 && d20>=d12", [&] { t->getLargestEdgeICI(&f.mesh()); });
}

TEST(CTriangleMeasures, RealNormalAndDeviationIfACornerMoved)
{
    CellMeshFixture f;
    CTriangle* t(triangleAt(f, Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)));
    bool ok(false);
    const Vector3 nv(t->getRealNNV(&f.mesh(), ok));
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(nv.z(), 1.0);

    EXPECT_NEAR(t->getDevIfRepl(&f.mesh(), 1, Point3(1, 0, 0)), 0.0, 1e-6);
    EXPECT_NEAR(t->getDevIfRepl(&f.mesh(), 2, Point3(0, 1, 1)), 45.0, 1e-6);
    EXPECT_NEAR(t->getDevIfRepl(&f.mesh(), 0, Point3(2, 2, 0)), 180.0, 1e-6);
    // On the line through the other two corners the moved triangle has no normal.
    EXPECT_EQ(t->getDevIfRepl(&f.mesh(), 0, Point3(0.5, 0.5, 0)), 360.0);
    expectBug("false", [&] { t->getDevIfRepl(&f.mesh(), 3, Point3()); });

    CellMeshFixture g;
    CTriangle* flat(triangleAt(g, Point3(0, 0, 0), Point3(1, 0, 0), Point3(2, 0, 0)));
    EXPECT_EQ(flat->getRealNNV(&g.mesh(), ok).length(), 0.0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(flat->getDevIfRepl(&g.mesh(), 2, Point3(0, 1, 0)), -1.0);
}

TEST(CEdgeSplit, NeighbourIsSplitAtTheDegenerateCorner)
{
    CellMeshFixture f;
    DegenerateCase d(makeDegenerateCase(f, true));
    CPatch patch(&f.mesh(), &f.calc);
    patch.add(d.neighbour);
    CEdge* e(f.mesh().getEdge(d.a, d.b));
    std::vector<CTriangle*> out;
    ASSERT_TRUE(e->trySplitNeigsKillT(&f.mesh(), d.degenerate, 2, out));

    EXPECT_FALSE(d.degenerate->bAlive);
    EXPECT_FALSE(d.neighbour->bAlive);
    EXPECT_EQ(e->getDegree(), 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(hasCyclicCorners(out[0], d.x, d.b, d.w));
    EXPECT_TRUE(hasCyclicCorners(out[1], d.x, d.w, d.a));
    // The halves keep the neighbour's orientation and join its patch.
    EXPECT_FALSE(out[0]->needFlip(out[1]));
    for (CTriangle* t : out) {
        EXPECT_EQ(t->blockVCD, 0u);
        EXPECT_EQ(t->getPatch(), &patch);
    }
    EXPECT_EQ(patch.getSize(), 3u);
}

TEST(CEdgeSplit, BorderEdgeOnlyLosesTheDegenerateTriangle)
{
    CellMeshFixture f;
    DegenerateCase d(makeDegenerateCase(f, false));
    std::vector<CTriangle*> out;
    EXPECT_TRUE(f.mesh().getEdge(d.a, d.b)->trySplitNeigsKillT(&f.mesh(), d.degenerate, 2, out));
    EXPECT_FALSE(d.degenerate->bAlive);
    EXPECT_TRUE(out.empty());
}

TEST(CEdgeSplit, RefusesWhenAHalfWouldTurnOver)
{
    CellMeshFixture f;
    DegenerateCase d(makeDegenerateCase(f, true));
    // w beyond b: the half (x, b, w) would face the other way.
    f.position(d.w).set(9.7, 8.5, 8.5);
    std::vector<CTriangle*> out;
    CEdge* e(f.mesh().getEdge(d.a, d.b));
    EXPECT_FALSE(e->trySplitNeigsKillT(&f.mesh(), d.degenerate, 2, out));
    EXPECT_TRUE(d.degenerate->bAlive);
    EXPECT_TRUE(d.neighbour->bAlive);
    EXPECT_EQ(e->getDegree(), 2);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(f.mesh().getAllTriangles().size(), 2u);

    d.degenerate->kill(&f.mesh());
    expectBug("pKillCT->isAlive()", [&] { e->trySplitNeigsKillT(&f.mesh(), d.degenerate, 2, out); });
}

TEST(CMeshLaplacian, StepIsBoundedToATenthOfACell)
{
    CellMeshFixture f;
    const Point3 c(8.5, 8.5, 8.5);
    const VCD v(f.vertex(8, 8, 8));
    // Ring whose mean lies half a cell towards +x.
    const VCD r0(f.vertex(10, 8, 8)), r1(f.vertex(8, 9, 8)), r2(f.vertex(7, 8, 8)), r3(f.vertex(9, 7, 8));
    for (auto e : std::vector<std::pair<VCD, VCD>>{{r0, r1}, {r1, r2}, {r2, r3}, {r3, r0}}) f.tri(v, e.first, e.second);
    f.position(v).setColor(5, 6, 7, 8);

    bool moved(false);
    const std::string out(captureStdout([&] { moved = f.mesh().laplacianForOne(v); }));
    EXPECT_TRUE(moved);
    EXPECT_NEAR(f.position(v).x(), c.x() + 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(f.position(v).y(), c.y());
    EXPECT_DOUBLE_EQ(f.position(v).z(), c.z());
    EXPECT_TRUE(f.position(v).hasColor());
    EXPECT_EQ(countLines(out, "devAngle would be "), 4u) << out;
    EXPECT_NE(out.find("devAngle would be 0\n"), std::string::npos) << out;
}

TEST(CMeshLaplacian, RefusesAStepThatFlattensATriangle)
{
    CellMeshFixture f;
    const VCD v(f.vertex(8, 8, 8));
    // The neighbours' mean lies on their own edge, a twentieth of a cell away.
    const VCD r0(f.vertex(9, 8, 8, Point3(8.52, 8.51, 8.5))), r1(f.vertex(8, 7, 8, Point3(8.52, 8.49, 8.5)));
    f.tri(v, r0, r1);
    bool moved(true);
    const std::string out(captureStdout([&] { moved = f.mesh().laplacianForOne(v); }));
    EXPECT_FALSE(moved);
    EXPECT_EQ(out, "devAngle would be 360\n");
    EXPECT_EQ(f.position(v), Point3(8.5, 8.5, 8.5));

    EXPECT_FALSE(f.mesh().laplacianForOne(f.vertex(1, 1, 1)));
}

TEST(CMeshDegenerate, PassSplitsDegenerateTrianglesAway)
{
    CellMeshFixture f;
    DegenerateCase d(makeDegenerateCase(f, true));
    const std::string out(captureStdout([&] { f.mesh().treatDegenerateT(); }));
    EXPECT_EQ(out, "");
    std::vector<CTriangle*> vAlive;
    f.mesh().getAliveTriangles(vAlive);
    ASSERT_EQ(vAlive.size(), 2u);
    for (CTriangle* t : vAlive) EXPECT_FALSE(t->isDegenerate(&f.mesh()));
    (void)d;
}

TEST(CMeshDegenerate, PassLeavesAGoodMeshAlone)
{
    CellMeshFixture f;
    Octahedron o(makeOctahedron(f));
    const std::string out(captureStdout([&] { f.mesh().treatDegenerateT(); }));
    EXPECT_EQ(out, "");
    EXPECT_EQ(countAlive(f.mesh().getAllTriangles()), 8u);
    EXPECT_EQ(f.mesh().getAllTriangles().size(), 8u);
    (void)o;
}

TEST(CMeshDegenerate, RefusedSplitFallsBackToLaplacianSteps)
{
    CellMeshFixture f;
    DegenerateCase d(makeDegenerateCase(f, true));
    // w on top of a: the neighbour's half (x, w, a) would have no normal.
    const Point3 pa(f.position(d.a));
    f.position(d.w).set(pa);
    const std::string out(captureStdout([&] { f.mesh().treatDegenerateT(); }));
    EXPECT_EQ(out.find("\n Not able to split: CTriangle ("), 0u) << out;
    // The step of w would keep the triangle flat (360); a moves instead, off the line.
    EXPECT_NE(out.find("devAngle would be 360\ndevAngle would be -1\ndevAngle would be 0\n"), std::string::npos)
        << out;
    EXPECT_TRUE(d.degenerate->bAlive);
    EXPECT_TRUE(d.neighbour->bAlive);
    EXPECT_EQ(f.position(d.w), pa);
    EXPECT_NE(f.position(d.a), pa);
    EXPECT_NEAR((f.position(d.a) - pa).length(), 0.1, 1e-12);
    EXPECT_FALSE(d.degenerate->isDegenerate(&f.mesh()));
}
