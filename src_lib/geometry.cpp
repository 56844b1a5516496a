/*
 * Computes areas, angles, normals, a least-squares plane and the signed volume of a triangle soup.
 * The functions keep no state and build on one another: the volume takes its normals from
 * getNormalVector and its areas from the side lengths through computeArea. Degenerate triangles
 * are answered by a flag or a zero, while a NaN in the area formula ends in a failed check.
 */
#include "geometry.h"

#include <cmath>
#include <iostream>

#include "tools.h"

namespace VELTH_QORVEL
{

namespace
{
// M_PI is not standard C++ and is missing on some platforms.
const double PI(3.14159265358979323846);
} // namespace

double getArea(Point3* p0, Point3* p1, Point3* p2)
{
    return 0.5 * crossProduct(*p1 - *p0, *p2 - *p0).length();
}

double computeArea(double a, double b, double c)
{
    const double s((a + b + c) * 0.5);
    // Sides 3, 4, 5 give s = 6 and q = 3 * 6 * 2 * 1 = 36, so the area is 6. An infinite side also
    // makes q NaN, through infinity minus infinity.
    const double q(((s - a) * s) * (s - b) * (s - c));
    if (std::isnan(q)) {
        warning("computeArea()", "invalid value, no area for this triangle");
        std::cout << "ownHalfCircf=" << s << std::endl;
        std::cout << "len0=" << a << std::endl;
        std::cout << "len1=" << b << std::endl;
        std::cout << "len2=" << c << std::endl;
        QASSERT(false);
    }
    if (q <= 0.0) return 0.0;
    return std::sqrt(q);
}

double getArea25D(Point3* p0, Point3* p1, Point3* p2)
{
    return computeArea((*p1 - *p0).length(), (*p2 - *p1).length(), (*p0 - *p2).length());
}

double getAngleDegree(const Vector3& u, const Vector3& v)
{
    const double dot(u * v);
    if (dot > 1.0) return 0.0;
    if (dot < -1.0) return 180.0;
    // The factor is 180 / pi; a dot product of 0 gives 90.
    return 57.295779513 * std::acos(dot);
}

double getAngleRad(const Vector3& u, const Vector3& v)
{
    const double dot(u * v);
    if (dot > 1.0) return 0.0;
    if (dot < -1.0) return PI;
    return std::acos(dot);
}

Vector3 getNormalVector(const Point3& p0, const Point3& p1, const Point3& p2, bool& ok)
{
    const Vector3 a(p1 - p0), b(p2 - p0);
    if (a.isDegenerate() || b.isDegenerate()) {
        ok = false;
        return Vector3();
    }
    // Unit edges first: the test for collinearity below must not depend on the triangle's size.
    const Vector3 c(crossProduct(normalize(a), normalize(b)));
    if (c.length() == 0.0) {
        ok = false;
        return c;
    }
    ok = true;
    return normalize(c);
}

bool estimateNNV(std::vector<Point3*>& pts, Vector3& normal, Point3& centre)
{
    if (pts.size() < 3) return false;

    double mx(0.0), my(0.0), mz(0.0);
    for (const Point3* p : pts) p->addOwnCoords(mx, my, mz);
    const double n(static_cast<double>(pts.size()));
    mx /= n;
    my /= n;
    mz /= n;

    // The sums are not divided by n: a common factor changes only the length of the vector solved
    // for below, not its direction.
    double xx(0.0), xy(0.0), xz(0.0), yy(0.0), yz(0.0), zz(0.0);
    for (const Point3* p : pts) {
        const double dx(p->x() - mx), dy(p->y() - my), dz(p->z() - mz);
        xx += dx * dx;
        xy += dx * dy;
        xz += dx * dz;
        yy += dy * dy;
        yz += dy * dz;
        zz += dz * dz;
    }

    // Solve along the axis whose 2x2 minor is largest: it is the best conditioned of the three.
    const double detX(yy * zz - yz * yz);
    const double detY(xx * zz - xz * xz);
    const double detZ(xx * yy - xy * xy);
    Vector3 nv;
    // For a square with corners at x and y = -1 or 1 and z = 0, xx = yy = 4 and the other sums are
    // 0, so detZ = 16 wins and the normal is (0, 0, 1). Points on one line bring all three minors
    // to 0, up to rounding.
    if (detX >= detY && detX >= detZ) {
        nv = Vector3(detX, xz * yz - xy * zz, xy * yz - xz * yy);
    } else if (detY >= detX && detY >= detZ) {
        nv = Vector3(xz * yz - xy * zz, detY, xy * xz - yz * xx);
    } else {
        QASSERT(detZ>=detX && detZ>=detY);
        nv = Vector3(xy * yz - xz * yy, xy * xz - yz * xx, detZ);
    }
    if (nv.isDegenerate()) return false;

    normal = normalize(nv);
    centre = Point3(mx, my, mz);
    return true;
}

double computeVolume(std::vector<Point3*>& corners)
{
    // Volumes of the tetrahedra from a reference corner to each triangle; the reference on the
    // soup itself keeps the terms small and the cancellation mild.
    const Point3 ref(corners.empty() ? Point3() : *corners[0]);
    double volume(0.0);
    // Adding to i rather than subtracting from size() keeps the unsigned arithmetic from wrapping
    // when there are fewer than two corners.
    for (size_t i = 0; i + 2 < corners.size(); i += 3) {
        Point3* p0(corners[i]);
        Point3* p1(corners[i + 1]);
        Point3* p2(corners[i + 2]);
        bool ok(false);
        const Vector3 nv(getNormalVector(*p0, *p1, *p2, ok));
        const double area(getArea25D(p0, p1, p2));
        // A third of base area times signed height. For the tetrahedron (0,0,0), (1,0,0), (0,1,0),
        // (0,0,1) with the first corner as reference, only the slanted face counts: 0.866 * 0.577
        // / 3 = 0.1667. A failed normal is the zero vector and adds nothing, so ok needs no test.
        volume += area * ((*p0 - ref) * nv) / 3.0;
    }
    return volume;
}

double computeVolume(std::vector<Point3>& corners)
{
    // These pointers refer into corners, which must not be resized while they are in use.
    std::vector<Point3*> vCorners;
    vCorners.reserve(corners.size());
    for (Point3& p : corners) vCorners.push_back(&p);
    return computeVolume(vCorners);
}

} // namespace VELTH_QORVEL
