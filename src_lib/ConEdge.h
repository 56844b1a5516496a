// ConEdge: a candidate edge of the closed-patch split, ranked by how sharply the surface bends
// across it, so that each side of a thin bubble grows along its flattest continuation first.
#pragma once

#include <vector>

#include "CEdge.h"
#include "CTriangle.h"

namespace VELTH_QORVEL
{

class ConEdge
{
public:
    // The members are the edge's two alive triangles (degree 2) or its alive triangles that
    // belong to the patch (degree 3 or more). The edge needs at least two alive triangles.
    ConEdge(CMesh* pMesh, CEdge* pCE, const CTriangleSet& sPatchT);

    // Order by angle alone; the split queues candidates in a multiset, so candidates with equal
    // angles are all kept and taken in the order they were queued.
    bool operator<(const ConEdge& other) const
    {
        return angle < other.angle;
    }

    CEdge* pCE;
    int deg;
    // Degrees between the normals, measured so that 0 is a flat continuation; 181 for edges with
    // more than two members, which are taken last.
    double angle;
    // Whether a newly reached member joins the side of the member it was reached from.
    bool bSameSide;
    std::vector<CTriangle*> vMemT;
};

} // namespace VELTH_QORVEL
