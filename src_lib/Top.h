// Top: topology repair of a freshly extracted cell mesh, before it gets real coordinates.
//
// Local passes fix single edges, triangles and vertices (diagonals, degenerate and border
// triangles, non-manifold edges, coincident vertices); patch passes compare whole groups of
// triangles joined across manifold edges (duplicate surfaces over one opening, bubbles, small
// flaps at the border). The two repair sequences run them in a fixed order. Every pass takes a
// fresh snapshot of what it walks, so triangles it creates are not revisited by the same pass.
// Wherever equal keys leave an order open, creation order decides, so a given input always
// gives the same mesh.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "CEdge.h"
#include "CMesh.h"
#include "CPatch.h"
#include "CTriangle.h"
#include "Calc.h"

namespace VELTH_QORVEL
{

class Voro;

// Lexicographic order of the patches' outer boundaries, edges compared by creation; a proper
// prefix and the empty boundary come first. Patches over the same opening become neighbours.
struct Func_CPatchSort
{
    bool operator()(const CPatch* a, const CPatch* b) const;
};

class Top
{
public:
    // Neither the mesh nor the grid is owned.
    Top(CMesh* pCMesh, Calc* pCalc);

    // The repair sequences for a reconstructed point cloud and for a melted triangle soup. The
    // Voro must be the one that extracted the mesh: the refinement extracts again into it.
    void finalizeReconstructedMesh(Voro* pVoro);
    void finalizeOneMelted(Voro* pVoro);

    // Local passes.
    void resetVisited(const std::vector<CTriangle*>& vCT);
    // Where both diagonals of a flat square of four cells are edges, the square's two triangles
    // move from one diagonal to the other.
    void unifyDiagonals();
    void killDegenerate();
    // Kills border triangles hanging between two non-manifold edges; appends the border edges.
    void getBordersKillDeg1nn(std::vector<CEdge*>& vBorderCE);
    // Removes the single triangle of a border edge when it is isolated or hangs on one
    // non-manifold edge.
    void integrateCCD(CEdge* pCE);
    // Kills one or two of the triangles around a degree-3 edge; whether it did.
    bool tryRepairEvilDeg3(CEdge* pCE, std::vector<CTriangle*>& vCT);
    void repairDeg3();
    // Refines the cell set around border triangles and edges of degree 4 and extracts again.
    void cbsComplete(Voro* pVoro);
    // Jitters vertex points so that no two cells share a position.
    void oneCoordTriplePerCCD();

    // Patch passes.
    // One round of solving patch pairs and closed patches; whether anything changed.
    bool patchPairSolving(bool bKeepAttached);
    // Computes the boundaries, sorts the patches by them and classifies them; appends to the
    // three outputs.
    void getPatchPairs(std::vector<CPatch*>& vPatches, std::vector<std::pair<CPatch*, CPatch*>>& vPatchPairs,
                       std::vector<CPatch*>& vClosedPatches, std::vector<CPatch*>& vSinglePatches);
    // Kills the smaller patch of a pair unless a large one covers much of the mesh.
    bool solveOnePatchPair(CPatch* pFirst, CPatch* pSecond, double meshArea);
    bool simplifyClosedPatches(std::vector<CPatch*>& vClosedPatches, bool bKeepAttached);
    void killTinyBorderPatches(size_t limit);
    // Kills, smallest first, each patch of at most MAX_ENCLOSED_PATCH triangles that touches the
    // rest of the mesh and whose removal leaves none of its edges with a single triangle: foam
    // between sheets that no patch pair matches. Never opens the surface. Whether it killed.
    bool killEnclosedPatches();
    // The largest patch the patch-pair rule lets go whatever its area.
    static constexpr size_t MAX_ENCLOSED_PATCH = 20;
    // Groups the alive given triangles into consistently oriented patches, made with new: the
    // caller deletes them. vPatches must come empty.
    void createPatchesOrient(const std::vector<CTriangle*>& vCT, std::vector<CPatch*>& vPatches);

private:
    // Patch pairs and enclosed patches, repeated until neither changes anything.
    void solvePatchesUntilStable();

    CMesh* pCMesh;
    Calc* pCalc;
};

} // namespace VELTH_QORVEL
