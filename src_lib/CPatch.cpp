#include "CPatch.h"

#include <algorithm>
#include <set>

#include "CMesh.h"
#include "Calc.h"
#include "ConEdge.h"
#include "geometry.h"
#include "sortMT.h"
#include "tools.h"
#include "transformMT.h"

namespace VELTH_QORVEL
{

CPatch::CPatch(CMesh* pMesh, Calc* pCalc)
    : bAlive(true), pMesh(pMesh), pCalc(pCalc), serial(pMesh != NULL ? pMesh->takePatchSerial() : 0)
{
}

CPatch::~CPatch()
{
    release();
}

void CPatch::release()
{
    for (CTriangle* t : vPatchCT) {
        if (t->pPatch == this) t->pPatch = NULL;
    }
    freeLists();
}

void CPatch::freeLists()
{
    std::vector<CTriangle*>().swap(vPatchCT);
    std::vector<CEdge*>().swap(vPatchBoundaryCE);
}

void CPatch::noteTurn()
{
    if (pMesh != NULL) pMesh->notePatchTurn();
}

CTriangle* CPatch::add(CTriangle* t)
{
    vPatchCT.push_back(t);
    t->pPatch = this;
    return t;
}

double CPatch::getArea() const
{
    double area(0.0);
    for (const CTriangle* t : vPatchCT) {
        if (t->bAlive) area += t->getArea(pMesh);
    }
    return area;
}

void CPatch::killPatchAndMembers()
{
    bAlive = false;
    for (CTriangle* t : vPatchCT) {
        if (t->bAlive) t->kill(pMesh);
    }
    vPatchCT.clear();
    vPatchBoundaryCE.clear();
}

bool CPatch::isClosed() const
{
    if (vPatchCT.size() < 4) return false;
    for (const CTriangle* t : vPatchCT) {
        if (t->bAlive && t->hasBorder()) return false;
    }
    std::vector<CEdge*> vCE;
    getAllCE(vCE);
    std::vector<CTriangle*> vMembers(vPatchCT);
    sortUniqueBySerial(vMembers);
    for (const CEdge* pCE : vCE) {
        int numMembers(0);
        for (CTriangle* t : pCE->vCT) {
            if (!t->bAlive) continue;
            if (!std::binary_search(vMembers.begin(), vMembers.end(), t, Func_ltSerial())) continue;
            if (++numMembers == 2) break;
        }
        if (numMembers < 2) return false;
    }
    return true;
}

void CPatch::getAllCE(std::vector<CEdge*>& out) const
{
    for (const CTriangle* t : vPatchCT) {
        if (!t->bAlive) continue;
        for (int i = 0; i < 3; ++i) out.push_back(t->getCEdge(i));
    }
    sortUniqueBySerial(out);
}

void CPatch::getAllVCD(std::vector<VCD>& out) const
{
    for (const CTriangle* t : vPatchCT) {
        out.push_back(t->c0);
        out.push_back(t->c1);
        out.push_back(t->c2);
    }
    oneInstance(out);
}

VCD CPatch::getMaxZCCD() const
{
    std::vector<VCD> vVCD;
    getAllVCD(vVCD);
    uint64_t bestZ(0);
    VCD result(0xFFFFFFFFFFFFFFFFULL);
    for (VCD v : vVCD) {
        // The z bits keep their order when the x and y bits between them are masked out.
        const uint64_t z(v & CCD_MASK_Z);
        if (z > bestZ) {
            bestZ = z;
            result = v;
        }
    }
    return result;
}

void CPatch::setOuterBoundary()
{
    QASSERT(isAlive());
    // An edge's list holds its alive triangles, each naming its patch, so how often an edge occurs
    // in this patch is read off that short list, and only the boundary is sorted: the patch
    // passes ask for the boundary of a patch as large as the mesh in every round. Each boundary
    // edge is met once, from its one triangle here. Bit k: edge k is met once. While the patches
    // of the last build hold, a triangle off the seams has its three neighbours in this patch, and
    // its edges need not be read.
    const bool bSeamsHold(pMesh != NULL && pMesh->patchesCurrent());
    auto onceMask = [this, bSeamsHold](const CTriangle* t) {
        uint8_t mask(0);
        if (!t->bAlive) return mask;
        QASSERT(t->pPatch == this);
        if (bSeamsHold && !t->bSeam) return mask;
        for (int k = 0; k < 3; ++k) {
            int numHere(0);
            for (const CTriangle* u : t->getCEdge(k)->vCT) numHere += u->pPatch == this ? 1 : 0;
            if (numHere == 1) mask |= static_cast<uint8_t>(1 << k);
        }
        return mask;
    };
    const size_t n(vPatchCT.size());
    // The main surface is one such patch: its triangles are counted in parallel.
    std::vector<uint8_t> vMask;
    if (n >= 16384) {
        vMask.resize(n);
        forEachRangeMT(n, [this, &vMask, &onceMask](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) vMask[i] = onceMask(vPatchCT[i]);
        });
    }
    vPatchBoundaryCE.clear();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t mask(vMask.empty() ? onceMask(vPatchCT[i]) : vMask[i]);
        for (int k = 0; k < 3; ++k) {
            if ((mask >> k) & 1) vPatchBoundaryCE.push_back(vPatchCT[i]->getCEdge(k));
        }
    }
    sortMT(vPatchBoundaryCE.begin(), vPatchBoundaryCE.end(), Func_ltSerial());
}

void CPatch::orientPatch()
{
    const VCD v(getMaxZCCD());
    std::vector<CTriangle*> vIncT;
    pMesh->getIncidentT(v, vIncT);
    if (vIncT.empty()) {
        warning(QLOCATION, "reorientation failed");
        return;
    }
    // The top vertex's triangles face upward on an outward-oriented surface. The cells' lower
    // corners are used rather than the vertex positions, which the repairs may have folded.
    Vector3 sum;
    for (const CTriangle* t : vIncT) {
        bool ok(false);
        const Vector3 nv(getNormalVector(pCalc->getRefPoint(t->c0), pCalc->getRefPoint(t->c1),
                                         pCalc->getRefPoint(t->c2), ok));
        if (ok) sum += nv;
    }
    if (sum.z() < 0.0) {
        for (CTriangle* t : vPatchCT) {
            if (t->bAlive) t->flipNNV();
        }
    }
}

void CPatch::intraOrientation()
{
    if (vPatchCT.empty()) {
        orientPatch();
        return;
    }
    for (CTriangle* t : vPatchCT) t->bVisited = false;
    std::vector<CTriangle*> vStack;
    for (CTriangle* pSeed : vPatchCT) {
        if (!pSeed->bAlive || pSeed->bVisited) continue;
        pSeed->bVisited = true;
        vStack.push_back(pSeed);
        while (!vStack.empty()) {
            CTriangle* t(vStack.back());
            vStack.pop_back();
            for (int i = 0; i < 3; ++i) {
                CEdge* pCE(t->getCEdge(i));
                if (pCE->getDegree() != 2) continue;
                for (CTriangle* u : pCE->vCT) {
                    if (u == t || !u->bAlive || u->bVisited) continue;
                    if (u->needFlip(t)) u->flipNNV();
                    u->bVisited = true;
                    vStack.push_back(u);
                }
            }
        }
    }
    for (CTriangle* t : vPatchCT) t->bVisited = false;
    orientPatch();
}

double CPatch::computeOrientedVolume() const
{
    std::vector<Point3> vCorners;
    for (const CTriangle* t : vPatchCT) {
        if (!t->bAlive) continue;
        vCorners.push_back(pMesh->getAvgPoint(t->c0));
        vCorners.push_back(pMesh->getAvgPoint(t->c1));
        vCorners.push_back(pMesh->getAvgPoint(t->c2));
    }
    return computeVolume(vCorners);
}

namespace
{
// The alive triangles outside the patch on the side's non-manifold edges that the other side does
// not reach. Those are the triangles that would be left with a border if the side went; where the
// two sides meet (the seed edge among them), the other side keeps them attached either way.
int countOutsideContacts(const CTriangleSet& sSideT, const CTriangleSet& sOtherT, const CTriangleSet& sPatchT)
{
    std::vector<CEdge*> vMultiCE;
    for (const CTriangle* t : sSideT) {
        for (int i = 0; i < 3; ++i) {
            CEdge* pCE(t->getCEdge(i));
            if (pCE->getDegree() >= 3) vMultiCE.push_back(pCE);
        }
    }
    sortUniqueBySerial(vMultiCE);
    int num(0);
    for (const CEdge* pCE : vMultiCE) {
        const bool bShared(std::any_of(pCE->vCT.begin(), pCE->vCT.end(), [&sOtherT](CTriangle* t) {
            return t->bAlive && sOtherT.find(t) != sOtherT.end();
        }));
        if (bShared) continue;
        for (CTriangle* t : pCE->vCT) {
            if (t->bAlive && sPatchT.find(t) == sPatchT.end()) ++num;
        }
    }
    return num;
}

void killAll(const CTriangleSet& sT, CMesh* pMesh)
{
    for (CTriangle* t : sT) t->kill(pMesh);
}
} // namespace

bool CPatch::splitClosedPatchKill(bool bKeepAttached)
{
    intraOrientation();

    const double V(computeOrientedVolume());
    const double A(getArea());
    const double s(pMesh->getSideLen());
    const size_t n(getSize());
    if (n > 19) {
        // For a flat bubble: the distance of its two sheets in cell sides.
        const double thickness(V / (0.5 * A) / s);
        const bool bThin((n <= 99 && thickness < 1.0) || thickness < 0.4);
        if (!bThin) return false;
    }

    const CTriangleSet sPatchT(vPatchCT.begin(), vPatchCT.end());
    if (sPatchT.empty()) return false;

    for (CTriangle* t : vPatchCT) t->bVisited = false;
    CEdge* pStartME(NULL);
    CTriangle* pCT0(NULL);
    CTriangle* pCT1(NULL);
    for (size_t k = 0; k < vPatchCT.size() && pStartME == NULL; ++k) {
        for (int i = 0; i < 3; ++i) {
            CEdge* pCE(vPatchCT[k]->getCEdge(i));
            if (pCE->getDegree() < 3) continue;
            std::vector<CTriangle*> vMem;
            for (CTriangle* t : pCE->vCT) {
                if (t->bAlive && sPatchT.find(t) != sPatchT.end()) vMem.push_back(t);
            }
            if (vMem.size() != 2) continue;
            pStartME = pCE;
            pCT0 = vMem[0];
            pCT1 = vMem[1];
            break;
        }
    }
    if (pStartME == NULL) return false;
    QASSERT(pStartME!=NULL && pCT0!=NULL && pCT1!=NULL);

    // The two seeds face away from each other: each starts one side of the bubble.
    if (!pCT0->needFlip(pCT1)) pCT1->flipNNV();
    pCT0->bVisited = true;
    pCT1->bVisited = true;
    CTriangleSet sNegT, sPosT;
    sNegT.insert(pCT0);
    sPosT.insert(pCT1);

    // Equal angles (all the invalid normals, for one) must not hide a candidate: a triangle
    // reachable only through it would end up in neither side.
    std::multiset<ConEdge> sCandidates;
    for (CTriangle* pSeed : {pCT0, pCT1}) {
        for (int i = 0; i < 3; ++i) {
            CEdge* pCE(pSeed->getCEdge(i));
            if (pCE != pStartME) sCandidates.insert(ConEdge(pMesh, pCE, sPatchT));
        }
    }

    while (!sCandidates.empty()) {
        const ConEdge c(*sCandidates.begin());
        sCandidates.erase(sCandidates.begin());
        if (c.vMemT.size() != 2) continue;
        CTriangle* pSrcT(c.vMemT[0]);
        CTriangle* pTrgT(c.vMemT[1]);
        if (pSrcT->bVisited && pTrgT->bVisited) continue;
        if (!pSrcT->bVisited) std::swap(pSrcT, pTrgT);
        QASSERT(pSrcT->bVisited);
        QASSERT(!pTrgT->bVisited);
        pTrgT->bVisited = true;

        if (sNegT.find(pSrcT) != sNegT.end()) {
            QASSERT(sPosT.find(pSrcT)==sPosT.end());
            (c.bSameSide ? sNegT : sPosT).insert(pTrgT);
        } else {
            QASSERT(sPosT.find(pSrcT)!=sPosT.end());
            (c.bSameSide ? sPosT : sNegT).insert(pTrgT);
        }

        const bool bSameDirection(pSrcT->needFlip(pTrgT));
        if (c.bSameSide == bSameDirection) pTrgT->flipNNV();

        for (int i = 0; i < 3; ++i) {
            CEdge* pCE(pTrgT->getCEdge(i));
            if (pCE != c.pCE) sCandidates.insert(ConEdge(pMesh, pCE, sPatchT));
        }
    }

    const int l(countOutsideContacts(sNegT, sPosT, sPatchT));
    const int m(countOutsideContacts(sPosT, sNegT, sPatchT));
    if (bKeepAttached && l > 0 && m > 0) return false;
    if (l == 0 && m > 0) {
        killAll(sNegT, pMesh);
    } else if (l > 0 && m == 0) {
        killAll(sPosT, pMesh);
    } else if (sNegT.size() < sPosT.size()) {
        killAll(sNegT, pMesh);
    } else {
        killAll(sPosT, pMesh);
    }
    return true;
}

} // namespace VELTH_QORVEL
