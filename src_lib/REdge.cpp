/*
 * Keeps an edge's vertex pair and answers questions about the triangles on it straight from the
 * list vRT, whose length is the degree. Removal reorders that list, so which triangle comes first
 * is not stable.
 */
#include "REdge.h"

#include <iostream>

#include "tools.h"

namespace VELTH_QORVEL
{

REdge::REdge(Point3* p0, Point3* p1, size_t serial) : pVtx0(p0), pVtx1(p1), serial(serial)
{
    const size_t p0_(vertexSerial(p0)), p1_(vertexSerial(p1));
    // Strict, so an edge from a vertex to itself fails as well.
    QASSERT(p0_<p1_);
}

Point3* REdge::getVertex(int i) const
{
    if (i == 0) return pVtx0;
    if (i == 1) return pVtx1;
    QASSERT(false);
}

Point3* REdge::getOtherPoint(const Point3* p) const
{
    if (p == pVtx0) return pVtx1;
    if (p == pVtx1) return pVtx0;
    QASSERT(false);
}

int REdge::getDegree() const
{
    return static_cast<int>(vRT.size());
}

bool REdge::isAlive() const
{
    return !vRT.empty();
}

void REdge::getAliveTriangles(std::vector<RTriangle*>& out) const
{
    // Appends; what out already holds is kept.
    out.insert(out.end(), vRT.begin(), vRT.end());
}

bool REdge::getTwoTriangles(RTriangle*& t0, RTriangle*& t1, bool exact) const
{
    const size_t n(vRT.size());
    t0 = n > 0 ? vRT[0] : NULL;
    t1 = n > 1 ? vRT[1] : NULL;
    // t0 and t1 are filled even when the result is false.
    return exact ? n == 2 : n >= 2;
}

RTriangle* REdge::getUniqueOtherTriangle(const RTriangle* t) const
{
    RTriangle* pOther(NULL);
    for (RTriangle* u : vRT) {
        if (u == t) continue;
        // A second candidate makes the answer ambiguous, as on an edge with three triangles.
        if (pOther != NULL) return NULL;
        pOther = u;
    }
    return pOther;
}

void REdge::checkOut(RTriangle* t)
{
    for (size_t i = 0; i < vRT.size(); ++i) {
        if (vRT[i] != t) continue;
        // Removing A from (A, B, C) leaves (C, B).
        vRT[i] = vRT.back();
        vRT.pop_back();
        return;
    }
    std::cout << "REdge::checkOut, triangle live state: " << (t->bAlive ? 1 : 0) << std::endl;
    QASSERT(false);
}

} // namespace VELTH_QORVEL
