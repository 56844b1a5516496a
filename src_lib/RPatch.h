// RPatch: a connected set of coordinate-mesh triangles joined across manifold edges, made by
// the orientation pass so that each patch gets one orientation.
//
// Patches are heap objects owned by their mesh; deleting one frees its triangles from it.
#pragma once

#include <set>

#include "RTriangle.h"

namespace VELTH_QORVEL
{

class RMesh;

typedef std::set<RTriangle*, Func_ltPoolPos> RTriangleSet;

class RPatch
{
public:
    explicit RPatch(RMesh* pRMesh);
    ~RPatch();
    RPatch(const RPatch&) = delete;
    RPatch& operator=(const RPatch&) = delete;

    // Inserts t (once) and makes t name this patch.
    void add(RTriangle* t);

    // The next label of the process-wide sequence (0 for the first patch ever made). Labels only
    // tell patches apart in diagnostics, so the sequence is never reset.
    static int getSeqNum();

    bool bAlive;
    int label;
    RMesh* pRMesh;
    RTriangleSet sRT;
};

} // namespace VELTH_QORVEL
