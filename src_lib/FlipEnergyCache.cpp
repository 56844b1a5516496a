#include "FlipEnergyCache.h"

#include <algorithm>
#include <vector>

#include "QorvelBugException.h"
#include "REdge.h"
#include "REdgeEnergy.h"
#include "RMesh.h"
#include "RTriangle.h"
#include "tools.h"
#include "transformMT.h"

namespace VELTH_QORVEL
{

FlipEnergyCache::FlipEnergyCache(const RMesh* pRMesh) : pRMesh(pRMesh), validFrom(1), now(1)
{
    QASSERT(pRMesh!=NULL);
}

void FlipEnergyCache::reserveEdges()
{
    const size_t n(pRMesh->getREdgesRef().size());
    if (vEntries.size() < n) vEntries.resize(n, Entry{0.0, 0});
    // Room for the edges the flips of a pass add, so that they do not double the list.
    if (vEdgeTick.capacity() < n + n / 8) vEdgeTick.reserve(n + n / 8);
}

bool FlipEnergyCache::lookUp(const REdge* pRE, double& energy) const
{
    if (pRE->serial >= vEntries.size()) return false;
    const Entry& entry(vEntries[pRE->serial]);
    const uint32_t tick(entry.tick);
    if (tick < validFrom || edgeTick(pRE->serial) > tick) return false;
    // The triangle list is as it was when the energy was recorded: two alive triangles.
    RTriangle* pT0;
    RTriangle* pT1;
    if (!pRE->getTwoTriangles(pT0, pT1, true)) return false;
    for (const RTriangle* t : {pT0, pT1}) {
        for (int k = 0; k < 3; ++k) {
            if (edgeTick(t->getRE(k)->serial) > tick) return false;
        }
    }
    const Point3* p(pT0->getThirdPoint(pRE->getVtx0(), pRE->getVtx1()));
    const Point3* q(pT1->getThirdPoint(pRE->getVtx0(), pRE->getVtx1()));
    if (vertexTick(vertexSerial(p)) > tick && vertexTick(vertexSerial(q)) > tick) return false;
    energy = entry.energy;
    return true;
}

void FlipEnergyCache::prefetch(const REdge* pRE, int step) const
{
    if (step == 1) {
        if (pRE->serial < vEntries.size()) __builtin_prefetch(&vEntries[pRE->serial]);
        if (pRE->serial < vEdgeTick.size()) __builtin_prefetch(&vEdgeTick[pRE->serial]);
    }
    if (step != 3 || pRE->vRT.size() != 2) return;
    for (const RTriangle* t : pRE->vRT) {
        for (int k = 0; k < 3; ++k) {
            const REdge* pRim(t->getRE(k));
            if (pRim != pRE) {
                if (pRim->serial < vEdgeTick.size()) __builtin_prefetch(&vEdgeTick[pRim->serial]);
                continue;
            }
            const size_t v(vertexSerial(t->aCorners[k]));
            if (v < vVertexTick.size()) __builtin_prefetch(&vVertexTick[v]);
        }
    }
}

void FlipEnergyCache::record(const REdge* pRE, double energy)
{
    if (pRE->serial < vEntries.size()) vEntries[pRE->serial] = Entry{energy, now};
}

void FlipEnergyCache::flipped(const REdge* pOld, const REdge* pNew)
{
    advance();
    touchEdge(pOld);
    // The new diagonal and the four rim edges.
    for (const RTriangle* t : pNew->vRT) {
        for (int k = 0; k < 3; ++k) touchEdge(t->getRE(k));
    }
    for (const REdge* pRE : {pOld, pNew}) {
        touchVertex(vertexSerial(pRE->getVtx0()));
        touchVertex(vertexSerial(pRE->getVtx1()));
    }
}

void FlipEnergyCache::evaluationWrote(const REdge* pRE)
{
    RTriangle* pT0;
    RTriangle* pT1;
    if (!pRE->getTwoTriangles(pT0, pT1, true)) {
        clear();
        return;
    }
    advance();
    // The two triangles are among those around their opposite corners.
    std::vector<RTriangle*> vAround;
    for (const RTriangle* t : {pT0, pT1}) {
        pRMesh->getIncidentT(t->getThirdPoint(pRE->getVtx0(), pRE->getVtx1()), vAround);
    }
    for (const RTriangle* t : vAround) {
        for (int k = 0; k < 3; ++k) touchEdge(t->getRE(k));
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
    if (pRE->serial >= vEdgeTick.size()) vEdgeTick.resize(pRE->serial + 1, 0);
    vEdgeTick[pRE->serial] = now;
}

void FlipEnergyCache::touchVertex(size_t serial)
{
    if (serial >= vVertexTick.size()) vVertexTick.resize(serial + 1, 0);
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
            pCache->evaluationWrote(pRE);
        }
    } catch (const QorvelBugException&) {
        // The evaluation may have written before its check failed.
        pCache->clear();
        throw;
    }
    return evaluator.energy;
}

void recordAheadMT(RMesh* pRMesh, const std::vector<std::pair<double, REdge*>>& vCand, size_t from, size_t to,
                   FlipEnergyCache& cache)
{
    // A batch is a few hundred edges and the serial loop waits for it: small ranges, taken by
    // the loop's own thread too.
    forEachRangeJoinMT(to - from, [pRMesh, &vCand, &cache, from](size_t begin, size_t end) {
        REdgeEnergy evaluator(pRMesh, NULL);
        for (size_t i = from + begin; i < from + end; ++i) {
            REdge* pRE(vCand[i].second);
            double energy(0.0);
            if (pRE->getDegree() != 2 || cache.lookUp(pRE, energy)) continue;
            evaluator.pRE = pRE;
            try {
                // What needs a write is left to the serial loop, as is what fails.
                if (evaluator.computeReadOnly()) cache.record(pRE, evaluator.energy);
            } catch (const QorvelBugException&) {
            }
        }
    }, 16);
}

} // namespace VELTH_QORVEL
