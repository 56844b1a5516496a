// RMesh: the triangle mesh in real coordinates that the meshing operations deliver.
//
// Built once from the repaired cell mesh, then cleaned, simplified, flipped, smoothed and
// recoloured in place. Vertices, triangles and edges come from three block pools and are never
// freed singly: a killed triangle stays in its pool with its alive flag cleared, an edge without
// alive triangles stays in the edge map, a vertex no triangle uses stays in the coordinate map.
// Every order of elements is pool order (creation order), never memory order.
//
// Invariants: every alive triangle has three different corners and is listed on the three edges
// of its corner pairs; the vertex map holds one entry per corner of every alive triangle; no two
// vertices registered in the coordinate map share coordinates, so vertices move only through
// updateVertex after hasVertex has found the target free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Point3.h"
#include "REdge.h"
#include "RPatch.h"
#include "RMeshIndex.h"
#include "RTriangle.h"
#include "velth_tools/SimplePool.h"

namespace VELTH_QORVEL
{

class CMesh;
class FlipEnergyCache;
class Visualizer3;

// One collapse candidate of the simplification: the edge and the end that goes (0: pVtx0 merges
// into pVtx1, 1: pVtx1 into pVtx0). Made on the heap, owned by the queue or the list being filled.
struct RECandidate
{
    RECandidate(REdge* pEdge, int whichEnd, double penalty)
        : pEdge(pEdge), whichEnd(whichEnd), penalty(penalty)
    {
    }

    REdge* pEdge;
    int whichEnd;
    // The penalty when the candidate was made; 0 for one that went back into the queue.
    double penalty;
};

// Slots of a candidate evaluation: 2k holds edge k with whichEnd 0, 2k + 1 with whichEnd 1;
// (0, null) where the collapse is refused.
typedef std::vector<std::pair<double, RECandidate*>> RECandList;

// One new colour of a front of colorizeFilledHoles.
struct ColHelpStruct
{
    Point3* pVtx;
    uint8_t r;
    uint8_t g;
    uint8_t b;
    uint8_t a;
};

// Lists a collapse evaluation fills and drops. Each caller keeps its own (one per task) so that
// millions of evaluations allocate nothing; thread-local containers would be simpler, but MinGW
// releases thread-local storage before their destructors run.
struct CollapseScratch
{
    std::vector<RTriangle*> vT0, vT1;
    std::vector<Point3*> vNeig0, vNeig1, vOpposite;
};

class RMesh
{
public:
    // One vertex per cell of the cell mesh, in ascending cell code, and the cell mesh's alive
    // triangles with their corner order. Cells whose points coincide share the earliest vertex:
    // a second vertex at the same coordinates could never be moved consistently.
    explicit RMesh(CMesh* pCMesh);
    ~RMesh();
    RMesh(const RMesh&) = delete;
    RMesh& operator=(const RMesh&) = delete;

    // Topology primitives.
    RTriangle* createT(Point3* a, Point3* b, Point3* c);
    // The same where the caller knows some of the edges (null: look it up): pAB must be the
    // mesh's edge of a and b, and so on.
    RTriangle* createT(Point3* a, Point3* b, Point3* c, REdge* pAB, REdge* pBC, REdge* pAC);
    // Starts loading what a flip evaluation of pRE reads, or with bFlip the flip itself, for
    // loops that visit edges in an order the caches cannot guess. Step k reads only what step
    // k - 1 loaded, so a loop calls step k for the edge NUM_FLIP_PREFETCH_STEPS - k places ahead.
    void prefetchFlip(const REdge* pRE, int step, bool bFlip) const;
    static const int NUM_FLIP_PREFETCH_STEPS = 5;
    // Where the next numT new triangles will go (one block of the pool at most), for another
    // thread to fault in ahead of a loop that creates them (populateForWrite).
    std::pair<void*, size_t> roomForTriangles(size_t numT) const
    {
        return poolRT.roomAhead(numT * sizeof(RTriangle));
    }
    // Moves the vertex to newPoint's coordinates (colour stays); newPoint must be free.
    void updateVertex(Point3* pVtx, const Point3& newPoint);
    // Called by RTriangle::kill only.
    void unregisterTriangle(RTriangle* t);

    // Adjacency queries; none clears its output vector.
    void getIncidentT(Point3* v, std::vector<RTriangle*>& out) const;
    // The edges at v of v's alive triangles; the whole vector (earlier contents included) ends
    // sorted in pool order without repeats.
    void getIncidentRE(Point3* v, std::vector<REdge*>& out) const;
    // The same from vIncT, which must hold what getIncidentT gives for v.
    void getIncidentRE(const Point3* v, const std::vector<RTriangle*>& vIncT, std::vector<REdge*>& out) const;
    void getAliveTriangles(std::vector<RTriangle*>& out) const;
    // Every edge ever made, dead ones included, in creation order.
    // Every edge ever made, dead ones included, in creation order.
    void getREdges(std::vector<REdge*>& out) const;
    const std::vector<REdge*>& getREdgesRef() const
    {
        return vAllRE;
    }
    // Edges by degree code, in key order: n >= 0 exactly n, -1 three or more, -99 one or more.
    void getDegN(int n, std::vector<REdge*>& out) const;
    uint64_t getNumT() const;
    double getSideLen() const
    {
        return sideLen;
    }
    // Mean length of the alive edges; -1.0 when there is none.
    double getAvgLen() const;
    bool hasVertex(const Point3& p) const;
    bool hasAliveEdge(Point3* a, Point3* b) const;
    // The edge of the pair whatever its degree, or null.
    REdge* getEdge(Point3* a, Point3* b) const;
    bool hasColors() const;
    // Every vertex of an alive triangle once, in pool order; vP must be empty.
    void getPoints(std::vector<Point3*>& vP) const;
    // getPoints and getTriangleCorners from one pass over the triangles; both must be empty.
    void getPointsAndCorners(std::vector<Point3*>& vP, std::vector<Point3*>& vCorners) const;
    // c0, c1, c2 of every alive triangle in creation order.
    void getTriangleCorners(std::vector<Point3*>& out) const;
    // The vertices of the zero cells (cells added to close holes), in pool order.
    const std::vector<Point3*>& getZeroVertices() const
    {
        return vZeroVertices;
    }
    const std::vector<RPatch*>& getPatches() const
    {
        return vPatches;
    }

    // Clean-up.
    // Kills every alive triangle that repeats the third corner of an earlier one on a shared
    // edge; returns the number of marks (a triangle counts once per edge it was marked on).
    int removeDups();
    // Rebuilds the patches across degree-2 edges and orients each one consistently; returns
    // the number of patches. A closed patch is turned outward. pVertexWinding, for a remesh of
    // a soup, gives per vertex (by serial) which way the soup faced in its cell: then an open
    // patch takes the orientation that agrees with it, and a patch counts as closed when none
    // of its edges has a single triangle.
    int createPatchesOrient(const std::vector<Vector3>* pVertexWinding = NULL);
    // Collapses away every triangle whose angle at corner 0 is (nearly) 0 or 180 degrees, then
    // removes duplicates. A triangle whose every collapse would break the link condition stays.
    void killDegenerate();
    // Merges vertex pSrc into pTrg: the triangles of their edge die, pSrc's other triangles and
    // edges move to pTrg. No vertex moves.
    void exchangeCorner(Point3* pSrc, Point3* pTrg);
    // Whether merging p0 into p1 along pEdge keeps the surface a 2-manifold where it is one (the
    // link condition): the two ends share no neighbour but the corners opposite the edge, no edge
    // opposite both, and they do not both lie on the border unless the edge itself does. vT0 and
    // vT1 hold the alive triangles at p0 and p1.
    bool keepsLinkCondition(const REdge* pEdge, const Point3* p0, const Point3* p1, const std::vector<RTriangle*>& vT0,
                            const std::vector<RTriangle*>& vT1, CollapseScratch& scratch) const;

    // Simplification by edge collapse, cheapest first: the squared length limit and the largest
    // normal turn in degrees. Returns the number of triangles the collapses removed. Vertices on
    // the border when the call starts move only along straight stretches of the border.
    int reduce(double maxSqLen, double maxDevDeg);
    // The penalty of collapsing the edge with that end removed, DBL_MAX when refused (a fold, a
    // turn above the limit, a broken link condition, the length or a colour border). From the
    // triangle test on, vT holds the alive triangles of the removed vertex.
    double getPenalty(REdge* pEdge, int whichEnd, double maxSqLen, double maxDevRad,
                      std::vector<RTriangle*>& vT, CollapseScratch& scratch) const;
    // Task body: both candidates of the edges [start, stop) into their slots.
    void createREC_MT(const std::vector<REdge*>& vRE, unsigned long start, unsigned long stop, double maxSqLen,
                      double maxDevRad, RECandList& vCand, int) const;
    // Evaluates the edges in parallel; vCand must come with 2 * vRE.size() slots (0, null) and
    // keeps only the created candidates, in slot order. Note the order of the two limits.
    void getPrioqEntries(double maxDevRad, double maxSqLen, const std::vector<REdge*>& vRE, RECandList& vCand) const;

    // Edge flips: the flip energy of every degree-2 edge of vInRE, evaluated in parallel. Kept:
    // energies of at least minEnergy or 0, and at a temperature above 0 a lower energy e with
    // probability exp(e / temperature). vImpRE must be empty; it ends sorted by ascending energy.
    // With a cache, energies that still hold are taken from it and new ones recorded there.
    void getEdgeFlipCandidates_MT(const std::vector<REdge*>& vInRE, double minEnergy, double temperature,
                                  std::vector<std::pair<double, REdge*>>& vImpRE, FlipEnergyCache* pCache = NULL);
    // Task body for [from, to): the energies into their slots of vEnergy, which stay -DBL_MAX for
    // edges of another degree. An edge whose evaluation would have to change the mesh (reorient
    // a neighbour, separate coincident corners) is not evaluated but listed in vDeferred for the
    // calling thread.
    void getEdgeFlipCandidates_MT_priv(const std::vector<REdge*>& vInRE, size_t from, size_t to,
                                       std::vector<double>& vEnergy, std::vector<size_t>& vDeferred,
                                       FlipEnergyCache* pCache, int);

    // Smoothing.
    // One bounded step (at most 0.1 side lengths) of v towards its neighbours' mean, nudged off
    // occupied positions; false when v has no edge or an incident normal would turn by more than
    // 170 degrees.
    bool laplacianForOne(Point3* v);
    // The zero vertices (filled holes) move to the mean of themselves and their neighbours, in
    // place, one after the other; border ones stay, and three or fewer never move.
    void smoothZeros(int passes);
    // Computes every missing triangle normal, so that parallel readers find them cached.
    void fillNormals();

    // Colours.
    void colorizeFilledHoles();
    void contrastSpread(double lowFrac, double highFrac);

    // Output.
    void printStatistics(const std::string& caption) const;
    // An empty colour draws every vertex in its own colour.
    void show(Visualizer3* pView, const std::string& colour, bool withNormals, bool backfaces) const;

private:
    // Whether the edge is the map's edge under its current ends (an absorbed edge is not).
    bool isKeyed(const REdge* pRE) const;
    // The edge of key {a, b}, made when missing, with t registered on it.
    REdge* linkEdge(Point3* a, Point3* b, RTriangle* t);
    // linkEdge for an edge the caller knows, or null.
    REdge* linkEdge(REdge* pKnown, Point3* a, Point3* b, RTriangle* t);
    // The two parts of getPenalty. The edge part does not depend on the end removed, so that the
    // candidate evaluation runs it once per edge; false when the collapse is refused.
    bool getEdgePenaltyTerms(const REdge* pEdge, double maxSqLen, double& lenTerm, double& deltaE) const;
    double getEndPenalty(REdge* pEdge, int whichEnd, double maxDevRad, double lenTerm, double deltaE,
                         std::vector<RTriangle*>& vT, CollapseScratch& scratch) const;

    std::vector<Point3*> vZeroVertices;
    // Coordinate index: at most one vertex per coordinate triple.
    RCoordIndex mPointToVertex;
    // Every edge ever made, dead ones included, by the ranks of its ends; an edge absorbed by a
    // collapse leaves it.
    REdgeTable mEdges;
    std::vector<RTriangle*> vAllT;
    std::vector<REdge*> vAllRE;
    std::vector<RPatch*> vPatches;
    // One entry per corner of every alive triangle, by the corner's rank, in registration order.
    RVertexTriangles mmVtxT;
    VELTH_TOOLS::SimplePool<RVertex> poolVtx;
    VELTH_TOOLS::SimplePool<RTriangle> poolRT;
    VELTH_TOOLS::SimplePool<REdge> poolRE;
    double sideLen;
    // The alive triangles before this place in vAllT have their normals cached (or have none):
    // new triangles come behind it, and a moved corner sets it back to 0.
    size_t numTWithNormals = 0;
};

} // namespace VELTH_QORVEL
