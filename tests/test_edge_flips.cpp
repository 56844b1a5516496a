// Edge flips: the flip energy of one edge, the flip itself, the parallel candidate search and
// the greedy and annealed drivers on whole meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FlipEnergyCache.h"
#include "Mesh.h"
#include "Progress.h"
#include "REdge.h"
#include "REdgeEnergy.h"
#include "RMesh.h"
#include "edgeFlips.h"
#include "geometry.h"
#include "qorvel_api_functions.h"
#include "tools.h"
#include "helpers/capture.h"
#include "helpers/rmeshFixtures.h"
#include "helpers/threads.h"
#include "thread_pool.h"
#include "helpers/meshOptChecks.h"

using namespace VELTH_QORVEL;
using namespace qorvel_test;

namespace
{

// A sphere whose vertices are moved radially by up to +-noise, the same every run.
void noisySphere(int n, double radius, double noise, std::vector<Point3>& vP, std::vector<Tri>& vT)
{
    geodesicSphere(n, radius, vP, vT);
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> dist(-noise, noise);
    for (Point3& p : vP) {
        const double f((radius + dist(gen)) / radius);
        p.set(p.x() * f, p.y() * f, p.z() * f);
    }
}

// The smallest cosine between the normals of two triangles that share a manifold edge.
double minNeighbourCos(const RMesh& m)
{
    double minCos(1.0);
    for (const REdge* pRE : m.getREdgesRef()) {
        RTriangle* t0;
        RTriangle* t1;
        if (!pRE->getTwoTriangles(t0, t1, true)) continue;
        bool ok0(false), ok1(false);
        const Vector3 n0(getNormalVector(*t0->aCorners[0], *t0->aCorners[1], *t0->aCorners[2], ok0));
        const Vector3 n1(getNormalVector(*t1->aCorners[0], *t1->aCorners[1], *t1->aCorners[2], ok1));
        if (ok0 && ok1) minCos = std::min(minCos, n0 * n1);
    }
    return minCos;
}

// The measure the flips lower: over the manifold edges, (1 - cos of the normal angle) times the
// edge length, to the power 0.335.
double totalBending(const RMesh& m)
{
    double sum(0.0);
    for (const REdge* pRE : m.getREdgesRef()) {
        RTriangle* t0;
        RTriangle* t1;
        if (!pRE->getTwoTriangles(t0, t1, true)) continue;
        bool ok0(false), ok1(false);
        const Vector3 n0(getNormalVector(*t0->aCorners[0], *t0->aCorners[1], *t0->aCorners[2], ok0));
        const Vector3 n1(getNormalVector(*t1->aCorners[0], *t1->aCorners[1], *t1->aCorners[2], ok1));
        sum += std::pow((1.0 - n0 * n1) * (*pRE->getVtx1() - *pRE->getVtx0()).length(), 0.335);
    }
    return sum;
}

void expectClosedSphere(const RMesh& m, uint64_t numT)
{
    const MeshShape shape(meshShape(m));
    EXPECT_EQ(numT, shape.numT);
    expectClosedSphereShape(shape);
    EXPECT_TRUE(isConsistentlyOriented(m));
}

double energyOf(RMesh& m, REdge* pRE)
{
    REdgeEnergy evaluator(&m, NULL);
    evaluator.pRE = pRE;
    evaluator.compute();
    return evaluator.energy;
}

} // namespace

TEST(EdgeFlips, BadDiagonalOnASphereIsFlippedBackWithoutFoldOrNonManifoldEdge)
{
    for (const size_t k : {0u, 100u, 777u}) {
        SCOPED_TRACE(k);
        std::vector<Point3> vP;
        std::vector<Tri> vT;
        geodesicSphere(8, 5.0, vP, vT);
        RMeshFixture fix(vP, vT);
        MeshPtr mesh(makeMesh(fix));
        RMesh& m(*mesh->getRMesh());
        const double cleanCos(minNeighbourCos(m));
        REdge* pGood(m.getREdgesRef()[k]);
        Point3* a(pGood->getVtx0());
        Point3* b(pGood->getVtx1());
        // The other diagonal of a convex quadrilateral on a sphere is a crease.
        REdge* pBad(tryFlipEdge(pGood, &m, NULL, NULL));
        ASSERT_NE(nullptr, pBad);
        Point3* p(pBad->getVtx0());
        Point3* q(pBad->getVtx1());
        EXPECT_GT(energyOf(m, pBad), 0.0);

        edgeFlips(mesh);

        EXPECT_TRUE(m.hasAliveEdge(a, b));
        EXPECT_FALSE(m.hasAliveEdge(p, q));
        expectClosedSphere(m, 1280);
        EXPECT_GE(minNeighbourCos(m), cleanCos - 1e-12);
    }
}

TEST(EdgeFlips, GreedyAndAnnealedFlipsKeepANoisySphereClosedAndUnfolded)
{
    struct Driver
    {
        const char* name;
        void (*run)(MeshPtr);
        bool bLowersBending;
    };
    const Driver aDrivers[] = {{"edgeFlips", edgeFlips, true}, {"edgeFlipsSimA", edgeFlipsSimA, false}};
    // Whatever the random sequence and the number of workers, no flip may fold the surface.
    for (const unsigned numWorkers : {1u, 3u}) {
        for (const unsigned seed : {1u, 777u, 12345u}) {
            for (const Driver& driver : aDrivers) {
                SCOPED_TRACE(std::string(driver.name) + ", " + std::to_string(numWorkers) + " workers, seed " +
                             std::to_string(seed));
                std::vector<Point3> vP;
                std::vector<Tri> vT;
                noisySphere(10, 5.0, 0.1, vP, vT);
                RMeshFixture fix(vP, vT);
                MeshPtr mesh(makeMesh(fix));
                RMesh& m(*mesh->getRMesh());
                const double bendingBefore(totalBending(m));
                ASSERT_GT(minNeighbourCos(m), 0.0);
                {
                    PinThreads pin(numWorkers);
                    thread_pool::getLevelPool(true);
                    std::srand(seed);
                    driver.run(mesh);
                }
                thread_pool::getLevelPool(true);

                expectClosedSphere(m, 2000);
                EXPECT_GE(minNeighbourCos(m), 0.0);
                // Every greedy flip lowers the bending of its five edges by its energy.
                if (driver.bLowersBending) {
                    EXPECT_LT(totalBending(m), 0.97 * bendingBefore);
                }
            }
        }
    }
}

TEST(EdgeFlips, ParallelCandidateSearchGivesTheSerialEnergiesSortedAscending)
{
    std::vector<Point3> vP;
    std::vector<Tri> vT;
    noisySphere(12, 6.0, 0.15, vP, vT);
    RMeshFixture fix(vP, vT);
    std::unique_ptr<RMesh> m(fix.build());
    ProgressScope root("test");

    std::vector<std::pair<double, REdge*>> vCand;
    m->getEdgeFlipCandidates_MT(m->getREdgesRef(), 0.005, 0.0, vCand);

    std::vector<std::pair<double, REdge*>> vSerial;
    for (REdge* pRE : m->getREdgesRef()) {
        const double e(energyOf(*m, pRE));
        if (e >= 0.0) vSerial.emplace_back(e, pRE);
    }
    typedef std::pair<double, REdge*> Cand;
    std::sort(vSerial.begin(), vSerial.end(), [](const Cand& a, const Cand& b) {
        return a.first != b.first ? a.first < b.first : a.second->serial < b.second->serial;
    });
    ASSERT_GT(vSerial.size(), 10u);
    EXPECT_EQ(vSerial, vCand);
}

TEST(EdgeFlips, AFailedCandidateTaskIsReportedAndTheSearchGoesOnWithoutIt)
{
    std::vector<Point3> vP;
    std::vector<Tri> vT;
    noisySphere(12, 6.0, 0.15, vP, vT);
    RMeshFixture fix(vP, vT);
    std::unique_ptr<RMesh> m(fix.build());
    ProgressScope root("test");
    std::vector<std::pair<double, REdge*>> vClean;
    m->getEdgeFlipCandidates_MT(m->getREdgesRef(), -DBL_MAX, 0.0, vClean);

    // A triangle whose corners no longer include its third corner breaks the lookup of the
    // opposite corner: the task that meets it fails a check.
    std::vector<RTriangle*> vAlive;
    m->getAliveTriangles(vAlive);
    RTriangle* pBroken(vAlive[1000]);
    Point3* pThird(pBroken->aCorners[2]);
    pBroken->aCorners[2] = pBroken->aCorners[0];
    std::vector<std::pair<double, REdge*>> vCand;
    const std::string text(
        captureStdout([&] { m->getEdgeFlipCandidates_MT(m->getREdgesRef(), -DBL_MAX, 0.0, vCand); }));
    pBroken->aCorners[2] = pThird;

    EXPECT_NE(std::string::npos, text.find(failedCondition("false")));
    // Only the rest of the failed task's range is missing.
    EXPECT_LT(vCand.size(), vClean.size());
    EXPECT_GT(vCand.size() + m->getREdgesRef().size() / hardwareThreads() + 100, vClean.size());
}

TEST(EdgeFlips, CandidateSearchReorientsAnInconsistentNeighbourOnTheCallingThread)
{
    // Triangle 1 runs the shared edge 0-2 in the same direction as triangle 0.
    ProgressScope root("test");
    const std::vector<Point3> vP{Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0.2), Point3(0, 1, 0)};
    RMeshFixture fix(vP, {{0, 1, 2}, {0, 2, 3}});
    RMeshFixture fixFlipped(vP, {{0, 1, 2}, {2, 0, 3}});
    std::unique_ptr<RMesh> consistent(fix.build());
    std::unique_ptr<RMesh> m(fixFlipped.build());
    ASSERT_FALSE(isConsistentlyOriented(*m));

    std::vector<std::pair<double, REdge*>> vCand, vExpected;
    m->getEdgeFlipCandidates_MT(m->getREdgesRef(), 0.005, 0.0, vCand);
    consistent->getEdgeFlipCandidates_MT(consistent->getREdgesRef(), 0.005, 0.0, vExpected);

    EXPECT_TRUE(isConsistentlyOriented(*m));
    ASSERT_EQ(1u, vExpected.size());
    ASSERT_EQ(1u, vCand.size());
    EXPECT_EQ(vExpected[0].first, vCand[0].first);
}

TEST(EdgeFlips, EnergyTellsWhichEdgesMayFlip)
{
    // Quadrilateral 0-1-2-3 cut along 0-2; a fifth vertex closes a pyramid when asked for. A kite
    // bent along its long diagonal gains by taking the short one, and the other way round.
    const double h(0.5);
    struct Case
    {
        const char* name;
        std::vector<Point3> vP;
        std::vector<Tri> extra;
        int sign; // of the energy; 2: exactly -DBL_MAX
    };
    const std::vector<Point3> square{Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0),
                                     Point3(0.5, 0.5, 3)};
    const Case aCases[] = {
        {"flat square", square, {}, 0},
        {"kite bent along its long diagonal",
         {Point3(0, 0, 0), Point3(2, -1, h), Point3(4, 0, 0), Point3(2, 1, h), Point3(2, 0, 3)}, {}, 1},
        {"kite bent along its short diagonal",
         {Point3(2, -1, h), Point3(4, 0, 0), Point3(2, 1, h), Point3(0, 0, 0), Point3(2, 0, 3)}, {}, -1},
        {"third triangle on the edge", square, {{0, 2, 4}}, 2},
        {"opposite corners joined already", square, {{1, 4, 3}, {1, 3, 4}}, 2},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.name);
        std::vector<Tri> vT{{0, 1, 2}, {0, 2, 3}};
        vT.insert(vT.end(), c.extra.begin(), c.extra.end());
        RMeshFixture fix(c.vP, vT);
        std::unique_ptr<RMesh> m(fix.build());
        std::vector<Point3*> vV;
        m->getPoints(vV);
        REdge* pDiag(m->getEdge(vV[0], vV[2]));
        ASSERT_NE(nullptr, pDiag);
        const double e(energyOf(*m, pDiag));
        switch (c.sign) {
        case 0:
            EXPECT_EQ(0.0, e);
            break;
        case 1:
            EXPECT_GT(e, 0.0);
            break;
        case -1:
            EXPECT_LT(e, 0.0);
            EXPECT_GT(e, -DBL_MAX);
            break;
        default:
            EXPECT_EQ(-DBL_MAX, e);
        }
    }
}

TEST(EdgeFlips, BorderEdgesAreNeverCandidates)
{
    RMeshFixture fix({Point3(0, 0, 0), Point3(1, 0, 0.5), Point3(1, 1, 0), Point3(0, 1, 0.5)}, {{0, 1, 2}, {0, 2, 3}});
    std::unique_ptr<RMesh> m(fix.build());
    for (REdge* pRE : m->getREdgesRef()) {
        if (pRE->getDegree() == 1) {
            EXPECT_EQ(-DBL_MAX, energyOf(*m, pRE));
        }
    }
}

TEST(EdgeFlips, LargestAngleCosine)
{
    RMeshFixture fix({Point3(0, 0, 0)}, {});
    std::unique_ptr<RMesh> m(fix.build());
    REdgeEnergy evaluator(m.get(), NULL);
    struct Case
    {
        Point3 p0, p1, p2;
        double expected;
    };
    const Case aCases[] = {
        {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), 0.0},
        {Point3(0, 0, 0), Point3(2, 0, 0), Point3(1, std::sqrt(3.0), 0), 0.5},
        {Point3(0, 0, 0), Point3(2, 0, 0), Point3(1, 0.1, 0), -0.99 / 1.01}, // the obtuse angle at p2
        {Point3(0, 0, 0), Point3(0, 0, 0), Point3(0, 1, 0), -DBL_MAX},
    };
    for (const Case& c : aCases) EXPECT_NEAR(c.expected, evaluator.getMinCosPhi(&c.p0, &c.p1, &c.p2), 1e-12);
}

TEST(EdgeFlips, FlipKeepsTheOrientationAndRefusesADiagonalThroughAnEnd)
{
    struct Case
    {
        const char* name;
        Point3 corner3;
        bool bFlips;
    };
    // Square 0 (0,0) 1 (1,0) 2 (1,1) 3 cut along 0-2; the new diagonal runs 1-3.
    const Case aCases[] = {
        {"square", Point3(0, 1, 0), true},
        {"diagonal 1-3 through corner 2", Point3(1, 2, 0), false},
        {"diagonal 1-3 half a degree from corner 2", Point3(1 + 2 * std::tan(0.5 * M_PI / 180), 2, 0), true},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.name);
        RMeshFixture fix({Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), c.corner3}, {{0, 1, 2}, {0, 2, 3}});
        std::unique_ptr<RMesh> m(fix.build());
        std::vector<Point3*> vV;
        m->getPoints(vV);
        REdge* pNew(tryFlipEdge(m->getEdge(vV[0], vV[2]), m.get(), NULL, NULL));
        EXPECT_EQ(c.bFlips, pNew != nullptr);
        if (!c.bFlips) {
            EXPECT_EQ((std::vector<Tri>{{0, 1, 2}, {0, 2, 3}}), aliveTriangles(*m));
            continue;
        }
        EXPECT_EQ(m->getEdge(vV[1], vV[3]), pNew);
        EXPECT_EQ((std::vector<Tri>{{3, 0, 1}, {1, 2, 3}}), aliveTriangles(*m));
        EXPECT_EQ(0, m->getEdge(vV[0], vV[2])->getDegree());
    }
}

TEST(EdgeFlips, AnnealingRunsTwentyNinePassesWithTheirOwnStageKeys)
{
    const std::vector<double> vT(annealingTemperatures());
    ASSERT_EQ(29u, vT.size());
    EXPECT_EQ("RM_gEfCandMT_0.018", flipCandidateStageKey(vT.front()));
    EXPECT_EQ("RM_gEfCandMT_0.0162", flipCandidateStageKey(vT[1]));
    EXPECT_EQ("RM_gEfCandMT_0.000942026", flipCandidateStageKey(vT.back()));
    EXPECT_EQ("RM_gEfCandMT", flipCandidateStageKey(0.0));
}

TEST(EdgeFlips, StandaloneDriversReportUnderTheirOwnRootAndLeaveTheThreadIdle)
{
    const std::vector<std::pair<std::string, void (*)(MeshPtr)>> vDrivers{{"EdgeFlips", edgeFlips},
                                                                          {"EdgeFlipsS", edgeFlipsSimA}};
    for (const auto& driver : vDrivers) {
        SCOPED_TRACE(driver.first);
        ProgressRecorder& rec(progressRecorder());
        std::vector<Point3> vP;
        std::vector<Tri> vT;
        noisySphere(4, 5.0, 0.2, vP, vT);
        RMeshFixture fix(vP, vT);
        driver.second(makeMesh(fix));
        ASSERT_FALSE(rec.vReports.empty());
        for (const auto& report : rec.vReports) EXPECT_EQ(driver.first, report.first);
        EXPECT_EQ(1.0, rec.vReports.back().second);
        EXPECT_EQ("empty", ThreadSingleton<Progress>::getInstance()->name);
    }
}

TEST(EdgeFlips, ASubscriberThatThrowsWhileCandidateTasksRunEndsTheCallCleanly)
{
    // The host ends the operation from its subscriber at the first report of the candidate
    // search, while the search's tasks still fill its energy and deferred lists. The exception
    // reaches the host as it is, the mesh is as before and the thread can flip again.
    struct Abort
    {
    };
    class ThrowInCandidateSearch : public ProgressBase
    {
    public:
        void update(const std::string&, double) override
        {
            if (!bArmed) return;
            const std::string path(ThreadSingleton<Progress>::getInstance()->getReporterPath());
            const std::string key(flipCandidateStageKey(0.0));
            if (path.size() >= key.size() && path.compare(path.size() - key.size(), key.size(), key) == 0) {
                throw Abort();
            }
        }
        bool bArmed = true;
    };
    const int n(60);
    std::vector<Point3> vP;
    std::vector<Tri> vT;
    noisySphere(n, 6.0, 0.02, vP, vT);
    RMeshFixture fix(vP, vT);
    MeshPtr mesh(makeMesh(fix));
    const std::vector<Tri> vBefore(aliveTriangles(*mesh->getRMesh()));
    ThrowInCandidateSearch subscriber;
    std::thread host([&] {
        subscribe(&subscriber);
        EXPECT_THROW(edgeFlips(mesh), Abort);
        EXPECT_EQ("empty", ThreadSingleton<Progress>::getInstance()->name);
        EXPECT_EQ(vBefore, aliveTriangles(*mesh->getRMesh()));
        subscriber.bArmed = false;
        edgeFlips(mesh);
    });
    host.join();
    expectClosedSphere(*mesh->getRMesh(), 20 * n * n);
}

TEST(EdgeFlips, MeshWithoutEdgesAndEmptyPointerAreHandled)
{
    RMeshFixture fix({Point3(0, 0, 0)}, {});
    MeshPtr mesh(makeMesh(fix));
    edgeFlips(mesh);
    edgeFlipsSimA(mesh);
    EXPECT_EQ(0u, mesh->getNumT());
    for (void (*driver)(MeshPtr) : {edgeFlips, edgeFlipsSimA}) {
        const std::string text(captureStdout([&] { driver(MeshPtr()); }));
        EXPECT_NE(std::string::npos, text.find("WARNING"));
    }
    EXPECT_EQ("empty", ThreadSingleton<Progress>::getInstance()->name);
}

namespace
{

// Quadrilateral v0..v3 cut along v0-v2 (T0 = (v0, v1, v2), T1 = (v0, v2, v3)), with more
// triangles and points where a case needs them; returns the energy of the diagonal v0-v2.
double diagonalEnergy(const std::vector<Point3>& vP, const std::vector<Tri>& vExtra, double cellSide = 1.0)
{
    std::vector<Tri> vT{{0, 1, 2}, {0, 2, 3}};
    vT.insert(vT.end(), vExtra.begin(), vExtra.end());
    RMeshFixture fix(vP, vT, std::vector<CCD>(), std::vector<int>(), cellSide);
    std::unique_ptr<RMesh> m(fix.build());
    std::vector<Point3*> vV;
    m->getPoints(vV);
    REdge* pDiag(m->getEdge(vV[0], vV[2]));
    EXPECT_NE(nullptr, pDiag);
    return pDiag == NULL ? NAN : energyOf(*m, pDiag);
}

Point3 grey(double x, double y, double z, uint8_t level)
{
    return Point3(x, y, z, level, level, level, 255);
}

} // namespace

TEST(EdgeFlips, FlatQuadrilateralsWeighColourAgainstObtuseTriangles)
{
    // Flat quadrilaterals bend nothing either way: the energy is the colour term and the obtuse
    // penalty alone. A kite 0 (0, 0), 1 (1, -h), 2 (2, 0), 3 (1, h) flipped to 1-3 gets the angle
    // 2 atan(h) at 0 and 2 while its present triangles stay below 90 degrees.
    const double h140(std::tan(70.0 * M_PI / 180.0)), h170(std::tan(85.0 * M_PI / 180.0));
    const auto kite = [](double h, uint8_t end, uint8_t side) {
        return std::vector<Point3>{grey(0, 0, 0, end), grey(1, -h, 0, side), grey(2, 0, 0, 255 - end),
                                   grey(1, h, 0, side)};
    };
    const auto square = [](uint8_t a, uint8_t b, uint8_t p, uint8_t q) {
        return std::vector<Point3>{grey(0, 0, 0, a), grey(1, 0, 0, p), grey(1, 1, 0, b), grey(0, 1, 0, q)};
    };
    const auto colourGain = [](const std::vector<Point3>& v) {
        return getColorDiffCIE76(&v[0], &v[2]) - getColorDiffCIE76(&v[1], &v[3]) - 4.6;
    };
    const std::vector<Point3> vSlight(square(110, 130, 120, 121));
    ASSERT_GT(colourGain(vSlight), 0.0);
    ASSERT_LT(colourGain(vSlight), 10.0);
    struct Case
    {
        const char* name;
        std::vector<Point3> vP;
        double expected;
    };
    const Case aCases[] = {
        {"uncoloured square", {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0)}, 0.0},
        {"colours favour the present diagonal", square(120, 121, 0, 255), 0.0},
        {"colours slightly favour the flip", vSlight, 2.0 * colourGain(vSlight)},
        {"colours strongly favour the flip", square(0, 255, 120, 120), 20.0},
        {"flip makes a 140 degree angle", kite(h140, 120, 120), -0.1 - 10 * 0.1},
        {"flip makes a 170 degree angle", kite(h170, 120, 120), -1.0 - 10 * 1.0},
        {"colours favour a flip to a 140 degree angle", kite(h140, 0, 120), -0.1 - 10 * 0.1},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.expected, diagonalEnergy(c.vP, {}), 1e-9);
    }
}

TEST(EdgeFlips, NoFlipFoldsTheSurfaceButOneMayUndoAFold)
{
    // Roles of the diagonal 0-2: p = 1, a = 2, b = 0, q = 3; the neighbour across (p, a) is
    // (2, 1, 4).
    const std::vector<Point3> vTilted{Point3(2, 0, 0), Point3(1, 1, 0), Point3(0, 0, 0), Point3(1, -1, -0.5),
                                      Point3(0, 0.5, -2)};
    struct Case
    {
        const char* name;
        std::vector<Point3> vP;
        std::vector<Tri> vExtra;
        bool bRefused;
    };
    const Case aCases[] = {
        // Both pairs are roofs bent by 127 degrees, along 0-2 now and along 1-3 after the flip.
        {"new pair more than 90 degrees apart",
         {Point3(-1, 0, 0), Point3(0, -1, -2), Point3(1, 0, 0), Point3(0, 1, -2)}, {}, true},
        // A deep fold and a fold with a neighbour give way to a shallower fold of the new pair.
        {"new pair more than 90 degrees apart, though less folded than before",
         {Point3(2, 0, 0), Point3(-0.3, 0.5, -1.6), Point3(0, 0, 0), Point3(-0.4, 1.6, -1.5), Point3(0.3, -0.8, -1.2)},
         {{2, 1, 4}},
         true},
        // Both pairs lie within 80 degrees, but the new (p, q, b) turns 102 degrees against T0.
        {"new triangle more than 90 degrees from one it replaces",
         {Point3(2, 0, 0), Point3(-0.8, 0.3, 1.6), Point3(0, 0, 0), Point3(0.5, -0.5, 0)}, {}, true},
        {"tilted pair alone", vTilted, {}, false},
        // The neighbour stands at 80 degrees to T0 and would stand at 99 to the new (p, a, q).
        {"new triangle more than 90 degrees from a neighbour", vTilted, {{2, 1, 4}}, true},
        // q lies inside T0, so that T1 is turned over; the flipped pair lies flat.
        {"flip undoes a fold", {Point3(2, 0, 0), Point3(1, 2, 0), Point3(0, 0, 0), Point3(1, 0.5, 0)}, {}, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.name);
        const double e(diagonalEnergy(c.vP, c.vExtra));
        if (c.bRefused) {
            EXPECT_EQ(-DBL_MAX, e);
        } else {
            EXPECT_GT(e, -DBL_MAX);
        }
    }
    // Undoing the fold of the last case gains the whole bend of its diagonal.
    EXPECT_NEAR(std::pow(2.0 * 2.0, 0.335),
                diagonalEnergy({Point3(2, 0, 0), Point3(1, 2, 0), Point3(0, 0, 0), Point3(1, 0.5, 0)}, {}), 1e-9);
}

TEST(EdgeFlips, EnergyIsTheSameInEveryUnitAndForEitherNeighbourOrientation)
{
    // A bent quadrilateral with a neighbour at each of its four rim edges.
    const std::vector<Point3> vP{Point3(2, 0, 0),    Point3(1, 1, 0.1),   Point3(0, 0, 0),    Point3(1, -1, -0.4),
                                 Point3(2, 1.5, 0.3), Point3(0, 1.2, -0.3), Point3(-0.2, -1, 0), Point3(2.2, -1.3, 0.2)};
    // Neighbours across (b, p) = (0, 1), (p, a) = (1, 2), (a, q) = (2, 3), (q, b) = (3, 0), each
    // running its edge against the quadrilateral's triangle.
    const std::vector<Tri> vConsistent{{1, 0, 4}, {2, 1, 5}, {3, 2, 6}, {0, 3, 7}};
    const double e(diagonalEnergy(vP, vConsistent));
    ASSERT_GT(e, -DBL_MAX);
    ASSERT_NE(0.0, e);
    for (const double unit : {0.001, 1000.0}) {
        SCOPED_TRACE(unit);
        std::vector<Point3> vScaled;
        for (const Point3& p : vP) vScaled.emplace_back(p.x() * unit, p.y() * unit, p.z() * unit);
        EXPECT_NEAR(e, diagonalEnergy(vScaled, vConsistent, unit), 1e-9 * std::fabs(e));
    }
    // A neighbour listed against the mesh's orientation bends the same.
    for (size_t k = 0; k < vConsistent.size(); ++k) {
        SCOPED_TRACE(k);
        std::vector<Tri> vT(vConsistent);
        std::swap(vT[k][0], vT[k][1]);
        EXPECT_NEAR(e, diagonalEnergy(vP, vT), 1e-12);
    }
}

TEST(EdgeFlips, GreedyFlipsAnEdgeWhoseGainDroppedButStayedPositive)
{
    // Flat and coloured grey (CIE L* about 50, 80, 40, 60, 38 at a, b, p, q, r): the edge a-b
    // gains about 10 from colour; flipping its rim edge b-p first (gain capped at 20) puts r in
    // p's place opposite a-b and leaves it a gain of about 6, which must still be taken.
    const std::vector<Point3> vP{grey(0, 0, 0, 119), grey(2, 0, 0, 198), grey(0.5, 1.25, 0, 94), grey(1, -1, 0, 145),
                                 grey(1.5, 1.25, 0, 89)};
    enum { a, b, p, q, r };
    RMeshFixture fix(vP, {{p, a, b}, {q, b, a}, {p, b, r}});
    MeshPtr mesh(makeMesh(fix));
    RMesh& m(*mesh->getRMesh());
    std::vector<Point3*> vV;
    m.getPoints(vV);
    ASSERT_GT(energyOf(m, m.getEdge(vV[b], vV[p])), energyOf(m, m.getEdge(vV[a], vV[b])));

    edgeFlips(mesh);

    EXPECT_TRUE(m.hasAliveEdge(vV[a], vV[r]));
    EXPECT_FALSE(m.hasAliveEdge(vV[a], vV[b]));
    EXPECT_TRUE(m.hasAliveEdge(vV[q], vV[r]));
}

namespace
{

double readOnlyEnergy(RMesh& m, REdge* pRE)
{
    REdgeEnergy evaluator(&m, NULL);
    evaluator.pRE = pRE;
    EXPECT_TRUE(evaluator.computeReadOnly());
    return evaluator.energy;
}

// The noisy sphere of the cache tests, with random colours so that every term of the energy
// counts.
void colouredNoisySphere(std::mt19937& gen, std::vector<Point3>& vP, std::vector<Tri>& vT)
{
    noisySphere(10, 5.0, 0.2, vP, vT);
    std::uniform_int_distribution<int> level(0, 255);
    for (Point3& p : vP) p.setColor(level(gen), level(gen), level(gen), 255);
}

// Every energy the cache still vouches for is the one an evaluation gives now; counts the edges
// it vouches for.
size_t expectCacheHolds(RMesh& m, const FlipEnergyCache& cache)
{
    size_t numHeld(0);
    for (REdge* pRE : m.getREdgesRef()) {
        double cached(0.0);
        if (!cache.lookUp(pRE, cached)) continue;
        ++numHeld;
        EXPECT_EQ(readOnlyEnergy(m, pRE), cached) << "edge " << pRE->serial;
    }
    return numHeld;
}

} // namespace

TEST(FlipEnergyCache, KeepsOnlyEnergiesThatNoFlipHasChanged)
{
    // A coloured noisy sphere, so that every term of the energy counts; flips in a random order,
    // folding or not, then the cache is checked against fresh evaluations.
    ProgressScope root("test");
    std::vector<Point3> vP;
    std::vector<Tri> vT;
    std::mt19937 gen(3);
    colouredNoisySphere(gen, vP, vT);
    RMeshFixture fix(vP, vT);
    std::unique_ptr<RMesh> m(fix.build());
    FlipEnergyCache cache(m.get());
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::pair<double, REdge*>> vCand;
        m->getEdgeFlipCandidates_MT(m->getREdgesRef(), -DBL_MAX, 0.0, vCand, &cache);
        const size_t numRecorded(expectCacheHolds(*m, cache));
        EXPECT_GT(numRecorded, 2900u);
        std::vector<REdge*> vEdges(m->getREdgesRef());
        std::shuffle(vEdges.begin(), vEdges.end(), gen);
        vEdges.resize(vEdges.size() / 20);
        for (REdge* pRE : vEdges) {
            const REdge* pNew(tryFlipEdge(pRE, m.get(), NULL, NULL));
            if (pNew != NULL) cache.flipped(pRE, pNew);
        }
        const size_t numHeld(expectCacheHolds(*m, cache));
        // Most energies survive a few scattered flips, and those around the flips do not.
        EXPECT_GT(numHeld, numRecorded / 3);
        EXPECT_LT(numHeld, numRecorded);
    }
    cache.clear();
    EXPECT_EQ(0u, expectCacheHolds(*m, cache));
}

TEST(FlipEnergyCache, AnEvaluationThatTurnsATriangleForgetsOnlyTheEnergiesAroundIt)
{
    // A coloured noisy sphere with scattered triangles turned against their neighbours: the
    // search records every other energy in parallel, then evaluates the edges of the turned
    // triangles on its own thread, each turning a triangle.
    ProgressScope root("test");
    std::vector<Point3> vP;
    std::vector<Tri> vT;
    std::mt19937 gen(5);
    colouredNoisySphere(gen, vP, vT);
    for (size_t i = 0; i < vT.size(); i += 97) std::swap(vT[i][0], vT[i][1]);
    RMeshFixture fix(vP, vT);
    std::unique_ptr<RMesh> m(fix.build());
    ASSERT_FALSE(isConsistentlyOriented(*m));
    FlipEnergyCache cache(m.get());
    std::vector<std::pair<double, REdge*>> vCand;
    m->getEdgeFlipCandidates_MT(m->getREdgesRef(), -DBL_MAX, 0.0, vCand, &cache);
    // What is kept is what an evaluation gives now, and the turns cost only their surroundings.
    const size_t numHeld(expectCacheHolds(*m, cache));
    EXPECT_GT(numHeld, m->getREdgesRef().size() / 2);
}

TEST(FlipEnergyCache, ForgetsAnEnergyWhenAFlipElsewhereJoinsTheOppositeCorners)
{
    // A flat diamond p a q b cut along a-b and a roof p x q y over it cut along x-y, sharing only
    // p and q. Flipping x-y joins p and q without touching a triangle or rim edge of a-b.
    ProgressScope root("test");
    const std::vector<Point3> vP{Point3(0, 0, 0), Point3(2, 0, 0),   Point3(1, 1, 0),
                                 Point3(1, -1, 0), Point3(1, 0.5, 1), Point3(1, -0.5, 1)};
    const std::vector<Tri> vT{{0, 2, 3}, {1, 3, 2}, {0, 4, 5}, {1, 5, 4}};
    RMeshFixture fix(vP, vT);
    std::unique_ptr<RMesh> m(fix.build());
    std::vector<Point3*> vV;
    m->getPoints(vV);
    REdge* pWatched(m->getEdge(vV[2], vV[3]));
    REdge* pFlipped(m->getEdge(vV[4], vV[5]));
    FlipEnergyCache cache(m.get());
    std::vector<std::pair<double, REdge*>> vCand;
    m->getEdgeFlipCandidates_MT(m->getREdgesRef(), -DBL_MAX, 0.0, vCand, &cache);
    double before(0.0);
    ASSERT_TRUE(cache.lookUp(pWatched, before));
    ASSERT_GT(before, -DBL_MAX);

    const REdge* pNew(tryFlipEdge(pFlipped, m.get(), NULL, NULL));
    ASSERT_NE(nullptr, pNew);
    cache.flipped(pFlipped, pNew);
    ASSERT_TRUE(m->hasAliveEdge(vV[0], vV[1]));
    EXPECT_EQ(-DBL_MAX, readOnlyEnergy(*m, pWatched));
    double after(0.0);
    EXPECT_FALSE(cache.lookUp(pWatched, after)) << after;
}

TEST(EdgeFlips, AnnealingGivesOneMeshWhateverTheCacheAndTheWorkerCount)
{
    // The acceptance draws meet the edges in index order on any number of workers, and energies
    // kept between the passes are those the passes would compute.
    std::vector<Point3> vP;
    std::vector<Tri> vT;
    noisySphere(10, 5.0, 0.1, vP, vT);
    std::vector<std::vector<Tri>> vResults;
    for (const unsigned numWorkers : {1u, 3u}) {
        for (const bool bCache : {true, false}) {
            SCOPED_TRACE(std::to_string(numWorkers) + " workers, cache " + std::to_string(bCache));
            RMeshFixture fix(vP, vT);
            MeshPtr mesh(makeMesh(fix));
            {
                PinThreads pin(numWorkers);
                thread_pool::getLevelPool(true);
                ProgressScope root("test");
                std::srand(4711);
                if (bCache) {
                    edgeFlipsSimA(mesh);
                } else {
                    edgeFlips(mesh);
                    for (const double x : annealingTemperatures()) edgeFlipsSimA(mesh->getRMesh(), x);
                    edgeFlips(mesh);
                }
            }
            thread_pool::getLevelPool(true);
            vResults.push_back(aliveTriangles(*mesh->getRMesh()));
        }
    }
    for (size_t i = 1; i < vResults.size(); ++i) EXPECT_EQ(vResults[0], vResults[i]) << i;
    RMeshFixture fix(vP, vT);
    std::unique_ptr<RMesh> m(fix.build());
    EXPECT_NE(aliveTriangles(*m), vResults[0]);
}

TEST(EdgeFlips, GreedyQueueTakesTheLargestEnergyFirstAndEqualOnesInTheirOrder)
{
    std::vector<RVertex> vVtx(7);
    for (size_t i = 0; i < vVtx.size(); ++i) vVtx[i].serial = i;
    // Edges are not copyable: a deque builds them in place.
    std::deque<REdge> vEdges;
    for (size_t i = 0; i < 6; ++i) vEdges.emplace_back(&vVtx[i].pt, &vVtx[i + 1].pt, i);
    FlipQueue queue;
    const double aIn[] = {1.0, 2.0, 1.0, -0.0, 2.0, 0.0};
    for (size_t i = 0; i < 6; ++i) queue.push(aIn[i], &vEdges[i]);
    std::vector<size_t> vOrder;
    double energy(0.0);
    vOrder.push_back(queue.pop(energy)->serial);
    EXPECT_EQ(2.0, energy);
    // A late arrival waits behind the entries of its energy already queued.
    queue.push(2.0, &vEdges[0]);
    queue.push(1.0, &vEdges[5]);
    while (!queue.empty()) vOrder.push_back(queue.pop(energy)->serial);
    EXPECT_EQ((std::vector<size_t>{1, 4, 0, 0, 2, 5, 3, 5}), vOrder);
}
