// CEdge: an edge of the cell mesh and the alive triangles on it.
//
// Edges are keyed by their ordered ends and never removed before the mesh is reset: an edge
// whose triangles were all killed simply has an empty list. The list holds only alive
// triangles (kill checks a triangle out), so its length is the edge's degree.
#pragma once

#include <cstddef>
#include <vector>

#include "CTriangle.h"

namespace VELTH_QORVEL
{

class CEdge
{
public:
    CEdge(VCD v0, VCD v1, size_t serial) : v0(v0), v1(v1), serial(serial) {}

    VCD getV0() const
    {
        return v0;
    }
    VCD getV1() const
    {
        return v1;
    }

    // Number of alive triangles on the edge: 1 border, 2 manifold, 3 or more non-manifold.
    int getDegree() const;
    void getAliveTriangles(std::vector<CTriangle*>& out) const;
    // The first two alive triangles (null where missing); with exact, whether there are exactly
    // two, otherwise whether there are at least two.
    bool getTwoTriangles(CTriangle*& t1, CTriangle*& t2, bool exact) const;
    // The only alive triangle other than t, or null if there is none or more than one.
    CTriangle* getUniqueOtherTriangle(const CTriangle* t) const;
    CTriangle* getTriangle(bool mustExist, bool mustBeUnique) const;
    bool hasAdjT(VCD a, VCD b, VCD c) const;
    VCD getOtherVCD(VCD v) const;
    // Removes t by moving the last entry into its slot.
    void checkOut(CTriangle* t);

    // Removes the degenerate triangle pKillCT, whose corner i lies on this edge, by splitting
    // every other triangle of the edge at that corner. Refuses (changing nothing) when a half
    // would have no normal or turn by more than 90 degrees. New triangles are appended to out.
    bool trySplitNeigsKillT(CMesh* pMesh, CTriangle* pKillCT, int i, std::vector<CTriangle*>& out);

    std::vector<CTriangle*> vCT;
    VCD v0;
    VCD v1;
    // Creation order within the mesh's edge pool.
    size_t serial;
};

} // namespace VELTH_QORVEL
