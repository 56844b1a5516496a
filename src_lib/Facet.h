// Facet: one exposed face of a kept cell, a quad of the closed voxel surface around the cells.
//
// Facets are stored by value in one sorted vector and linked across their four edges, so the
// surface can be walked edge by edge. Where the surface continues is decided per edge by a
// fixed table: the diagonal cell first (edge-touching cells join), the flat continuation next,
// the turn around the own cell last. Lattice points are named by corner codes (RCC): the RCD of
// the cell whose lowest corner they are.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Calc.h"
#include "Vector3.h"

namespace VELTH_QORVEL
{

enum FacetState
{
    FACET_STATE_AREA = 1,
    FACET_STATE_BORDER = 2
};

// Outward unit vectors of the faces -x, +x, -y, +y, -z, +z.
extern const Vector3 VEC_ARRAY[6];

// Face f and its opposite differ in the lowest bit.
inline int oppIdx(int face)
{
    return face ^ 1;
}

// Code of the cell (or lattice point) at the given offset. Unsigned arithmetic: a negative step
// wraps the whole word, which is exact as long as the field does not leave its range; the
// callers stay inside the grid margin.
inline RCD offsetRCD(RCD rcd, int dx, int dy, int dz)
{
    return rcd + static_cast<uint64_t>(static_cast<int64_t>(dx)) * (uint64_t(1) << 42) +
           static_cast<uint64_t>(static_cast<int64_t>(dy)) * (uint64_t(1) << 21) +
           static_cast<uint64_t>(static_cast<int64_t>(dz));
}

// Membership in a sorted code list.
inline bool containsRCD(const std::vector<RCD>& vSorted, RCD rcd)
{
    auto it(std::lower_bound(vSorted.begin(), vSorted.end(), rcd));
    return it != vSorted.end() && *it == rcd;
}

// The six axis neighbours in the order -x, +x, -y, +y, -z, +z.
inline void axisNeighbours(RCD rcd, RCD* out)
{
    out[0] = offsetRCD(rcd, -1, 0, 0);
    out[1] = offsetRCD(rcd, 1, 0, 0);
    out[2] = offsetRCD(rcd, 0, -1, 0);
    out[3] = offsetRCD(rcd, 0, 1, 0);
    out[4] = offsetRCD(rcd, 0, 0, -1);
    out[5] = offsetRCD(rcd, 0, 0, 1);
}

struct EdgePair
{
    uint64_t first;
    uint64_t second;
};

class Facet
{
public:
    Facet(RCD rcd, int face, int componentIndex, int state);

    bool operator<(const Facet& o) const { return rcd < o.rcd || (rcd == o.rcd && face < o.face); }
    bool operator==(const Facet& o) const { return rcd == o.rcd && face == o.face; }

    // Corner code of cube corner i (0..7, offset (bit 2, bit 1, bit 0) along x, y, z).
    RCD getCornerCode(int i) const { return cornerCode(rcd, i); }
    static RCD cornerCode(RCD cell, int i)
    {
        return ((cell & RCD_MASK_X) + addersx[i]) | ((cell & RCD_MASK_Y) + addersy[i]) |
               ((cell & RCD_MASK_Z) + addersz[i]);
    }

    // Position 0..3 of the corner code rcc in the order the facet's edges run; rcc must be one
    // of the facet's corners.
    int cornerPosition(RCD rcc) const
    {
        int k(0);
        while (getCornerCode(facets[face][k]) != rcc) ++k;
        return k;
    }

    // The corner codes at the ends of edge 0..3, in the direction the facet's edges run.
    void fetchEdge(int edge, EdgePair& out) const;
    void getEdge(int edge, uint64_t& first, uint64_t& second) const;

    // The facet across the edge, found in the sorted facet vector. vKeptRCD must be the sorted
    // kept cells the facets were made from.
    Facet* fetchNeigPtr(const std::vector<RCD>& vKeptRCD, std::vector<Facet>& vVisibleFacets, int edge) const;

    static const uint64_t addersx[8];
    static const uint64_t addersy[8];
    static const uint64_t addersz[8];
    static const int facets[6][4];
    static const int neigAdders[24][9];

    RCD rcd;
    int face;
    int componentIndex;
    int state;
    float rel;
    Facet* neighbours[4];
};

} // namespace VELTH_QORVEL
