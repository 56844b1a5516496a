/*
 * Runs the mesh's clean-up passes in order, handing pVertexWinding to the orientation step.
 */
#include "RTop.h"

#include "RMesh.h"

namespace VELTH_QORVEL
{

void RTop::finalizeBase(const std::vector<Vector3>* pVertexWinding)
{
    pRMesh->removeDups();
    pRMesh->createPatchesOrient(pVertexWinding);
    pRMesh->killDegenerate();
}

} // namespace VELTH_QORVEL
