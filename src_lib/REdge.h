// REdge: an edge of the coordinate mesh and the triangles registered on it.
//
// Edges live in the mesh's pool for the life of the mesh; an edge whose triangles were all
// killed stays, empty, and comes back to life when a triangle is made on its two vertices.
#pragma once

#include <cstddef>
#include <vector>

#include "Point3.h"
#include "RTriangle.h"

namespace VELTH_QORVEL
{

class REdge
{
public:
    // p0 must come before p1 in vertex order.
    REdge(Point3* p0, Point3* p1, size_t serial);

    Point3* getVtx0() const
    {
        return pVtx0;
    }
    Point3* getVtx1() const
    {
        return pVtx1;
    }
    Point3* getVertex(int i) const;
    bool has(const Point3* p) const
    {
        return pVtx0 == p || pVtx1 == p;
    }
    Point3* getOtherPoint(const Point3* p) const;

    // Number of alive triangles on the edge: 1 border, 2 manifold, more non-manifold.
    int getDegree() const;
    bool isAlive() const;
    void getAliveTriangles(std::vector<RTriangle*>& out) const;
    // The first two alive triangles (null where there is none); true when there are exactly two
    // (exact) or at least two.
    bool getTwoTriangles(RTriangle*& t0, RTriangle*& t1, bool exact) const;
    // The one alive triangle other than t; null when there is none or more than one.
    RTriangle* getUniqueOtherTriangle(const RTriangle* t) const;
    // Removes t; the last entry takes its place.
    void checkOut(RTriangle* t);

    Point3* pVtx0;
    Point3* pVtx1;
    std::vector<RTriangle*> vRT;
    // Creation order within the edge pool.
    size_t serial;
};

} // namespace VELTH_QORVEL
