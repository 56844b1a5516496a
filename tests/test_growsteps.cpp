// Hole closing: the orientation march, the inside-outside labelling and the zero cells of the
// grow steps, alone and through the whole scan road.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Calc.h"
#include "CloudMgr.h"
#include "Prepare.h"
#include "Progress.h"
#include "RemoveDeciderFast.h"
#include "geometry.h"
#include "tools.h"
#include "helpers/capture.h"
#include "helpers/sphereCloud.h"
#include "helpers/threads.h"
#include "helpers/unitCells.h"

using namespace VELTH_QORVEL;
using qorvel_test::capSphere;
using qorvel_test::captureStdout;
using qorvel_test::PinThreads;
using qorvel_test::cellCentres;
using qorvel_test::latticeCode;
using qorvel_test::unitGrid;

namespace
{

class GrowSteps : public ::testing::Test
{
protected:
    void SetUp() override { ThreadSingleton<Progress>::getInstance()->name = "GrowStepsTest"; }
    void TearDown() override { ThreadSingleton<Progress>::getInstance()->reset(); }
};

// What the scan road hands over, copied out of the manager.
struct Intake
{
    std::vector<Point3> points;
    std::vector<CCD> zeroCells;
    std::unique_ptr<Calc> pGrid;
};

Intake intake(const std::vector<Point3>& points, int numGrowSteps)
{
    CloudMgr mgr;
    mgr.setInputPoints(points, -1.0, 2.0, false, 361.0, nullptr, numGrowSteps);
    std::vector<Bundle*> bundles;
    Calc* pGrid(nullptr);
    Intake result;
    mgr.getBundles(bundles, pGrid, result.zeroCells);
    for (const Bundle* pBundle : bundles) result.points.push_back(*pBundle->pVtx);
    if (pGrid != nullptr) result.pGrid.reset(new Calc(*pGrid));
    return result;
}

// Where the zero cells of a sphere of the given radius with a cap hole of holeRadius (both as
// fractions of that radius) lie.
struct HoleReport
{
    int numColumns{0};    // grid columns over the hole
    int numOpen{0};       // of them, those with neither a representative nor a zero cell
    int numFar{0};        // zero cells more than three cells from the hole
    int numOffSurface{0}; // zero cells more than two cells from the sphere
};

HoleReport inspectHole(const Intake& in, double radius, double holeRadius)
{
    const Calc& grid(*in.pGrid);
    const double s(grid.getSideLen() / radius);
    auto column = [&grid](const Point3& p) {
        return std::make_pair(static_cast<long>((p.x() - grid.getX0()) / grid.getSideLen()),
                              static_cast<long>((p.y() - grid.getY0()) / grid.getSideLen()));
    };
    std::set<std::pair<long, long>> sTop;
    for (const Point3& p : in.points) {
        if (p.z() > 0.7 * radius) sTop.insert(column(p));
    }
    HoleReport report;
    for (CCD ccd : in.zeroCells) {
        const Point3 p(grid.getMidPoint(ccd));
        if (p.z() > 0.7 * radius) sTop.insert(column(p));
        const double x(p.x() / radius), y(p.y() / radius), z(p.z() / radius);
        report.numFar += std::sqrt(x * x + y * y + (z - 1) * (z - 1)) > holeRadius + 3 * s;
        report.numOffSurface += std::fabs(std::sqrt(x * x + y * y + z * z) - 1.0) > 2 * s;
    }
    // Every column whose centre lies over the hole, widened by a cell.
    const double reach((holeRadius + s) * radius);
    const std::pair<long, long> lo(column(Point3(-reach, -reach, 0))), hi(column(Point3(reach, reach, 0)));
    for (long ix = lo.first; ix <= hi.first; ++ix) {
        for (long iy = lo.second; iy <= hi.second; ++iy) {
            const double cx((ix + 0.5) * grid.getSideLen() + grid.getX0());
            const double cy((iy + 0.5) * grid.getSideLen() + grid.getY0());
            if (cx * cx + cy * cy > reach * reach) continue;
            ++report.numColumns;
            report.numOpen += !sTop.count(std::make_pair(ix, iy));
        }
    }
    return report;
}

// A Prepare that has run the first steps on a sphere cloud; the grid outlives it.
struct Pipeline
{
    Pipeline(int n, double holeRadius)
        : points(capSphere(n, 1.0, holeRadius)), pGrid(qorvel_test::intakeGrid(points, 2.0)),
          prepare(points, 1, pGrid.get())
    {
        prepare.createRCDs();
        prepare.createVisibleFacetsAndNNVs();
        prepare.creCo_createCornersMain(vStartCorners);
    }
    const std::vector<VCorner*>& corners() const { return prepare.getCornerStore().getCorners(); }
    double radiusOf(const VCorner* c) const
    {
        const Point3 p(pGrid->getRefPoint_RCD(c->ownRCC));
        return std::sqrt(p.x() * p.x() + p.y() * p.y() + p.z() * p.z());
    }

    std::vector<Point3> points;
    std::unique_ptr<Calc> pGrid;
    Prepare prepare;
    std::vector<VCorner*> vStartCorners;
};

} // namespace

TEST_F(GrowSteps, CapHoleIsClosedByZeroCellsAndNowhereElse)
{
    // Holes about two cells in radius, nine or ten point spacings across.
    const struct
    {
        int n;
        double holeRadius;
    } cases[] = {{12000, 0.15}, {8000, 0.2}};
    for (const auto& c : cases) {
        const Intake in(intake(capSphere(c.n, 1.0, c.holeRadius), 1));
        ASSERT_TRUE(in.pGrid);
        const HoleReport report(inspectHole(in, 1.0, c.holeRadius));
        EXPECT_GE(in.zeroCells.size(), 4u) << c.n;
        EXPECT_GT(report.numColumns, 20) << c.n;
        EXPECT_EQ(report.numOpen, 0) << c.n;
        EXPECT_EQ(report.numFar, 0) << c.n;
        EXPECT_EQ(report.numOffSurface, 0) << c.n;
    }
}

TEST_F(GrowSteps, ClosedSphereGetsFewZeroCellsAndOnlyOnItsSurface)
{
    for (int n : {5000, 12000, 20000}) {
        const Intake in(intake(capSphere(n, 1.0, 0.0), 1));
        EXPECT_LE(in.zeroCells.size(), 4u) << n;
        EXPECT_EQ(inspectHole(in, 1.0, 0.0).numOffSurface, 0) << n;
    }
}

TEST_F(GrowSteps, MoreGrowStepsNeverGiveFewerZeroCells)
{
    const struct
    {
        int n;
        double holeRadius;
    } cases[] = {{12000, 0.15}, {20000, 0.2}};
    for (const auto& c : cases) {
        const std::vector<Point3> points(capSphere(c.n, 1.0, c.holeRadius));
        size_t previous(0);
        for (int numGrowSteps = 0; numGrowSteps <= 3; ++numGrowSteps) {
            const size_t numZero(intake(points, numGrowSteps).zeroCells.size());
            if (numGrowSteps == 0) {
                EXPECT_EQ(numZero, 0u);
            }
            EXPECT_GE(numZero, previous) << c.n << " with " << numGrowSteps << " grow steps";
            previous = numZero;
        }
        EXPECT_GT(previous, 0u) << c.n;
    }
}

TEST_F(GrowSteps, ZeroCellsDependOnlyOnTheInput)
{
    // Runs in one process, and with the work split over different numbers of threads.
    const std::vector<Point3> points(capSphere(20000, 1.0, 0.1));
    const Intake reference(intake(points, 1));
    ASSERT_FALSE(reference.zeroCells.empty());
    for (unsigned numThreads : {0u, 1u, 3u}) {
        const PinThreads pin(numThreads);
        const Intake in(intake(points, 1));
        EXPECT_EQ(in.zeroCells, reference.zeroCells) << numThreads;
        ASSERT_EQ(in.points.size(), reference.points.size()) << numThreads;
        for (size_t i = 0; i < in.points.size(); ++i) ASSERT_EQ(in.points[i], reference.points[i]) << numThreads;
    }
}

TEST_F(GrowSteps, CoordinateUnitDoesNotMatter)
{
    // Scaling by a power of two keeps every cell index and every comparison, so the intake must
    // hand over the same cells with the same points, scaled. Several grow steps march vectors
    // far enough to be averaged with the surface vectors, and flood along the ridges over the
    // smaller holes.
    const struct
    {
        int n;
        double holeRadius;
        int numGrowSteps;
    } cases[] = {{30000, 0.4, 4}, {30000, 0.15, 2}, {12000, 0.4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        SCOPED_TRACE(c.holeRadius);
        const std::vector<Point3> points(capSphere(c.n, 1.0, c.holeRadius));
        const Intake reference(intake(points, c.numGrowSteps));
        ASSERT_TRUE(reference.pGrid);
        ASSERT_GT(reference.zeroCells.size(), 20u);
        for (int exponent : {-30, -10, 10, 20}) {
            const double scale(std::ldexp(1.0, exponent));
            std::vector<Point3> scaled(points);
            for (Point3& p : scaled) p = Point3(p.x() * scale, p.y() * scale, p.z() * scale);
            const Intake in(intake(scaled, c.numGrowSteps));
            ASSERT_TRUE(in.pGrid) << exponent;
            EXPECT_EQ(in.pGrid->getSideLen(), reference.pGrid->getSideLen() * scale) << exponent;
            EXPECT_EQ(in.zeroCells, reference.zeroCells) << exponent;
            ASSERT_EQ(in.points.size(), reference.points.size()) << exponent;
            for (size_t i = 0; i < in.points.size(); ++i) {
                const Point3& p(in.points[i]);
                ASSERT_EQ(Point3(p.x() / scale, p.y() / scale, p.z() / scale), reference.points[i]) << exponent;
            }
        }
    }

    // Neither tiny nor huge units may stall the flood or break its checks.
    for (double scale : {1e-9, 1e6}) {
        Intake in;
        ASSERT_NO_THROW(in = intake(capSphere(12000, scale, 0.15), 2)) << scale;
        ASSERT_TRUE(in.pGrid) << scale;
        const HoleReport report(inspectHole(in, scale, 0.15));
        EXPECT_FALSE(in.zeroCells.empty()) << scale;
        EXPECT_EQ(report.numOpen, 0) << scale;
        EXPECT_EQ(report.numFar, 0) << scale;
    }
}

TEST_F(GrowSteps, GrowStepsBeyondTheGridMarginAreRefused)
{
    const std::vector<Point3> points(capSphere(2000, 1.0, 0.0));
    for (int numGrowSteps : {5000, INT_MAX}) {
        std::vector<Bundle*> bundles;
        const std::string text(captureStdout([&] {
            CloudMgr mgr;
            mgr.setInputPoints(points, -1.0, 2.0, false, 361.0, nullptr, numGrowSteps);
            Calc* pGrid(nullptr);
            std::vector<CCD> zeroCells;
            mgr.getBundles(bundles, pGrid, zeroCells);
        }));
        EXPECT_TRUE(bundles.empty()) << numGrowSteps;
        EXPECT_NE(text.find("The number of grow steps " + toString(numGrowSteps)), std::string::npos) << text;
    }

    // A sheet three cells from the grid's low faces leaves room for one grow step, not two.
    const Calc grid(-3.0, -3.0, -3.0, 1024.0, 1024.0, 1024.0, 10);
    std::vector<Point3> sheet;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) sheet.emplace_back(i + 0.5, j + 0.5, 0.5);
    }
    Calc gridCopy(grid);
    for (int numGrowSteps : {1, 2}) {
        Prepare prepare(sheet, numGrowSteps, &gridCopy);
        std::vector<std::pair<CCD, Point3>> out;
        std::vector<CCD> zeroCells;
        const std::string text(captureStdout([&] { prepare.run(out, zeroCells); }));
        EXPECT_EQ(out.empty(), numGrowSteps == 2) << text;
        EXPECT_EQ(text.find("grow steps") != std::string::npos, numGrowSteps == 2) << text;
    }
}

// The corners of the grown cells grow with the cube of the count on a small cloud: a count
// whose corners would not fit the memory (or the work the cloud may cost) is refused after a
// count of the grown cells alone, and the message names the largest count that fits.
TEST_F(GrowSteps, CountsBeyondMemoryOrWorkAreRefusedWithTheLargestThatFits)
{
    struct MemoryPin
    {
        explicit MemoryPin(uint64_t bytes) { setAvailableMemoryForTesting(bytes); }
        ~MemoryPin() { setAvailableMemoryForTesting(0); }
    };
    const std::vector<Point3> points(capSphere(2000, 1.0, 0.0));
    auto run = [&points](int numGrowSteps, std::string& text) {
        std::vector<Bundle*> bundles;
        CloudMgr mgr;
        text = captureStdout([&] {
            mgr.setInputPoints(points, -1.0, 2.0, false, 361.0, nullptr, numGrowSteps);
            Calc* pGrid(nullptr);
            std::vector<CCD> zeroCells;
            mgr.getBundles(bundles, pGrid, zeroCells);
        });
        return !bundles.empty();
    };
    auto largestThatFits = [](const std::string& text) {
        const std::string key("At most about ");
        const size_t pos(text.find(key));
        return pos == std::string::npos ? -1 : std::atoi(text.c_str() + pos + key.size());
    };

    // Work: a count in the thousands fits the grid's margin but not the work bound.
    std::string text;
    {
        MemoryPin plenty(1000000000000ULL);
        EXPECT_FALSE(run(4000, text));
    }
    EXPECT_NE(text.find("The number of grow steps 4000 is too large"), std::string::npos) << text;
    EXPECT_NE(text.find("corner passes allowed"), std::string::npos) << text;
    const int maxByWork(largestThatFits(text));
    EXPECT_GT(maxByWork, 20) << text;
    EXPECT_LT(maxByWork, 4000) << text;

    // Memory: with 20 MB the bound is a few layers; that count runs, one more is refused.
    MemoryPin pin(20000000);
    EXPECT_FALSE(run(maxByWork, text));
    EXPECT_NE(text.find("of memory with 20.0 MB available"), std::string::npos) << text;
    const int maxByMemory(largestThatFits(text));
    ASSERT_GT(maxByMemory, 0) << text;
    EXPECT_LT(maxByMemory, maxByWork) << text;
    EXPECT_TRUE(run(maxByMemory, text)) << text;
    EXPECT_FALSE(run(maxByMemory + 1, text)) << text;
    EXPECT_EQ(largestThatFits(text), maxByMemory) << text;
}

TEST_F(GrowSteps, MarchMeasuresEveryCornerFromItsSurfaceCorner)
{
    Pipeline pipe(4000, 0.3);
    struct Before
    {
        float val;
        Vector3 vec;
        VCorner* pBest;
    };
    std::vector<Before> vBefore;
    std::set<RCD> sSurface, sFirstRow;
    for (const VCorner* c : pipe.vStartCorners) {
        vBefore.push_back(Before{c->val, c->vec, c->pBestSurfaceCorner});
        sSurface.insert(c->ownRCC);
    }
    for (const VCorner* c : pipe.vStartCorners) {
        RCD aAxis[6];
        axisNeighbours(c->ownRCC, aAxis);
        for (RCD rcc : aAxis) {
            if (!sSurface.count(rcc)) sFirstRow.insert(rcc);
        }
    }
    pipe.prepare.mctl_marchControl(pipe.vStartCorners);

    const VRCD& vFirstRow(pipe.prepare.getFirstRow());
    EXPECT_TRUE(std::equal(vFirstRow.begin(), vFirstRow.end(), sFirstRow.begin(), sFirstRow.end()));
    for (size_t i = 0; i < pipe.vStartCorners.size(); ++i) {
        const VCorner* c(pipe.vStartCorners[i]);
        EXPECT_EQ(c->getMarchState(), MS_ACCEPTED);
        EXPECT_EQ(c->val, vBefore[i].val);
        EXPECT_EQ(c->pBestSurfaceCorner, vBefore[i].pBest);
        if (!vBefore[i].vec.isDegenerate()) {
            EXPECT_EQ(c->vec.x(), vBefore[i].vec.x());
            EXPECT_EQ(c->vec.y(), vBefore[i].vec.y());
            EXPECT_EQ(c->vec.z(), vBefore[i].vec.z());
        }
    }
    for (const VCorner* c : pipe.corners()) {
        if (sSurface.count(c->ownRCC)) continue;
        // The grown lattice is connected to the surface, so the front reaches every corner.
        ASSERT_EQ(c->getMarchState(), MS_MARCHED);
        const VCorner* pBest(c->pBestSurfaceCorner);
        ASSERT_NE(pBest, nullptr);
        EXPECT_EQ(pBest->getMarchState(), MS_ACCEPTED);
        const Point3 p(pipe.pGrid->getRefPoint_RCD(c->ownRCC));
        EXPECT_EQ(c->val, static_cast<float>((p - *pBest->pScanPoint).length()));
        EXPECT_FALSE(c->vec.isDegenerate());
    }
}

TEST_F(GrowSteps, LabellingPutsTheTwoSidesOfTheSurfaceOnOppositeSigns)
{
    const struct
    {
        int n;
        double holeRadius;
    } cases[] = {{5000, 0.0}, {12000, 0.15}};
    for (const auto& c : cases) {
        Pipeline pipe(c.n, c.holeRadius);
        pipe.prepare.mctl_marchControl(pipe.vStartCorners);
        ASSERT_TRUE(pipe.prepare.lbl_labelControl(pipe.vStartCorners));
        const double s(pipe.pGrid->getSideLen());
        int numOutside(0), numInside(0), outsideSign(0), insideSign(0);
        for (const VCorner* c : pipe.corners()) {
            EXPECT_GE(c->val, 0.0f);
            const double r(pipe.radiusOf(c));
            const int sign(c->signedVal > 0 ? 1 : c->signedVal < 0 ? -1 : 0);
            if (r > 1.0 + s) {
                if (numOutside++ == 0) outsideSign = sign;
                ASSERT_EQ(sign, outsideSign);
            } else if (r < 1.0 - s) {
                if (numInside++ == 0) insideSign = sign;
                ASSERT_EQ(sign, insideSign);
            }
        }
        EXPECT_GT(numOutside, 100);
        EXPECT_GT(numInside, 100);
        EXPECT_NE(outsideSign, 0);
        EXPECT_EQ(insideSign, -outsideSign);
    }
}

TEST_F(GrowSteps, ZeroCellsAreEmptyCellsAroundThreeOrMoreZeroEdges)
{
    Pipeline pipe(12000, 0.15);
    pipe.prepare.mctl_marchControl(pipe.vStartCorners);
    ASSERT_TRUE(pipe.prepare.lbl_labelControl(pipe.vStartCorners));
    std::vector<std::pair<RCD, Point3>> vZeroRCD;
    std::vector<std::pair<RCD, int>> vRCD2Card;
    pipe.prepare.z_getZeroCtrl(vZeroRCD, vRCD2Card);
    ASSERT_FALSE(vZeroRCD.empty());
    ASSERT_EQ(vRCD2Card.size(), vZeroRCD.size());
    for (size_t i = 0; i < vZeroRCD.size(); ++i) {
        const RCD rcd(vZeroRCD[i].first);
        if (i > 0) {
            EXPECT_LT(vZeroRCD[i - 1].first, rcd);
        }
        EXPECT_EQ(vRCD2Card[i].first, rcd);
        EXPECT_GE(vRCD2Card[i].second, 3);
        EXPECT_LE(vRCD2Card[i].second, 12);
        EXPECT_FALSE(containsRCD(pipe.prepare.getKeptRCD(), rcd));
        EXPECT_EQ(pipe.pGrid->getRCD(&vZeroRCD[i].second), rcd);
        EXPECT_FALSE(vZeroRCD[i].second.hasColor());
    }
}

TEST_F(GrowSteps, WithoutAStarterPairNoCornerIsSigned)
{
    const Calc grid(-100.0, -100.0, -100.0, 1024.0, 1024.0, 1024.0, 10);
    Calc gridCopy(grid);
    const std::vector<Point3> points{Point3(0.5, 0.5, 0.5), Point3(1.5, 0.5, 0.5)};
    Prepare prepare(points, 1, &gridCopy);
    prepare.createRCDs();
    prepare.createVisibleFacetsAndNNVs();
    std::vector<VCorner*> vStartCorners;
    prepare.creCo_createCornersMain(vStartCorners);
    prepare.mctl_marchControl(vStartCorners);
    std::vector<VCorner*> vNoSurface;
    EXPECT_FALSE(prepare.lbl_labelControl(vNoSurface));
    for (const VCorner* c : prepare.getCornerStore().getCorners()) EXPECT_EQ(c->signedVal, 0.0f);

    // Two cells have no hole to close.
    Prepare whole(points, 1, &gridCopy);
    std::vector<std::pair<CCD, Point3>> out;
    std::vector<CCD> zeroCells;
    whole.run(out, zeroCells);
    EXPECT_TRUE(zeroCells.empty());
}

namespace
{

// On unit cells a cell has the code of its lowest lattice point.
RCD cellCode(int x, int y, int z)
{
    return latticeCode(x, y, z);
}

// A Prepare on unit cells that has built its corners, and optionally marched.
struct SmallPipeline
{
    SmallPipeline(const std::vector<Point3>& vPoints, bool bMarch)
        : points(vPoints), grid(unitGrid()), prepare(points, 1, &grid)
    {
        prepare.createRCDs();
        prepare.createVisibleFacetsAndNNVs();
        prepare.creCo_createCornersMain(vStartCorners);
        if (bMarch) prepare.mctl_marchControl(vStartCorners);
    }
    VCorner* corner(int x, int y, int z) const { return prepare.getCornerStore().getCorner(latticeCode(x, y, z)); }

    std::vector<Point3> points;
    Calc grid;
    Prepare prepare;
    std::vector<VCorner*> vStartCorners;
};

} // namespace

TEST_F(GrowSteps, StarterPairIsSoughtFromTheMiddleOfTheList)
{
    // A list of ten: one surface corner with a surface neighbour at an angle, nine corners off
    // the surface that are never examined. Counting from one, the corner is examined from the
    // fifth place on.
    for (size_t position : {0u, 3u, 4u, 9u}) {
        SmallPipeline pipe(cellCentres(3, 3, 3), true);
        VCorner* pCorner(nullptr);
        std::vector<VCorner*> vFillers;
        for (VCorner* c : pipe.prepare.getCornerStore().getCorners()) {
            if (c->getMarchState() != MS_ACCEPTED) {
                if (vFillers.size() < 9) vFillers.push_back(c);
                continue;
            }
            if (pCorner != nullptr || c->vec.isDegenerate()) continue;
            for (int32_t n : c->aNeigIndex) {
                if (n < 0) break;
                const VCorner* pNeig(pipe.prepare.getCornerStore().getCorners()[n]);
                if (pNeig->getMarchState() == MS_ACCEPTED && !pNeig->vec.isDegenerate() &&
                    getAngleDegree(c->vec, pNeig->vec) > 0.0) {
                    pCorner = c;
                }
            }
        }
        ASSERT_NE(pCorner, nullptr);
        ASSERT_EQ(vFillers.size(), 9u);
        std::vector<VCorner*> vList(vFillers);
        vList.insert(vList.begin() + position, pCorner);
        const bool bExamined(position + 1 >= vList.size() / 2);
        EXPECT_EQ(pipe.prepare.lbl_prioqMarch(vList), bExamined) << position;
        EXPECT_EQ(pCorner->signedVal > 0.0f, bExamined) << position;
    }
}

namespace
{

// The lattice points of one cell grown by one step, with vectors set by hand: the starters
// (0, 0, 0) and (0, 0, 1) and the rest of x <= 0 point up below z = 1 and down from it; the
// wall x = 1 points down and back (45 degrees from down, 135 from up); x = 2 points up again,
// 135 degrees from the wall. Returns the starters.
std::vector<VCorner*> buildWall(SmallPipeline& pipe)
{
    VCorner* pPos(pipe.corner(0, 0, 0));
    VCorner* pNeg(pipe.corner(0, 0, 1));
    const Vector3 wall(normalize(Vector3(-1.0, 0.0, -1.0)));
    for (VCorner* c : pipe.prepare.getCornerStore().getCorners()) {
        const Point3 p(pipe.grid.getRefPoint_RCD(c->ownRCC));
        c->marchState = (c == pPos || c == pNeg) ? MS_ACCEPTED : MS_MARCHED;
        c->val = 1.0f;
        c->signedVal = 0.0f;
        c->vec = p.x() == 1.0 ? wall : (p.x() < 1.0 && p.z() >= 1.0) ? Vector3(0.0, 0.0, -1.0) : Vector3(0.0, 0.0, 1.0);
    }
    return {pPos, pNeg};
}

} // namespace

TEST_F(GrowSteps, LabelFrontsStopAtTheFirstTurnAboveNinetyDegrees)
{
    // The fronts fill x <= 0 and the wall, and then the first corner behind the wall (those of
    // the cell at x = 1) ends them.
    SmallPipeline pipe(cellCentres(1, 1, 1), false);
    std::vector<VCorner*> vStarters(buildWall(pipe));
    ASSERT_TRUE(pipe.prepare.lbl_prioqMarch(vStarters));
    int numBehind(0), numSignedBehind(0);
    for (const VCorner* c : pipe.prepare.getCornerStore().getCorners()) {
        const Point3 p(pipe.grid.getRefPoint_RCD(c->ownRCC));
        if (p.x() < 2.0) {
            EXPECT_EQ(c->signedVal > 0.0f, p.x() < 1.0 && p.z() < 1.0) << p;
            EXPECT_NE(c->signedVal, 0.0f) << p;
            continue;
        }
        ++numBehind;
        numSignedBehind += c->signedVal != 0.0f;
    }
    EXPECT_EQ(numBehind, 4);
    EXPECT_EQ(numSignedBehind, 1);
}

TEST_F(GrowSteps, LabelSmoothingSignsWhatTheFrontsLeft)
{
    // Corners a front could still reach: not signed, with a vector and a distance.
    auto countUnsigned = [](const SmallPipeline& pipe) {
        int num(0);
        for (const VCorner* c : pipe.prepare.getCornerStore().getCorners())
            num += c->signedVal == 0.0f && !c->vec.isDegenerate() && c->val > 0.0f;
        return num;
    };
    // The lattice of the test above: the fronts leave three corners behind the wall unsigned,
    // and the twenty passes of the labelling's smoothing reach them all.
    for (bool bSmooth : {false, true}) {
        SmallPipeline pipe(cellCentres(1, 1, 1), false);
        std::vector<VCorner*> vStarters(buildWall(pipe));
        ASSERT_TRUE(bSmooth ? pipe.prepare.lbl_labelControl(vStarters) : pipe.prepare.lbl_prioqMarch(vStarters));
        EXPECT_EQ(countUnsigned(pipe), bSmooth ? 0 : 3);
    }
}

TEST_F(GrowSteps, CrossingPointDividesTheEdgeByTheSignedValues)
{
    // Every corner +0.75 cells from the surface except (-1, 0, 0) at -0.25: its three zero
    // edges cross a quarter of the way from it, whichever end is the source.
    SmallPipeline pipe(cellCentres(1, 1, 1), false);
    VCorner* pNeg(pipe.corner(-1, 0, 0));
    ASSERT_NE(pNeg, nullptr);
    ASSERT_NE(pNeg->getMarchState(), MS_ACCEPTED);
    for (VCorner* c : pipe.prepare.getCornerStore().getCorners()) c->signedVal = c == pNeg ? -0.25f : 0.75f;
    std::vector<VCorner*> vCornersAtZeroEdges;
    std::vector<ZeroEdge> vZeroEdges;
    pipe.prepare.z_getZeroEdges(vCornersAtZeroEdges, vZeroEdges);
    const Point3 neg(pipe.grid.getRefPoint_RCD(pNeg->ownRCC));
    int numAtNeg(0);
    for (const ZeroEdge& e : vZeroEdges) {
        if (e.pSrcCorner != pNeg && e.pTrgCorner != pNeg) continue;
        ++numAtNeg;
        const VCorner* pOther(e.pSrcCorner == pNeg ? e.pTrgCorner : e.pSrcCorner);
        const Point3 other(pipe.grid.getRefPoint_RCD(pOther->ownRCC));
        EXPECT_EQ(e.zeroVtx, neg + (other - neg) * 0.25) << e.zeroVtx;
        EXPECT_FALSE(e.zeroVtx.hasColor());
    }
    EXPECT_EQ(numAtNeg, 3);
}

TEST_F(GrowSteps, ZeroCellsNeedThreeZeroEdgesAndTakeTheirProxyFromTheRepresentatives)
{
    // One kept cell at the origin with its point at the centre; zero edges along x at the side
    // of the empty cell (2, 0, 0), crossing at their midpoints.
    SmallPipeline pipe(cellCentres(1, 1, 1), false);
    std::vector<VCorner> vCornerRecords(6);
    auto edgeAt = [&](int k, int y, int z) {
        VCorner& src(vCornerRecords[2 * k]);
        VCorner& trg(vCornerRecords[2 * k + 1]);
        src.ownRCC = latticeCode(2, y, z);
        trg.ownRCC = latticeCode(3, y, z);
        src.marchState = trg.marchState = MS_MARCHED;
        return ZeroEdge{&src, &trg, Point3(2.5, y, z), 1};
    };
    struct Case
    {
        std::vector<std::array<int, 2>> vEdges; // (y, z) of each edge
        bool bZeroCell;
    };
    // Of the cells around these edges only (2, 0, 0) touches three; the others two at most.
    const Case cases[] = {{{{0, 0}, {1, 0}}, false}, {{{0, 0}, {1, 0}, {0, 1}}, true}};
    for (const Case& k : cases) {
        std::vector<ZeroEdge> vZeroEdges;
        for (size_t i = 0; i < k.vEdges.size(); ++i)
            vZeroEdges.push_back(edgeAt(static_cast<int>(i), k.vEdges[i][0], k.vEdges[i][1]));
        std::vector<std::pair<RCD, Point3>> vZeroRCD;
        std::vector<std::pair<RCD, int>> vRCD2Card;
        pipe.prepare.z_finalizeZeros(vZeroEdges, vZeroRCD, vRCD2Card);
        if (!k.bZeroCell) {
            EXPECT_TRUE(vZeroRCD.empty());
            EXPECT_TRUE(vRCD2Card.empty());
            continue;
        }
        ASSERT_EQ(vZeroRCD.size(), 1u);
        EXPECT_EQ(vZeroRCD[0].first, cellCode(2, 0, 0));
        EXPECT_EQ(vRCD2Card, (std::vector<std::pair<RCD, int>>{{cellCode(2, 0, 0), 3}}));
        // The crossing points average to (2.5, 1/3, 1/3); the only representative within ten
        // cells, (0.5, 0.5, 0.5), pulls the proxy all the way, and it is put back just inside
        // the zero cell.
        const Point3& proxy(vZeroRCD[0].second);
        EXPECT_NEAR(proxy.x(), 2.001, 1e-12);
        EXPECT_NEAR(proxy.y(), 0.5, 1e-12);
        EXPECT_NEAR(proxy.z(), 0.5, 1e-12);
    }
}

TEST_F(GrowSteps, NoSurvivorOfTheIntakeCouldStillBeThinned)
{
    // The last thinning runs over every cell until a pass takes nothing, so each cell handed
    // over has a gap or a border configuration among the others, also next to the zero cells.
    const struct
    {
        int n;
        double holeRadius;
        int numGrowSteps;
    } cases[] = {{12000, 0.15, 1}, {30000, 0.4, 4}};
    for (const auto& c : cases) {
        const Intake in(intake(capSphere(c.n, 1.0, c.holeRadius), c.numGrowSteps));
        ASSERT_TRUE(in.pGrid);
        ASSERT_FALSE(in.zeroCells.empty());
        VRCD vCells;
        for (const Point3& p : in.points) vCells.push_back(in.pGrid->getRCD(&p));
        std::sort(vCells.begin(), vCells.end());
        RemoveDeciderFast decider(vCells, in.pGrid.get());
        int numThinnable(0);
        for (RCD rcd : vCells) numThinnable += !decider.isGap(rcd) && !decider.isBorder(rcd);
        EXPECT_EQ(numThinnable, 0) << c.n;
    }
}

TEST_F(GrowSteps, RidgeFloodBudgetIsTheDistanceInCellsPlusOne)
{
    // Cells of side 0.5 in a row along x; the lattice points (j, 0, 0) are zero-edge corners
    // 0.6 (1.2 cells) from the surface, the ridge at j = 0, where (-1, 0, 0) is measured from
    // the opposite side. The flood starts with 1.2 + 1 cells and spends one per step: it
    // reaches j = 1, 2 (still pushed with 0.2 left) and 3, and keeps their zero edges.
    const Calc grid(-50.0, -50.0, -50.0, 512.0, 512.0, 512.0, 10);
    Calc gridCopy(grid);
    ASSERT_EQ(gridCopy.getSideLen(), 0.5);
    std::vector<Point3> points;
    for (int x = 0; x < 6; ++x) points.emplace_back((x + 0.5) * 0.5, 0.25, 0.25);
    Prepare prepare(points, 1, &gridCopy);
    prepare.createRCDs();
    prepare.createVisibleFacetsAndNNVs();
    std::vector<VCorner*> vStartCorners;
    prepare.creCo_createCornersMain(vStartCorners);
    const VCornerStore& store(prepare.getCornerStore());
    for (VCorner* c : store.getCorners()) {
        c->marchState = MS_MARCHED;
        c->bOnZeroEdge = false;
        c->pBestSurfaceCorner = nullptr;
        c->val = 10.0f;
    }
    VCorner* pRidge(store.getCorner(latticeCode(0, 0, 0)));
    VCorner* pOpposite(store.getCorner(latticeCode(-1, 0, 0)));
    ASSERT_TRUE(pRidge != nullptr && pOpposite != nullptr);
    Point3 below(gridCopy.getRefPoint_RCD(pRidge->ownRCC) - Vector3(0.0, 0.0, 0.5));
    Point3 above(gridCopy.getRefPoint_RCD(pOpposite->ownRCC) + Vector3(0.0, 0.0, 0.5));
    pRidge->pBestSurfaceCorner = pRidge;
    pRidge->pScanPoint = &below;
    pOpposite->pBestSurfaceCorner = pOpposite;
    pOpposite->pScanPoint = &above;

    std::vector<VCorner*> vCornersAtZeroEdges;
    std::vector<ZeroEdge> vZeroEdges;
    for (int j = 0; j <= 5; ++j) {
        VCorner* pLow(store.getCorner(latticeCode(j, 0, 0)));
        VCorner* pHigh(store.getCorner(latticeCode(j, 0, 1)));
        ASSERT_TRUE(pLow != nullptr && pHigh != nullptr);
        pLow->val = 0.6f;
        pHigh->val = 5.0f;
        pLow->bOnZeroEdge = pHigh->bOnZeroEdge = true;
        vCornersAtZeroEdges.push_back(pLow);
        vCornersAtZeroEdges.push_back(pHigh);
        vZeroEdges.push_back(ZeroEdge{pLow, pHigh, Point3(j * 0.5, 0.0, 0.25), 0});
    }
    std::sort(vCornersAtZeroEdges.begin(), vCornersAtZeroEdges.end(),
              [](const VCorner* a, const VCorner* b) { return a->index < b->index; });
    prepare.z_voronoiPruning(vCornersAtZeroEdges, vZeroEdges);
    for (const ZeroEdge& e : vZeroEdges) {
        const int j(static_cast<int>(rcdX(e.pSrcCorner->ownRCC)) - 100);
        EXPECT_EQ(e.numKeptCorners, j <= 3 ? 1 : 0) << j;
    }
}
