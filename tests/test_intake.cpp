// Point intake: spacing estimate, grid sizing, the scan road and the hand-over of bundles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "Cloud.h"
#include "CloudMgr.h"
#include "Progress.h"
#include "QorvelBugException.h"
#include "tools.h"
#include "helpers/capture.h"
#include "helpers/progressRecorder.h"
#include "helpers/sphere.h"
#include "helpers/threads.h"

using namespace VELTH_QORVEL;
using qorvel_test::captureStdout;
using qorvel_test::ProgressRecorder;

namespace
{

// The intake declares its stages under the calling thread's root, which an operation names.
class IntakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ThreadSingleton<Progress>::getInstance()->name = "IntakeTest";
    }
    void TearDown() override
    {
        ThreadSingleton<Progress>::getInstance()->reset();
    }
};

std::vector<Point3> planeGrid(int n, double step)
{
    std::vector<Point3> v;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) v.emplace_back(i * step, j * step, 0.0);
    }
    return v;
}

// The sphere cloud, coloured by index.
std::vector<Point3> sphere(int n, double radius)
{
    std::vector<Point3> v(qorvel_test::sphereCloud(n, radius));
    for (size_t i = 0; i < v.size(); ++i) v[i].setColor(uint8_t(i % 256), uint8_t(i / 256 % 256), 7, 255);
    return v;
}

std::vector<Point3> twice(const std::vector<Point3>& points)
{
    std::vector<Point3> v(points);
    v.insert(v.end(), points.begin(), points.end());
    return v;
}

double estimate(const std::vector<Point3>& points)
{
    Cloud cloud("estimate", -1.0, 1.0, false, -1);
    cloud.setInputPoints(points);
    cloud.estimateRes2();
    return cloud.getDetectedSpacing();
}

struct Intake
{
    std::vector<Bundle*> bundles;
    Calc* grid{nullptr};
    std::vector<CCD> zeroCells;
    double detected{0.0};
    std::string output;
};

void runIntake(CloudMgr& mgr, const std::vector<Point3>& points, double spacingAbs, double spacingFactor, Intake& out)
{
    out.output = captureStdout(
        [&] { out.detected = mgr.setInputPoints(points, spacingAbs, spacingFactor, false, 361.0, nullptr, -1); });
    mgr.getBundles(out.bundles, out.grid, out.zeroCells);
}

// What every hand-over promises: strictly ascending codes, each bundle's point in its cell,
// the start point a copy of it, and every point one of the input points.
void expectSoundBundles(const Intake& in, const std::vector<Point3>& points)
{
    ASSERT_NE(in.grid, nullptr);
    std::set<Point3> inputs(points.begin(), points.end());
    for (size_t i = 0; i < in.bundles.size(); ++i) {
        const Bundle* b(in.bundles[i]);
        if (i > 0) {
            ASSERT_LT(in.bundles[i - 1]->ccd, b->ccd);
        }
        ASSERT_EQ(in.grid->getCCD(b->pVtx), b->ccd);
        ASSERT_EQ(b->origPoint, *b->pVtx);
        ASSERT_EQ(b->origPoint.hasColor(), b->pVtx->hasColor());
        ASSERT_TRUE(inputs.count(*b->pVtx)) << *b->pVtx;
    }
}

size_t occupiedCells(const Calc& grid, const std::vector<Point3>& points)
{
    std::set<CCD> cells;
    for (const Point3& p : points) cells.insert(grid.getCCD(&p));
    return cells.size();
}

} // namespace

TEST_F(IntakeTest, SpacingEstimateMatchesHandComputedClouds)
{
    struct Case
    {
        const char* what;
        std::vector<Point3> points;
        double expected;
    } cases[] = {
        // Box extent 1: (1,1,1) gets index 2^20 on every axis, so the only pair parts in group
        // 20: u = 22, both codes shift to 0 (c = 1), cell side 2^22 / 2^20 = 4.
        {"two points", {Point3(0, 0, 0), Point3(1, 1, 1)}, std::sqrt(4.0 * 4.0 / 1.307025 * 1.0 / 2.0 * 1.5396)},
        // Extent 99; indices floor(i * 2^20 / 99), about 10592 apart, between 2^13 and 2^14:
        // 5775 of the 9999 Morton neighbour pairs part in group 13, so the median is 13 and
        // u = 15. Level-15 cells have side 2^15 * 99 / 2^20 = 3.09375 and indices
        // floor(i * 32 / 99) in 0..32, so c = 33 * 33 = 1089 (about 1.10805).
        {"100 x 100 plane", planeGrid(100, 1.0), std::sqrt(3.09375 * 3.09375 / 1.307025 * 1089.0 / 10000.0 * 1.5396)},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(estimate(c.points), c.expected) << c.what;
    EXPECT_NEAR(estimate(cases[0].points), 3.0698, 1e-4);
}

TEST_F(IntakeTest, SpacingEstimateScalesWithTheCloud)
{
    const std::vector<Point3> base(sphere(20000, 10.0));
    const double e(estimate(base));
    // Powers of two keep every fine cell index, so the estimate scales exactly.
    for (double f : {0.5, 4.0, 1024.0}) {
        std::vector<Point3> scaled;
        for (const Point3& p : base) scaled.emplace_back(f * p.x(), f * p.y(), f * p.z());
        EXPECT_DOUBLE_EQ(estimate(scaled), f * e) << f;
    }
    std::vector<Point3> scaled;
    for (const Point3& p : base) scaled.emplace_back(3.0 * p.x(), 3.0 * p.y(), 3.0 * p.z());
    EXPECT_NEAR(estimate(scaled), 3.0 * e, 0.01 * e);
}

TEST_F(IntakeTest, DuplicatingEveryPointDividesTheEstimateBySqrtTwo)
{
    // Equal codes give no level and no new coarse cell: only numPoints doubles.
    for (const std::vector<Point3>& points : {planeGrid(100, 1.0), sphere(5000, 3.0)}) {
        EXPECT_NEAR(estimate(twice(points)), estimate(points) / std::sqrt(2.0), 1e-12);
    }
}

TEST_F(IntakeTest, AbsoluteSpacingSkipsTheEstimate)
{
    Cloud cloud("abs", 0.25, -1.0, false, -1);
    cloud.setInputPoints(planeGrid(10, 1.0));
    cloud.estimateRes2();
    EXPECT_EQ(cloud.getDetectedSpacing(), -1.0);
    EXPECT_EQ(cloud.getUsedSpacing(), 0.25);

    Cloud factor("factor", -1.0, 2.5, false, -1);
    factor.setInputPoints(planeGrid(100, 1.0));
    factor.estimateRes2();
    EXPECT_DOUBLE_EQ(factor.getUsedSpacing(), 2.5 * factor.getDetectedSpacing());

    CloudMgr mgr;
    Intake in;
    runIntake(mgr, planeGrid(10, 1.0), 1.0, -1.0, in);
    EXPECT_EQ(in.detected, -1.0);
    EXPECT_DOUBLE_EQ(in.grid->getSideLen(), 1.0);
}

TEST_F(IntakeTest, GridHasTheSpacingAsCellSideAndAMarginOf5000Cells)
{
    struct Case
    {
        double extent, s;
        int levels;
        bool warned;
    } cases[] = {
        {10.0, 0.1, 14, false},                   // numReq 10100
        {6384.0, 1.0, 15, false},                 // numReq 2^14 exactly: twice as wide as needed
        {2097152.0 - 10000.0, 1.0, 21, true},     // numReq 2^21: "BaseLevel out of range: 22"
        {0.0, 1.0, 14, false},                    // a single point needs the margin only
    };
    for (const Case& c : cases) {
        Cloud cloud("grid", c.s, -1.0, false, -1);
        cloud.setInputPoints({Point3(-2.0, 1.0, 3.0), Point3(-2.0 + c.extent, 1.0, 3.0)});
        cloud.estimateRes2();
        const std::string out(captureStdout([&] { cloud.createCalc(); }));
        EXPECT_EQ(out.find("BaseLevel out of range: 22") != std::string::npos, c.warned) << out;
        const Calc* grid(cloud.getCalc());
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->getNumLevels(), c.levels) << c.extent;
        EXPECT_DOUBLE_EQ(grid->getSideLen(), c.s);
        EXPECT_DOUBLE_EQ(grid->getX0(), -2.0 - 5000.0 * c.s);
        EXPECT_DOUBLE_EQ(grid->getY0(), 1.0 - 5000.0 * c.s);
        const double* box(cloud.getBounds());
        EXPECT_DOUBLE_EQ(box[0], -2.0 - 5000.0 * c.s);
        EXPECT_DOUBLE_EQ(box[3], -2.0 + c.extent + 5000.0 * c.s);
        EXPECT_DOUBLE_EQ(box[5], 3.0 + 5000.0 * c.s);
    }
}

TEST_F(IntakeTest, SpacingTheGridCannotHoldGivesAMessageAndNoBundles)
{
    const double tooWide(2097152.0 - 10000.0 + 1.0);
    const double nan(std::numeric_limits<double>::quiet_NaN());
    struct Case
    {
        const char* what;
        double extent, spacingAbs, spacingFactor;
        const char* message;
    } cases[] = {
        {"one cell too many", tooWide, 1.0, -1.0, "too small"},
        {"factor 0", 100.0, -1.0, 0.0, "the spacing factor 0 times the estimated spacing 250.646 gives"},
        {"negative factor", 100.0, -1.0, -2.0, "the spacing factor -2 times the estimated spacing 250.646 gives"},
        {"absolute 0 counts as not given", 100.0, 0.0, -1.0, "the spacing factor -1 times the estimated spacing 250.646 gives"},
        {"NaN factor", 100.0, -1.0, nan, "gives the spacing nan, not a positive number"},
        {"huge spacing", 100.0, 1e306, -1.0, "lies outside"},
    };
    for (const Case& c : cases) {
        CloudMgr mgr;
        Intake in;
        runIntake(mgr, {Point3(0, 0, 0), Point3(c.extent, 0.5, 0), Point3(0.5, c.extent, 1)}, c.spacingAbs,
                  c.spacingFactor, in);
        EXPECT_NE(in.output.find(c.message), std::string::npos) << c.what << ": " << in.output;
        EXPECT_EQ(in.grid, nullptr) << c.what;
        EXPECT_TRUE(in.bundles.empty()) << c.what;
        EXPECT_TRUE(in.zeroCells.empty()) << c.what;
    }

    // Called directly, the grid sizing itself still refuses it through its checks.
    Cloud cloud("direct", 1.0, -1.0, false, -1);
    cloud.setInputPoints({Point3(0, 0, 0), Point3(tooWide, 0, 0)});
    cloud.estimateRes2();
    EXPECT_THROW(captureStdout([&] { cloud.createCalc(); }), QorvelBugException);
}

// Distances near the cells are single precision and a far offset leaves the doubles too coarse
// for a cell: both are refused before any cell is made, with what to change.
TEST_F(IntakeTest, SpacingsAndOffsetsTheCellArithmeticCannotHoldAreRefused)
{
    auto scaled = [](double scale, double offset) {
        std::vector<Point3> v(qorvel_test::sphereCloud(2000, 1.0));
        for (Point3& p : v) p.set(p.x() * scale + offset, p.y() * scale + offset, p.z() * scale + offset);
        return v;
    };
    struct Case
    {
        const char* what;
        std::vector<Point3> points;
        double spacingAbs, spacingFactor;
        const char* message; // null: accepted
    } cases[] = {
        {"absolute spacing above the single-precision range", scaled(1.0, 0.0), 1e40, -1.0, "lies outside"},
        {"factor that overflows it", scaled(1.0, 0.0), -1.0, 1e300, "lies outside"},
        {"cloud scaled by 1e40", scaled(1e40, 0.0), -1.0, 2.0, "lies outside"},
        {"cloud scaled by 1e-33", scaled(1e-33, 0.0), -1.0, 2.0, "lies outside"},
        {"offset by 1e15", scaled(1.0, 1e15), -1.0, 2.0, "-A/--auto-offset"},
        {"offset by 2e11 at a spacing of 0.1", scaled(1.0, 2e11), 0.1, -1.0, "-A/--auto-offset"},
        {"cloud scaled by 1e25", scaled(1e25, 0.0), -1.0, 2.0, nullptr},
        {"offset by 1e6 at a spacing of 0.1", scaled(1.0, 1e6), 0.1, -1.0, nullptr},
    };
    for (const Case& c : cases) {
        CloudMgr mgr;
        Intake in;
        runIntake(mgr, c.points, c.spacingAbs, c.spacingFactor, in);
        if (c.message == nullptr) {
            EXPECT_FALSE(in.bundles.empty()) << c.what << ": " << in.output;
            continue;
        }
        EXPECT_NE(in.output.find(c.message), std::string::npos) << c.what << ": " << in.output;
        EXPECT_EQ(in.output.find("ASSEX"), std::string::npos) << c.what << ": " << in.output;
        EXPECT_EQ(in.grid, nullptr) << c.what;
        EXPECT_TRUE(in.bundles.empty()) << c.what;
    }
}

// A triangle needs a cell with points in two neighbouring cells; a spacing too fine for that
// is refused before the thinning, with the points' own spacing in the message.
TEST_F(IntakeTest, SpacingTooFineForAnyTriangleIsRefusedWithTheEstimate)
{
    const std::vector<Point3> points(sphere(3000, 1.0));
    CloudMgr mgr;
    Intake in;
    runIntake(mgr, points, 1e-5, -1.0, in);
    EXPECT_NE(in.output.find("no triangle can be made"), std::string::npos) << in.output;
    EXPECT_NE(in.output.find("average spacing is about " + toString(estimate(points))), std::string::npos)
        << in.output;
    EXPECT_EQ(in.grid, nullptr);
    EXPECT_TRUE(in.bundles.empty());

    // With grow steps, a spacing where most cells are crumbs is refused as well: the steps would
    // fill the space between them. Without, the part that can be meshed is. Here a dense patch
    // of 5 x 5 cells lies beside 400 lone cells.
    std::vector<Point3> patchAndCrumbs;
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 20; ++j) {
            patchAndCrumbs.emplace_back(0.1 + 0.25 * i, 0.1 + 0.25 * j, 0.5);
            patchAndCrumbs.emplace_back(10.5 + 3.0 * i, 0.5 + 3.0 * j, 0.5);
        }
    }
    const double crumbs(1.0);
    for (int numGrowSteps : {1, 0}) {
        CloudMgr growMgr;
        std::vector<Bundle*> bundles;
        Calc* pGrid(nullptr);
        std::vector<CCD> zeroCells;
        const std::string text(captureStdout([&] {
            growMgr.setInputPoints(patchAndCrumbs, crumbs, -1.0, false, 361.0, nullptr, numGrowSteps);
            growMgr.getBundles(bundles, pGrid, zeroCells);
        }));
        EXPECT_EQ(text.find("nothing but scattered crumbs can be made") != std::string::npos, numGrowSteps > 0) << text;
        EXPECT_EQ(bundles.empty(), numGrowSteps > 0) << numGrowSteps;
    }

    struct Case
    {
        const char* what;
        std::vector<Point3> points;
        bool bRefused;
    } cases[] = {
        {"an L of three cells", {Point3(0.5, 0.5, 0.5), Point3(1.5, 0.5, 0.5), Point3(0.5, 1.5, 0.5)}, false},
        {"a corner-touching chain", {Point3(0.5, 0.5, 0.5), Point3(1.5, 1.5, 1.5), Point3(2.5, 2.5, 2.5)}, false},
        {"a pair and a lone cell", {Point3(0.5, 0.5, 0.5), Point3(1.5, 0.5, 0.5), Point3(5.5, 5.5, 5.5)}, true},
        {"three cells two apart", {Point3(0.5, 0.5, 0.5), Point3(2.5, 0.5, 0.5), Point3(0.5, 2.5, 0.5)}, true},
    };
    for (const Case& c : cases) {
        CloudMgr cases_mgr;
        Intake out;
        runIntake(cases_mgr, c.points, 1.0, -1.0, out);
        EXPECT_EQ(out.output.find("no triangle can be made") != std::string::npos, c.bRefused)
            << c.what << ": " << out.output;
        EXPECT_EQ(out.grid == nullptr, c.bRefused) << c.what;
    }
}

namespace
{

// The memory the machine offers, pinned for the scope.
struct MemoryPin
{
    explicit MemoryPin(uint64_t bytes) { setAvailableMemoryForTesting(bytes); }
    ~MemoryPin() { setAvailableMemoryForTesting(0); }
    MemoryPin(const MemoryPin&) = delete;
    MemoryPin& operator=(const MemoryPin&) = delete;
};

// A closed soup of a bumpy sphere of radius about 1: numLat bands of numLon quads, fans at the
// poles, 2 numLon (numLat - 1) triangles.
std::vector<Point3> bumpySphereSoup(int numLat, int numLon)
{
    auto at = [&](int i, int j) {
        const double theta(M_PI * i / numLat), phi(2.0 * M_PI * j / numLon);
        const double r(1.0 + 0.08 * std::sin(5.0 * theta) * std::cos(4.0 * phi) + 0.04 * std::sin(9.0 * phi + 3.0 * theta));
        return Point3(r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi), r * std::cos(theta));
    };
    std::vector<Point3> soup;
    for (int i = 0; i < numLat; ++i) {
        for (int j = 0; j < numLon; ++j) {
            if (i > 0) soup.insert(soup.end(), {at(i, j), at(i + 1, j), at(i, j + 1)});
            if (i < numLat - 1) soup.insert(soup.end(), {at(i, j + 1), at(i + 1, j), at(i + 1, j + 1)});
        }
    }
    return soup;
}

} // namespace

// The memory the cells, the thinning's blocks and the samples of a soup would take is weighed
// against what the machine has before anything of that size is allocated.
TEST_F(IntakeTest, RequestsBeyondTheMachinesMemoryAreRefusedUpFront)
{
    const std::vector<Point3> points(sphere(3000, 1.0));
    for (uint64_t bytes : {uint64_t(1000000), uint64_t(1000000000)}) {
        MemoryPin pin(bytes);
        CloudMgr mgr;
        Intake in;
        runIntake(mgr, points, -1.0, 2.0, in);
        const bool bRefused(bytes < 100000000);
        EXPECT_EQ(in.output.find("of memory, but only 1.0 MB are available") != std::string::npos, bRefused)
            << in.output;
        EXPECT_EQ(in.bundles.empty(), bRefused);
    }

    // The unit cube as a soup: 6 faces of 1e8 cells each at a spacing of 1e-4.
    std::vector<Point3> cube;
    const double q[6][4][3] = {{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                               {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
                               {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}};
    for (const auto& face : q) {
        for (int k : {0, 1, 2, 0, 2, 3}) cube.emplace_back(face[k][0], face[k][1], face[k][2]);
    }
    MemoryPin pin(4000000000ULL);
    for (double spacing : {1e-4, 0.05}) {
        CloudMgr mgr;
        std::vector<Bundle*> bundles;
        Calc* pGrid(nullptr);
        std::vector<CCD> zeroCells;
        const std::string text(captureStdout([&] {
            mgr.setInputPoints(cube, spacing, -1.0, true, 15.0, nullptr, -1);
            mgr.getBundles(bundles, pGrid, zeroCells);
        }));
        const bool bRefused(spacing < 0.01);
        EXPECT_EQ(text.find("use a spacing of at least about") != std::string::npos, bRefused) << text;
        EXPECT_EQ(bundles.empty(), bRefused) << spacing;
        EXPECT_EQ(pGrid == nullptr, bRefused) << spacing;
    }
}

// Before a soup is sampled, the guard weighs what its road takes per sample, measured as the
// program's peak memory over the samples made: about 140 bytes where the samples are the result
// (toCloud), 2,400 to 3,600 where they are meshed (melt). A machine with twice that need runs
// the sampling and one with half of it refuses: the estimate lies within 2 times of the need.
TEST_F(IntakeTest, SoupGuardEstimatesWithinTwiceTheMeasuredNeedOfEachRoad)
{
    const std::vector<Point3> soup(bumpySphereSoup(24, 48));
    const double spacing(0.01);
    auto sample = [&](bool bSamplesOnly, std::string& text) {
        CloudMgr mgr(bSamplesOnly);
        std::vector<Bundle*> bundles;
        Calc* pGrid(nullptr);
        std::vector<CCD> zeroCells;
        text = captureStdout([&] {
            mgr.setInputPoints(soup, spacing, -1.0, true, 15.0, nullptr, -1);
            mgr.getBundles(bundles, pGrid, zeroCells);
        });
        return bundles.size();
    };
    std::string text;
    const size_t numSamples(sample(true, text));
    ASSERT_GT(numSamples, size_t(100000)) << text;
    const struct
    {
        const char* road;
        bool bSamplesOnly;
        double bytesPerSample;
    } roads[] = {{"samples kept", true, 140.0}, {"samples meshed", false, 2400.0}};
    for (const auto& r : roads) {
        for (double share : {2.0, 0.5}) {
            MemoryPin pin(static_cast<uint64_t>(share * r.bytesPerSample * static_cast<double>(numSamples)));
            const size_t numMade(sample(r.bSamplesOnly, text));
            const bool bRefused(share < 1.0);
            EXPECT_EQ(text.find("use a spacing of at least about") != std::string::npos, bRefused)
                << r.road << ", " << share << " times the need: " << text;
            EXPECT_EQ(numMade, bRefused ? 0 : numSamples) << r.road << ", " << share << " times the need";
        }
    }
}

TEST_F(IntakeTest, CloudsWithoutUsablePointsGiveAMessageAndNoBundles)
{
    const double inf(std::numeric_limits<double>::infinity());
    struct Case
    {
        const char* what;
        std::vector<Point3> points;
        const char* message;
    } cases[] = {
        {"empty", {}, "Nothing to do: the input holds no points"},
        {"only NaN", {Point3(NAN, 0, 0), Point3(0, inf, 0)}, "Nothing to do: the input holds no points"},
        {"all points equal", {Point3(1, 2, 3), Point3(1, 2, 3), Point3(1, 2, 3)}, "all points coincide"},
        {"one point", {Point3(1, 2, 3)}, "all points coincide"},
        {"overflowing extent", {Point3(-1e308, 0, 0), Point3(1e308, 0, 0)}, "No spacing can be estimated"},
        // The square of a cell side sinks below the smallest double.
        {"underflowing estimate", sphere(500, 1e-300), "so close that the estimate gives 0, no spacing"},
    };
    for (const Case& c : cases) {
        CloudMgr mgr;
        Intake in;
        runIntake(mgr, c.points, -1.0, 1.0, in);
        EXPECT_NE(in.output.find(c.message), std::string::npos) << c.what << ": " << in.output;
        EXPECT_EQ(in.detected, -1.0) << c.what;
        EXPECT_EQ(in.grid, nullptr) << c.what;
        EXPECT_TRUE(in.bundles.empty()) << c.what;
    }
}

TEST_F(IntakeTest, NonFinitePointsAreDroppedWithOneWarning)
{
    const std::vector<Point3> clean(sphere(4000, 5.0));
    std::vector<Point3> dirty(clean);
    const double inf(std::numeric_limits<double>::infinity());
    dirty.insert(dirty.begin() + 10, Point3(NAN, 1, 1));
    dirty.insert(dirty.begin() + 500, Point3(1, -inf, 1));
    dirty.push_back(Point3(1, 1, inf));

    CloudMgr mgrClean, mgrDirty;
    Intake a, b;
    runIntake(mgrClean, clean, -1.0, 2.0, a);
    runIntake(mgrDirty, dirty, -1.0, 2.0, b);
    EXPECT_NE(b.output.find("3 input points with a non-finite coordinate"), std::string::npos) << b.output;
    EXPECT_EQ(b.output.find("WARNING"), b.output.rfind("WARNING"));
    EXPECT_EQ(mgrDirty.getCloud()->getNumPoints(), clean.size());
    EXPECT_EQ(a.detected, b.detected);
    ASSERT_EQ(a.bundles.size(), b.bundles.size());
    for (size_t i = 0; i < a.bundles.size(); ++i) {
        EXPECT_EQ(a.bundles[i]->ccd, b.bundles[i]->ccd);
        EXPECT_EQ(*a.bundles[i]->pVtx, *b.bundles[i]->pVtx);
    }
}

TEST_F(IntakeTest, NonFiniteCornerDropsItsWholeTriangle)
{
    // Corners come in threes; dropping a single corner would shift every later triangle.
    const std::vector<Point3> corners{Point3(0, 0, 0),   Point3(1, 0, 0), Point3(0, 1, 0),
                                      Point3(NAN, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0),
                                      Point3(2, 0, 0),   Point3(3, 0, 0), Point3(2, 1, 0)};
    Cloud cloud("melt", 0.1, -1.0, true, -1);
    const std::string out(captureStdout([&] { cloud.setInputPoints(corners); }));
    EXPECT_NE(out.find("1 input points with a non-finite coordinate"), std::string::npos) << out;
    EXPECT_EQ(cloud.getNumPoints(), 6u);
    EXPECT_EQ(cloud.getBounds()[0], 0.0);
    EXPECT_EQ(cloud.getBounds()[3], 3.0);
}

TEST_F(IntakeTest, HandsOverOneBundlePerCellInsideItsCell)
{
    struct Case
    {
        const char* what;
        std::vector<Point3> points;
        double spacingAbs, spacingFactor;
        bool keepsEveryCell;
    } cases[] = {
        // A one-cell sheet: no cell can go without opening a gap.
        {"plane patch", planeGrid(60, 1.0), 1.0, -1.0, true},
        {"sphere, estimated spacing", sphere(20000, 10.0), -1.0, 2.0, false},
        {"sphere, fine spacing", sphere(20000, 10.0), 0.4, -1.0, false},
        {"sphere, every point twice", twice(sphere(20000, 10.0)), -1.0, 2.0, false},
    };
    for (const Case& c : cases) {
        CloudMgr mgr;
        Intake in;
        runIntake(mgr, c.points, c.spacingAbs, c.spacingFactor, in);
        expectSoundBundles(in, c.points);
        const size_t occupied(occupiedCells(*in.grid, c.points));
        EXPECT_LE(in.bundles.size(), occupied) << c.what;
        EXPECT_GT(in.bundles.size(), occupied / 2) << c.what;
        if (c.keepsEveryCell) {
            EXPECT_EQ(in.bundles.size(), occupied) << c.what;
        }
        EXPECT_TRUE(in.zeroCells.empty()) << c.what;
        // Colours travel with the representative.
        for (const Bundle* b : in.bundles) EXPECT_EQ(b->pVtx->hasColor(), c.points[0].hasColor());
    }
}

TEST_F(IntakeTest, DuplicatePointsCountAsPointsButChangeNoBundle)
{
    // One point per cell: a cell's copies are equal, so they cannot compete as representative.
    // (With several distinct points per cell the centroid, summed over more terms, may round
    // differently and break a near-tie the other way.)
    const std::vector<Point3> points(planeGrid(40, 1.0));
    const std::vector<Point3> doubled(twice(points));
    CloudMgr mgrOnce, mgrTwice;
    Intake once, dup;
    runIntake(mgrOnce, points, 1.0, -1.0, once);
    runIntake(mgrTwice, doubled, 1.0, -1.0, dup);
    EXPECT_EQ(mgrTwice.getCloud()->getNumPoints(), doubled.size());
    ASSERT_EQ(once.bundles.size(), dup.bundles.size());
    for (size_t i = 0; i < once.bundles.size(); ++i) {
        EXPECT_EQ(once.bundles[i]->ccd, dup.bundles[i]->ccd);
        EXPECT_EQ(*once.bundles[i]->pVtx, *dup.bundles[i]->pVtx);
    }
}

TEST_F(IntakeTest, ResultDoesNotDependOnTheNumberOfThreads)
{
    const std::vector<Point3> points(twice(sphere(20000, 10.0)));
    std::vector<CCD> reference;
    double referenceSpacing(0.0);
    for (unsigned threads : {8u, 1u, 3u}) {
        CloudMgr mgr;
        Intake in;
        {
            const qorvel_test::PinThreads pin(threads);
            runIntake(mgr, points, -1.0, 2.0, in);
        }
        std::vector<CCD> codes;
        for (const Bundle* b : in.bundles) codes.push_back(b->ccd);
        if (reference.empty()) {
            reference = codes;
            referenceSpacing = in.detected;
        }
        EXPECT_EQ(in.detected, referenceSpacing) << threads;
        EXPECT_EQ(codes, reference) << threads;
    }
}

TEST_F(IntakeTest, GetBundlesAppendsAndRepeats)
{
    CloudMgr mgr;
    Intake in;
    runIntake(mgr, planeGrid(30, 1.0), 1.0, -1.0, in);
    std::vector<Bundle*> again{nullptr};
    Calc* grid(nullptr);
    std::vector<CCD> zero{42};
    mgr.getBundles(again, grid, zero);
    EXPECT_EQ(grid, in.grid);
    EXPECT_TRUE(zero.empty());
    ASSERT_EQ(again.size(), in.bundles.size() + 1);
    EXPECT_EQ(again[0], nullptr);
    EXPECT_TRUE(std::equal(in.bundles.begin(), in.bundles.end(), again.begin() + 1));
}

TEST_F(IntakeTest, GetBundlesWithoutPointsFails)
{
    CloudMgr mgr;
    std::vector<Bundle*> bundles;
    Calc* grid(nullptr);
    std::vector<CCD> zero;
    std::string out;
    EXPECT_THROW(out = captureStdout([&] { mgr.getBundles(bundles, grid, zero); }), QorvelBugException);
}

TEST_F(IntakeTest, ScanRoadStagesCountTheirSteps)
{
    // The estimate counts six steps of six; the bundles two of six before they are marked done.
    // With the two stages alone under the root, each step of either is a twelfth.
    ProgressRecorder& rec(qorvel_test::progressRecorder());
    Progress* pRoot(ThreadSingleton<Progress>::getInstance());
    pRoot->createChild("CL_eres", 1.0);
    pRoot->createChild("CL_creb", 1.0);
    CloudMgr mgr;
    Intake in;
    runIntake(mgr, sphere(2000, 1.0), -1.0, 2.0, in);
    std::vector<double> vFractions;
    for (const auto& report : rec.vReports) {
        EXPECT_EQ(report.first, "IntakeTest");
        vFractions.push_back(report.second);
    }
    const std::vector<double> vExpected{1.0 / 12, 2.0 / 12, 3.0 / 12, 4.0 / 12, 5.0 / 12, 6.0 / 12, 7.0 / 12, 8.0 / 12, 1.0};
    ASSERT_EQ(vFractions.size(), vExpected.size());
    for (size_t i = 0; i < vExpected.size(); ++i) EXPECT_NEAR(vFractions[i], vExpected[i], 1e-12) << i;
}

TEST_F(IntakeTest, MeltJoinsTrianglesThatShareCornersByValue)
{
    // A closed cube whose twelve triangles each list their own corner copies. Joined by value,
    // every edge has two triangles, so with no feature angle nothing is a border and no cube
    // corner is placed as a point of its own; left apart, every edge would be a border and all
    // eight corners would be placed.
    const double c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::vector<Point3> corners;
    for (const auto& f : faces) {
        for (int k : f) corners.emplace_back(0.013 + c[k][0], 0.017 + c[k][1], 0.019 + c[k][2]);
    }
    CloudMgr mgr;
    std::vector<Bundle*> bundles;
    Calc* pGrid(nullptr);
    std::vector<CCD> zeroCells;
    captureStdout([&] { mgr.setInputPoints(corners, 0.1, -1.0, true, 361.0, nullptr, -1); });
    mgr.getBundles(bundles, pGrid, zeroCells);
    ASSERT_GT(bundles.size(), 100u);
    const std::set<Point3> sCubeCorners(corners.begin(), corners.end());
    ASSERT_EQ(sCubeCorners.size(), 8u);
    for (const Bundle* b : bundles) EXPECT_EQ(sCubeCorners.count(*b->pVtx), 0u) << *b->pVtx;
}
