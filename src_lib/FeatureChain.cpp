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
    while (grow(true, mVertex2Edge)) {
    }
    while (grow(false, mVertex2Edge)) {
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

bool FeatureChain::grow(bool atBack, const Vertex2EdgeMap& mVertex2Edge)
{
    // The chain runs pSrc -> pTrg from front to back: q is its open vertex at this end.
    FeatureEdge* pEndFE(atBack ? edgeList.back() : edgeList.front());
    Point3* q(atBack ? pEndFE->pTrg : pEndFE->pSrc);
    const Point3* pInner(atBack ? pEndFE->pSrc : pEndFE->pTrg);
    const Vector3 dir(normalize(*q - *pInner));
    FeatureEdge* pNewFE(findBestCandidate(mVertex2Edge, q, dir, pEndFE));
    // A taken best candidate ends the chain even if a worse one is free: the straightest line
    // through q belongs to the other chain.
    if (pNewFE == nullptr || pNewFE->owner != nullptr) return false;
    Point3*& pJoin(atBack ? pNewFE->pSrc : pNewFE->pTrg);
    if (pJoin != q) std::swap(pNewFE->pSrc, pNewFE->pTrg);
    QASSERT(pJoin==q);
    if (atBack) {
        edgeList.push_back(pNewFE);
    } else {
        edgeList.push_front(pNewFE);
    }
    pNewFE->owner = this;
    // Closed into a loop when the new far end meets the chain's other end.
    const Point3* pFar(atBack ? pNewFE->pTrg : pNewFE->pSrc);
    return pFar != (atBack ? edgeList.front()->pSrc : edgeList.back()->pTrg);
}

} // namespace VELTH_QORVEL
