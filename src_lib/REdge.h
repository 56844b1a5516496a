// REdge: an edge of the coordinate mesh and the triangles registered on it.
//
// Edges live in the mesh's pool for the life of the mesh; an edge whose triangles were all
// killed stays, empty, and comes back to life when a triangle is made on its two vertices.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Point3.h"
#include "RTriangle.h"

namespace VELTH_QORVEL
{

// The triangles of one edge. Nearly every edge has one or two, so two live inside the edge and
// only non-manifold edges allocate: no heap block and no extra cache miss per edge.
class RTriangleList
{
public:
    RTriangleList() : aInline{NULL, NULL}, pHeap(NULL), num(0), capacity(INLINE)
    {
    }
    ~RTriangleList()
    {
        delete[] pHeap;
    }
    RTriangleList(const RTriangleList&) = delete;
    RTriangleList& operator=(const RTriangleList&) = delete;

    RTriangle** begin()
    {
        return data();
    }
    RTriangle** end()
    {
        return data() + num;
    }
    RTriangle* const* begin() const
    {
        return data();
    }
    RTriangle* const* end() const
    {
        return data() + num;
    }
    size_t size() const
    {
        return num;
    }
    bool empty() const
    {
        return num == 0;
    }
    RTriangle*& operator[](size_t i)
    {
        return data()[i];
    }
    RTriangle* operator[](size_t i) const
    {
        return data()[i];
    }
    RTriangle*& back()
    {
        return data()[num - 1];
    }
    void push_back(RTriangle* t)
    {
        if (num == capacity) grow();
        data()[num++] = t;
    }
    void pop_back()
    {
        --num;
    }
    void clear()
    {
        num = 0;
    }

private:
    static const uint32_t INLINE = 2;

    RTriangle** data()
    {
        return pHeap != NULL ? pHeap : aInline;
    }
    RTriangle* const* data() const
    {
        return pHeap != NULL ? pHeap : aInline;
    }
    void grow()
    {
        RTriangle** pNew(new RTriangle*[2 * capacity]);
        std::copy(begin(), end(), pNew);
        delete[] pHeap;
        pHeap = pNew;
        capacity *= 2;
    }

    RTriangle* aInline[INLINE];
    RTriangle** pHeap;
    uint32_t num;
    uint32_t capacity;
};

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
    // Alive triangles only: kill, the only way a triangle dies, checks it out of its three edges,
    // and a collapse moves only alive ones. So the degree is the list's length and no query
    // needs to visit the triangles.
    RTriangleList vRT;
    // Creation order within the edge pool.
    size_t serial;
};

} // namespace VELTH_QORVEL
