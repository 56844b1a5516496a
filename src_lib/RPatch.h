// RPatch: a connected set of coordinate-mesh triangles joined across manifold edges, made by
// the orientation pass so that each patch gets one orientation.
//
// Patches are heap objects owned by their mesh; deleting one frees its triangles from it.
#pragma once

#include <vector>

#include "RTriangle.h"

namespace VELTH_QORVEL
{

class RMesh;

// A set of triangles kept as a vector in pool order without repeats: patches are built in one
// go and then only walked.
typedef std::vector<RTriangle*> RTriangleSet;

class RPatch
{
public:
    explicit RPatch(RMesh* pRMesh);
    ~RPatch();
    RPatch(const RPatch&) = delete;
    RPatch& operator=(const RPatch&) = delete;

    // Inserts t (once) and makes t name this patch.
    void add(RTriangle* t);
    // The same for every triangle of vT (repeats allowed); vT ends up sorted.
    void addAll(std::vector<RTriangle*>& vT);

    // The next label of the process-wide sequence (0 for the first patch ever made). Labels only
    // tell patches apart in diagnostics, so the sequence is never reset.
    static int getSeqNum();

    bool bAlive;
    int label;
    RMesh* pRMesh;
    RTriangleSet sRT;
};

} // namespace VELTH_QORVEL
