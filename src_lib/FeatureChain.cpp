#include "FeatureChain.h"

#include <utility>

#include "geometry.h"
#include "tools.h"

namespace VELTH_QORVEL
{

namespace
{

// Sharper bends than this end a chain: a corner of the surface is not a line.
const double MAX_TURN_DEGREES(60.0);

// Values above 360 mark border edges (9999); a continuation must stay in its class.
inline bool isSameClass(double refValue, double candValue)
{
    if (candValue > 360.0 && refValue < 360.0) return false;
    if (candValue < 360.0 && refValue > 360.0) return false;
    return true;
}

} // namespace

FeatureChain::FeatureChain(FeatureEdge* seed, const Vertex2EdgeMap& mVertex2Edge) : meanAngle(0.0)
{
    edgeList.push_back(seed);
    seed->owner = this;
    while (growBack(mVertex2Edge)) {
    }
    while (growFront(mVertex2Edge)) {
    }
    double sum(0.0);
    for (const FeatureEdge* pEdge : edgeList) sum += pEdge->value;
    meanAngle = sum / static_cast<double>(edgeList.size());
}

FeatureEdge* FeatureChain::findBestCandidate(const Vertex2EdgeMap& mVertex2Edge, Point3* q, const Vector3& dir,
                                             const FeatureEdge* pEdge) const
{
    FeatureEdge* pBest(nullptr);
    double bestTurn(361.0);
    const auto range(mVertex2Edge.equal_range(q));
    for (auto it = range.first; it != range.second; ++it) {
        FeatureEdge* pCand(it->second);
        if (pCand == pEdge) continue;
        if (!isSameClass(pEdge->value, pCand->value)) continue;
        const Point3* pOther(pCand->pSrc == q ? pCand->pTrg : pCand->pSrc);
        const double turn(getAngleDegree(dir, normalize(*pOther - *q)));
        if (turn > MAX_TURN_DEGREES) continue;
        if (turn < bestTurn) {
            bestTurn = turn;
            pBest = pCand;
        }
    }
    return pBest;
}

bool FeatureChain::growBack(const Vertex2EdgeMap& mVertex2Edge)
{
    FeatureEdge* pBackFE(edgeList.back());
    Point3* q(pBackFE->pTrg);
    const Vector3 dir(normalize(*pBackFE->pTrg - *pBackFE->pSrc));
    FeatureEdge* pNextFE(findBestCandidate(mVertex2Edge, q, dir, pBackFE));
    // A taken best candidate ends the chain even if a worse one is free: the straightest line
    // through q belongs to the other chain.
    if (pNextFE == nullptr || pNextFE->owner != nullptr) return false;
    if (pNextFE->pSrc != q) std::swap(pNextFE->pSrc, pNextFE->pTrg);
    QASSERT(pNextFE->pSrc==q);
    edgeList.push_back(pNextFE);
    pNextFE->owner = this;
    return pNextFE->pTrg != edgeList.front()->pSrc;
}

bool FeatureChain::growFront(const Vertex2EdgeMap& mVertex2Edge)
{
    FeatureEdge* pFrontFE(edgeList.front());
    Point3* q(pFrontFE->pSrc);
    const Vector3 dir(normalize(*pFrontFE->pSrc - *pFrontFE->pTrg));
    FeatureEdge* pPrevFE(findBestCandidate(mVertex2Edge, q, dir, pFrontFE));
    if (pPrevFE == nullptr || pPrevFE->owner != nullptr) return false;
    if (pPrevFE->pTrg != q) std::swap(pPrevFE->pSrc, pPrevFE->pTrg);
    QASSERT(pPrevFE->pTrg==q);
    edgeList.push_front(pPrevFE);
    pPrevFE->owner = this;
    return pPrevFE->pSrc != edgeList.back()->pTrg;
}

} // namespace VELTH_QORVEL
