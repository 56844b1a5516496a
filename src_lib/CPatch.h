// CPatch: cell-mesh triangles that hang together across edges with exactly two alive
// triangles, with the patch's outer boundary, its orientation and the split of thin bubbles.
//
// The patches the mesh makes live in its pool; the repair passes also make patches on the
// heap. Either way a patch only lists triangles: killing one leaves it in the list.
#pragma once

#include <cstddef>
#include <vector>

#include "CEdge.h"
#include "CTriangle.h"

namespace VELTH_QORVEL
{

class Calc;

class CPatch
{
public:
    CPatch(CMesh* pMesh, Calc* pCalc);
    ~CPatch();
    CPatch(const CPatch&) = delete;
    CPatch& operator=(const CPatch&) = delete;

    // What the destructor does, for patches whose pool runs the destructor only later: the
    // listed triangles stop naming this patch and the lists give their memory back.
    void release();
    // Frees the lists only, for a caller that resets the triangles' pPatch itself.
    void freeLists();

    // Appends t and makes it name this patch.
    CTriangle* add(CTriangle* t);
    // Listed triangles, dead ones included.
    size_t getSize() const
    {
        return vPatchCT.size();
    }
    double getArea() const;
    bool isAlive() const
    {
        return bAlive;
    }
    // Marks the patch dead, kills its alive triangles and empties both lists.
    void killPatchAndMembers();
    // Whether every edge of an alive listed triangle carries at least two alive listed ones.
    bool isClosed() const;
    // Appends the edges of the alive listed triangles; the whole vector ends sorted by creation
    // without repeats.
    void getAllCE(std::vector<CEdge*>& out) const;
    // Appends the corners of every listed triangle; the whole vector ends sorted without repeats.
    void getAllVCD(std::vector<VCD>& out) const;
    // The corner in the highest cell layer; the smaller code on ties, all ones when no corner
    // lies above layer 0.
    VCD getMaxZCCD() const;
    // Recomputes vPatchBoundaryCE: the edges that occur once among the alive listed triangles,
    // by serial. The listed triangles, and no others, must name this patch as theirs, as
    // CMesh::createPatches leaves them.
    void setOuterBoundary();
    // For a listed triangle that turned.
    void noteTurn();
    // Turns the patch outward, judged by the normals at its top vertex.
    void orientPatch();
    // Makes the orientation consistent across the patch's manifold edges, then turns it outward.
    void intraOrientation();

    // Signed volume of the alive listed triangles at the vertex positions; positive when their
    // normals point outward.
    double computeOrientedVolume() const;
    // Splits a thin closed patch into the two sides that grow from a non-manifold edge and kills
    // one of them. Returns whether a side was killed.
    bool splitClosedPatchKill(bool bKeepAttached);

    std::vector<CTriangle*> vPatchCT;
    std::vector<CEdge*> vPatchBoundaryCE;

private:
    bool bAlive;
    CMesh* pMesh;
    Calc* pCalc;

public:
    // Creation order among the patches of one mesh, pooled or not.
    size_t serial;
};

} // namespace VELTH_QORVEL
