// Triangle measures, angles, normals, plane fits and enclosed volumes shared by the point
// preparation, the triangle-soup rasterisation and the mesh operations. Double precision
// throughout; sums are formed in a fixed order so that results repeat bit for bit.
#pragma once

#include <vector>

#include "Point3.h"
#include "Vector3.h"

namespace VELTH_QORVEL
{

// u × v by the right-hand rule.
inline Vector3 crossProduct(const Vector3& u, const Vector3& v)
{
    return Vector3(u.y() * v.z() - u.z() * v.y(), u.z() * v.x() - u.x() * v.z(), u.x() * v.y() - u.y() * v.x());
}

// Area of the triangle from the cross product of its edge vectors.
double getArea(Point3* p0, Point3* p1, Point3* p2);

// Area of a triangle with side lengths a, b, c (Heron). Rounding that makes a degenerate
// triangle's radicand negative gives 0; a NaN side is reported and throws QorvelBugException.
double computeArea(double a, double b, double c);

// computeArea of the three side lengths.
double getArea25D(Point3* p0, Point3* p1, Point3* p2);

// Angle between two unit vectors from their dot product; a dot product pushed out of [-1, 1]
// by rounding is clamped. Callers normalise first.
double getAngleDegree(const Vector3& u, const Vector3& v);
double getAngleRad(const Vector3& u, const Vector3& v);

// Unit normal of the triangle by the right-hand rule. Coincident or collinear corners give
// ok = false and the zero vector.
Vector3 getNormalVector(const Point3& p0, const Point3& p1, const Point3& p2, bool& ok);

// Least-squares plane through the points: the normal (unit length, sign not controlled) and the
// centroid. Fewer than 3 points or points on one line give false and leave both outputs as they
// were.
bool estimateNNV(std::vector<Point3*>& pts, Vector3& normal, Point3& centre);

// Signed volume enclosed by a triangle soup given as corners in threes: positive when the
// right-hand-rule normals point outwards. One or two trailing corners are ignored.
double computeVolume(std::vector<Point3*>& corners);
double computeVolume(std::vector<Point3>& corners);

} // namespace VELTH_QORVEL
