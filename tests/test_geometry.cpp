/*
 * Checks points, segments, planes, triangle measures, a plane fit, the volume of a triangle soup
 * and colour distances on inputs small enough to work out by hand. Many tests walk a table of
 * cases and stream the inputs into the failure text, so that a failing row can be recognised.
 * Results that must come through unchanged are compared exactly, while those with roots or
 * divisions get a tolerance. Bad input goes through bugOutput or expectBug, which tie the failure
 * to its message or its failed condition. The tests share only constants and stateless helpers, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ColorUtils.h"
#include "Plane.h"
#include "Segment3.h"
#include "geometry.h"
#include "helpers/capture.h"
#include "helpers/checks.h"
#include "tools.h"

using namespace VELTH_QORVEL;
using qorvel_test::bugOutput;
using qorvel_test::expectBug;
using qorvel_test::failedCondition;

namespace
{

const double PI(3.14159265358979323846);
// Arithmetic carries a NaN along and every ordered comparison with it is false, so one such
// coordinate is enough to reach the checks for invalid values.
const double NaN(std::numeric_limits<double>::quiet_NaN());

// The tolerance is absolute and applies to each component. With tol = 0 the components must be
// equal, and a NaN component fails at any tolerance.
void expectVector(const Vector3& v, double x, double y, double z, double tol = 1e-12)
{
    EXPECT_NEAR(v.x(), x, tol);
    EXPECT_NEAR(v.y(), y, tol);
    EXPECT_NEAR(v.z(), z, tol);
}

// Looks at the coordinates only; a test that cares about the colour has to check hasColor()
// itself.
void expectPoint(const Point3& p, double x, double y, double z, double tol = 1e-12)
{
    EXPECT_NEAR(p.x(), x, tol);
    EXPECT_NEAR(p.y(), y, tol);
    EXPECT_NEAR(p.z(), z, tol);
}

// Unit cube as twelve triangles whose right-hand-rule normals point outwards.
std::vector<Point3> unitCube(double offset)
{
    // Indices 0 to 3 go round the bottom face and 4 to 7 round the top, so i + 4 lies straight
    // above i.
    const Point3 v[8] = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0),
                         Point3(0, 0, 1), Point3(1, 0, 1), Point3(1, 1, 1), Point3(0, 1, 1)};
    // The winding carries the sign of the volume. For {0, 2, 1} the edges (1, 1, 0) and (1, 0, 0)
    // have the cross product (0, 0, -1), which points down and out of the bottom face.
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {3, 7, 6}, {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
    const Vector3 shift(offset, offset, offset);
    // Becomes 36 points, three in a row per triangle, with shared cube vertices repeated.
    std::vector<Point3> corners;
    for (const auto& f : faces) {
        for (int i : f) corners.push_back(v[i] + shift);
    }
    return corners;
}

} // namespace

TEST(Segment3, KeepsBothEndsWithColour)
{
    const Segment3 s(Point3(1, 2, 3, 10, 20, 30, 40), Point3(4, 5, 6));
    // Point equality ignores the colour: the coloured source equals an uncoloured point, which is
    // why the colour is checked separately.
    EXPECT_EQ(s.getSrc(), Point3(1, 2, 3));
    EXPECT_TRUE(s.getSrc().hasColor());
    EXPECT_EQ(int(s.getSrc().a()), 40);
    EXPECT_EQ(s.getTrg(), Point3(4, 5, 6));
    EXPECT_FALSE(s.getTrg().hasColor());
}

TEST(Plane, PointAndNormalGiveSidesAndProjection)
{
    // The normal has length 2 on purpose. Without normalisation the point at height 3 would get
    // the distance 6.
    const Plane plane(Point3(0, 0, 0), Vector3(0, 0, 2));
    expectVector(plane.getNormal(), 0, 0, 1);
    EXPECT_EQ(plane.getD(), 0.0);

    struct Case {
        Point3 p;
        double dist;
        bool positive, negative;
    };
    // One point on each side and one on the plane. The last belongs to neither side, so both side
    // tests are strict.
    const Case cases[] = {
        {Point3(5, 5, 3), 3, true, false},
        {Point3(5, 5, -2), -2, false, true},
        {Point3(7, -1, 0), 0, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plane.signedDistance(c.p), c.dist) << c.p;
        EXPECT_EQ(plane.hasOnPositiveSide(c.p), c.positive) << c.p;
        EXPECT_EQ(plane.hasOnNegativeSide(c.p), c.negative) << c.p;
    }

    // The foot is a new location, not the scanned point, so the colour of the input must not be
    // carried over.
    const Point3 foot(plane.projection(Point3(5, 5, 3, 1, 2, 3, 4)));
    EXPECT_EQ(foot, Point3(5, 5, 0));
    EXPECT_FALSE(foot.hasColor());

    // The normal becomes (0, 0.6, 0.8), and D is its dot product with the given point: 0.6 * 2 +
    // 0.8 * 3 = 3.6. Two unit normals away from that point the distance must then be 2.
    const Plane shifted(Point3(1, 2, 3), Vector3(0, 3, 4));
    EXPECT_DOUBLE_EQ(shifted.getD(), 0.6 * 2 + 0.8 * 3);
    EXPECT_NEAR(shifted.signedDistance(Point3(1, 2, 3) + Vector3(0, 0.6, 0.8) * 2), 2.0, 1e-12);
}

TEST(Plane, ZeroNormalGivesZeroPlane)
{
    // A zero vector has no direction to normalise. The plane stays all zero, so every finite point
    // has distance 0 and lies on neither side.
    const Plane plane(Point3(1, 2, 3), Vector3());
    EXPECT_TRUE(plane.getNormal().isDegenerate());
    EXPECT_EQ(plane.getD(), 0.0);
    EXPECT_FALSE(plane.hasOnPositiveSide(Point3(4, 5, 6)));
    EXPECT_FALSE(plane.hasOnNegativeSide(Point3(4, 5, 6)));
}

TEST(Plane, ThroughThreePointsFollowsRightHandRule)
{
    const Plane up(Point3(0, 0, 5), Point3(1, 0, 5), Point3(0, 1, 5));
    expectVector(up.getNormal(), 0, 0, 1);
    EXPECT_EQ(up.getD(), 5.0);

    // Swapping the last two points flips the normal and the sign of D together, so both planes
    // describe the same set z = 5.
    const Plane down(Point3(0, 0, 5), Point3(0, 1, 5), Point3(1, 0, 5));
    expectVector(down.getNormal(), 0, 0, -1);
    EXPECT_EQ(down.getD(), -5.0);

    // These points span x + y + z = 1. Dividing by the normal's length, the root of 3, gives equal
    // components and the same value, about 0.577, for D.
    const Plane slanted(Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1));
    const double s(1.0 / std::sqrt(3.0));
    expectVector(slanted.getNormal(), s, s, s);
    EXPECT_NEAR(slanted.getD(), s, 1e-12);
}

TEST(Plane, DegenerateTriangleIsReportedAndThrows)
{
    struct Case {
        Point3 p0, p1, p2;
    };
    // Three ways to span no plane: distinct points on one line, two equal points, and three equal
    // points.
    const Case cases[] = {
        {Point3(0, 0, 0), Point3(1, 0, 0), Point3(3, 0, 0)},
        {Point3(1, 1, 1), Point3(1, 1, 1), Point3(2, 3, 4)},
        {Point3(1, 1, 1), Point3(1, 1, 1), Point3(1, 1, 1)},
    };
    for (const Case& c : cases) {
        const std::string out(bugOutput([&] { Plane(c.p0, c.p1, c.p2); }));
        EXPECT_NE(out.find(", ERROR: Degenerate plane"), std::string::npos) << out;
        EXPECT_NE(out.find("Plane::Plane("), std::string::npos) << out;
        EXPECT_NE(out.find(failedCondition("false")), std::string::npos) << out;
    }
}

TEST(Plane, IntersectLine)
{
    const Plane plane(Point3(0, 0, 0), Vector3(0, 0, 2));
    bool ok(false);
    // The plane lies behind the first point: the direction is (0, 0, 2) and the height 1, so the
    // hit is half a direction backwards, at (1, 1, 0).
    const Point3 hit(plane.intersectLine(Point3(1, 1, 1, 9, 9, 9, 9), Point3(1, 1, 3), ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(hit, Point3(1, 1, 0));
    EXPECT_FALSE(hit.hasColor());

    // The segment's ends need not straddle the plane: the line is infinite.
    const Point3 beyond(plane.intersectLine(Point3(0, 0, 2), Point3(2, 2, 1), ok));
    EXPECT_TRUE(ok);
    // From (0, 0, 2) along (2, 2, -1) the height reaches 0 after two steps, which gives (4, 4, 0).
    expectPoint(beyond, 4, 4, 0);

    // A parallel line has no hit. The first point comes back unchanged, colour included, so
    // callers must test ok before they use the result.
    const Point3 parallel(plane.intersectLine(Point3(0, 0, 1, 5, 6, 7, 8), Point3(1, 0, 1), ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(parallel, Point3(0, 0, 1));
    EXPECT_TRUE(parallel.hasColor());
    EXPECT_EQ(int(parallel.r()), 5);
}

TEST(Geometry, HeronArea)
{
    struct Case {
        double a, b, c, area;
    };
    // With sides 3, 4, 5 the half circumference is 6 and the radicand 6 * 3 * 2 * 1 = 36, hence
    // area 6. For 1, 1, 3 it is 2.5 * 1.5 * 1.5 * -0.5, below zero, and the area is 0 rather than
    // NaN.
    const Case cases[] = {
        {3, 4, 5, 6},
        {1, 2, 3, 0},  // radicand exactly 0
        {1, 1, 3, 0},  // radicand negative: no such triangle
        {2, 2, 2, std::sqrt(3.0)},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(computeArea(c.a, c.b, c.c), c.area) << c.a << " " << c.b << " " << c.c;
}

TEST(Geometry, HeronAreaOfNaNSideReportsAndThrows)
{
    const std::string out(bugOutput([] { computeArea(NaN, 1, 2); }));
    // rfind with start position 0 can match only at the beginning, so this is a prefix test: the
    // warning and the values must come before anything else.
    EXPECT_EQ(out.rfind("\n" + qorvel_test::ansi("0;93m") +
                            "      [QORVEL Message] computeArea(), WARNING: invalid value, no area for "
                            "this triangle" + qorvel_test::ansi("m") + "\n\nownHalfCircf=nan\nlen0=nan\nlen1=1\nlen2=2\n",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find(failedCondition("false")), std::string::npos) << out;

    // The NaN spoils the two edges that meet at p1, and getArea25D ends in the same report as
    // computeArea.
    Point3 p0(0, 0, 0), p1(NaN, 0, 0), p2(0, 1, 0);
    EXPECT_NE(bugOutput([&] { getArea25D(&p0, &p1, &p2); }).find("ownHalfCircf="), std::string::npos);
}

TEST(Geometry, TriangleAreas)
{
    struct Case {
        Point3 p0, p1, p2;
        double area;
    };
    const Case cases[] = {
        {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), 0.5},
        {Point3(0, 0, 0), Point3(0, 1, 0), Point3(1, 0, 0), 0.5},
        {Point3(1, 1, 1), Point3(4, 1, 1), Point3(1, 1, 5), 6},
        {Point3(0, 0, 0), Point3(1, 1, 1), Point3(2, 2, 2), 0},
        {Point3(2, 2, 2), Point3(2, 2, 2), Point3(2, 2, 2), 0},
    };
    // Copied per case, so that the area functions get pointers to points that are not const.
    for (Case c : cases) {
        EXPECT_NEAR(getArea(&c.p0, &c.p1, &c.p2), c.area, 1e-12) << c.p0 << c.p1 << c.p2;
        // The tolerance is wider because this area comes from side lengths. For collinear points
        // the radicand should be 0, and a rounding error near 1e-16 in it grows to about 1e-8
        // under the root.
        EXPECT_NEAR(getArea25D(&c.p0, &c.p1, &c.p2), c.area, 1e-7) << c.p0 << c.p1 << c.p2;
    }
}

TEST(Geometry, AnglesOfUnitVectors)
{
    const Vector3 ex(1, 0, 0);
    EXPECT_EQ(getAngleDegree(ex, ex), 0.0);
    EXPECT_EQ(getAngleRad(ex, ex), 0.0);
    EXPECT_NEAR(getAngleDegree(ex, Vector3(0, 1, 0)), 90.0, 1e-8);
    EXPECT_NEAR(getAngleRad(ex, Vector3(0, 1, 0)), PI / 2, 1e-12);
    EXPECT_NEAR(getAngleDegree(ex, Vector3(0.5, std::sqrt(0.75), 0)), 60.0, 1e-8);
    // The dot product is exactly -1 here, so the angle goes through acos and the rounded degree
    // factor. The result is slightly below 180, unlike the exact 180.0 expected for the clamped
    // case below.
    EXPECT_EQ(getAngleDegree(ex, -ex), 57.295779513 * PI);

    // Rounding pushes these dot products just outside [-1, 1]; no NaN from acos.
    const Vector3 u(normalize(Vector3(1, 1, 1)));
    // Asserts the premise: if normalize rounded differently, the clamping would no longer be
    // exercised and the checks below would prove nothing.
    ASSERT_GT(u * u, 1.0);
    ASSERT_LT(u * -u, -1.0);
    EXPECT_EQ(getAngleDegree(u, u), 0.0);
    EXPECT_EQ(getAngleRad(u, u), 0.0);
    EXPECT_EQ(getAngleDegree(u, -u), 180.0);
    EXPECT_EQ(getAngleRad(u, -u), PI);
}

TEST(Geometry, TriangleNormal)
{
    struct Case {
        Point3 p0, p1, p2;
        bool ok;
        Vector3 normal;
    };
    // For the third row the edges (0, 3, 0) and (0, 0, 4) give (12, 0, 0), hence the x axis. In
    // the tiny triangle a plain cross product would be about 1e-320, whose square underflows to 0.
    const Case cases[] = {
        {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), true, Vector3(0, 0, 1)},
        {Point3(0, 0, 0), Point3(0, 1, 0), Point3(1, 0, 0), true, Vector3(0, 0, -1)},
        {Point3(5, 5, 5), Point3(5, 8, 5), Point3(5, 5, 9), true, Vector3(1, 0, 0)},
        // Tiny triangles keep a unit normal: the edges are normalised before the cross product.
        {Point3(0, 0, 0), Point3(1e-160, 0, 0), Point3(0, 1e-160, 0), true, Vector3(0, 0, 1)},
        {Point3(0, 0, 0), Point3(0, 0, 0), Point3(0, 1, 0), false, Vector3()},
        {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 0, 0), false, Vector3()},
        {Point3(0, 0, 0), Point3(1, 0, 0), Point3(3, 0, 0), false, Vector3()},
        {Point3(0, 0, 0), Point3(1, 0, 0), Point3(-2, 0, 0), false, Vector3()},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so the function has to set it on success
        // and on failure.
        bool ok(!c.ok);
        const Vector3 n(getNormalVector(c.p0, c.p1, c.p2, ok));
        EXPECT_EQ(ok, c.ok) << c.p0 << c.p1 << c.p2;
        expectVector(n, c.normal.x(), c.normal.y(), c.normal.z());
    }
}

TEST(Geometry, PlaneFitFindsNormalAndCentroid)
{
    struct Case {
        std::vector<Point3> points;
        Vector3 normal;  // up to sign
        Point3 centre;
    };
    const double h(std::sqrt(0.5));
    // The last five points all satisfy z = x, which gives the normal (h, 0, -h). Their x values 0,
    // 1, 0, 1, 2 average to 0.8 and their y values 0, 0, 1, 1, 3 to 1.
    const Case cases[] = {
        {{Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(1, 1, 0)}, Vector3(0, 0, 1), Point3(0.5, 0.5, 0)},
        {{Point3(2, 0, 0), Point3(2, 1, 0), Point3(2, 0, 1), Point3(2, 1, 1)}, Vector3(1, 0, 0), Point3(2, 0.5, 0.5)},
        {{Point3(0, 7, 0), Point3(1, 7, 0), Point3(0, 7, 1)}, Vector3(0, 1, 0), Point3(1.0 / 3, 7, 1.0 / 3)},
        {{Point3(0, 0, 0), Point3(1, 0, 1), Point3(0, 1, 0), Point3(1, 1, 1), Point3(2, 3, 2)}, Vector3(h, 0, -h),
         Point3(0.8, 1, 0.8)},
    };
    for (const Case& c : cases) {
        // pts holds addresses into this copy, so it must not be resized while they are in use.
        std::vector<Point3> points(c.points);
        std::vector<Point3*> pts;
        for (Point3& p : points) pts.push_back(&p);
        Vector3 normal;
        // Starts with a wrong position and a colour, to show that the fit replaces both.
        Point3 centre(9, 9, 9, 1, 1, 1, 1);
        ASSERT_TRUE(estimateNNV(pts, normal, centre)) << c.points.front();
        // A fitted plane has no preferred side, so only the absolute value of the dot product is
        // compared.
        EXPECT_NEAR(std::fabs(normal * c.normal), 1.0, 1e-12) << normal;
        expectPoint(centre, c.centre.x(), c.centre.y(), c.centre.z());
        EXPECT_FALSE(centre.hasColor());
    }
}

TEST(Geometry, PlaneFitWithoutPlaneLeavesOutputsAlone)
{
    const std::vector<std::vector<Point3>> cases = {
        {},
        {Point3(0, 0, 0), Point3(1, 1, 1)},
        {Point3(0, 0, 0), Point3(1, 0, 0), Point3(2, 0, 0)},
        {Point3(0, 0, 0), Point3(1, 2, 3), Point3(2, 4, 6), Point3(-1, -2, -3)},
        {Point3(4, 4, 4), Point3(4, 4, 4), Point3(4, 4, 4)},
    };
    for (const auto& c : cases) {
        std::vector<Point3> points(c);
        std::vector<Point3*> pts;
        for (Point3& p : points) pts.push_back(&p);
        // Marker values that no case would produce. A failed fit must leave them untouched, hence
        // the tolerance 0 below.
        Vector3 normal(7, 8, 9);
        Point3 centre(1, 2, 3, 4, 5, 6, 7);
        EXPECT_FALSE(estimateNNV(pts, normal, centre)) << c.size();
        expectVector(normal, 7, 8, 9, 0);
        EXPECT_EQ(centre, Point3(1, 2, 3));
        EXPECT_TRUE(centre.hasColor());
    }
}

TEST(Geometry, PlaneFitOfNaNThrows)
{
    std::vector<Point3> points = {Point3(0, 0, 0), Point3(NaN, 0, 0), Point3(0, 1, 0)};
    std::vector<Point3*> pts = {&points[0], &points[1], &points[2]};
    Vector3 normal;
    Point3 centre;
    // The NaN reaches the determinants, where a comparison with it is false, so the condition
    // cannot hold. The string is the condition's source text and has to follow any rewording of
    // it.
    expectBug("detZ>=detX && detZ>=detY", [&] { estimateNNV(pts, normal, centre); });
}

TEST(Geometry, VolumeOfClosedSoup)
{
    struct Case {
        double offset;
        bool inward;
        int extraCorners;
        double volume;
    };
    // Moving the cube must not change the volume, turning it inside out negates it, and one or two
    // corners after the last whole triangle do not count.
    const Case cases[] = {
        {0, false, 0, 1},
        {100, false, 0, 1},
        {-3.5, true, 0, -1},
        {0, false, 1, 1},
        {0, false, 2, 1},
    };
    for (const Case& c : cases) {
        std::vector<Point3> corners(unitCube(c.offset));
        if (c.inward) {
            // Exchanging two corners reverses the winding of each triangle and with it the sign of
            // its contribution.
            for (size_t i = 0; i < corners.size(); i += 3) std::swap(corners[i + 1], corners[i + 2]);
        }
        for (int i = 0; i < c.extraCorners; ++i) corners.push_back(Point3(50, 60, 70 + i));
        EXPECT_NEAR(computeVolume(corners), c.volume, 1e-9) << c.offset << " " << c.extraCorners;
    }
}

TEST(Geometry, VolumeIgnoresDegenerateTrianglesAndEmptyInput)
{
    std::vector<Point3> corners(unitCube(0));
    // Two triangles without area, one with a repeated corner and one along the diagonal. Far from
    // the cube or not, they must add nothing.
    for (const Point3& p : {Point3(5, 5, 5), Point3(5, 5, 5), Point3(9, 9, 9), Point3(0, 0, 0), Point3(1, 1, 1),
                            Point3(2, 2, 2)}) {
        corners.push_back(p);
    }
    EXPECT_NEAR(computeVolume(corners), 1.0, 1e-9);

    std::vector<Point3> empty;
    EXPECT_EQ(computeVolume(empty), 0.0);
    std::vector<Point3*> emptyPtrs;
    EXPECT_EQ(computeVolume(emptyPtrs), 0.0);

    // An open soup measures the cone from the first corner.
    std::vector<Point3> single = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    // The apex is a corner of the only triangle, so its tetrahedron is flat.
    EXPECT_EQ(computeVolume(single), 0.0);
}

TEST(ColorUtils, ConversionsMatchReferenceValues)
{
    using namespace ColorUtils;
    const xyzColor white(rgbToXyz(rgbColor{255, 255, 255}));
    EXPECT_NEAR(white.x, 95.05f, 1e-3f);
    EXPECT_NEAR(white.y, 100.0f, 1e-3f);
    EXPECT_NEAR(white.z, 108.9f, 1e-3f);

    const xyzColor red(rgbToXyz(rgbColor{255, 0, 0}));
    EXPECT_NEAR(red.x, 41.24f, 1e-3f);
    EXPECT_NEAR(red.y, 21.26f, 1e-3f);
    EXPECT_NEAR(red.z, 1.93f, 1e-3f);

    const labColor redLab(xyzToCIELAB(red));
    EXPECT_NEAR(redLab.l, 53.2329f, 1e-3f);
    EXPECT_NEAR(redLab.a, 80.1093f, 1e-3f);
    EXPECT_NEAR(redLab.b, 67.2201f, 1e-3f);

    const labColor whiteLab(xyzToCIELAB(white));
    // The tolerance for a and b allows for a small mismatch between the converted white and the
    // reference white, since both are scaled differences of nearly equal terms.
    EXPECT_NEAR(whiteLab.l, 100.0f, 1e-3f);
    EXPECT_NEAR(whiteLab.a, 0.0f, 0.02f);
    EXPECT_NEAR(whiteLab.b, 0.0f, 0.02f);
}

TEST(ColorUtils, DeltaE)
{
    using ColorUtils::rgbColor;
    struct Case {
        rgbColor c1, c2;
        float deltaE;
    };
    // The value is the straight distance in Lab. For red against black it is the root of 53.2329²
    // + 80.1093² + 67.2201², about 117.345; black against white differs in lightness alone.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, 0.0f},
        {{12, 200, 77}, {12, 200, 77}, 0.0f},
        {{0, 0, 0}, {255, 255, 255}, 100.0f},
        {{255, 0, 0}, {0, 0, 0}, 117.3447f},
        {{0, 0, 0}, {1, 1, 1}, 0.27417f},  // both on the linear pieces near black
        {{10, 20, 30}, {11, 20, 30}, 0.29109f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ColorUtils::getColorDeltaE(c.c1, c.c2), c.deltaE, 2e-3f) << c.c2.r << "," << c.c2.g << "," << c.c2.b;
        EXPECT_EQ(ColorUtils::getColorDeltaE(c.c1, c.c2), ColorUtils::getColorDeltaE(c.c2, c.c1));
    }
}
