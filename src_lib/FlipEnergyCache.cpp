#include "FlipEnergyCache.h"

#include <algorithm>

#include "QorvelBugException.h"
#include "REdge.h"
#include "REdgeEnergy.h"
#include "RMesh.h"
#include "RTriangle.h"
#include "tools.h"

namespace VELTH_QORVEL
{

FlipEnergyCache::FlipEnergyCache(const RMesh* pRMesh) : pRMesh(pRMesh), validFrom(1), now(1)
{
    QASSERT(pRMesh!=NULL);
}

void FlipEnergyCache::reserveEdges()
{
    const size_t n(pRMesh->getREdgesRef().size());
    if (vEntries.size() < n) vEntries.resize(n, Entry{0.0, 0, {0, 0, 0, 0}, 0, 0});
}

bool FlipEnergyCache::lookUp(const REdge* pRE, double& energy) const
{
    if (pRE->serial >= vEntries.size()) return false;
    const Entry& entry(vEntries[pRE->serial]);
    const uint32_t tick(entry.tick);
    if (tick < validFrom) return false;
    if (edgeTick(static_cast<uint32_t>(pRE->serial)) > tick) return false;
    for (const uint32_t rim : entry.aRim) {
        if (edgeTick(rim) > tick) return false;
    }
    if (vertexTick(entry.p) > tick && vertexTick(entry.q) > tick) return false;
    energy = entry.energy;
    return true;
}

void FlipEnergyCache::record(const REdge* pRE, double energy)
{
    RTriangle* pT0;
    RTriangle* pT1;
    if (pRE->serial >= vEntries.size() || !pRE->getTwoTriangles(pT0, pT1, true)) return;
    Entry entry{energy, now, {0, 0, 0, 0}, 0, 0};
    size_t aSerial[6];
    int numRim(0);
    for (const RTriangle* t : {pT0, pT1}) {
        for (int k = 0; k < 3; ++k) {
            if (t->getRE(k) != pRE) aSerial[numRim++] = t->getRE(k)->serial;
        }
    }
    const size_t p(vertexSerial(pT0->getThirdPoint(pRE->getVtx0(), pRE->getVtx1())));
    const size_t q(vertexSerial(pT1->getThirdPoint(pRE->getVtx0(), pRE->getVtx1())));
    // Ticks and serials are 32 bits wide; a mesh beyond that is simply not cached.
    if (numRim != 4 || pRE->serial >= UINT32_MAX || p >= UINT32_MAX || q >= UINT32_MAX) return;
    for (int k = 0; k < 4; ++k) {
        if (aSerial[k] >= UINT32_MAX) return;
        entry.aRim[k] = static_cast<uint32_t>(aSerial[k]);
    }
    entry.p = static_cast<uint32_t>(p);
    entry.q = static_cast<uint32_t>(q);
    vEntries[pRE->serial] = entry;
}

void FlipEnergyCache::flipped(const REdge* pOld, const REdge* pNew)
{
    advance();
    touchEdge(pOld);
    std::vector<RTriangle*> vT;
    pNew->getAliveTriangles(vT);
    // The new diagonal and the four rim edges.
    for (const RTriangle* t : vT) {
        for (int k = 0; k < 3; ++k) touchEdge(t->getRE(k));
    }
    for (const REdge* pRE : {pOld, pNew}) {
        touchVertex(vertexSerial(pRE->getVtx0()));
        touchVertex(vertexSerial(pRE->getVtx1()));
    }
}

void FlipEnergyCache::clear()
{
    advance();
    validFrom = now;
}

void FlipEnergyCache::advance()
{
    if (now == UINT32_MAX - 1) {
        // Start afresh rather than let old ticks pass for new ones.
        vEntries.clear();
        vEdgeTick.clear();
        vVertexTick.clear();
        now = 1;
        validFrom = 1;
        return;
    }
    ++now;
}

void FlipEnergyCache::touchEdge(const REdge* pRE)
{
    if (pRE->serial >= vEdgeTick.size()) vEdgeTick.resize(std::max(pRE->serial + 1, 2 * vEdgeTick.size()), 0);
    vEdgeTick[pRE->serial] = now;
}

void FlipEnergyCache::touchVertex(size_t serial)
{
    if (serial >= vVertexTick.size()) vVertexTick.resize(std::max(serial + 1, 2 * vVertexTick.size()), 0);
    vVertexTick[serial] = now;
}

double currentFlipEnergy(REdgeEnergy& evaluator, REdge* pRE, FlipEnergyCache* pCache)
{
    evaluator.pRE = pRE;
    if (pCache == NULL) {
        evaluator.compute();
        return evaluator.energy;
    }
    double energy(0.0);
    if (pCache->lookUp(pRE, energy)) return energy;
    try {
        if (evaluator.computeReadOnly()) {
            pCache->record(pRE, evaluator.energy);
        } else {
            evaluator.compute();
            pCache->clear();
        }
    } catch (const QorvelBugException&) {
        // The evaluation may have written before its check failed.
        pCache->clear();
        throw;
    }
    return evaluator.energy;
}

} // namespace VELTH_QORVEL
