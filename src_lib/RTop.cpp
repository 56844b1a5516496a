#include "RTop.h"

#include "RMesh.h"

namespace VELTH_QORVEL
{

void RTop::finalizeBase()
{
    pRMesh->removeDups();
    pRMesh->createPatchesOrient();
    pRMesh->killDegenerate();
}

} // namespace VELTH_QORVEL
