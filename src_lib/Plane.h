// Plane: an oriented plane normal · p = d; the normal points to the positive side.
//
// Used to place cell points on triangles (projection) and to cut cells (side tests, line
// intersection) when triangle soups are turned into cell points.
#pragma once

#include "Point3.h"
#include "Vector3.h"

namespace VELTH_QORVEL
{

class Plane
{
public:
    // The plane through p with normal n, normalised. A zero n gives the zero normal and d = 0.
    Plane(const Point3& p, const Vector3& n);
    // The plane through three points, oriented by the right-hand rule. Collinear or coincident
    // points have no plane: reported, then QorvelBugException.
    Plane(const Point3& p0, const Point3& p1, const Point3& p2);

    const Vector3& getNormal() const { return normal; }
    double getD() const { return d; }

    double signedDistance(const Point3& p) const
    {
        return (p.x() * normal.x() + p.y() * normal.y()) + p.z() * normal.z() - d;
    }
    bool hasOnPositiveSide(const Point3& p) const { return signedDistance(p) > 0.0; }
    bool hasOnNegativeSide(const Point3& p) const { return signedDistance(p) < 0.0; }

    // The foot of p on the plane; a new position, so without colour.
    Point3 projection(const Point3& p) const { return p - normal * signedDistance(p); }

    // Where the infinite line through a and b meets the plane (without colour). A line parallel
    // to the plane gives ok = false and a copy of a.
    Point3 intersectLine(const Point3& a, const Point3& b, bool& ok) const;

private:
    Vector3 normal;
    double d;
};

} // namespace VELTH_QORVEL
