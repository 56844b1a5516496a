/*
 * Both constructors reduce their input to a unit normal and the offset d, the form in which
 * intersectLine solves for the crossing point.
 */
#include "Plane.h"

#include "geometry.h"
#include "tools.h"

namespace VELTH_QORVEL
{

Plane::Plane(const Point3& p, const Vector3& n) : normal(normalize(n)), d(0.0)
{
    d = (normal.x() * p.x() + normal.y() * p.y()) + normal.z() * p.z();
}

Plane::Plane(const Point3& p0, const Point3& p1, const Point3& p2) : normal(), d(0.0)
{
    // Normalising the edges first keeps the cross product's length meaningful for tiny and
    // huge triangles alike.
    const Vector3 c(crossProduct(normalize(p1 - p0), normalize(p2 - p0)));
    const double cLen(c.length());
    if (cLen == 0.0) {
        errorMsg(QLOCATION, "Degenerate plane");
        QASSERT(false);
    }
    // Unit edges 30 degrees apart give a cross product of length 0.5, so it still needs scaling.
    normal = c / cLen;
    const double vecLen(normal.length());
    QASSERT(vecLen>.99 && vecLen<1.01);
    d = (normal.x() * p0.x() + normal.y() * p0.y()) + normal.z() * p0.z();
}

Point3 Plane::intersectLine(const Point3& a, const Point3& b, bool& ok) const
{
    const Vector3 v(b - a);
    const double den(normal * v);
    if (den == 0.0) {
        ok = false;
        return a;
    }
    ok = true;
    // The fraction of the way from a to b, not clamped to 0..1: for normal (0, 0, 1), d = 3, a.z =
    // 1 and b.z = 5 it is (3 - 1) / 4 = 0.5.
    const double t((d - normal * Vector3(a.x(), a.y(), a.z())) / den);
    return a + v * t;
}

} // namespace VELTH_QORVEL
