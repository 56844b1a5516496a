// RTop: the clean-up that turns a freshly built coordinate mesh into a usable one.
//
// The order matters: duplicates go first so that each manifold edge of the orientation pass sees
// real neighbours, and degenerate triangles go last because their collapses need the final
// orientation to judge how far the surrounding normals turn.
#pragma once

#include <vector>

#include "Vector3.h"

namespace VELTH_QORVEL
{

class RMesh;

class RTop
{
public:
    explicit RTop(RMesh* pRMesh) : pRMesh(pRMesh) {}

    // Duplicates, patch orientation, degenerate triangles. pVertexWinding: for a remesh, which
    // way the soup faced at each vertex (see RMesh::createPatchesOrient).
    void finalizeBase(const std::vector<Vector3>* pVertexWinding = nullptr);

private:
    RMesh* pRMesh;
};

} // namespace VELTH_QORVEL
