#include "FeatureMgr.h"

#include <cstddef>

#include "sortMT.h"

namespace VELTH_QORVEL
{

FeatureMgr::FeatureMgr(const std::vector<FeatureEntry>& entries) : pInput(&entries)
{
    try {
        vFeatureEdges.reserve(pInput->size());
        for (const FeatureEntry& entry : *pInput) {
            vFeatureEdges.push_back(new FeatureEdge(entry.second.first, entry.second.second, entry.first));
            // A multimap inserts behind equal keys, so candidates at a vertex keep input order
            // and ties between equally straight continuations go to the earlier entry.
            mVertex2Edge.emplace(vFeatureEdges.back()->pSrc, vFeatureEdges.back());
            mVertex2Edge.emplace(vFeatureEdges.back()->pTrg, vFeatureEdges.back());
        }
        for (auto it = vFeatureEdges.rbegin(); it != vFeatureEdges.rend(); ++it) {
            if ((*it)->owner == nullptr) vChains.push_back(new FeatureChain(*it, mVertex2Edge));
        }
    } catch (...) {
        release();
        throw;
    }
    pInput = nullptr;
}

FeatureMgr::~FeatureMgr()
{
    release();
}

void FeatureMgr::release()
{
    for (FeatureChain* pChain : vChains) delete pChain;
    for (FeatureEdge* pEdge : vFeatureEdges) delete pEdge;
    vChains.clear();
    vFeatureEdges.clear();
    mVertex2Edge.clear();
}

void FeatureMgr::getOrderedPairs(std::vector<FeatureEntry>& out)
{
    // The creation index breaks ties between equal means (all border chains share 9999), so
    // the order is the same for every thread count.
    std::vector<std::pair<double, size_t>> vMeanChain;
    vMeanChain.reserve(vChains.size());
    for (size_t i = 0; i < vChains.size(); ++i) vMeanChain.emplace_back(vChains[i]->getAngle(), i);
    sortMT(vMeanChain.begin(), vMeanChain.end());

    std::vector<FeatureChain*> vSorted;
    vSorted.reserve(vChains.size());
    for (const auto& meanChain : vMeanChain) vSorted.push_back(vChains[meanChain.second]);
    vChains.swap(vSorted);

    out.reserve(out.size() + vFeatureEdges.size());
    for (const FeatureChain* pChain : vChains) {
        for (const FeatureEdge* pEdge : pChain->getEdgeList()) {
            out.emplace_back(pEdge->value, std::make_pair(pEdge->pSrc, pEdge->pTrg));
        }
    }
}

} // namespace VELTH_QORVEL
