// FlipEnergyCache: flip energies kept across the passes of one flipping run, each valid for as
// long as nothing it was computed from has changed.
//
// The energy of an edge reads its two triangles, the four neighbours across their other edges,
// the positions and colours of their corners and whether the opposite corners p and q are
// joined by an alive edge. During flipping the mesh changes only through flips and through the
// writes of an evaluation (reorientation, moved corners). A flip changes the triangle lists of
// six edges (the old and the new diagonal, the four rim edges) and the alive edge of two vertex
// pairs (the diagonals); it moves nothing and turns no triangle. So an energy stays valid while
// neither its edge nor one of its rim edges has had a triangle list change, and not both p and q
// were ends of a flipped diagonal. A write of an evaluation turns one of its two triangles or
// moves its opposite corners: every energy that reads such a triangle, or a triangle around such
// a corner, has one of that triangle's edges as its edge or a rim edge, so touching those edges
// drops exactly these.
//
// Entries are by edge serial, changes are counted by a running tick. Lookups and records for
// different edges may run in parallel; every other call runs alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "RMesh.h"
#include "velth_tools/HugePages.h"

namespace VELTH_QORVEL
{

class REdge;
class REdgeEnergy;
class RMesh;

class FlipEnergyCache
{
public:
    explicit FlipEnergyCache(const RMesh* pRMesh);
    FlipEnergyCache(const FlipEnergyCache&) = delete;
    FlipEnergyCache& operator=(const FlipEnergyCache&) = delete;

    // Room for every edge the mesh has now; before records run in parallel.
    void reserveEdges();
    // The energy recorded for pRE, when it still holds.
    bool lookUp(const REdge* pRE, double& energy) const;
    // What lookUp reads for pRE, in the steps of RMesh::prefetchFlip.
    void prefetch(const REdge* pRE, int step) const;
    // The energy that a read-only evaluation has just given pRE.
    void record(const REdge* pRE, double energy);
    // pOld was flipped into pNew.
    void flipped(const REdge* pOld, const REdge* pNew);
    // An evaluation of pRE wrote to the mesh: it may have turned one of pRE's two triangles and
    // moved the corners opposite pRE.
    void evaluationWrote(const REdge* pRE);
    // Forgets every entry: the mesh changed in a way that is not followed.
    void clear();

private:
    // The rim edges and the opposite corners are not stored: while the edge's triangle list is
    // unchanged they follow from its two triangles.
    struct Entry
    {
        double energy;
        uint32_t tick;
    };

    void advance();
    void touchEdge(const REdge* pRE);
    void touchVertex(size_t serial);
    uint32_t edgeTick(size_t serial) const
    {
        return serial < vEdgeTick.size() ? vEdgeTick[serial] : 0;
    }
    uint32_t vertexTick(size_t serial) const
    {
        return serial < vVertexTick.size() ? vVertexTick[serial] : 0;
    }

    const RMesh* pRMesh;
    std::vector<Entry, VELTH_TOOLS::LargeAllocator<Entry>> vEntries;
    // The tick of the last change of the edge's triangle list, by edge serial.
    std::vector<uint32_t, VELTH_TOOLS::LargeAllocator<uint32_t>> vEdgeTick;
    // The tick of the last flip with the vertex at an end of the old or the new diagonal.
    std::vector<uint32_t, VELTH_TOOLS::LargeAllocator<uint32_t>> vVertexTick;
    // Entries recorded before this tick are void.
    uint32_t validFrom;
    uint32_t now;
};

// The energy REdgeEnergy::compute gives pRE now (and its writes to the mesh), taken from the
// cache where it still holds and recorded there otherwise; without a cache plain compute. Throws
// what compute throws.
double currentFlipEnergy(REdgeEnergy& evaluator, REdge* pRE, FlipEnergyCache* pCache);

// Starts loading, at place i of a loop over n edges (edgeAt(k) the k-th), what the flip
// evaluations (and with bFlip the flips) of the next few edges read.
template <typename EdgeAt>
void prefetchFlipsAhead(const RMesh& mesh, const FlipEnergyCache* pCache, bool bFlip, size_t i, size_t n,
                        EdgeAt edgeAt)
{
    for (int step = 0; step < RMesh::NUM_FLIP_PREFETCH_STEPS; ++step) {
        const size_t k(i + RMesh::NUM_FLIP_PREFETCH_STEPS - step);
        if (k >= n) continue;
        const REdge* pRE(edgeAt(k));
        mesh.prefetchFlip(pRE, step, bFlip);
        if (pCache != NULL) pCache->prefetch(pRE, step);
    }
}

// Records, in parallel and without writing to the mesh, the energies of the degree-2 edges among
// vCand[from, to) that the cache does not hold, so that a serial loop over them finds each one
// there for as long as nothing it was computed from changes. Every normal they read must be
// cached (RMesh::fillNormals).
void recordAheadMT(RMesh* pRMesh, const std::vector<std::pair<double, REdge*>>& vCand, size_t from, size_t to,
                   FlipEnergyCache& cache);

} // namespace VELTH_QORVEL
