// CMesh: the combinatorial triangle mesh whose vertices are grid cells.
//
// A vertex is the code (VCD) of the cell that holds it; its position lives in the cell's
// Bundle, found through the creator's map from cell code to Bundle*. Triangles, edges and
// patches come from block pools and are never freed singly: removal is an alive flag plus
// checking the triangle out of its edge lists and the vertex map, so a kill costs a few list
// operations and every pointer stays valid until the mesh is reset.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "Bundle.h"
#include "CEdge.h"
#include "CMeshIndex.h"
#include "CPatch.h"
#include "CTriangle.h"
#include "Calc.h"
#include "Point3.h"
#include "tools.h"
#include "transformMT.h"
#include "velth_tools/SimplePool.h"

namespace VELTH_QORVEL
{

class Voro;

class CMesh
{
public:
    CMesh(Voro* pVoro, Calc* pCalc, std::map<CCD, Bundle*>& mCCDBundle, std::vector<CCD>& vZeroCCD);
    ~CMesh();
    CMesh(const CMesh&) = delete;
    CMesh& operator=(const CMesh&) = delete;

    // Empties the mesh for a new extraction on the same grid; the added bundles stay.
    void reset();

    // Building and removing triangles. createT never looks for an existing triangle on the same
    // corners: callers that must avoid duplicates test getEdge and CEdge::hasAdjT first.
    CTriangle* createT(VCD v0, VCD v1, VCD v2, VCD blockVCD, int blockConfig);
    // Room for the given numbers of triangles, edges and vertices, so that a large extraction
    // does not grow its tables on the way.
    void reserve(size_t numTriangles, size_t numEdges, size_t numVertices);
    void unregisterTriangle(CTriangle* t);
    // Of every group of alive triangles on the same three corners, keeps one; returns the number
    // killed. vAllCT stays sorted by corners afterwards.
    int killDups();

    // Queries.
    CEdge* getEdge(VCD a, VCD b) const;
    // Loads ahead what getEdge and createT read for a triangle on these corners.
    void prefetchTriangle(VCD a, VCD b, VCD c) const;
    void getIncidentT(VCD v, std::vector<CTriangle*>& out) const;
    // The edges of v's alive triangles that contain v; the whole vector ends sorted by creation
    // without repeats.
    void getIncidentCE(VCD v, std::vector<CEdge*>& out) const;
    void getCEdges(std::vector<CEdge*>& out) const;
    // Edges by degree code: n >= 1 exactly n; -1 three or more; -5 one or three or more;
    // -99 one or more. Other codes are a bug.
    void getDegN(int n, std::vector<CEdge*>& out) const;
    void getAliveTriangles(std::vector<CTriangle*>& out) const;
    double getArea() const;
    Point3* getVtx(VCD v) const;
    Point3 getAvgPoint(VCD v) const;
    bool hasBundle(CCD ccd) const;
    Calc* getCalc() const
    {
        return pCalc;
    }
    double getSideLen() const;
    std::map<CCD, Bundle*>& getRefToBundleMap()
    {
        return mCCDBundle;
    }
    std::vector<CCD>& getZeroCCD()
    {
        return vZeroCCD;
    }

    // Vertex bundles of cells without an input point, and their removal by edge collapse.
    // DBL_MAX in all three coordinates asks for the cell centre as the first position.
    void addBundle(CCD ccd, double x, double y, double z);
    void averageBundle(Bundle* pBundle);
    void averageBundles();
    bool integrateBundle(Bundle* pBundle);
    void integrateAdditionalBundles();
    bool collapseEdgeToEndpoint(CEdge* pCE, VCD src, VCD trg);
    bool canCollapseWithoutDups(VCD a, VCD b);

    // Local repairs.
    bool laplacianForOne(VCD v);
    void treatDegenerateT();

    // Rebuilds the patches: every alive triangle ends in exactly one patch. Degree-2 edges
    // in stopEdges (null for none) are not crossed. Without stop edges, when no triangle was made,
    // killed or turned since the last such call, the patches of that call are given again.
    void createPatches(std::set<CEdge*>* stopEdges, std::vector<CPatch*>& patches);
    // The same, and for every edge of three or more triangles met from a patch's triangle: the
    // edge goes to multiEdges (which ends sorted by creation without repeats) and the triangle's
    // corner opposite it to mCCDPatch, naming the oldest such patch unless the code has one.
    void createPatches(std::set<CEdge*>* stopEdges, std::vector<CPatch*>& patches,
                       std::map<VCD, CPatch*>& mCCDPatch, std::vector<CEdge*>& multiEdges);

    // Serial number for a new patch, pooled or made on the heap by a repair pass.
    size_t takePatchSerial()
    {
        bPatchesCurrent = false;
        return numPatchesMade++;
    }
    // A listed triangle of a patch turned: a new flood would list the patch in another order.
    void notePatchTurn()
    {
        bPatchesCurrent = false;
    }
    // Whether nothing has changed since a build without stop edges, whose patches and seam
    // marks therefore still hold.
    bool patchesCurrent() const
    {
        return bPatchesCurrent;
    }

    // Every triangle since the last reset (alive and dead) and every edge, in creation order
    // (killDups sorts the triangles).
    const std::vector<CTriangle*>& getAllTriangles() const
    {
        return vAllCT;
    }
    const std::vector<CEdge*>& getAllEdges() const
    {
        return vAllCE;
    }
    const std::vector<CPatch*>& getPatches() const
    {
        return vCPatches;
    }
    const std::vector<Bundle*>& getExtraBundles() const
    {
        return vExtraBundles;
    }
    bool isExtraPoint(Point3* p) const
    {
        return sExtraPoints.find(p) != sExtraPoints.end();
    }

private:
    void releasePatches();
    void releaseEdgeLists();
    // Either output may be null when the caller does not want it.
    void buildPatches(std::set<CEdge*>* stopEdges, std::vector<CPatch*>& patches,
                      std::map<VCD, CPatch*>* pCCDPatch, std::vector<CEdge*>* pMultiEdges);
    // The bundle mCCDBundle holds for v, or null; by the index first.
    Bundle* findBundle(VCD v) const;

    Voro* pVoro;
    Calc* pCalc;
    std::map<CCD, Bundle*>& mCCDBundle;
    std::vector<CCD> vZeroCCD;
    // Every edge by its ordered ends; walked in key order only through a sort of vAllCE.
    CEdgeIndex mCEdges;
    std::vector<CTriangle*> vAllCT;
    std::vector<CEdge*> vAllCE;
    // Per vertex its alive triangles, in the order they were made.
    CVertexIndex mmVCDToCT;
    // Entries of mCCDBundle by code, for getVtx and findBundle.
    CBundleIndex bundleIndex;
    // Membership only; never walked in an order that matters.
    std::set<Point3*> sExtraPoints;
    std::vector<Bundle*> vExtraBundles;
    std::vector<CPatch*> vCPatches;
    VELTH_TOOLS::SimplePool<CTriangle> poolCT;
    VELTH_TOOLS::SimplePool<CEdge> poolCE;
    VELTH_TOOLS::SimplePool<CPatch> poolCPatch;
    size_t numPatchesMade;
    // The patch rounds of the repairs end with a build after a round that changed nothing. The
    // patches are then those of the last build without stop edges, which they keep until a
    // triangle is made, killed, reordered or turned, or a patch is made elsewhere.
    bool bPatchesCurrent;
};

} // namespace VELTH_QORVEL
