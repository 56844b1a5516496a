// Prepare: one representative point per occupied cell, and a cell set thinned without
// changing its topology.
//
// The representative is a real input point (the one nearest to its cell's centroid), never an
// average, so colours and positions stay those of the scan. Thinning runs three times: once on
// the occupied cells, then twice more after the zero cells of the grow steps have joined them,
// with small border components pruned first.
//
// With grow steps, the kept cells are wrapped in their closed voxel surface; lattice points
// around it learn, by a Dijkstra march, their distance and direction to the nearest scan point
// and, by two competing fronts, on which side of the surface they lie. Empty cells where that
// side changes close the holes of the surface as zero cells.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "Calc.h"
#include "Facet.h"
#include "Point3.h"
#include "RCDStore.h"
#include "VCornerStore.h"
#include "velth_octree/Octree.h"
#include "velth_tools/QuadHeap.h"
#include "velth_tools/SimplePool.h"

namespace VELTH_QORVEL
{

class Progress;

// A lattice edge whose two corners lie on different sides of the surface, with the estimated
// crossing point.
struct ZeroEdge
{
    VCorner* pSrcCorner; // the corner created first
    VCorner* pTrgCorner;
    Point3 zeroVtx;
    int32_t numKeptCorners;
};

class Prepare
{
public:
    // points must stay in place while the Prepare lives; grid is not owned.
    Prepare(const std::vector<Point3>& points, int numGrowSteps, Calc* grid);
    ~Prepare();
    Prepare(const Prepare&) = delete;
    Prepare& operator=(const Prepare&) = delete;

    // Appends (CCD, representative) for every surviving cell, in ascending RCD order, and the
    // sorted codes of the zero cells that survived the first final thinning.
    void run(std::vector<std::pair<CCD, Point3>>& vCCDPointOut, std::vector<CCD>& zeroCells);

    // Representatives of the occupied cells and the first thinning.
    void createRCDs();
    // Merges the zero cells into the kept cells and thins twice more.
    void integrateAndClean(std::vector<std::pair<RCD, Point3>>& vZeroRCD, std::vector<std::pair<RCD, int>>& vRCD2Card,
                           std::vector<std::pair<CCD, Point3>>& vCCDPointOut, std::vector<CCD>& zeroCells);

    // After createRCDs: one (RCD, pooled copy of the representative) per kept cell, ascending.
    const std::vector<std::pair<RCD, Point3*>>& getRepresentatives() const { return vRCD2Vtxsrt; }
    const VRCD& getKeptRCD() const { return vKeptRCD; }
    const VRCD& getAreaRCD() const { return vAreaRCD; }
    const VRCD& getBorderRCD() const { return vBorderRCD; }

    // The grow steps, in the order run() calls them after createRCDs().
    //
    // Exposed faces: the facets of the kept cells, linked across their edges, and one discrete
    // normal per facet corner.
    void createVisibleFacetsAndNNVs();
    void setFacetNeigs();
    // Surface corners: every lattice point of the kept cells grown by numGrowSteps layers
    // becomes a corner; the facet corners (appended to vStartCorners, which comes empty) get
    // a scan point, a place kind and a smoothed surface vector.
    void creCo_createCornersMain(std::vector<VCorner*>& vStartCorners);
    void creCo_createAllCorners();
    void creCo_assignAvgScanPoints(std::vector<VCorner*>& vStartCorners);
    void creCo_assignCornerPlace();
    void creCo_lowPassOnSurfaceVecs(int rounds);
    void creCo_assignRemainingNNVs();
    // Orientation march: every corner learns the surface corner it is nearest to through the
    // lattice, its distance to that corner's scan point and the vector from there.
    void mctl_marchControl(std::vector<VCorner*>& vStartCorners);
    void mctl_lowPass(int rounds);
    // Inside-outside labelling: signs for the corners, grown from the surface pair whose
    // vectors differ most. False when no such pair exists; then nothing is signed and no zero
    // cell can be derived.
    bool lbl_labelControl(std::vector<VCorner*>& vStartCorners);
    bool lbl_prioqMarch(std::vector<VCorner*>& vStartCorners);
    void lbl_lowPass(int rounds);
    // Zero cells: the empty cells around at least three sign changes near the surface, each
    // with a proxy point and its number of zero edges, in ascending cell code.
    void z_getZeroCtrl(std::vector<std::pair<RCD, Point3>>& vZeroRCD, std::vector<std::pair<RCD, int>>& vRCD2Card);
    void z_getZeroEdges(std::vector<VCorner*>& vCornersAtZeroEdges, std::vector<ZeroEdge>& vZeroEdges);
    void z_voronoiPruning(std::vector<VCorner*>& vCornersAtZeroEdges, std::vector<ZeroEdge>& vZeroEdges);
    void z_finalizeZeros(std::vector<ZeroEdge>& vZeroEdges, std::vector<std::pair<RCD, Point3>>& vRCD2Proxy,
                         std::vector<std::pair<RCD, int>>& vRCD2Card);

    // False (with a message) when numGrowSteps layers around the kept cells, with the one-step
    // lookups of the corner walks, would reach the edge of the grid.
    bool growStepsFitGrid() const;
    // False (with a message) when the corners of the grown cells would need more memory than
    // the machine has, or more smoothing work than the count may cost for these points; the
    // message gives the largest count that fits. Keeps the count of grown cells for the progress.
    bool growStepsFitMachine();

    const std::vector<Facet>& getVisibleFacets() const { return vVisibleFacets; }
    const std::vector<std::pair<RCD, Facet*>>& getRCC2Facet() const { return vRCC2Facet; }
    const std::vector<std::pair<RCD, Vector3>>& getRCC2Vector() const { return vRCC2Vector; }
    const VCornerStore& getCornerStore() const { return cornerStore; }
    const VRCD& getFirstRow() const { return vFirstRow; }

private:
    // March queue entries carry the distance they were pushed with: a key that changed while
    // its entry sits in the heap would break the heap order. Ties go to the larger code, kept in
    // the entry so that comparing two entries reads no corner; the corner is its store index.
    struct MarchEntry
    {
        MarchEntry(float key_, const VCorner* pCorner) : key(key_), index(pCorner->index), rcc(pCorner->ownRCC) {}
        float key;
        int32_t index;
        RCD rcc;
    };
    struct Func_cmpVCorner
    {
        bool operator()(const MarchEntry& a, const MarchEntry& b) const
        {
            const float fa(std::fabs(a.key)), fb(std::fabs(b.key));
            return fa > fb || (fa == fb && a.rcc < b.rcc);
        }
    };
    // Label queue entries: an angle in degrees, signed by the front, the rank of the corner's
    // code among all corner codes (for ties, in place of the code) and its store index.
    struct LabelEntry
    {
        double first;
        uint32_t rank;
        int32_t index;
    };
    struct Func_cmpDev2VCorner
    {
        bool operator()(const LabelEntry& a, const LabelEntry& b) const
        {
            const double fa(std::fabs(a.first)), fb(std::fabs(b.first));
            return fa > fb || (fa == fb && a.rank < b.rank);
        }
    };
    // The march fronts hold millions of entries: a 4-ary heap misses the cache half as often.
    // Its tops come in the order of std::priority_queue only because entries tie only when they
    // are equal: the code or rank, one per corner, breaks every tie of keys, and one queue holds
    // one sign. A tie-break that let unequal entries tie would make the order depend on the heap.
    typedef VELTH_TOOLS::QuadHeap<MarchEntry, Func_cmpVCorner> VPrioq;
    typedef VELTH_TOOLS::QuadHeap<LabelEntry, Func_cmpDev2VCorner> LabelPrioq;

    // The grow steps: exposed faces, surface corners, corner vectors, orientation march,
    // labelling and zero cells. They add the zero cells that close holes, each with its
    // cardinality, to the two lists.
    void runGrowSteps(std::vector<std::pair<RCD, Point3>>& vZeroRCD, std::vector<std::pair<RCD, int>>& vRCD2Card);
    void mctl_marchFirstStep(std::vector<VCorner*>& vStartCorners, VPrioq& prioqOfKnown);
    void mctl_marchFurther(VPrioq& prioqOfKnown);
    void lbl_enqueueNeigs(VCorner* pCorner, LabelPrioq* pPrioq);
    // The angle in degrees between the directions of every corner's vector and of its
    // neighbours' (0 made 1e-7), slot by slot: the vectors stay fixed while the fronts run.
    void lbl_neighbourAngles();
    void lmb_assignNNV(VCorner* pDegCorner);
    // The distinct corner codes of the facets in the state, ascending.
    void facetCornerCodes(int state, VRCD& out) const;
    typedef std::vector<std::pair<RCD, Facet*>>::const_iterator FacetRunIt;
    // The first entry of the corner's run in vRCC2Facet, or where it would be.
    FacetRunIt firstFacetAt(RCD rcc) const;
    // Whether the lattice edge between the two corner codes is an edge of a visible facet.
    bool isFacetEdge(RCD a, RCD b) const;
    void nearRepresentatives(const Point3& p, size_t n, double r, double rMax, std::vector<Point3*>& out) const;
    Point3 latticePoint(const VCorner* pCorner) const { return pCalc->getRefPoint_RCD(pCorner->ownRCC); }

    std::vector<std::pair<RCD, Point3*>> vRCD2Vtxsrt;
    VELTH_OCTREE::Octree octree;
    const std::vector<Point3>& vPoints;
    int numGrowSteps;
    Calc* pCalc;
    VCornerStore cornerStore;
    float sideLen;
    VRCD vKeptRCD;
    VRCD vAreaRCD;
    VRCD vBorderRCD;
    std::vector<Facet> vVisibleFacets;
    std::vector<std::pair<RCD, Facet*>> vRCC2Facet;
    // facetCornerCodes(FACET_STATE_BORDER), set with vRCC2Facet: both corner passes need it.
    VRCD vBorderFacetRCC;
    std::vector<std::pair<RCD, Vector3>> vRCC2Vector;
    std::vector<VCorner*>& vCorners;
    VRCD vFirstRow;
    // lbl_neighbourAngles: 6 slots per corner, by store index and neighbour slot; and the
    // rank of every corner's code, by store index. Both live while the fronts run.
    std::vector<double> vNeigAngle;
    std::vector<uint32_t> vCodeRank;
    // 1 for a corner the labelling may still reach: unlabelled, with a vector and a distance.
    std::vector<uint8_t> vLabelOpen;
    VELTH_TOOLS::SimplePool<Point3> pointPool;

    // The grow steps can run for minutes on the calling thread, and the bundle stage is too
    // light in an operation's bar for its own reports to show: tickGrowSteps advances it and
    // sends the operation's fraction at most twice a second. No stage without an operation.
    void startGrowStepTicks(uint64_t numSteps);
    void tickGrowSteps(uint64_t n);
    // About as many corners as the grow steps make: the cells within one layer more, counted
    // by growStepsFitMachine.
    uint64_t numGrownCells{0};
    Progress* pGrowStage{nullptr};
    std::chrono::steady_clock::time_point lastGrowReport;
};

} // namespace VELTH_QORVEL
