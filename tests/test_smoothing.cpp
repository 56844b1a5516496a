// Smoothing of the coordinate mesh: Laplacian smoothing of a whole mesh, the zero-vertex passes
// over filled holes and the bounded one-vertex step of the flips.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Mesh.h"
#include "Progress.h"
#include "REdge.h"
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

std::vector<Point3> positions(const RMesh& m)
{
    std::vector<Point3> v;
    for (const Point3* p : verticesBySerial(m)) v.push_back(*p);
    return v;
}

double rmsDistanceToSphere(const RMesh& m, double radius)
{
    double sum(0.0);
    const std::vector<Point3*> vP(verticesBySerial(m));
    for (const Point3* p : vP) {
        const double d((*p - Point3(0, 0, 0)).length() - radius);
        sum += d * d;
    }
    return std::sqrt(sum / vP.size());
}

// Every alive triangle's cached normal is the normal of its corners as they are now.
void expectFreshNormals(const RMesh& m)
{
    std::vector<RTriangle*> vT;
    m.getAliveTriangles(vT);
    for (RTriangle* t : vT) {
        bool okCached(false), okNow(false);
        const Vector3 cached(t->getNNV(okCached));
        const Vector3 now(getNormalVector(*t->aCorners[0], *t->aCorners[1], *t->aCorners[2], okNow));
        ASSERT_EQ(okNow, okCached);
        EXPECT_NEAR(0.0, (cached - now).length(), 1e-12);
    }
}

// A flat 4 x 4 grid whose interior vertex (2, 2) stands at height 1.
struct BumpGrid
{
    BumpGrid(const std::vector<int>& zeroIdx = std::vector<int>())
    {
        std::vector<Point3> vP;
        std::vector<Tri> vT;
        flatGrid(4, 4, vP, vT);
        vP[12].set(2, 2, 1);
        fix.reset(new RMeshFixture(vP, vT, std::vector<CCD>(), zeroIdx));
    }
    std::unique_ptr<RMeshFixture> fix;
};

} // namespace

TEST(LaplacianSmoothing, NoisySphereComesCloserToTheSphereAndStaysClosed)
{
    const double radius(10.0);
    std::vector<Point3> vP;
    std::vector<Tri> vT;
    geodesicSphere(16, radius, vP, vT);
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> dist(-0.3, 0.3);
    for (Point3& p : vP) {
        const double f((radius + dist(gen)) / radius);
        p.set(p.x() * f, p.y() * f, p.z() * f);
    }
    RMeshFixture fix(vP, vT);
    MeshPtr mesh(makeMesh(fix));
    const RMesh& m(*mesh->getRMesh());
    const double before(rmsDistanceToSphere(m, radius));

    laplacianSmoothing(mesh, 2);

    EXPECT_LT(rmsDistanceToSphere(m, radius), 0.5 * before);
    const MeshShape shape(meshShape(m));
    EXPECT_EQ(5120u, shape.numT);
    expectClosedSphereShape(shape);
}

TEST(LaplacianSmoothing, InteriorVerticesTakeTheirNeighboursMeanFromTheStartOfTheIteration)
{
    BumpGrid grid;
    MeshPtr mesh(makeMesh(*grid.fix));
    const RMesh& m(*mesh->getRMesh());
    std::vector<Point3> expected(positions(m));
    // The bump sinks to the plane; its six neighbours rise by a sixth of its old height; the
    // border and the rest, already at their neighbours' means, stay.
    expected[12].set(2, 2, 0);
    for (const int i : {7, 11, 13, 17, 6, 18}) expected[i].set(expected[i].x(), expected[i].y(), 1.0 / 6);

    laplacianSmoothing(mesh, 1);

    EXPECT_EQ(expected, positions(m));
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(expected[i].z(), positions(m)[i].z()) << i;
}

TEST(LaplacianSmoothing, NoIterationsMoveNothing)
{
    for (const int iterations : {0, -1}) {
        BumpGrid grid;
        MeshPtr mesh(makeMesh(*grid.fix));
        const std::vector<Point3> before(positions(*mesh->getRMesh()));
        laplacianSmoothing(mesh, iterations);
        EXPECT_EQ(before, positions(*mesh->getRMesh()));
    }
}

TEST(LaplacianSmoothing, MovedVerticesLeaveNoStaleNormalsBehind)
{
    BumpGrid grid;
    MeshPtr mesh(makeMesh(*grid.fix));
    mesh->getRMesh()->fillNormals();
    laplacianSmoothing(mesh, 2);
    expectFreshNormals(*mesh->getRMesh());
}

// Parallel flip evaluations read the cached normals and must never compute one: whatever came
// since, a new triangle, a moved vertex or a collapse, fillNormals leaves none missing.
TEST(RMeshNormals, FillNormalsLeavesNoNormalMissingAfterAnyChange)
{
    BumpGrid grid;
    std::unique_ptr<RMesh> m(grid.fix->build());
    const auto expectAllCached = [&m](const char* after) {
        SCOPED_TRACE(after);
        std::vector<RTriangle*> vT;
        m->getAliveTriangles(vT);
        for (const RTriangle* t : vT) {
            bool ok(false);
            const Vector3 now(getNormalVector(*t->aCorners[0], *t->aCorners[1], *t->aCorners[2], ok));
            ASSERT_TRUE(ok);
            // The member itself: getNNV would compute a missing one.
            EXPECT_NEAR(0.0, (t->nnv - now).length(), 1e-12);
        }
    };
    m->fillNormals();
    expectAllCached("the first call");
    const std::vector<Point3*> vV(verticesBySerial(*m));
    m->createT(vV[0], vV[6], vV[1]);
    m->fillNormals();
    expectAllCached("a new triangle");
    m->updateVertex(vV[12], Point3(2, 2, 0.5));
    m->fillNormals();
    expectAllCached("a move");
    m->exchangeCorner(vV[12], vV[13]);
    m->fillNormals();
    expectAllCached("a collapse");
}

TEST(LaplacianSmoothing, StandaloneRunReportsUnderItsOwnRootAndLeavesTheThreadIdle)
{
    ProgressRecorder& rec(progressRecorder());
    BumpGrid grid;
    laplacianSmoothing(makeMesh(*grid.fix), 3);
    ASSERT_FALSE(rec.vReports.empty());
    for (const auto& report : rec.vReports) EXPECT_EQ("Smoothing", report.first);
    EXPECT_EQ(1.0, rec.vReports.back().second);
    EXPECT_EQ("empty", ThreadSingleton<Progress>::getInstance()->name);

    const std::string text(captureStdout([] { laplacianSmoothing(MeshPtr(), 2); }));
    EXPECT_NE(std::string::npos, text.find("WARNING"));
}

TEST(SmoothZeros, ZeroVerticesMoveToTheMeanOfThemselvesAndTheirNeighbours)
{
    // Zero vertices of a 6 x 6 grid, all at height 1 and none next to another, so that each
    // mean is 1/7 whatever the order. Vertex 45 lies on the border.
    struct Case
    {
        const char* name;
        std::vector<int> zeroIdx;
        int passes;
        bool bMoves;
    };
    const Case aCases[] = {
        {"four interior", {8, 11, 22, 25}, 1, true},
        {"three interior", {8, 11, 22}, 1, false},
        {"no pass", {8, 11, 22, 25}, 0, false},
        {"with one on the border", {8, 11, 22, 25, 45}, 1, true},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.name);
        std::vector<Point3> vP;
        std::vector<Tri> vT;
        flatGrid(6, 6, vP, vT);
        for (const int i : c.zeroIdx) vP[i].set(vP[i].x(), vP[i].y(), 1.0);
        RMeshFixture fix(vP, vT, std::vector<CCD>(), c.zeroIdx);
        std::unique_ptr<RMesh> m(fix.build());
        m->fillNormals();

        m->smoothZeros(c.passes);

        const std::vector<Point3*> vV(verticesBySerial(*m));
        for (const int i : c.zeroIdx) {
            const bool bBorder(i == 45);
            const double z(c.bMoves && !bBorder ? 1.0 / 7 : 1.0);
            EXPECT_DOUBLE_EQ(z, vV[i]->z()) << i;
            EXPECT_EQ(vP[i].x(), vV[i]->x());
            EXPECT_EQ(vP[i].y(), vV[i]->y());
        }
        expectFreshNormals(*m);
    }
}

TEST(LaplacianForOne, StepIsBoundedNudgedOffOccupiedSpotsAndRefusedWhenATriangleWouldTurnOver)
{
    // A far mean: exactly a tenth of a cell side towards it.
    {
        BumpGrid grid;
        std::unique_ptr<RMesh> m(grid.fix->build());
        Point3* v(verticesBySerial(*m)[12]);
        m->fillNormals();
        bool bMoved(false);
        const std::string text(captureStdout([&] { bMoved = m->laplacianForOne(v); }));
        EXPECT_TRUE(bMoved);
        EXPECT_EQ(Point3(2, 2, 0.9), *v);
        EXPECT_NE(std::string::npos, text.find("devAngle would be "));
        EXPECT_NE(std::string::npos, text.find("updateVertex\n"));
        expectFreshNormals(*m);
    }
    // Already at the mean: the vertex itself occupies the target, which is nudged away.
    {
        std::vector<Point3> vP;
        std::vector<Tri> vT;
        flatGrid(4, 4, vP, vT);
        RMeshFixture fix(vP, vT);
        std::unique_ptr<RMesh> m(fix.build());
        Point3* v(verticesBySerial(*m)[12]);
        bool bMoved(false);
        captureStdout([&] { bMoved = m->laplacianForOne(v); });
        EXPECT_TRUE(bMoved);
        for (const double d : {v->x() - 2, v->y() - 2, v->z()}) {
            EXPECT_GE(d, 0.0);
            EXPECT_LE(d, 0.1);
        }
        EXPECT_NE(Point3(2, 2, 0), *v);
    }
    // A step past the opposite edge would turn triangle 0 over: refused.
    {
        RMeshFixture fix({Point3(0, 0.05, 0), Point3(-1, 0, 0), Point3(1, 0, 0), Point3(0, -5, 0)},
                         {{1, 2, 0}, {0, 2, 3}});
        std::unique_ptr<RMesh> m(fix.build());
        Point3* v(verticesBySerial(*m)[0]);
        bool bMoved(true);
        captureStdout([&] { bMoved = m->laplacianForOne(v); });
        EXPECT_FALSE(bMoved);
        EXPECT_EQ(Point3(0, 0.05, 0), *v);
    }
    // Without triangles there is nothing to move towards.
    {
        RMeshFixture fix({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)}, {{0, 1, 2}});
        std::unique_ptr<RMesh> m(fix.build());
        std::vector<RTriangle*> vT;
        m->getAliveTriangles(vT);
        Point3* v(vT[0]->aCorners[0]);
        vT[0]->kill(m.get());
        EXPECT_FALSE(m->laplacianForOne(v));
        EXPECT_EQ(Point3(0, 0, 0), *v);
    }
}
