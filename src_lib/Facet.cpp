/*
 * Gives the corner codes of a voxel face and finds the face that continues the surface across one
 * of its edges. fetchNeigPtr reads a table row, tests up to two cells against the kept list and
 * looks the chosen face up among the facets. Both lists must be sorted, since both searches are
 * binary.
 */
#include "Facet.h"

#include "tools.h"

namespace VELTH_QORVEL
{

const Vector3 VEC_ARRAY[6] = {Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, -1, 0),
                              Vector3(0, 1, 0),  Vector3(0, 0, -1), Vector3(0, 0, 1)};

// The steps follow the packed code: 2^42 along x, 2^21 along y, 1 along z. Corner 5 is binary 101,
// so it adds 2^42 and 1.
const uint64_t Facet::addersx[8] = {0, 0, 0, 0, 4398046511104ULL, 4398046511104ULL, 4398046511104ULL, 4398046511104ULL};
const uint64_t Facet::addersy[8] = {0, 0, 2097152ULL, 2097152ULL, 0, 0, 2097152ULL, 2097152ULL};
const uint64_t Facet::addersz[8] = {0, 1, 0, 1, 0, 1, 0, 1};

// Corners in the order the edges run around each face.
const int Facet::facets[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 4, 5, 1}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 5, 7, 3}};

// Per row 4 * face + edge: diagonal cell offset and its face, direct cell offset and its face,
// then the face of the own cell for the convex turn.
const int Facet::neigAdders[24][9] = {
    {-1, -1, 0, 3, 0, -1, 0, 0, 2}, {-1, 0, 1, 4, 0, 0, 1, 0, 5}, {-1, 1, 0, 2, 0, 1, 0, 0, 3},
    {-1, 0, -1, 5, 0, 0, -1, 0, 4}, {1, -1, 0, 3, 0, -1, 0, 1, 2}, {1, 0, 1, 4, 0, 0, 1, 1, 5},
    {1, 1, 0, 2, 0, 1, 0, 1, 3},    {1, 0, -1, 5, 0, 0, -1, 1, 4}, {0, -1, -1, 5, 0, 0, -1, 2, 4},
    {1, -1, 0, 0, 1, 0, 0, 2, 1},   {0, -1, 1, 4, 0, 0, 1, 2, 5},  {-1, -1, 0, 1, -1, 0, 0, 2, 0},
    {0, 1, -1, 5, 0, 0, -1, 3, 4},  {1, 1, 0, 0, 1, 0, 0, 3, 1},   {0, 1, 1, 4, 0, 0, 1, 3, 5},
    {-1, 1, 0, 1, -1, 0, 0, 3, 0},  {0, -1, -1, 3, 0, -1, 0, 4, 2}, {1, 0, -1, 0, 1, 0, 0, 4, 1},
    {0, 1, -1, 2, 0, 1, 0, 4, 3},   {-1, 0, -1, 1, -1, 0, 0, 4, 0}, {0, -1, 1, 3, 0, -1, 0, 5, 2},
    {1, 0, 1, 0, 1, 0, 0, 5, 1},    {0, 1, 1, 2, 0, 1, 0, 5, 3},   {-1, 0, 1, 1, -1, 0, 0, 5, 0}};

Facet::Facet(RCD rcd_, int face_, int componentIndex_, int state_)
    : rcd(rcd_), face(face_), componentIndex(componentIndex_), state(state_), rel(0.0f),
      neighbours{nullptr, nullptr, nullptr, nullptr}
{
}

void Facet::fetchEdge(int edge, EdgePair& out) const
{
    getEdge(edge, out.first, out.second);
}

void Facet::getEdge(int edge, uint64_t& first, uint64_t& second) const
{
    first = getCornerCode(facets[face][edge]);
    second = getCornerCode(facets[face][(edge + 1) & 3]);
}

Facet* Facet::fetchNeigPtr(const std::vector<RCD>& vKeptRCD, std::vector<Facet>& vVisibleFacets, int edge) const
{
    // Face 1, edge 0 reads row 4: cell (1, -1, 0) with face 3, then cell (0, -1, 0) with face 1,
    // else face 2 of the own cell.
    const int* row(neigAdders[4 * face + edge]);
    const RCD diagRCD(offsetRCD(rcd, row[0], row[1], row[2]));
    // Preset to the turn around the own cell. The two -1 values do not affect the search, as the
    // comparisons read only rcd and face.
    Facet q(rcd, row[8], -1, -1);
    if (containsRCD(vKeptRCD, diagRCD)) {
        q.rcd = diagRCD;
        q.face = row[3];
    } else {
        const RCD dirRCD(offsetRCD(rcd, row[4], row[5], row[6]));
        if (containsRCD(vKeptRCD, dirRCD)) {
            q.rcd = dirRCD;
            q.face = face;
        }
    }
    auto q_it(std::lower_bound(vVisibleFacets.begin(), vVisibleFacets.end(), q));
    QASSERT(q_it!=vVisibleFacets.end());
    // Needs every exposed face of the kept cells in the vector. The result points into it, so
    // growing or reordering the vector makes the link stale.
    QASSERT(*q_it==q);
    return &*q_it;
}

} // namespace VELTH_QORVEL
