#include "ConEdge.h"

#include "CMesh.h"
#include "geometry.h"
#include "tools.h"

namespace VELTH_QORVEL
{

ConEdge::ConEdge(CMesh* pMesh, CEdge* pCE, const CTriangleSet& sPatchT)
    : pCE(pCE), deg(pCE->getDegree()), angle(0.0), bSameSide(true)
{
    QASSERT(deg>1);
    if (deg == 2) {
        CTriangle* t0(NULL);
        CTriangle* t1(NULL);
        pCE->getTwoTriangles(t0, t1, true);
        vMemT.push_back(t0);
        vMemT.push_back(t1);
    } else {
        for (CTriangle* t : pCE->vCT) {
            if (t->bAlive && sPatchT.find(t) != sPatchT.end()) vMemT.push_back(t);
        }
        QASSERT(vMemT.size()>=2);
        if (vMemT.size() > 2) {
            angle = 181.0;
            return;
        }
        // Two members of a non-manifold edge: the second belongs to the other sheet.
        bSameSide = false;
    }

    bool bOk0(false), bOk1(false);
    const Vector3 a(vMemT[0]->getRealNNV(pMesh, bOk0));
    Vector3 b(vMemT[1]->getRealNNV(pMesh, bOk1));
    if (!bOk0 || !bOk1) {
        angle = 90.0;
        return;
    }
    // Measured as if the two were oriented consistently across the edge.
    if (vMemT[0]->needFlip(vMemT[1])) b = -b;
    angle = bSameSide ? getAngleDegree(a, b) : 180.0 - getAngleDegree(a, b);
}

} // namespace VELTH_QORVEL
