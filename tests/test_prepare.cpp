// Cell representatives and the topological cleaning of the scan road.
#include <gtest/gtest.h>

#include <vector>

#include "Calc.h"
#include "Prepare.h"

using namespace VELTH_QORVEL;

namespace
{

// Unit cells; cell (100, 100, 100) spans [0, 1) on every axis, far from the grid's faces.
Calc unitGrid()
{
    return Calc(-100.0, -100.0, -100.0, 1024.0, 1024.0, 1024.0, 10);
}

// One point per unit cell of a square sheet in the plane z = 0.5.
std::vector<Point3> sheet(int n)
{
    std::vector<Point3> v;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) v.emplace_back(i + 0.5, j + 0.5, 0.5);
    }
    return v;
}

} // namespace

TEST(Prepare, RepresentativeIsTheInputPointNearestToTheCentroid)
{
    struct Case
    {
        const char* what;
        std::vector<Point3> points;
        Point3 expected;
    } cases[] = {
        {"one point keeps its colour", {Point3(0.2, 0.3, 0.4, 10, 20, 30, 40)}, Point3(0.2, 0.3, 0.4, 10, 20, 30, 40)},
        // Both are 0.25 from the centroid: the earlier input point stays.
        {"tie goes to the earliest", {Point3(0, 0, 0), Point3(0.5, 0, 0)}, Point3(0, 0, 0)},
        {"tie, other input order", {Point3(0.5, 0, 0), Point3(0, 0, 0)}, Point3(0.5, 0, 0)},
        // Centroid (0.4, 0, 0).
        {"nearest wins",
         {Point3(0, 0, 0), Point3(0.9, 0, 0), Point3(0.3, 0, 0, 1, 2, 3, 4)},
         Point3(0.3, 0, 0, 1, 2, 3, 4)},
    };
    Calc grid(unitGrid());
    for (const Case& c : cases) {
        Prepare prepare(c.points, -1, &grid);
        prepare.createRCDs();
        const auto& reps(prepare.getRepresentatives());
        ASSERT_EQ(reps.size(), 1u) << c.what;
        EXPECT_EQ(reps[0].first, grid.getRCD(&c.points[0])) << c.what;
        const Point3& p(*reps[0].second);
        EXPECT_EQ(p, c.expected) << c.what;
        EXPECT_EQ(p.hasColor(), c.expected.hasColor()) << c.what;
        EXPECT_EQ(p.r(), c.expected.r()) << c.what;
        EXPECT_EQ(p.a(), c.expected.a()) << c.what;
    }
}

TEST(Prepare, OneRepresentativePerOccupiedCellInRcdOrder)
{
    // Each cell of the sheet holds three points; the middle one is nearest to their centroid.
    std::vector<Point3> points;
    for (const Point3& p : sheet(12)) {
        points.emplace_back(p.x() - 0.3, p.y(), p.z());
        points.emplace_back(p.x() + 0.01, p.y(), p.z());
        points.emplace_back(p.x() + 0.3, p.y(), p.z());
    }
    Calc grid(unitGrid());
    Prepare prepare(points, -1, &grid);
    prepare.createRCDs();
    const auto& reps(prepare.getRepresentatives());
    // A one-cell sheet loses no cell without opening a gap.
    ASSERT_EQ(reps.size(), 144u);
    EXPECT_EQ(prepare.getKeptRCD().size(), 144u);
    EXPECT_EQ(prepare.getAreaRCD().size() + prepare.getBorderRCD().size(), 144u);
    for (size_t i = 0; i < reps.size(); ++i) {
        if (i > 0) {
            ASSERT_LT(reps[i - 1].first, reps[i].first);
        }
        EXPECT_EQ(grid.getRCD(reps[i].second), reps[i].first);
        EXPECT_DOUBLE_EQ(reps[i].second->x() - std::floor(reps[i].second->x()), 0.51);
    }
}

TEST(Prepare, RunHandsOverSurvivorsInRcdOrderWithoutZeroCells)
{
    // An isolated cell survives the first thinning (border cells are protected) but is a small
    // border component that the final pre-pruning removes.
    std::vector<Point3> points(sheet(20));
    points.emplace_back(50.5, 50.5, 50.5);
    Calc grid(unitGrid());
    for (int growSteps : {-1, 0}) {
        Prepare prepare(points, growSteps, &grid);
        std::vector<std::pair<CCD, Point3>> out;
        std::vector<CCD> zeroCells;
        prepare.run(out, zeroCells);
        EXPECT_EQ(prepare.getRepresentatives().size(), 401u);
        ASSERT_EQ(out.size(), 400u);
        EXPECT_TRUE(zeroCells.empty());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(grid.getCCD(&out[i].second), out[i].first);
            if (i > 0) {
                ASSERT_LT(grid.getRCD(&out[i - 1].second), grid.getRCD(&out[i].second));
            }
        }
    }
}

TEST(Prepare, ZeroCellOnAKeptCellCountsOnceAndTheSmallerPointSpeaks)
{
    Calc grid(unitGrid());
    const std::vector<Point3> points(sheet(20));
    Prepare prepare(points, -1, &grid);
    prepare.createRCDs();

    // A zero cell inside the sheet, on an occupied cell, with a point smaller in x; and one
    // that extends the sheet by a cell.
    const Point3 inner(10.2, 10.5, 0.5), outer(20.5, 10.5, 0.5);
    std::vector<std::pair<RCD, Point3>> vZeroRCD{{grid.getRCD(&inner), inner}, {grid.getRCD(&outer), outer}};
    std::vector<std::pair<RCD, int>> vCard{{grid.getRCD(&inner), 1}, {grid.getRCD(&outer), 1}};
    std::vector<std::pair<CCD, Point3>> out;
    std::vector<CCD> zeroCells;
    prepare.integrateAndClean(vZeroRCD, vCard, out, zeroCells);

    ASSERT_EQ(out.size(), 401u);
    ASSERT_EQ(zeroCells.size(), 2u);
    EXPECT_EQ(zeroCells[0], std::min(grid.getCCD(&inner), grid.getCCD(&outer)));
    EXPECT_EQ(zeroCells[1], std::max(grid.getCCD(&inner), grid.getCCD(&outer)));
    int found(0);
    for (const auto& ccdPoint : out) {
        if (ccdPoint.first == grid.getCCD(&inner)) {
            EXPECT_EQ(ccdPoint.second, inner);
            ++found;
        }
        if (ccdPoint.first == grid.getCCD(&outer)) ++found;
    }
    EXPECT_EQ(found, 2);
}
