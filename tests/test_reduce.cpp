// Simplification by edge collapse: the penalty of one collapse, the limits it respects, and
// whole runs on over-refined and flat meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Mesh.h"
#include "Progress.h"
#include "REdge.h"
#include "REdgeEnergy.h"
#include "RMesh.h"
#include "geometry.h"
#include "qorvel_api_functions.h"
#include "helpers/capture.h"
#include "helpers/rmeshFixtures.h"
#include "helpers/meshOptChecks.h"

using namespace VELTH_QORVEL;
using namespace qorvel_test;

namespace
{

const double PI(3.14159265358979323846);

double flatArea(const RMesh& m)
{
    std::vector<RTriangle*> vT;
    m.getAliveTriangles(vT);
    double area(0.0);
    for (RTriangle* t : vT) {
        area += crossProduct(*t->aCorners[1] - *t->aCorners[0], *t->aCorners[2] - *t->aCorners[0]).z() / 2;
    }
    return area;
}

} // namespace

TEST(Reduce, OverRefinedSphereShrinksByTheSquareOfTheLengthRatioAndStaysAClosedSphere)
{
    ProgressScope root("test");
    std::vector<Point3> vP;
    std::vector<Tri> vT;
    const double radius(12.0), maxLen(2.0);
    geodesicSphere(24, radius, vP, vT);
    RMeshFixture fix(vP, vT);
    std::unique_ptr<RMesh> m(fix.build());
    const uint64_t numBefore(m->getNumT());

    const int numRemoved(m->reduce(maxLen * maxLen, 5.0));

    const MeshShape shape(meshShape(*m));
    EXPECT_EQ(numBefore - shape.numT, static_cast<uint64_t>(numRemoved));
    expectClosedSphereShape(shape);
    EXPECT_TRUE(isConsistentlyOriented(*m));
    // About as many triangles as equilateral ones with sides of the limit cover the sphere.
    const double expected(4 * PI * radius * radius / (std::sqrt(3.0) / 4 * maxLen * maxLen));
    EXPECT_LT(shape.numT, expected);
    EXPECT_GT(shape.numT, expected / 4);
}

TEST(Reduce, OnlyEdgesWithinTheLengthLimitCollapse)
{
    // One short edge of length 0.5 in a grid whose other edges are at least one unit long.
    struct Case
    {
        double maxLen;
        int numRemoved;
    };
    const Case aCases[] = {{0.4999, 0}, {0.5, 2}, {0.99, 2}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.maxLen);
        std::vector<Point3> vP;
        std::vector<Tri> vT;
        flatGrid(4, 4, vP, vT);
        vP[2 * 5 + 2] = Point3(2.5, 2, 0);
        RMeshFixture fix(vP, vT);
        MeshPtr mesh(makeMesh(fix));
        EXPECT_EQ(c.numRemoved, reduce(mesh, c.maxLen, 5.0));
        EXPECT_EQ(32u - c.numRemoved, mesh->getNumT());
    }
}

TEST(Reduce, FlatGridKeepsItsOutlineAndCorners)
{
    std::vector<Point3> vP;
    std::vector<Tri> vT;
    flatGrid(4, 4, vP, vT);
    RMeshFixture fix(vP, vT);
    MeshPtr mesh(makeMesh(fix));

    EXPECT_EQ(30, reduce(mesh, DBL_MAX, 5.0));

    const RMesh& m(*mesh->getRMesh());
    // Without length limit a flat square ends as two triangles between its corners.
    EXPECT_EQ(2u, m.getNumT());
    EXPECT_DOUBLE_EQ(16.0, flatArea(m));
    for (const Point3& corner : {Point3(0, 0, 0), Point3(4, 0, 0), Point3(0, 4, 0), Point3(4, 4, 0)}) {
        EXPECT_NE(nullptr, vertexAt(m, corner)) << corner;
    }
    const MeshShape shape(meshShape(m));
    EXPECT_EQ(1, shape.euler);
    EXPECT_EQ(0u, shape.numNonManifold);
}

TEST(Reduce, PenaltyWeighsTurnLengthAndColourAndRefusesWhatItMustNot)
{
    // The edge from interior vertex (2, 2) to (3, 2) of a flat grid, one cell side long: with
    // no turn and no colour its penalty is the length term, 1.
    const Point3 red(0, 0, 0, 255, 0, 0, 255), blue(0, 0, 0, 0, 0, 255, 255), black(0, 0, 0, 0, 0, 0, 255);
    const Point3 tan0(0, 0, 0, 200, 100, 50, 255), tan1(0, 0, 0, 200, 100, 51, 255);
    const Point3 none;
    struct Case
    {
        const char* name;
        Point3 colour0, colour1;
        double lift;     // z of vertex (2, 2)
        double maxSqLen;
        double maxDevRad;
        double expected; // NAN: 1 + 100 * the colour difference
    };
    const Case aCases[] = {
        {"flat, uncoloured", none, none, 0, 1.0, 0.1, 1.0},
        {"longer than the limit", none, none, 0, 0.99, 0.1, DBL_MAX},
        {"black against no colour", black, none, 0, 1.0, 0.1, 1.0},
        {"red against no colour", red, none, 0, 1.0, 0.1, DBL_MAX},
        {"red against blue", red, blue, 0, 1.0, 0.1, DBL_MAX},
        {"nearly equal colours", tan0, tan1, 0, 1.0, 0.1, NAN},
        {"turn above the limit", none, none, 0.5, 2.0, 0.01, DBL_MAX},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.name);
        std::vector<Point3> vP;
        std::vector<Tri> vT;
        flatGrid(4, 4, vP, vT);
        vP[12].set(2, 2, c.lift);
        vP[13].set(3, 2, 0);
        if (c.colour0.hasColor()) vP[12].setColor(c.colour0.r(), c.colour0.g(), c.colour0.b(), 255);
        if (c.colour1.hasColor()) vP[13].setColor(c.colour1.r(), c.colour1.g(), c.colour1.b(), 255);
        RMeshFixture fix(vP, vT);
        std::unique_ptr<RMesh> m(fix.build());
        std::vector<Point3*> vV;
        m->getPoints(vV);
        REdge* pEdge(m->getEdge(vV[12], vV[13]));
        ASSERT_NE(nullptr, pEdge);
        std::vector<RTriangle*> vIncT;
        CollapseScratch scratch;
        const double penalty(m->getPenalty(pEdge, 0, c.maxSqLen, c.maxDevRad, vIncT, scratch));
        const double expected(std::isnan(c.expected) ? 1.0 + 100.0 * getColorDiffCIE76(&vP[12], &vP[13]) : c.expected);
        EXPECT_DOUBLE_EQ(expected, penalty);
    }
}

TEST(Reduce, AmongEquallyCheapCollapsesTheEdgeCreatedFirstGoesFirst)
{
    // A flat fan of six triangles around vertex 0, its spokes all 5 long: removing the centre
    // along any spoke costs the same, and after the first collapse no other is possible. The
    // outline has no straight stretch, so its vertices stay. Listing the triangles from another
    // one changes which spoke is created first.
    const std::vector<Point3> vP{Point3(8, 8, 1),  Point3(13, 8, 1), Point3(11, 12, 1), Point3(5, 12, 1),
                                 Point3(3, 8, 1),  Point3(5, 4, 1),  Point3(11, 4, 1)};
    for (int first : {0, 2, 3, 5}) {
        SCOPED_TRACE(first);
        std::vector<Tri> vT;
        for (int k = 0; k < 6; ++k) {
            const int a(1 + (first + k) % 6), b(1 + (first + k + 1) % 6);
            vT.push_back(Tri{0, a, b});
        }
        RMeshFixture fix(vP, vT, std::vector<CCD>(), std::vector<int>(), 2.0);
        std::unique_ptr<RMesh> m(fix.build());
        const std::vector<Point3*> vV(verticesBySerial(*m));
        // (edge serial, outer vertex) of every spoke.
        std::vector<std::pair<size_t, int>> vSpokes;
        for (int k = 1; k <= 6; ++k) {
            const REdge* pSpoke(m->getEdge(vV[0], vV[k]));
            ASSERT_NE(nullptr, pSpoke);
            vSpokes.emplace_back(pSpoke->serial, k);
        }
        std::sort(vSpokes.begin(), vSpokes.end());
        const int firstSpoke(vSpokes.front().second);

        ProgressScope root("test");
        EXPECT_EQ(2, m->reduce(DBL_MAX, 5.0));
        const std::vector<Tri> vAlive(aliveTriangles(*m));
        ASSERT_EQ(4u, vAlive.size());
        for (const Tri& t : vAlive) {
            EXPECT_NE(t.end(), std::find(t.begin(), t.end(), firstSpoke)) << t[0] << " " << t[1] << " " << t[2];
        }
    }
}

TEST(Reduce, CollapsesThatWouldDoubleATriangleAreRefused)
{
    // Every edge of a tetrahedron sees the same edge opposite both its ends.
    ProgressScope root("test");
    RMeshFixture fix({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)},
                     {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
    std::unique_ptr<RMesh> m(fix.build());
    std::vector<RTriangle*> vIncT;
    CollapseScratch scratch;
    for (REdge* pRE : m->getREdgesRef()) {
        for (int whichEnd = 0; whichEnd < 2; ++whichEnd) {
            vIncT.clear();
            EXPECT_EQ(DBL_MAX, m->getPenalty(pRE, whichEnd, DBL_MAX, PI, vIncT, scratch));
        }
    }
    EXPECT_EQ(0, m->reduce(DBL_MAX, 180.0));
    EXPECT_EQ(4u, m->getNumT());
}

TEST(Reduce, CollapsesThatWouldPinchTheSurfaceAreRefused)
{
    // Limits that allow every collapse: only the link condition refuses.
    struct Case
    {
        const char* name;
        int a, b; // the ends, as fixture vertices
        bool bRefused;
    };
    // A prism tube, vertex 3 i + j at ring i, tube angle j: its cross-sections are triangles of
    // edges without a face.
    std::vector<Point3> vTorusP;
    std::vector<Tri> vTorusT;
    gridTorus(12, 3, 4.0, 0.5, vTorusP, vTorusT);
    const Case aTorusCases[] = {
        {"cross-section edge", 6, 7, true},
        {"edge along the ring", 6, 9, false},
        {"diagonal", 6, 10, false},
    };
    // A strip of four quads: the rungs 2 i - (2 i + 1) join two border vertices.
    const Case aStripCases[] = {
        {"inner rung", 4, 5, true},
        {"end rung on the border", 0, 1, false},
        {"border edge", 4, 6, false},
    };
    const auto check = [](const std::vector<Point3>& vP, const std::vector<Tri>& vT, const Case& c) {
        SCOPED_TRACE(c.name);
        RMeshFixture fix(vP, vT);
        std::unique_ptr<RMesh> m(fix.build());
        const std::vector<Point3*> vV(verticesBySerial(*m));
        REdge* pEdge(m->getEdge(vV[c.a], vV[c.b]));
        ASSERT_NE(nullptr, pEdge);
        std::vector<RTriangle*> vIncT;
        CollapseScratch scratch;
        for (int whichEnd = 0; whichEnd < 2; ++whichEnd) {
            vIncT.clear();
            const double penalty(m->getPenalty(pEdge, whichEnd, DBL_MAX, PI, vIncT, scratch));
            EXPECT_EQ(c.bRefused, penalty == DBL_MAX) << "end " << whichEnd;
        }
    };
    for (const Case& c : aTorusCases) check(vTorusP, vTorusT, c);
    for (const Case& c : aStripCases) check(stripPoints(4), stripTriangles(4), c);
}

TEST(Reduce, ThinToriReducedAt30DegreesStayClosedOutwardTori)
{
    ProgressScope root("test");
    struct Case
    {
        int numMajor, numMinor;
        double r; // the tube's radius; the ring's is 4
    };
    const Case aCases[] = {{24, 3, 0.3}, {32, 4, 0.3}, {48, 8, 1.0}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::to_string(c.numMajor) + " x " + std::to_string(c.numMinor));
        std::vector<Point3> vP;
        std::vector<Tri> vT;
        gridTorus(c.numMajor, c.numMinor, 4.0, c.r, vP, vT);
        RMeshFixture fix(vP, vT);
        MeshPtr mesh(makeMesh(fix));

        EXPECT_GT(reduce(mesh, DBL_MAX, 30.0), 0);

        const RMesh& m(*mesh->getRMesh());
        const MeshShape shape(meshShape(m));
        EXPECT_EQ(0u, shape.numBorder);
        EXPECT_EQ(0u, shape.numNonManifold);
        EXPECT_EQ(0, shape.euler);
        EXPECT_TRUE(isConsistentlyOriented(m));
        EXPECT_GT(enclosedVolume(m), 0.0);
    }
}

TEST(Reduce, AFailedEvaluationTaskIsReportedAndTheOthersKeepTheirCandidates)
{
    std::vector<Point3> vP;
    std::vector<Tri> vT;
    geodesicSphere(8, 5.0, vP, vT);
    RMeshFixture fix(vP, vT);
    std::unique_ptr<RMesh> m(fix.build());
    const std::vector<REdge*>& vRE(m->getREdgesRef());
    const auto evaluate = [&](RECandList& vCand) {
        vCand.assign(2 * vRE.size(), RECandList::value_type(0.0, NULL));
        m->getPrioqEntries(0.1, DBL_MAX, vRE, vCand);
    };
    RECandList vClean, vCand;
    evaluate(vClean);

    // A triangle listed at a vertex that is no longer one of its corners fails the corner
    // lookup of the first task that evaluates an edge at that vertex.
    std::vector<RTriangle*> vAlive;
    m->getAliveTriangles(vAlive);
    RTriangle* pBroken(vAlive[300]);
    Point3* pCorner(pBroken->aCorners[0]);
    pBroken->aCorners[0] = pBroken->aCorners[1];
    const std::string text(captureStdout([&] { evaluate(vCand); }));
    pBroken->aCorners[0] = pCorner;

    EXPECT_NE(std::string::npos, text.find(failedCondition("false")));
    EXPECT_LT(vCand.size(), vClean.size());
    // Tasks of 100 edges: the failed ones lose at most their own 200 slots each.
    EXPECT_GT(vCand.size() + 3 * 200, vClean.size());
    for (const auto& c : vClean) delete c.second;
    for (const auto& c : vCand) delete c.second;
}

TEST(Reduce, MeshWithoutTrianglesIsLeftAlone)
{
    ProgressScope root("test");
    RMeshFixture fix({Point3(0, 0, 0), Point3(1, 0, 0)}, {});
    std::unique_ptr<RMesh> m(fix.build());
    EXPECT_EQ(0, m->reduce(DBL_MAX, 5.0));
}

TEST(Reduce, StandaloneRunReportsUnderItsOwnRootAndLeavesTheThreadIdle)
{
    ProgressRecorder& rec(progressRecorder());
    std::vector<Point3> vP;
    std::vector<Tri> vT;
    geodesicSphere(6, 5.0, vP, vT);
    RMeshFixture fix(vP, vT);
    reduce(makeMesh(fix), 2.0, 5.0);

    ASSERT_FALSE(rec.vReports.empty());
    EXPECT_EQ("Reduce", rec.vReports.back().first);
    EXPECT_EQ(1.0, rec.vReports.back().second);
    EXPECT_EQ("empty", ThreadSingleton<Progress>::getInstance()->name);
}

TEST(Reduce, InsideARunningOperationTheRootIsLeftToIt)
{
    ProgressScope root("Melt");
    std::vector<Point3> vP;
    std::vector<Tri> vT;
    flatGrid(3, 3, vP, vT);
    RMeshFixture fix(vP, vT);
    reduce(makeMesh(fix), DBL_MAX, 5.0);
    EXPECT_EQ("Melt", ThreadSingleton<Progress>::getInstance()->name);
}

TEST(Reduce, EmptyMeshPointerGivesAWarningAndNothingElse)
{
    int numRemoved(-1);
    const std::string text(captureStdout([&] { numRemoved = reduce(MeshPtr(), 1.0, 5.0); }));
    EXPECT_EQ(0, numRemoved);
    EXPECT_NE(std::string::npos, text.find("WARNING"));
    EXPECT_EQ("empty", ThreadSingleton<Progress>::getInstance()->name);
}

TEST(Reduce, NegativeOrNaNLengthChangesNothing)
{
    // The grid of OnlyEdgesWithinTheLengthLimitCollapse: its short edge would go at a length of 0.5.
    const double aLengths[] = {-0.6, -1e300, -INFINITY, NAN};
    for (double maxLen : aLengths) {
        SCOPED_TRACE(maxLen);
        std::vector<Point3> vP;
        std::vector<Tri> vT;
        flatGrid(4, 4, vP, vT);
        vP[2 * 5 + 2] = Point3(2.5, 2, 0);
        RMeshFixture fix(vP, vT);
        MeshPtr mesh(makeMesh(fix));
        int numRemoved(-1);
        const std::string text(captureStdout([&] { numRemoved = reduce(mesh, maxLen, 5.0); }));
        EXPECT_EQ(0, numRemoved);
        EXPECT_EQ(32u, mesh->getNumT());
        EXPECT_NE(std::string::npos, text.find("is no length, nothing reduced")) << text;
        EXPECT_EQ("empty", ThreadSingleton<Progress>::getInstance()->name);
    }
}
