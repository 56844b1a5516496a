/*
 * Pins the observable behaviour of Point3 and Vector3 with small literal values whose results can
 * be worked out by hand. Each test builds its own objects and shares no state with the others, so
 * they can run in any order. Two helpers check the colour channels and the vector components.
 * Point equality ignores colour, so tests that care about colour check the flag and the channels
 * separately from the position. Table-driven cases stream the operand into the failure message to
 * show which row broke.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "Point3.h"
#include "Vector3.h"
#include "helpers/capture.h"

using namespace VELTH_QORVEL;

namespace
{

// The casts make a failure print channel values as numbers, not characters. The colour flag is not
// looked at here, so callers check hasColor() themselves.
void expectColor(const Point3& p, int r, int g, int b, int a)
{
    EXPECT_EQ(int(p.r()), r);
    EXPECT_EQ(int(p.g()), g);
    EXPECT_EQ(int(p.b()), b);
    EXPECT_EQ(int(p.a()), a);
}

// EXPECT_DOUBLE_EQ tolerates 4 units in the last place, which leaves room for rounded results such
// as the 0.6 and 0.8 from normalize.
void expectVector(const Vector3& v, double x, double y, double z)
{
    EXPECT_DOUBLE_EQ(v.x(), x);
    EXPECT_DOUBLE_EQ(v.y(), y);
    EXPECT_DOUBLE_EQ(v.z(), z);
}

} // namespace

TEST(Point3, ConstructorsSetCoordinatesChannelsAndFlag)
{
    const Point3 p0;
    EXPECT_EQ(p0.x(), 0.0);
    EXPECT_FALSE(p0.hasColor());
    expectColor(p0, 0, 0, 0, 0);

    const Point3 p1(1, 2, 3);
    double x(0), y(0), z(0);
    p1.xyz(x, y, z);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 2.0);
    EXPECT_EQ(z, 3.0);
    EXPECT_FALSE(p1.hasColor());
    expectColor(p1, 0, 0, 0, 0);

    const Point3 p2(1, 2, 3, 10, 20, 30, 40);
    EXPECT_TRUE(p2.hasColor());
    expectColor(p2, 10, 20, 30, 40);
    const Point3 copy(p2);
    EXPECT_TRUE(copy.hasColor());
    expectColor(copy, 10, 20, 30, 40);
}

TEST(Point3, EqualityComparesCoordinatesOnly)
{
    EXPECT_TRUE(Point3(1, 2, 3) == Point3(1, 2, 3, 255, 0, 0, 255));
    EXPECT_FALSE(Point3(1, 2, 3) != Point3(1, 2, 3, 255, 0, 0, 255));
    // Comparison has no tolerance: a difference of 1e-7 in z already makes two points unequal.
    EXPECT_TRUE(Point3(1, 2, 3) != Point3(1, 2, 3.0000001));

    const Point3 withNaN(1, std::nan(""), 3);
    EXPECT_FALSE(withNaN == withNaN);
    EXPECT_TRUE(withNaN != withNaN);
}

TEST(Point3, OrderIsLexicographicOnXyz)
{
    struct Case {
        Point3 p, q;
        bool less, greater;
    };
    // The first differing coordinate decides: (0, 9, 9) is less than (1, 0, 0) because 0 < 1,
    // whatever y and z hold. Points differing only in colour are neither less nor greater, which
    // agrees with operator==.
    const Case cases[] = {
        {Point3(1, 2, 3), Point3(1, 2, 4), true, false},
        {Point3(1, 2, 4), Point3(1, 2, 3), false, true},
        {Point3(0, 9, 9), Point3(1, 0, 0), true, false},
        {Point3(1, 0, 9), Point3(1, 1, 0), true, false},
        {Point3(1, 2, 3), Point3(1, 2, 3, 9, 9, 9, 9), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.p < c.q, c.less) << c.p << " vs " << c.q;
        EXPECT_EQ(c.p > c.q, c.greater) << c.p << " vs " << c.q;
    }
}

TEST(Point3, MovingKeepsTheColour)
{
    Point3 p(1, 2, 3, 10, 20, 30, 40);
    // The argument has no colour, yet p keeps its own: set() moves the position only.
    p.set(Point3(7, 8, 9));
    EXPECT_EQ(p, Point3(7, 8, 9));
    EXPECT_TRUE(p.hasColor());
    expectColor(p, 10, 20, 30, 40);

    p.set(4, 5, 6);
    EXPECT_EQ(p, Point3(4, 5, 6));
    EXPECT_TRUE(p.hasColor());
}

TEST(Point3, DisplacedPointHasNoColour)
{
    const Point3 p(1, 2, 3, 10, 20, 30, 40);
    const Point3 plus(p + Vector3(1, 1, 1));
    const Point3 minus(p - Vector3(1, 1, 1));
    EXPECT_EQ(plus, Point3(2, 3, 4));
    EXPECT_EQ(minus, Point3(0, 1, 2));
    for (const Point3& q : {plus, minus}) {
        EXPECT_FALSE(q.hasColor());
        expectColor(q, 0, 0, 0, 0);
    }
    // Subtracting a point, unlike subtracting a Vector3, yields a vector: (1-0, 2-0, 3-5).
    expectVector(p - Point3(0, 0, 5), 1, 2, -2);
}

TEST(Point3, SetAndClearColour)
{
    Point3 p(1, 2, 3);
    p.setColor(1, 2, 3, 4);
    EXPECT_TRUE(p.hasColor());
    expectColor(p, 1, 2, 3, 4);
    // Clearing zeroes the channels as well as the flag, unlike copyColorFrom() with two uncoloured
    // points, which leaves the channels alone.
    p.clearColor();
    EXPECT_FALSE(p.hasColor());
    expectColor(p, 0, 0, 0, 0);
}

TEST(Point3, ColourReadouts)
{
    const Point3 p(0, 0, 0, 255, 128, 0, 255);
    uint8_t r8, g8, b8, a8;
    p.getColor_255(r8, g8, b8, a8);
    EXPECT_EQ(int(g8), 128);
    float r, g, b, a;
    // The argument type picks the overload. The float version still uses the 0..255 scale;
    // getColor_1 is the one that divides by 255.
    p.getColor_255(r, g, b, a);
    EXPECT_EQ(g, 128.0f);
    p.getColor_1(r, g, b, a);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(g, 128.0f / 255.0f);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(p.getColorString(), "1 0.501961 0 1");
}

TEST(Point3, Accumulators)
{
    // Starting at 1 shows that the calls add to the sums instead of overwriting them: x is 1 + 1 +
    // 0.5*1 = 2.5, z is 1 + 3 + 0.5*3 = 5.5.
    double sx(1), sy(1), sz(1);
    const Point3 p(1, 2, 3, 10, 20, 30, 40);
    p.addOwnCoords(sx, sy, sz);
    p.addWeightedOwnCoords(0.5, sx, sy, sz);
    EXPECT_EQ(sx, 2.5);
    EXPECT_EQ(sy, 4.0);
    EXPECT_EQ(sz, 5.5);
    // Colour adds up unscaled on the 0..255 range: r is 1 + 10 + 10 = 21.
    float r(1), g(0), b(0), a(0);
    p.addOwnColor(r, g, b, a);
    p.addOwnColor(r, g, b, a);
    EXPECT_EQ(r, 21.0f);
    EXPECT_EQ(a, 80.0f);
}

TEST(Point3, CopyColourFromOnePoint)
{
    Point3 target(0, 0, 0, 1, 2, 3, 4);
    target.copyColorFrom(Point3(5, 5, 5, 9, 8, 7, 6));
    EXPECT_TRUE(target.hasColor());
    expectColor(target, 9, 8, 7, 6);
    EXPECT_EQ(target, Point3(0, 0, 0));

    target.copyColorFrom(Point3(1, 1, 1));
    EXPECT_FALSE(target.hasColor());
    expectColor(target, 0, 0, 0, 0);
}

TEST(Point3, CopyColourBetweenTwoPoints)
{
    const Point3 p(0, 0, 0, 10, 20, 30, 255);
    const Point3 q(1, 1, 1, 13, 21, 30, 0);
    const Point3 plain(2, 2, 2);

    Point3 t(5, 5, 5, 1, 1, 1, 1);
    t.copyColorFrom(p, q);
    EXPECT_TRUE(t.hasColor());
    // Each channel, alpha included, is the mean with halves rounded up: (10+13+1)/2 = 12,
    // (20+21+1)/2 = 21, (255+0+1)/2 = 128.
    expectColor(t, 12, 21, 30, 128);

    t = Point3(5, 5, 5);
    // With one coloured source its colour is taken whole. Averaging in the zero channels of plain
    // would turn 13 into 7.
    t.copyColorFrom(plain, q);
    EXPECT_TRUE(t.hasColor());
    expectColor(t, 13, 21, 30, 0);

    t = Point3(5, 5, 5);
    t.copyColorFrom(p, plain);
    EXPECT_TRUE(t.hasColor());
    expectColor(t, 10, 20, 30, 255);

    // Neither coloured: only the flag goes, the channels are left as they were.
    t = Point3(5, 5, 5, 7, 7, 7, 7);
    t.copyColorFrom(plain, plain);
    EXPECT_FALSE(t.hasColor());
    expectColor(t, 7, 7, 7, 7);
}

TEST(Point3, ChannelAverageRoundsHalfUpOverFullRange)
{
    // Covers all 65536 pairs. The top one, 255 and 255, needs the sum 511, which does not fit in 8
    // bits. ASSERT ends the test at the first wrong pair.
    for (int c0 = 0; c0 < 256; ++c0) {
        for (int c1 = 0; c1 < 256; ++c1) {
            Point3 t;
            t.copyColorFrom(Point3(0, 0, 0, uint8_t(c0), 0, 0, 0), Point3(0, 0, 0, uint8_t(c1), 0, 0, 0));
            ASSERT_EQ(int(t.r()), (c0 + c1 + 1) / 2) << c0 << " " << c1;
        }
    }
}

TEST(Point3, StreamShowsAddressCoordinatesAndColour)
{
    struct Case {
        Point3 p;
        std::string tail;
    };
    const Case cases[] = {
        {Point3(1, 2, 3), "1, 2, 3, no color"},
        {Point3(1.5, -2, 3, 255, 0, 7, 128), "1.5, -2, 3, color(255,0,7,128)"},
    };
    // The loop must bind by reference: the printed address is that of the streamed object, so both
    // streams have to see the same one.
    for (const Case& c : cases) {
        std::ostringstream ossAddr, ossPoint;
        ossAddr << static_cast<const void*>(&c.p);
        ossPoint << c.p;
        EXPECT_EQ(ossPoint.str(), "Point3 (" + ossAddr.str() + "): " + c.tail);
    }
}

TEST(Vector3, ComponentsAndCartesian)
{
    const Vector3 v(1, 2, 3);
    double x, y, z;
    v.xyz(x, y, z);
    // The weights give each component its own digit, 1 + 20 + 300, so swapped components would
    // change the sum.
    EXPECT_EQ(x + 10 * y + 100 * z, 321.0);
    EXPECT_EQ(v.getCartesian(0), 1.0);
    EXPECT_EQ(v.getCartesian(1), 2.0);
    EXPECT_EQ(v.getCartesian(2), 3.0);
    expectVector(Vector3(), 0, 0, 0);
}

TEST(Vector3, CartesianOutOfRangeReportsAndGivesLargestDouble)
{
    const Vector3 v(1, 2, 3);
    // These are the nearest invalid indices on either side of 0..2. The call reports on stderr and
    // still returns a value.
    for (int i : {3, -1}) {
        double value(0.0);
        EXPECT_EQ(qorvel_test::captureStderr([&] { value = v.getCartesian(i); }),
                  "getCartesian for i=" + std::to_string(i) + "\n");
        EXPECT_EQ(value, 1.7976931348623157e308);
        EXPECT_EQ(value, std::numeric_limits<double>::max());
    }
}

TEST(Vector3, InPlaceAndNewArithmetic)
{
    Vector3 v(1, 2, 3);
    v.add(Vector3(1, 1, 1));
    expectVector(v, 2, 3, 4);
    v += Vector3(1, 0, 0);
    expectVector(v, 3, 3, 4);
    // From (3, 3, 4) the two subtractions give (2, 2, 3) and then (2, 2, 2).
    v.sub(Vector3(1, 1, 1));
    v -= Vector3(0, 0, 1);
    expectVector(v, 2, 2, 2);
    v.mul(3);
    v *= 0.5;
    expectVector(v, 3, 3, 3);
    v.div(2);
    v /= 3;
    expectVector(v, 0.5, 0.5, 0.5);
    v.set(4, 5, 6);
    // The binary and unary operators return new vectors; each of these lines relies on v still
    // being (4, 5, 6).
    expectVector(v * 2, 8, 10, 12);
    expectVector(v / 2, 2, 2.5, 3);
    expectVector(-v, -4, -5, -6);
    expectVector(v + Vector3(1, 1, 1), 5, 6, 7);
    expectVector(v - Vector3(1, 1, 1), 3, 4, 5);
    v.reset();
    EXPECT_TRUE(v.isDegenerate());

    // Division by zero follows IEEE rules per component: 1/0 is infinity, -1/0 is minus infinity
    // and 0/0 is NaN.
    const Vector3 byZero(Vector3(1, -1, 0) / 0.0);
    EXPECT_EQ(byZero.x(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(byZero.y(), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(byZero.z()));
}

TEST(Vector3, DotProductAndLengths)
{
    EXPECT_EQ(Vector3(1, 2, 3) * Vector3(4, -5, 6), 12.0);
    EXPECT_EQ(Vector3(0, 3, 4).sqLength(), 25.0);
    EXPECT_EQ(Vector3(0, 3, 4).length(), 5.0);
}

TEST(Vector3, NormalTestUsesSquaredLength)
{
    struct Case {
        Vector3 v;
        bool isNV;
    };
    // The tolerance applies to the squared length. A length of 0.98 is only 0.02 away from 1, but
    // its square is 0.0396 away and fails.
    const Case cases[] = {
        {Vector3(0.99, 0, 0), true},   // 0.9801 is within 0.03 of 1
        {Vector3(0.98, 0, 0), false},  // 0.9604 is not
        {Vector3(0, 1.01, 0), true},
        {Vector3(0, 0, -1), true},
        {Vector3(0.6, 0.8, 0), true},
        {Vector3(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.isNV(), c.isNV) << c.v;
}

TEST(Vector3, DegenerateOnlyWhenExactlyZero)
{
    EXPECT_TRUE(Vector3().isDegenerate());
    EXPECT_TRUE(Vector3(-0.0, 0, 0).isDegenerate());
    // The square of 1e-300 underflows to 0, so a test on the squared length would call this vector
    // degenerate; the components themselves must be compared.
    EXPECT_FALSE(Vector3(0, 1e-300, 0).isDegenerate());
}

TEST(Vector3, MaximumComponents)
{
    struct Case {
        Vector3 v;
        int maxAbsIndex;
        double maxAbs, maxSigned;
    };
    // On equal magnitudes the lowest index wins, so (-5, 5, 1) gives 0. The largest absolute
    // component comes back without its sign, while the signed maximum can be negative, as -1 for
    // (-1, -2, -3).
    const Case cases[] = {
        {Vector3(-5, 5, 1), 0, 5, 5},
        {Vector3(1, -5, 5), 1, 5, 5},
        {Vector3(1, 2, -3), 2, 3, 2},
        {Vector3(-1, -2, -3), 2, 3, -1},
        {Vector3(2, 2, 2), 0, 2, 2},
        {Vector3(0, 4, 4), 1, 4, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.getMaxAbsIndex(), c.maxAbsIndex) << c.v;
        EXPECT_EQ(c.v.getMaxAbsComponent(), c.maxAbs) << c.v;
        EXPECT_EQ(c.v.getMaxComponent(), c.maxSigned) << c.v;
    }
}

TEST(Vector3, NormalizeGivesUnitOrZeroVector)
{
    // A zero vector has no direction and comes back as zero instead of the NaN that 0/0 would
    // give.
    expectVector(normalize(Vector3()), 0, 0, 0);
    expectVector(normalize(Vector3(0, 3, 4)), 0, 0.6, 0.8);
    // The squared length 1e-200 is still representable, so this tiny vector normalizes properly.
    expectVector(normalize(Vector3(0, 0, -1e-100)), 0, 0, -1);

    const Vector3 v(0, 3, 4);
    // normalize() returns its result and leaves the argument unchanged.
    normalize(v);
    expectVector(v, 0, 3, 4);
}

TEST(Vector3, StreamWritesComponents)
{
    std::ostringstream oss;
    oss << Vector3(1, -2.5, 3);
    EXPECT_EQ(oss.str(), "Vector3: 1, -2.5, 3");
}
