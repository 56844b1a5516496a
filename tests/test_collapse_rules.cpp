// The limits of the vertex collapses on small flat meshes: what simplification may collapse,
// which triangles clean-up calls degenerate, and the progress stages of the post-processing.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Mesh.h"
#include "Progress.h"
#include "REdge.h"
#include "REdgeEnergy.h"
#include "RMesh.h"
#include "edgeFlips.h"
#include "geometry.h"
#include "qorvel_api_functions.h"
#include "helpers/meshOptChecks.h"
#include "helpers/rmeshFixtures.h"
#include "helpers/threads.h"

using namespace VELTH_QORVEL;
using namespace qorvel_test;

namespace
{

const double PI(3.14159265358979323846);

double angleAtCorner0Deg(const RTriangle* t)
{
    return getAngleDegree(normalize(*t->aCorners[1] - *t->aCorners[0]), normalize(*t->aCorners[2] - *t->aCorners[0]));
}

} // namespace

TEST(CollapseRules, TheTurnLimitIsGivenInDegrees)
{
    // A 4 x 4 grid whose vertex (2, 2) stands at (2.5, 2, 0.1): its edge to (3, 2) is the only
    // one below the length limit, and either collapse of it turns a triangle by 5.71 degrees.
    struct Case
    {
        double maxDevDeg;
        int numRemoved;
    };
    const Case aCases[] = {{5.0, 0}, {5.8, 2}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.maxDevDeg);
        std::vector<Point3> vP;
        std::vector<Tri> vT;
        flatGrid(4, 4, vP, vT);
        vP[12].set(2.5, 2, 0.1);
        RMeshFixture fix(vP, vT);
        MeshPtr mesh(makeMesh(fix));
        EXPECT_EQ(c.numRemoved, reduce(mesh, 0.6, c.maxDevDeg));
    }
}

TEST(CollapseRules, LongEdgesMayJoinOnlyCloserColours)
{
    // The edge from (2, 2) to (3, 2) of a flat grid joins two colours a CIE76 difference between
    // 0.5 and 1 apart. Over one cell side or less the limit is 1; over four it is 1 / sqrt(4).
    std::vector<Point3> vP;
    std::vector<Tri> vT;
    flatGrid(4, 4, vP, vT);
    vP[12].setColor(200, 100, 50, 255);
    vP[13].setColor(200, 101, 50, 255);
    const double deltaE(getColorDiffCIE76(&vP[12], &vP[13]));
    ASSERT_GT(deltaE, 0.5);
    ASSERT_LT(deltaE, 1.0);
    struct Case
    {
        double cellSide;
        double expected;
    };
    const Case aCases[] = {{1.0, 1.0 + 100.0 * deltaE}, {4.0, 0.5 + 100.0 * deltaE}, {0.25, DBL_MAX}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.cellSide);
        RMeshFixture fix(vP, vT, std::vector<CCD>(), std::vector<int>(), c.cellSide);
        std::unique_ptr<RMesh> m(fix.build());
        std::vector<Point3*> vV;
        m->getPoints(vV);
        std::vector<RTriangle*> vIncT;
        CollapseScratch scratch;
        EXPECT_NEAR(c.expected, m->getPenalty(m->getEdge(vV[12], vV[13]), 0, 1.0, 0.1, vIncT, scratch), 1e-6);
    }
}

TEST(CollapseRules, OutlineVerticesMoveOnlyAlongStraightStretches)
{
    // The middle vertex of the lower side of a flat 4 x 4 grid is pulled out to make the outline
    // bend there by 150 or by 175 degrees; without other limits everything else collapses.
    struct Case
    {
        double bendDeg;
        bool bKept;
    };
    const Case aCases[] = {{150.0, true}, {175.0, false}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.bendDeg);
        std::vector<Point3> vP;
        std::vector<Tri> vT;
        flatGrid(4, 4, vP, vT);
        const Point3 corner(2, -std::tan((180.0 - c.bendDeg) / 2 * PI / 180.0), 0);
        vP[2] = corner;
        RMeshFixture fix(vP, vT);
        MeshPtr mesh(makeMesh(fix));
        reduce(mesh, DBL_MAX, 5.0);
        EXPECT_EQ(c.bKept, vertexAt(*mesh->getRMesh(), corner) != NULL && mesh->getRMesh()->getNumT() > 2);
    }
}

TEST(CollapseRules, LazyQueueOnSmallNoisyGrids)
{
    // 3 x 3 grids shaken by up to 0.1 or 0.15 in every coordinate, collapsed up to length 1.5 and
    // 5 degrees. On these grids the outcome turns on the lazy queue: a candidate whose penalty
    // rose by more than 3 (and above 2) waits behind cheaper ones instead of collapsing at once,
    // and the first refills after a few collapses evaluate every edge, not only those at the
    // touched vertices. The counts are those of that queue.
    struct Lcg // portable: the same grid on every platform
    {
        uint64_t s;
        double next()
        {
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<double>(s >> 11) / 4503599627370496.0 - 1.0;
        }
    };
    struct Case
    {
        double noise;
        uint64_t seed;
        int numRemoved;
    };
    const Case aCases[] = {{0.1, 63, 7},   {0.1, 153, 11}, {0.1, 374, 5}, {0.1, 103, 9},
                           {0.1, 267, 6},  {0.15, 128, 8}, {0.15, 180, 5}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::to_string(c.noise) + ", seed " + std::to_string(c.seed));
        std::vector<Point3> vP;
        std::vector<Tri> vT;
        flatGrid(3, 3, vP, vT);
        Lcg gen{c.seed};
        for (Point3& p : vP) {
            const double dx(gen.next() * c.noise), dy(gen.next() * c.noise), dz(gen.next() * c.noise);
            p.set(p.x() + dx, p.y() + dy, dz);
        }
        ProgressScope root("test");
        RMeshFixture fix(vP, vT);
        std::unique_ptr<RMesh> m(fix.build());
        EXPECT_EQ(c.numRemoved, m->reduce(1.5 * 1.5, 5.0));
        const MeshShape shape(meshShape(*m));
        EXPECT_EQ(0u, shape.numNonManifold);
        EXPECT_EQ(1, shape.euler);
    }
}

TEST(CollapseRules, DegenerateMeansAnAngleAtCorner0WithinAHundredthOfADegreeOfStraight)
{
    ProgressScope root("test");
    struct Case
    {
        double angleDeg;
        uint64_t expectedAlive;
    };
    const Case aCases[] = {{0.005, 0}, {0.5, 1}, {179.5, 1}, {179.995, 0}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.angleDeg);
        const double a(c.angleDeg * PI / 180.0);
        RMeshFixture fix({Point3(0, 0, 0), Point3(1, 0, 0), Point3(std::cos(a), std::sin(a), 0)}, {{0, 1, 2}});
        std::unique_ptr<RMesh> m(fix.build());
        m->killDegenerate();
        EXPECT_EQ(c.expectedAlive, m->getNumT());
    }
}

TEST(CollapseRules, CleanUpReexaminesTheTrianglesAroundEachCollapse)
{
    // The sliver (A, W, C) goes first by moving A onto W, which turns nothing; that makes the
    // later triangle (A, X, Y), checked already, a needle (W, X, Y).
    ProgressScope root("test");
    const Point3 A(0, 1, 0), W(1, 0, 0), C(2 + 1e-6, -1 + 1e-6, 0), X(2, 1e-5, 0), Y(3, 3e-5, 0);
    RMeshFixture fix({A, W, C, X, Y}, {{0, 1, 2}, {0, 3, 4}});
    std::unique_ptr<RMesh> m(fix.build());
    std::vector<RTriangle*> vAlive;
    m->getAliveTriangles(vAlive);
    ASSERT_GT(angleAtCorner0Deg(vAlive[1]), 1.0);

    m->killDegenerate();

    vAlive.clear();
    m->getAliveTriangles(vAlive);
    for (const RTriangle* t : vAlive) {
        const double angle(angleAtCorner0Deg(t));
        EXPECT_TRUE(angle >= 0.01 && angle <= 179.99) << angle;
    }
}

TEST(CollapseRules, PostProcessingStagesAndTheirStepCounts)
{
    // Inside another operation every pass reports into stages of the caller's tree. One worker
    // makes one candidate task per flip pass.
    PinThreads pin(1);
    std::vector<Point3> vP;
    std::vector<Tri> vT;
    geodesicSphere(4, 5.0, vP, vT);
    const uint64_t numT(vT.size()), numE(3 * vT.size() / 2);
    struct Case
    {
        const char* name;
        std::function<void(MeshPtr)> run;
        std::vector<std::pair<std::string, uint64_t>> vStages;
        bool bKeepsTriangles;
    };
    std::vector<std::pair<std::string, uint64_t>> vAnnealStages;
    for (const double x : annealingTemperatures()) vAnnealStages.emplace_back(flipCandidateStageKey(x), 5);
    const Case aCases[] = {
        {"edgeFlips", [](MeshPtr m) { edgeFlips(m); },
         {{"efLoop", 3 * numE}, {"RM_gEfCandMT", 5}, {"RM_kdeg", 3 * numT}}, true},
        {"edgeFlipsSimA", [](MeshPtr m) { edgeFlipsSimA(m); }, vAnnealStages, false},
        {"laplacianSmoothing", [](MeshPtr m) { laplacianSmoothing(m, 2); },
         {{"border", numE}, {"list", numE}, {"it%0", 2 * numE}, {"it%1", 2 * numE}, {"RM_kdeg", 3 * numT}}, true},
        {"reduce", [](MeshPtr m) { reduce(m, 0.1, 5.0); },
         {{"RM_redborder", 2}, {"RM_redprioq", 2}, {"RM_redprocprioq", 0}, {"RM_kdeg", 3 * numT}}, true},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.name);
        ProgressScope root("Caller");
        std::vector<Progress*> vStage;
        for (const auto& stage : c.vStages) vStage.push_back(root.stage(stage.first));
        RMeshFixture fix(vP, vT);
        MeshPtr mesh(makeMesh(fix));
        const std::vector<Tri> vBefore(aliveTriangles(*mesh->getRMesh()));
        c.run(mesh);
        // The counts follow from the mesh as it was: no flip or collapse changed it.
        if (c.bKeepsTriangles) {
            ASSERT_EQ(vBefore, aliveTriangles(*mesh->getRMesh()));
        }
        EXPECT_EQ("Caller", root.pRoot->name);
        for (size_t i = 0; i < vStage.size(); ++i) EXPECT_EQ(c.vStages[i].second, vStage[i]->getNumSteps()) << c.vStages[i].first;
    }
}
