// Triangle soup to cell points: edges first (border and feature edges exactly on the edge),
// faces last, one point per touched cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Calc.h"
#include "Pixel.h"
#include "Plane.h"
#include "Progress.h"
#include "QorvelBugException.h"
#include "geometry.h"
#include "helpers/capture.h"

using namespace VELTH_QORVEL;
using qorvel_test::captureStdout;

namespace
{

const double PI(3.14159265358979323846);

// The conversion reports into the stages of the calling operation, which names the root.
class PixelTest : public ::testing::Test
{
protected:
    void SetUp() override { ThreadSingleton<Progress>::getInstance()->name = "PixelTest"; }
    void TearDown() override { ThreadSingleton<Progress>::getInstance()->reset(); }
};

// A cubic grid with cell side s whose planes avoid the round coordinates of the fixtures and
// whose far faces are thousands of cells away from them.
Calc makeGrid(double s)
{
    const double origin(-4096.0 * s - 0.123 * s);
    return Calc(origin, origin, origin, 8192.0 * s, 8192.0 * s, 8192.0 * s, 13);
}

// A soup as the intake hands it over: unique vertices in one vector, triangles as indices.
struct Soup
{
    std::vector<Point3> vertices;
    std::vector<int> corners;

    void add(int a, int b, int c) { corners.insert(corners.end(), {a, b, c}); }
    std::vector<Point3*> cornerPointers()
    {
        std::vector<Point3*> v;
        for (int i : corners) v.push_back(&vertices[i]);
        return v;
    }
};

struct Result
{
    std::vector<Point3> points;
    std::vector<std::pair<CCD, CCD>> featurePairs;
    std::vector<std::pair<CCD, CCD>> borderPairs;
};

Result convert(Soup& soup, Calc& grid, double featureAngle)
{
    Result r;
    Pixel pixel(soup.cornerPointers(), &grid);
    pixel.pixelTriangles(r.points, r.featurePairs, r.borderPairs, featureAngle);
    return r;
}

Soup singleTriangle()
{
    Soup s;
    s.vertices = {Point3(0.05, 0.02, 0.01, 255, 0, 0, 255), Point3(1.3, 0.1, 0.2, 0, 255, 0, 255),
                  Point3(0.4, 0.9, 0.5, 0, 0, 255, 128)};
    s.add(0, 1, 2);
    return s;
}

// Two coplanar triangles in z = 0 forming a w x h rectangle.
Soup flatRectangle(double w, double h)
{
    Soup s;
    s.vertices = {Point3(0, 0, 0), Point3(w, 0, 0), Point3(w, h, 0), Point3(0, h, 0)};
    s.add(0, 1, 2);
    s.add(0, 2, 3);
    return s;
}

Soup unitCube()
{
    Soup s;
    s.vertices = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0),
                  Point3(0, 0, 1), Point3(1, 0, 1), Point3(1, 1, 1), Point3(0, 1, 1)};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {3, 7, 6}, {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
    for (const auto& f : faces) s.add(f[0], f[1], f[2]);
    return s;
}

Soup doubledTriangle()
{
    Soup s(singleTriangle());
    s.add(0, 1, 2);
    return s;
}

// A closed latitude-longitude sphere.
Soup sphere(double radius, int numLon, int numLat)
{
    Soup s;
    s.vertices.emplace_back(0, 0, radius);
    for (int i = 1; i < numLat; ++i) {
        const double theta(PI * i / numLat);
        for (int j = 0; j < numLon; ++j) {
            const double phi(2.0 * PI * j / numLon);
            s.vertices.emplace_back(radius * std::sin(theta) * std::cos(phi), radius * std::sin(theta) * std::sin(phi),
                                    radius * std::cos(theta));
        }
    }
    s.vertices.emplace_back(0, 0, -radius);
    const int south(static_cast<int>(s.vertices.size()) - 1);
    auto ring([&](int i, int j) { return 1 + (i - 1) * numLon + (j % numLon); });
    for (int j = 0; j < numLon; ++j) {
        s.add(0, ring(1, j), ring(1, j + 1));
        s.add(south, ring(numLat - 1, j + 1), ring(numLat - 1, j));
    }
    for (int i = 1; i + 1 < numLat; ++i) {
        for (int j = 0; j < numLon; ++j) {
            s.add(ring(i, j), ring(i + 1, j), ring(i + 1, j + 1));
            s.add(ring(i, j), ring(i + 1, j + 1), ring(i, j + 1));
        }
    }
    return s;
}

std::set<RCD> cellsOf(const std::vector<Point3>& points, const Calc& grid)
{
    std::set<RCD> cells;
    for (const Point3& p : points) cells.insert(grid.getRCD(&p));
    return cells;
}

// The point of every cell, failing on a cell with two points.
std::map<RCD, Point3> pointPerCell(const std::vector<Point3>& points, const Calc& grid)
{
    std::map<RCD, Point3> m;
    for (const Point3& p : points) EXPECT_TRUE(m.emplace(grid.getRCD(&p), p).second) << p;
    return m;
}

// Three corners on one line (t, 2t, 0.1t): the corners are stored in the order of `stored`, and
// the triangle is given in the order of `given`. Collinear in exact arithmetic; after rounding,
// the normal exists from the given order but not from the stored (vertex) order.
struct Sliver
{
    double stored[3];
    int given[3];
};

} // namespace

TEST_F(PixelTest, SingleColouredTriangleGivesItsCornersAsTheOnlyColouredPoints)
{
    Soup soup(singleTriangle());
    Calc grid(makeGrid(0.1));
    const Result r(convert(soup, grid, 10.0));

    std::vector<Point3> coloured;
    for (const Point3& p : r.points) {
        if (p.hasColor()) coloured.push_back(p);
    }
    ASSERT_EQ(coloured.size(), 3u);
    for (const Point3& corner : soup.vertices) {
        bool found(false);
        for (const Point3& p : coloured) {
            if (p == corner && p.r() == corner.r() && p.g() == corner.g() && p.b() == corner.b() && p.a() == corner.a())
                found = true;
        }
        EXPECT_TRUE(found) << corner;
    }

    // All three edges are border edges, so both pair lists hold the same steps along them.
    EXPECT_FALSE(r.featurePairs.empty());
    EXPECT_EQ(r.featurePairs, r.borderPairs);

    const Plane plane(soup.vertices[0], soup.vertices[1], soup.vertices[2]);
    for (const Point3& p : r.points) EXPECT_LE(std::fabs(plane.signedDistance(p)), 0.1 * std::sqrt(3.0)) << p;
    EXPECT_EQ(pointPerCell(r.points, grid).size(), r.points.size());
}

TEST_F(PixelTest, FlatSoupGivesPointsExactlyInItsPlaneCoveringItsCells)
{
    Soup soup(flatRectangle(2.0, 1.3));
    Calc grid(makeGrid(0.1));
    const Result r(convert(soup, grid, 10.0));

    for (const Point3& p : r.points) EXPECT_EQ(p.z(), 0.0) << p;

    const std::set<RCD> cells(cellsOf(r.points, grid));
    EXPECT_EQ(cells.size(), r.points.size());
    // Every cell whose centre lies on the rectangle has its point.
    for (double x = 0.05; x < 2.0; x += 0.1) {
        for (double y = 0.05; y < 1.3; y += 0.1) {
            const Point3 sample(x, y, 0.0);
            const RCD rcd(grid.getRCD(&sample));
            const Point3 centre(grid.getMidPoint_RCD(rcd));
            if (centre.x() < 0.0 || centre.x() > 2.0 || centre.y() < 0.0 || centre.y() > 1.3) continue;
            EXPECT_EQ(cells.count(rcd), 1u) << sample;
        }
    }
}

TEST_F(PixelTest, ClosedCubeKeepsCornersAndFeatureEdgesAtTheSpacing)
{
    Soup soup(unitCube());
    Calc grid(makeGrid(0.1));
    const Result r(convert(soup, grid, 10.0));
    const std::map<RCD, Point3> cellPoint(pointPerCell(r.points, grid));

    for (const Point3& corner : soup.vertices) {
        const auto it(cellPoint.find(grid.getRCD(&corner)));
        ASSERT_NE(it, cellPoint.end()) << corner;
        EXPECT_EQ(it->second, corner);
    }

    // Every cell that a cube edge crosses has its point exactly on that edge.
    size_t numEdgeSteps(0);
    for (int a = 0; a < 8; ++a) {
        for (int axis = 0; axis < 3; ++axis) {
            const Point3& p(soup.vertices[a]);
            const double c[3] = {p.x(), p.y(), p.z()};
            if (c[axis] != 0.0) continue;
            std::set<RCD> crossed;
            for (int k = 0; k <= 10000; ++k) {
                double q[3] = {c[0], c[1], c[2]};
                q[axis] = k / 10000.0;
                const Point3 sample(q[0], q[1], q[2]);
                crossed.insert(grid.getRCD(&sample));
            }
            numEdgeSteps += crossed.size() - 1;
            for (RCD rcd : crossed) {
                const auto it(cellPoint.find(rcd));
                ASSERT_NE(it, cellPoint.end());
                const double got[3] = {it->second.x(), it->second.y(), it->second.z()};
                for (int other = 0; other < 3; ++other) {
                    if (other == axis) continue;
                    EXPECT_EQ(got[other], c[other]) << it->second;
                }
            }
        }
    }
    EXPECT_EQ(r.featurePairs.size(), numEdgeSteps) << "one pair per step along the 12 edges";
    EXPECT_TRUE(r.borderPairs.empty());
}

TEST_F(PixelTest, EveryPointLiesAloneInItsOwnCellNearTheSurface)
{
    const double s(0.05);
    for (double featureAngle : {10.0, 361.0}) {
        Soup soup(sphere(1.0, 24, 12));
        Calc grid(makeGrid(s));
        const Result r(convert(soup, grid, featureAngle));
        ASSERT_FALSE(r.points.empty());
        EXPECT_EQ(cellsOf(r.points, grid).size(), r.points.size()) << "angle " << featureAngle;
        // The polyhedron's faces lie at most 1 - cos(15 degrees) inside the sphere.
        for (const Point3& p : r.points) {
            const double radius(std::sqrt(p.x() * p.x() + p.y() * p.y() + p.z() * p.z()));
            EXPECT_GT(radius, std::cos(15.0 * PI / 180.0) - s * std::sqrt(3.0)) << p;
            EXPECT_LT(radius, 1.0 + s * std::sqrt(3.0)) << p;
        }
        // Edges come first: the cells of every corner and edge midpoint have their point.
        const std::set<RCD> cells(cellsOf(r.points, grid));
        for (size_t i = 0; i < soup.corners.size(); ++i) {
            const Point3& a(soup.vertices[soup.corners[i]]);
            const Point3& b(soup.vertices[soup.corners[i % 3 == 2 ? i - 2 : i + 1]]);
            const Point3 mid(0.5 * (a.x() + b.x()), 0.5 * (a.y() + b.y()), 0.5 * (a.z() + b.z()));
            for (const Point3* p : {&a, &mid}) EXPECT_EQ(cells.count(grid.getRCD(p)), 1u) << *p;
        }
    }
}

TEST_F(PixelTest, EdgeClassesFollowTheFeatureAngle)
{
    struct Case
    {
        const char* name;
        Soup soup;
        double featureAngle;
        bool hasFeaturePairs;
        bool hasBorderPairs;
        bool onlyBorders;
    };
    std::vector<Case> cases{
        {"single triangle", singleTriangle(), 10.0, true, true, true},
        {"flat pair: the diagonal is smooth", flatRectangle(1.0, 1.0), 10.0, true, true, true},
        {"flat pair, negative angle: the diagonal is a feature", flatRectangle(1.0, 1.0), -1.0, true, true, false},
        {"triangle given twice: folded edges", doubledTriangle(), 10.0, true, false, false},
        {"triangle given twice, angle 180", doubledTriangle(), 180.0, false, false, true},
        {"cube, angle 10", unitCube(), 10.0, true, false, false},
        {"cube, no angle", unitCube(), 361.0, false, false, true},
    };
    for (Case& c : cases) {
        Calc grid(makeGrid(0.1));
        const Result r(convert(c.soup, grid, c.featureAngle));
        EXPECT_EQ(!r.featurePairs.empty(), c.hasFeaturePairs) << c.name;
        EXPECT_EQ(!r.borderPairs.empty(), c.hasBorderPairs) << c.name;
        EXPECT_EQ(r.featurePairs == r.borderPairs, c.onlyBorders) << c.name;
        for (const auto& codePair : r.featurePairs) EXPECT_LT(codePair.first, codePair.second) << c.name;
    }
}

TEST_F(PixelTest, TriangleInsideOneCellGivesOneCornerPoint)
{
    Soup soup;
    soup.vertices = {Point3(0.01, 0.01, 0.01, 1, 2, 3, 4), Point3(0.05, 0.02, 0.01, 1, 2, 3, 4),
                     Point3(0.02, 0.06, 0.03, 1, 2, 3, 4)};
    soup.add(0, 1, 2);
    Calc grid(makeGrid(0.1));
    const Result r(convert(soup, grid, 10.0));
    ASSERT_EQ(r.points.size(), 1u);
    EXPECT_TRUE(r.points[0].hasColor());
    EXPECT_TRUE(r.points[0] == soup.vertices[0] || r.points[0] == soup.vertices[1] || r.points[0] == soup.vertices[2]);
    EXPECT_TRUE(r.featurePairs.empty());
}

TEST_F(PixelTest, SliversAreSkippedInTheOrderTheirNormalWouldBeComputed)
{
    // Vertex 0..2: a proper triangle; then a collinear triple, a corner given twice, and two
    // near-collinear triples that only have a normal in their given order.
    Soup soup(singleTriangle());
    const Sliver slivers[2] = {{{19, 1, 3}, {1, 0, 2}}, {{2, 18, 14}, {1, 0, 2}}};
    for (const Sliver& sliver : slivers) {
        const int base(static_cast<int>(soup.vertices.size()));
        for (double t : sliver.stored) soup.vertices.emplace_back(t, 2 * t, 0.1 * t);
        bool givenOK(false), storedOK(false);
        getNormalVector(soup.vertices[base + sliver.given[0]], soup.vertices[base + sliver.given[1]],
                        soup.vertices[base + sliver.given[2]], givenOK);
        getNormalVector(soup.vertices[base], soup.vertices[base + 1], soup.vertices[base + 2], storedOK);
        ASSERT_TRUE(givenOK && !storedOK) << "the fixture must be a rounding trap";
        soup.add(base + sliver.given[0], base + sliver.given[1], base + sliver.given[2]);
    }
    const int base(static_cast<int>(soup.vertices.size()));
    soup.vertices.insert(soup.vertices.end(), {Point3(5, 5, 5), Point3(6, 6, 6), Point3(7, 7, 7), Point3(5, 6, 5)});
    soup.add(base, base + 1, base + 2);
    soup.add(base + 3, base + 3, base);

    Calc grid(makeGrid(0.1));
    Result r;
    std::string out;
    ASSERT_NO_THROW(out = captureStdout([&] { r = convert(soup, grid, 10.0); }));
    EXPECT_NE(out.find("Skipped 4 degenerate triangles"), std::string::npos) << out;

    Soup alone(singleTriangle());
    const Result expected(convert(alone, grid, 10.0));
    EXPECT_EQ(r.points, expected.points);
    EXPECT_EQ(r.featurePairs, expected.featurePairs);
}

TEST_F(PixelTest, AllDegenerateSoupWarnsAndGivesNothing)
{
    Soup soup;
    soup.vertices = {Point3(0, 0, 0), Point3(1, 1, 1), Point3(2, 2, 2), Point3(0, 1, 0)};
    soup.add(0, 1, 2);
    soup.add(3, 3, 0);
    soup.add(0, 3, 0);
    Calc grid(makeGrid(0.1));
    Result r;
    const std::string out(captureStdout([&] { r = convert(soup, grid, 10.0); }));
    EXPECT_NE(out.find("Skipped 3 degenerate triangles"), std::string::npos) << out;
    EXPECT_NE(out.find("No non-degenerate triangles"), std::string::npos) << out;
    EXPECT_TRUE(r.points.empty());
    EXPECT_TRUE(r.featurePairs.empty());
    EXPECT_TRUE(r.borderPairs.empty());
}

TEST_F(PixelTest, WrongCornerCountsAreReportedAsBugs)
{
    std::vector<Point3> vertices{Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)};
    Calc grid(makeGrid(0.1));
    const std::vector<std::pair<std::vector<Point3*>, std::string>> cases{
        {{}, "!vTriangleCorners.empty()"},
        {{&vertices[0], &vertices[1], &vertices[2], &vertices[3]}, "vTriangleCorners.size()%3==0"},
    };
    for (const auto& c : cases) {
        bool thrown(false);
        const std::string out(captureStdout([&] {
            try {
                Pixel pixel(c.first, &grid);
            } catch (const QorvelBugException&) {
                thrown = true;
            }
        }));
        EXPECT_TRUE(thrown) << c.second;
        EXPECT_NE(out.find(c.second), std::string::npos) << out;
    }
}

TEST_F(PixelTest, EveryStageRunsToCompletion)
{
    Progress* pRoot(ThreadSingleton<Progress>::getInstance());
    for (const char* stage : {"dih2e", "reo", "rFins", "feate", "nfeate", "ar4", "oifc", "mandiffe", "mandiffa"})
        pRoot->createChild(stage, 1.0);
    Soup soup(unitCube());
    Calc grid(makeGrid(0.1));
    convert(soup, grid, 10.0);
    EXPECT_DOUBLE_EQ(pRoot->getFrac(), 1.0);
}

TEST_F(PixelTest, BorderChainIsWalkedBackToFrontBelow360AndFrontToBackFrom360)
{
    // A flat disc: a fan of twelve triangles around vertex 0, rim vertices 1 to 12, each in a
    // cell of its own. The rim is one border chain, seeded with the edge 11-12 (its entry comes
    // last) and grown through 12, 1, 2, ... back to 11. The rim vertices are the first points,
    // placed in processing order, edge by edge: first then second end.
    Soup s;
    s.vertices.emplace_back(0.0, 0.0, 0.3);
    for (int i = 0; i < 12; ++i) s.vertices.emplace_back(5.0 * std::cos(PI * i / 6.0), 5.0 * std::sin(PI * i / 6.0), 0.3);
    for (int i = 1; i <= 12; ++i) s.add(0, i, i % 12 + 1);
    const struct
    {
        double featureAngle;
        std::vector<int> order;
    } cases[] = {{180.0, {10, 11, 9, 8, 7, 6, 5, 4, 3, 2, 1, 12}}, {361.0, {11, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}};
    for (const auto& c : cases) {
        Calc grid(makeGrid(0.5));
        const Result r(convert(s, grid, c.featureAngle));
        ASSERT_GE(r.points.size(), 12u);
        for (size_t i = 0; i < 12; ++i) EXPECT_EQ(r.points[i], s.vertices[c.order[i]]) << c.featureAngle << " " << i;
        // The raster points follow in the same order: the first lies on the first edge walked.
        ASSERT_GT(r.points.size(), 12u);
        const Point3& a(s.vertices[c.order[0]]);
        const Vector3 ab(s.vertices[c.order[1]] - a);
        const double t((r.points[12] - a) * ab / (ab * ab));
        EXPECT_GT(t, 0.0) << c.featureAngle;
        EXPECT_LT(t, 1.0) << c.featureAngle;
        EXPECT_NEAR((a + ab * t - r.points[12]).length(), 0.0, 1e-12) << c.featureAngle;
    }
}

namespace
{

// The cells that the segment from a to b passes through, sampled finely.
std::set<RCD> cellsAlong(const Point3& a, const Point3& b, const Calc& grid)
{
    std::set<RCD> cells;
    for (int i = 0; i <= 100000; ++i) {
        const Point3 p(a + (b - a) * (i / 100000.0));
        cells.insert(grid.getRCD(&p));
    }
    return cells;
}

// The cells of a smooth edge that no border edge reaches.
std::set<RCD> smoothEdgeCells(const Soup& s, int a, int b, const std::vector<std::array<int, 2>>& vBorders,
                              const Calc& grid)
{
    std::set<RCD> cells(cellsAlong(s.vertices[a], s.vertices[b], grid));
    for (const auto& e : vBorders) {
        for (RCD rcd : cellsAlong(s.vertices[e[0]], s.vertices[e[1]], grid)) cells.erase(rcd);
    }
    return cells;
}

} // namespace

TEST_F(PixelTest, SmoothEdgeCellsTakeTheCentreOfTheirCutWhereTheProjectedCentreLeavesThem)
{
    // A flat rectangle in a steep plane, split along the diagonal 0-2. Where a diagonal cell's
    // centre projects into the cell, the projection is its point; elsewhere the centre of the
    // polygon the plane cuts from the cell. Neither lies on the diagonal itself.
    const Vector3 u(normalize(Vector3(1.0, -1.0, 0.0))), v(normalize(Vector3(-0.2, -0.2, 1.0)));
    Soup s;
    const Point3 p0(0.05, 0.07, 0.11);
    s.vertices = {p0, p0 + u * 8.0, p0 + u * 8.0 + v * 6.0, p0 + v * 6.0};
    s.add(0, 1, 2);
    s.add(0, 2, 3);
    Calc grid(makeGrid(0.5));
    const Result r(convert(s, grid, 10.0));
    const std::map<RCD, Point3> mPoints(pointPerCell(r.points, grid));
    const Plane plane(s.vertices[0], s.vertices[1], s.vertices[2]);
    const Vector3 diagonal(normalize(s.vertices[2] - s.vertices[0]));
    int numCut(0), numProjected(0);
    for (RCD rcd : smoothEdgeCells(s, 0, 2, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, grid)) {
        ASSERT_TRUE(mPoints.count(rcd));
        const Point3& p(mPoints.at(rcd));
        EXPECT_NEAR(plane.signedDistance(p), 0.0, 1e-9);
        const Vector3 off(p - s.vertices[0]);
        EXPECT_GT((off - diagonal * (off * diagonal)).length(), 1e-6) << p;
        const Point3 q(plane.projection(grid.getMidPoint_RCD(rcd)));
        if (grid.getRCD(&q) == rcd) {
            ++numProjected;
            EXPECT_EQ(p, q);
        } else {
            ++numCut;
        }
    }
    EXPECT_GT(numProjected, 0);
    EXPECT_GT(numCut, 0);
}

TEST_F(PixelTest, SmoothEdgePointsLieOnThePlaneOfItsFirstTriangle)
{
    // Two triangles folded by 5 degrees along 0-1, below the feature angle: the cells of the
    // shared edge take their points on the plane of the triangle given first.
    for (bool bFirstBelow : {true, false}) {
        Soup s;
        const double fold(5.0 * PI / 180.0);
        s.vertices = {Point3(0.05, 0.07, 0.11), Point3(8.05, 0.57, 0.31), Point3(4.05, 6.07, 0.21),
                      Point3(4.05, -3.0 * std::cos(fold) + 0.07, 0.21 + 3.0 * std::sin(fold))};
        if (bFirstBelow) {
            s.add(0, 1, 2);
            s.add(1, 0, 3);
        } else {
            s.add(1, 0, 3);
            s.add(0, 1, 2);
        }
        Calc grid(makeGrid(0.5));
        const Result r(convert(s, grid, 10.0));
        const std::map<RCD, Point3> mPoints(pointPerCell(r.points, grid));
        const Plane first(bFirstBelow ? Plane(s.vertices[0], s.vertices[1], s.vertices[2])
                                      : Plane(s.vertices[1], s.vertices[0], s.vertices[3]));
        const Plane second(bFirstBelow ? Plane(s.vertices[1], s.vertices[0], s.vertices[3])
                                       : Plane(s.vertices[0], s.vertices[1], s.vertices[2]));
        int numOffSecond(0);
        const std::set<RCD> cells(smoothEdgeCells(s, 0, 1, {{1, 2}, {2, 0}, {0, 3}, {3, 1}}, grid));
        EXPECT_GT(cells.size(), 5u);
        for (RCD rcd : cells) {
            ASSERT_TRUE(mPoints.count(rcd));
            EXPECT_NEAR(first.signedDistance(mPoints.at(rcd)), 0.0, 1e-9) << bFirstBelow;
            numOffSecond += std::fabs(second.signedDistance(mPoints.at(rcd))) > 1e-6;
        }
        EXPECT_GT(numOffSecond, 0) << bFirstBelow;
    }
}

TEST_F(PixelTest, FaceSweepReachesEveryCellWhoseCentreTheFaceCovers)
{
    // Single triangles in a horizontal plane through the middle of a layer of cells: every cell
    // whose centre lies inside the triangle gets a point, also inside a sliver of 1 degree.
    struct Case
    {
        const char* name;
        double ax, ay, bx, by, cx, cy;
    };
    const double thin(std::tan(PI / 180.0));
    const Case cases[] = {
        {"rotated by 30 degrees", 0.0, 0.0, 20.0 * std::cos(PI / 6), 20.0 * std::sin(PI / 6), -9.0, 14.0},
        {"a sliver with angles of 1 degree at its base", 0.0, 0.0, 200.0, 0.0, 100.0, 100.0 * thin},
        {"obtuse", 0.0, 0.0, 30.0, 3.0, 2.0, 9.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Soup s;
        const double z(0.377);
        s.vertices = {Point3(c.ax, c.ay, z), Point3(c.bx, c.by, z), Point3(c.cx, c.cy, z)};
        s.add(0, 1, 2);
        Calc grid(makeGrid(0.5));
        const Result r(convert(s, grid, 361.0));
        const std::set<RCD> cells(cellsOf(r.points, grid));
        auto side = [](double px, double py, double qx, double qy, double x, double y) {
            return (qx - px) * (y - py) - (qy - py) * (x - px);
        };
        int numInside(0);
        const Point3 probe(0.0, 0.0, z);
        const RCD layer(grid.getRCD(&probe));
        for (int i = -20; i <= 420; ++i) {
            for (int j = -20; j <= 60; ++j) {
                const RCD rcd(makeRCD(rcdX(layer) + i, rcdY(layer) + j, rcdZ(layer)));
                const Point3 m(grid.getMidPoint_RCD(rcd));
                const double d0(side(c.ax, c.ay, c.bx, c.by, m.x(), m.y()));
                const double d1(side(c.bx, c.by, c.cx, c.cy, m.x(), m.y()));
                const double d2(side(c.cx, c.cy, c.ax, c.ay, m.x(), m.y()));
                if (!((d0 > 0 && d1 > 0 && d2 > 0) || (d0 < 0 && d1 < 0 && d2 < 0))) continue;
                ++numInside;
                EXPECT_TRUE(cells.count(rcd)) << m;
            }
        }
        EXPECT_GT(numInside, 100);
    }
}

TEST_F(PixelTest, SliverOfLessThanAThousandthOfADegreeStillSweepsTheCentresOnlyItsFaceCovers)
{
    // Base angles of 0.00097 degrees, but 130000 cells long: the face rises to 1.1 cells over a
    // base 0.55 below a row of centres, and near its apex its sides run above that row, so the
    // middle of the row is reached by the face alone. Only an angle too small for a sweep step
    // leaves a triangle to its edges.
    const double origin(-131072.123);
    Calc grid(origin, origin, origin, 262144.0, 262144.0, 262144.0, 18);
    const Point3 probe(0.0, 0.0, 0.0);
    const RCD row(grid.getRCD(&probe));
    const Point3 rowCentre(grid.getMidPoint_RCD(row));
    const double halfBase(65000.0), apex(1.1), below(0.55);
    Soup s;
    const double baseY(rowCentre.y() - below), z(rowCentre.z());
    s.vertices = {Point3(-halfBase, baseY, z), Point3(halfBase, baseY, z), Point3(0.0, baseY + apex, z)};
    s.add(0, 1, 2);
    const Result r(convert(s, grid, 361.0));
    std::vector<RCD> vCells;
    for (const Point3& p : r.points) vCells.push_back(grid.getRCD(&p));
    std::sort(vCells.begin(), vCells.end());
    int numFaceOnly(0), numMissed(0);
    for (int64_t i = -static_cast<int64_t>(halfBase); i <= static_cast<int64_t>(halfBase); ++i) {
        const RCD rcd(makeRCD(static_cast<uint64_t>(static_cast<int64_t>(rcdX(row)) + i), rcdY(row), rcdZ(row)));
        const double height(apex * (1.0 - std::fabs(grid.getMidPoint_RCD(rcd).x()) / halfBase));
        // The sides are above the row here (a cell's width on either side to spare).
        if (height < below + 0.5 + 2.0 * apex / halfBase) continue;
        ++numFaceOnly;
        if (!std::binary_search(vCells.begin(), vCells.end(), rcd)) ++numMissed;
    }
    EXPECT_GT(numFaceOnly, 5000);
    EXPECT_EQ(0, numMissed);
}

TEST_F(PixelTest, FaceSamplesLieOnSweepLinesAlongTheLongestSide0577CellSidesApart)
{
    // A triangle in a plane of no special direction, its longest side from S along u. Where a
    // cell's centre projects out of the cell, the face gives the cell one of its samples, and
    // every sample lies on a sweep line parallel to that side, a whole number of 0.577 cell sides
    // away from it.
    const double side(0.5);
    const Vector3 u(normalize(Vector3(1.0, 0.3, -0.2)));
    const Vector3 w(normalize(crossProduct(u, Vector3(0.1, 0.2, 1.0))));
    const Point3 S(0.3, 0.2, 0.1);
    Soup s;
    s.vertices = {S, S + u * 20.0, S + u * 8.0 + w * 11.0};
    s.add(0, 1, 2);
    Calc grid(makeGrid(side));
    const Result r(convert(s, grid, 361.0));
    const Plane plane(s.vertices[0], s.vertices[1], s.vertices[2]);
    auto distToSegment = [](const Point3& p, const Point3& a, const Point3& b) {
        const Vector3 ab(b - a);
        const double t(std::max(0.0, std::min(1.0, ((p - a) * ab) / ab.sqLength())));
        return (p - (a + ab * t)).length();
    };
    int numSamples(0);
    for (const Point3& p : r.points) {
        bool bOnEdge(false);
        for (int k = 0; k < 3; ++k) bOnEdge = bOnEdge || distToSegment(p, s.vertices[k], s.vertices[(k + 1) % 3]) < 1e-9;
        if (bOnEdge) continue;
        if ((p - plane.projection(grid.getMidPoint_RCD(grid.getRCD(&p)))).length() < 1e-9) continue;
        ++numSamples;
        const double line(crossProduct(p - S, u).length() / (0.577 * side));
        EXPECT_NEAR(line, std::round(line), 1e-4) << p;
    }
    EXPECT_GT(numSamples, 20);
}

TEST_F(PixelTest, CellSweptByTwoFacesKeepsTheSmallerCandidate)
{
    // Two triangles that cross each other with no vertex in common, in planes of opposite
    // slope, given in either order. A cell inside both, away from their edges, gets one
    // candidate from each: its centre projected onto each plane (where that stays in the cell).
    // It keeps the smaller in (x, y, z) order.
    for (bool bSwap : {false, true}) {
        Soup s;
        s.vertices = {Point3(0.05, 0.07, 0.3),  Point3(12.05, 0.07, 0.9),  Point3(0.05, 12.07, 0.3),
                      Point3(0.09, 0.03, 0.95), Point3(12.09, 0.03, 0.35), Point3(0.09, 12.03, 0.95)};
        s.add(bSwap ? 3 : 0, bSwap ? 4 : 1, bSwap ? 5 : 2);
        s.add(bSwap ? 0 : 3, bSwap ? 1 : 4, bSwap ? 2 : 5);
        Calc grid(makeGrid(0.5));
        const Result r(convert(s, grid, 361.0));
        const std::map<RCD, Point3> mPoints(pointPerCell(r.points, grid));
        std::set<RCD> sEdgeCells;
        for (const auto& e : std::vector<std::array<int, 2>>{{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}}) {
            const std::set<RCD> cells(cellsAlong(s.vertices[e[0]], s.vertices[e[1]], grid));
            sEdgeCells.insert(cells.begin(), cells.end());
        }
        const Plane first(s.vertices[0], s.vertices[1], s.vertices[2]);
        const Plane second(s.vertices[3], s.vertices[4], s.vertices[5]);
        int numChecked(0);
        for (const auto& cellPoint : mPoints) {
            const RCD rcd(cellPoint.first);
            if (sEdgeCells.count(rcd)) continue;
            const Point3 centre(grid.getMidPoint_RCD(rcd));
            const Point3 q1(first.projection(centre)), q2(second.projection(centre));
            // Both faces in the cell, with candidates that are the projections.
            if (grid.getRCD(&q1) != rcd || grid.getRCD(&q2) != rcd) continue;
            if (centre.x() + centre.y() > 11.0) continue;
            ++numChecked;
            EXPECT_EQ(cellPoint.second, q1 < q2 ? q1 : q2) << centre;
        }
        EXPECT_GT(numChecked, 20) << bSwap;
    }
}

// Which way the soup faces in each cell: every cell a triangle touches takes an equal share of
// its area along its winding normal, so the shares add up to the soup's area vector, and the
// same triangles wound the other way give the same cells with opposite shares.
TEST_F(PixelTest, CellWindingsShareEachTriangleAlongItsInputWinding)
{
    Calc grid(makeGrid(0.1));
    Soup tiny;
    tiny.vertices = {Point3(0.01, 0.01, 0.01), Point3(0.05, 0.02, 0.01), Point3(0.02, 0.06, 0.03)};
    tiny.add(0, 1, 2);
    const struct
    {
        const char* name;
        Soup soup;
    } cases[] = {{"rectangle", flatRectangle(1.0, 0.6)}, {"single triangle", singleTriangle()}, {"tiny", tiny}};
    for (const auto& c : cases) {
        std::vector<CellWinding> vWindings[2];
        for (int reversed = 0; reversed < 2; ++reversed) {
            Soup soup(c.soup);
            Vector3 area;
            for (size_t i = 0; i < soup.corners.size(); i += 3) {
                if (reversed) std::swap(soup.corners[i + 1], soup.corners[i + 2]);
                const Point3& a(soup.vertices[soup.corners[i]]);
                area += crossProduct(soup.vertices[soup.corners[i + 1]] - a, soup.vertices[soup.corners[i + 2]] - a) * 0.5;
            }
            Result r;
            Pixel pixel(soup.cornerPointers(), &grid);
            pixel.pixelTriangles(r.points, r.featurePairs, r.borderPairs, 10.0, &vWindings[reversed]);
            const std::vector<CellWinding>& v(vWindings[reversed]);
            Vector3 sum;
            for (size_t i = 0; i < v.size(); ++i) {
                sum += v[i].second;
                EXPECT_GT(v[i].second * area, 0.0) << c.name;
                if (i > 0) {
                    EXPECT_LT(v[i - 1].first, v[i].first) << c.name;
                }
            }
            EXPECT_LT((sum - area).length(), 1e-9 * area.length()) << c.name << " reversed " << reversed;
            // Every cell that got a point also knows which way the soup faces there.
            for (const Point3& p : r.points) {
                const CCD ccd(grid.getCCD(&p));
                EXPECT_TRUE(std::binary_search(v.begin(), v.end(), CellWinding(ccd, Vector3()),
                                               [](const CellWinding& x, const CellWinding& y) { return x.first < y.first; }))
                    << c.name << " " << p;
            }
        }
        ASSERT_EQ(vWindings[0].size(), vWindings[1].size()) << c.name;
        for (size_t i = 0; i < vWindings[0].size(); ++i) {
            EXPECT_EQ(vWindings[0][i].first, vWindings[1][i].first) << c.name;
            EXPECT_LT((vWindings[0][i].second + vWindings[1][i].second).length(), 1e-12) << c.name;
        }
    }
}
