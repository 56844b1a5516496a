#include "edgeFlips.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <functional>
#include <future>
#include <iostream>
#include <string>
#include <utility>

#include "FlipEnergyCache.h"
#include "PostProcessingRoot.h"
#include "REdge.h"
#include "REdgeEnergy.h"
#include "RMesh.h"
#include "RTriangle.h"
#include "geometry.h"
#include "qorvel_api_functions.h"
#include "thread_pool.h"
#include "tools.h"
#include "velth_tools/HugePages.h"

namespace VELTH_QORVEL
{

REdge* tryFlipEdge(REdge* pRE, RMesh* pRMesh, RTriangle* pRT0, RTriangle* pRT1)
{
    if (pRT0 == NULL && pRT1 == NULL) {
        if (!pRE->getTwoTriangles(pRT0, pRT1, true)) return NULL;
    }
    QASSERT(pRT0!=NULL && pRT1!=NULL);
    if (!pRT0->isAlive() || !pRT1->isAlive()) return NULL;

    Point3* aEndpoints[2] = {pRE->getVtx0(), pRE->getVtx1()};
    Point3* p(pRT0->getThirdPoint(aEndpoints[0], aEndpoints[1]));
    Point3* q(pRT1->getThirdPoint(aEndpoints[0], aEndpoints[1]));
    if (p == q) {
        std::cout << "-----------------------------\n"
                  << "REdge::flipEdge(), BUG:\n"
                  << *pRT0 << "\n"
                  << *pRT1 << "\n"
                  << "v0=" << aEndpoints[0] << "\n"
                  << "v1=" << aEndpoints[1] << "\n"
                  << std::flush;
        QASSERT(false);
    }
    REdge* pDiagonal(pRMesh->getEdge(p, q));
    if (pDiagonal != NULL && pDiagonal->getDegree() > 0) return NULL;
    // The new diagonal must not run (nearly) through an end of the old one.
    for (const Point3* v : aEndpoints) {
        const Vector3 u(*q - *p), w(*v - *p);
        if (u.isDegenerate() || w.isDegenerate()) return NULL;
        const double angle(getAngleDegree(normalize(u), normalize(w)));
        if (angle < 0.01 || angle > 179.99) return NULL;
    }

    // The rim edges stay; the edge opposite one end of the diagonal joins the other end.
    REdge* pP0(pRT0->getRE(pRT0->getICI(aEndpoints[1])));
    REdge* pP1(pRT0->getRE(pRT0->getICI(aEndpoints[0])));
    REdge* pQ0(pRT1->getRE(pRT1->getICI(aEndpoints[1])));
    REdge* pQ1(pRT1->getRE(pRT1->getICI(aEndpoints[0])));
    pRT0->kill(pRMesh);
    pRT1->kill(pRMesh);
    // Both new triangles run their rim edges as T0 did.
    Point3* pNextVtx(pRT0->getCorner((pRT0->getICI(p) + 1) % 3));
    RTriangle* pNew;
    if (pNextVtx == aEndpoints[0]) {
        pNew = pRMesh->createT(p, aEndpoints[0], q, pP0, pQ0, pDiagonal);
        pRMesh->createT(q, aEndpoints[1], p, pQ1, pP1, pNew->pRE02);
    } else {
        QASSERT(pNextVtx==aEndpoints[1]);
        pNew = pRMesh->createT(q, aEndpoints[0], p, pQ0, pP0, pDiagonal);
        pRMesh->createT(p, aEndpoints[1], q, pP1, pQ1, pNew->pRE02);
    }
    return pNew->getRE(1);
}

void FlipQueue::push(double energy, REdge* pRE)
{
    heap.push(Entry{energy, numArrived++, pRE});
}

REdge* FlipQueue::pop(double& energy)
{
    energy = heap.top().energy;
    REdge* pRE(heap.top().pRE);
    heap.pop();
    return pRE;
}

std::vector<double> annealingTemperatures()
{
    std::vector<double> v;
    double x(0.02);
    while (x > 0.001) {
        x = 0.9 * x;
        v.push_back(x);
    }
    return v;
}

namespace
{

void annealingPass(RMesh* pRMesh, double temperature, FlipEnergyCache* pCache)
{
    std::vector<std::pair<double, REdge*>> vCand;
    pRMesh->getEdgeFlipCandidates_MT(pRMesh->getREdgesRef(), 0.0, temperature, vCand, pCache);
    // The swaps land anywhere in a list of millions: with the numbers drawn first, each partner
    // is loaded a few swaps ahead.
    std::vector<int> vDraw(vCand.empty() ? 0 : vCand.size() - 1);
    qorvelRandFill(vDraw.data(), vDraw.size());
    const size_t AHEAD(8);
    for (size_t i = 1; i < vCand.size(); ++i) {
        if (i + AHEAD < vCand.size()) {
            __builtin_prefetch(&vCand[static_cast<size_t>(vDraw[i + AHEAD - 1]) % (i + AHEAD + 1)]);
        }
        const size_t j(static_cast<size_t>(vDraw[i - 1]) % (i + 1));
        std::swap(vCand[i], vCand[j]);
    }
    REdgeEnergy evaluator(pRMesh, NULL);
    // The loop is serial, as each flip changes what the next candidates see; their energies are
    // computed ahead in parallel batches into the cache, which drops each one that a flip of the
    // batch touches.
    const size_t batch(hardwareThreads() > 1 && pCache != NULL ? 64 * hardwareThreads() : 0);
    // The flips' new triangles take fresh pages, whose zeroing would stall this thread: a worker
    // faults in the room of the next batches meanwhile, a huge page ahead.
    std::future<void> populating;
    // The task may still be faulting in the mesh's memory: the mesh must outlive it, also when a
    // flip fails.
    struct WaitForPopulating
    {
        ~WaitForPopulating()
        {
            if (populating.valid()) populating.wait();
        }
        std::future<void>& populating;
    } waitForPopulating{populating};
    const size_t numTAhead(2 * batch + (size_t(2) << 20) / sizeof(RTriangle));
    // An accepted candidate is flipped whenever the flip is still possible and folds nothing,
    // whatever its gain now.
    for (size_t i = 0; i < vCand.size(); ++i) {
        if (batch > 0 && i % batch == 0) {
            // The parallel evaluations must find every normal cached.
            pRMesh->fillNormals();
            if (populating.valid()) populating.get();
            const std::pair<void*, size_t> room(pRMesh->roomForTriangles(numTAhead));
            populating = thread_pool::getLevelPool(false)->push(
                [room](int) { VELTH_TOOLS::populateForWrite(room.first, room.second); });
            recordAheadMT(pRMesh, vCand, i, std::min(i + batch, vCand.size()), *pCache);
        }
        prefetchFlipsAhead(*pRMesh, pCache, true, i, vCand.size(), [&vCand](size_t k) { return vCand[k].second; });
        REdge* pRE(vCand[i].second);
        if (pRE->getDegree() != 2) continue;
        double energy(-DBL_MAX);
        try {
            energy = currentFlipEnergy(evaluator, pRE, pCache);
        } catch (const QorvelBugException&) {
            continue;
        }
        if (energy == -DBL_MAX) continue;
        const REdge* pNew(tryFlipEdge(pRE, pRMesh, NULL, NULL));
        if (pNew != NULL && pCache != NULL) pCache->flipped(pRE, pNew);
    }
}

void greedyFlips(MeshPtr mesh, FlipEnergyCache* pCache)
{
    PostProcessingRoot root("EdgeFlips", {{"RM_kdeg", 10}, {"RM_gEfCandMT", 10}, {"efLoop", 10}});
    RMesh* pRMesh(mesh->getRMesh());
    // Flips add edges to this list; it is read only before the first flip.
    const std::vector<REdge*>& vEdges(pRMesh->getREdgesRef());
    std::vector<std::pair<double, REdge*>> vCand;
    pRMesh->getEdgeFlipCandidates_MT(vEdges, 0.005, 0.0, vCand, pCache);

    FlipQueue queue;
    for (const auto& cand : vCand) queue.push(cand.first, cand.second);
    Progress* pStage(ThreadSingleton<Progress>::getInstance()->getChildProgressSetTodo("efLoop", 3 * vEdges.size()));

    REdgeEnergy evaluator(pRMesh, NULL);
    while (!queue.empty()) {
        double savedImprovement(0.0);
        REdge* pRE(queue.pop(savedImprovement));
        QASSERT(savedImprovement>-DBL_MAX);
        QASSERT(pRE!=NULL);

        // Flips nearby may have lowered the gain since the edge was queued.
        double freshImprovement(-DBL_MAX);
        try {
            freshImprovement = currentFlipEnergy(evaluator, pRE, pCache);
        } catch (const QorvelBugException&) {
            continue;
        }
        if (freshImprovement < savedImprovement) {
            if (freshImprovement > 0.005) queue.push(freshImprovement, pRE);
            continue;
        }
        pStage->incProgressByOne();
        QASSERT(freshImprovement>=0);
        QASSERT(pRE->getDegree()==2);
        const REdge* pNew(tryFlipEdge(pRE, pRMesh, NULL, NULL));
        if (pNew != NULL && pCache != NULL) pCache->flipped(pRE, pNew);
    }
    pRMesh->killDegenerate();
    // The collapses of the clean-up are not followed by the cache.
    if (pCache != NULL) pCache->clear();
    pStage->setDone(true);
    root.finish();
}

} // namespace

void edgeFlipsSimA(RMesh* pRMesh, double temperature)
{
    annealingPass(pRMesh, temperature, NULL);
}

void edgeFlips(MeshPtr mesh)
{
    if (!mesh) {
        warning(QLOCATION, "no mesh given, nothing to flip");
        return;
    }
    greedyFlips(mesh, NULL);
}

void edgeFlipsSimA(MeshPtr mesh)
{
    if (!mesh) {
        warning(QLOCATION, "no mesh given, nothing to flip");
        return;
    }
    const std::vector<double> vTemperatures(annealingTemperatures());
    std::vector<std::pair<std::string, double>> vStages{{"RM_kdeg", 10}};
    for (const double x : vTemperatures) vStages.emplace_back(flipCandidateStageKey(x), 10);
    vStages.emplace_back("RM_gEfCandMT", 10);
    vStages.emplace_back("efLoop", 3);
    PostProcessingRoot root("EdgeFlipsS", vStages);

    RMesh* pRMesh(mesh->getRMesh());
    // Between the passes most energies stay as they were: only those around a flip are computed
    // again.
    FlipEnergyCache cache(pRMesh);
    greedyFlips(mesh, &cache);
    for (const double x : vTemperatures) annealingPass(pRMesh, x, &cache);
    greedyFlips(mesh, &cache);
    root.finish();
}

} // namespace VELTH_QORVEL
