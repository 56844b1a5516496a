/*
 * Answers adjacency queries on one mesh edge by scanning its triangle list, and removes a
 * degenerate triangle by splitting the others on the edge. Queries take triangles in list order,
 * which checkOut can change by moving the last entry forward, so which one counts as first depends
 * on earlier removals. The split works through kill and createT, which edit these same lists, so
 * it gathers its neighbours before changing anything.
 */
#include "CEdge.h"

#include <iostream>

#include "CMesh.h"
#include "CPatch.h"
#include "geometry.h"
#include "tools.h"

namespace VELTH_QORVEL
{

int CEdge::getDegree() const
{
    // Only createT adds to the list and kill, the only way to die, checks out of every edge.
    return static_cast<int>(vCT.size());
}

void CEdge::getAliveTriangles(std::vector<CTriangle*>& out) const
{
    for (CTriangle* t : vCT) {
        if (t->bAlive) out.push_back(t);
    }
}

bool CEdge::getTwoTriangles(CTriangle*& t1, CTriangle*& t2, bool exact) const
{
    t1 = NULL;
    t2 = NULL;
    int numAlive(0);
    for (CTriangle* t : vCT) {
        if (!t->bAlive) continue;
        // Both outputs are filled whatever the result: with three alive triangles and exact set,
        // t1 and t2 hold the first two and the call returns false.
        if (numAlive == 0) t1 = t;
        else if (numAlive == 1) t2 = t;
        ++numAlive;
    }
    return exact ? numAlive == 2 : numAlive >= 2;
}

CTriangle* CEdge::getUniqueOtherTriangle(const CTriangle* t) const
{
    CTriangle* pOther(NULL);
    for (CTriangle* u : vCT) {
        if (u == t || !u->bAlive) continue;
        if (pOther != NULL) return NULL;
        pOther = u;
    }
    return pOther;
}

CTriangle* CEdge::getTriangle(bool mustExist, bool mustBeUnique) const
{
    CTriangle* pRet(NULL);
    for (CTriangle* t : vCT) {
        if (!t->bAlive) continue;
        // A unique request scans the whole list so that a second alive triangle trips the
        // assertion; otherwise the first one ends the search.
        if (mustBeUnique) QASSERT(pRet==NULL);
        if (pRet == NULL) pRet = t;
        if (!mustBeUnique) break;
    }
    if (mustExist) QASSERT(pRet!=NULL);
    return pRet;
}

bool CEdge::hasAdjT(VCD a, VCD b, VCD c) const
{
    // createT asserts distinct corners, so three matches mean the same corner set in any order: a
    // triangle 5, 2, 9 matches the query 2, 5, 9.
    for (const CTriangle* t : vCT) {
        const bool bOk0(t->c0 == a || t->c0 == b || t->c0 == c);
        const bool bOk1(t->c1 == a || t->c1 == b || t->c1 == c);
        const bool bOk2(t->c2 == a || t->c2 == b || t->c2 == c);
        if (bOk0 && bOk1 && bOk2) return true;
    }
    return false;
}

VCD CEdge::getOtherVCD(VCD v) const
{
    if (v == v0) return v1;
    if (v == v1) return v0;
    std::cout << "getOtherVCD bug, " << "CEdge " << v0 << " - " << v1 << ", degree=" << getDegree() << std::endl;
    QASSERT(false);
}

void CEdge::checkOut(CTriangle* t)
{
    for (size_t i = 0; i < vCT.size(); ++i) {
        if (vCT[i] != t) continue;
        if (i + 1 != vCT.size()) vCT[i] = vCT.back();
        vCT.pop_back();
        return;
    }
    std::cout << "CEdge::checkOut, triangle live state: " << (t->bAlive ? 1 : 0) << std::endl;
    std::cout << t->c0 << " " << t->c1 << " " << t->c2 << std::endl;
    QASSERT(false);
}

bool CEdge::trySplitNeigsKillT(CMesh* pMesh, CTriangle* pKillCT, int i, std::vector<CTriangle*>& out)
{
    QASSERT(pKillCT->isAlive());
    const VCD w(pKillCT->getCorner(i));
    const Point3 P(pMesh->getAvgPoint(w));

    // All neighbours are judged before anything changes, so a refusal leaves the mesh untouched.
    std::vector<CTriangle*> vNeigT;
    for (CTriangle* q : vCT) {
        if (q == pKillCT || !q->bAlive) continue;
        bool bOk(false);
        const Vector3 n(q->getRealNNV(pMesh, bOk));
        if (!bOk) return false;
        const int iA(q->getICI(v0, v1));
        // A is the corner off this edge and B, C are its ends in the triangle's own order, so
        // A-B-w and A-w-C keep its winding.
        const VCD A(q->getCorner(iA)), B(q->getCorner((iA + 1) % 3)), C(q->getCorner((iA + 2) % 3));
        const Point3 pA(pMesh->getAvgPoint(A)), pB(pMesh->getAvgPoint(B)), pC(pMesh->getAvgPoint(C));
        bool bOkA(false), bOkB(false);
        const Vector3 na(getNormalVector(pA, pB, P, bOkA));
        const Vector3 nb(getNormalVector(pA, P, pC, bOkB));
        if (!bOkA || !bOkB) return false;
        if (getAngleDegree(n, na) > 90.0 || getAngleDegree(n, nb) > 90.0) return false;
        vNeigT.push_back(q);
    }

    // With no neighbours this kill is the whole repair and out gains nothing. The loop below walks
    // the copied list because each kill shrinks vCT.
    pKillCT->kill(pMesh);
    for (CTriangle* pNeigT : vNeigT) {
        QASSERT(pNeigT->isAlive());
        CPatch* pPatch(pNeigT->pPatch);
        const int iA(pNeigT->getICI(v0, v1));
        const VCD A(pNeigT->getCorner(iA)), B(pNeigT->getCorner((iA + 1) % 3)), C(pNeigT->getCorner((iA + 2) % 3));
        pNeigT->kill(pMesh);
        CTriangle* t1(pMesh->createT(A, B, w, 0, 0));
        CTriangle* t2(pMesh->createT(A, w, C, 0, 0));
        if (pPatch != NULL) {
            pPatch->add(t1);
            pPatch->add(t2);
        }
        out.push_back(t1);
        out.push_back(t2);
    }
    return true;
}

} // namespace VELTH_QORVEL
