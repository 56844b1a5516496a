#include "Top.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "Bundle.h"
#include "Progress.h"
#include "Voro.h"
#include "edgeComponents.h"
#include "sortMT.h"
#include "tools.h"
#include "transformMT.h"

namespace VELTH_QORVEL
{

namespace
{

// The code bits of one axis (0 x, 1 y, 2 z); compared as numbers they order that axis's index.
uint64_t axisBits(VCD v, int axis)
{
    static const uint64_t masks[3] = {CCD_MASK_X, CCD_MASK_Y, CCD_MASK_Z};
    return v & masks[axis];
}

// Appends every code of the sorted list that occurs exactly `times` times.
void appendCodesOccurring(const std::vector<VCD>& vSorted, size_t times, std::vector<VCD>& out)
{
    for (size_t i = 0; i < vSorted.size();) {
        size_t j(i + 1);
        while (j < vSorted.size() && vSorted[j] == vSorted[i]) ++j;
        if (j - i == times) out.push_back(vSorted[i]);
        i = j;
    }
}

// The eight grid vertices of a cell: each cell is the highest cell of the blocks at these codes.
void appendGridVertices(const Calc* pCalc, CCD ccd, std::vector<VCD>& out)
{
    CCD a[8] = {ccd};
    pCalc->completeArrayPlus(a);
    out.insert(out.end(), a, a + 8);
}

int countBorderEdges(const CTriangle* t)
{
    int n(0);
    for (int i = 0; i < 3; ++i) n += t->getCEdge(i)->getDegree() == 1 ? 1 : 0;
    return n;
}

// Heap patches of one sequence step: gone when the step ends, also when a pass throws.
class OwnedPatches
{
public:
    OwnedPatches() = default;
    OwnedPatches(const OwnedPatches&) = delete;
    OwnedPatches& operator=(const OwnedPatches&) = delete;
    ~OwnedPatches()
    {
        for (CPatch* p : v) delete p;
    }
    std::vector<CPatch*> v;
};

Progress* getStage(const char* key, size_t numSteps)
{
    return ThreadSingleton<Progress>::getInstance()->getChildProgressSetTodo(key, numSteps);
}

} // namespace

bool Func_CPatchSort::operator()(const CPatch* a, const CPatch* b) const
{
    return std::lexicographical_compare(a->vPatchBoundaryCE.begin(), a->vPatchBoundaryCE.end(),
                                        b->vPatchBoundaryCE.begin(), b->vPatchBoundaryCE.end(), Func_ltSerial());
}

Top::Top(CMesh* pCMesh_, Calc* pCalc_) : pCMesh(pCMesh_), pCalc(pCalc_) {}

// ---------------------------------------------------------------------------------------------
// Repair sequences

void Top::finalizeReconstructedMesh(Voro* pVoro)
{
    Progress* pUnif(getStage("TP_unif", 2));
    unifyDiagonals();
    pUnif->incProgressByOne();
    killDegenerate();
    pUnif->incProgressByOne();
    pUnif->setDone(true);

    // These rounds only shape the mesh in which the refinement looks for its trouble spots
    // (borders, four-fold edges): the refinement then extracts anew from the cells.
    while (patchPairSolving(true)) {
    }

    cbsComplete(pVoro);
    killDegenerate();

    Progress* pItr(getStage("TP_itr", 3));
    std::vector<CEdge*> vBorderCE;
    getBordersKillDeg1nn(vBorderCE);
    pItr->incProgressByOne();
    for (CEdge* pCE : vBorderCE) integrateCCD(pCE);
    pItr->incProgressByOne();
    killTinyBorderPatches(40);
    pItr->incProgressByOne();
    pItr->setDone(true);

    solvePatchesUntilStable();

    Progress* pFin(getStage("TP_fin", 1));
    killTinyBorderPatches(100);
    // The flaps just removed may leave patches over one opening or enclosed ones behind.
    solvePatchesUntilStable();
    pFin->incProgressByOne();
    {
        // Only the mesh's own patch list, rebuilt over the final triangles, is kept.
        std::vector<CPatch*> vPatches;
        pCMesh->createPatches(NULL, vPatches);
    }
    pFin->incProgressByOne();
    {
        // The walk only flips and groups triangles, so the mesh's own list can be walked.
        OwnedPatches orientPatches;
        createPatchesOrient(pCMesh->getAllTriangles(), orientPatches.v);
    }
    pFin->incProgressByOne();
    repairDeg3();
    pFin->incProgressByOne();
    pFin->setDone(true);
}

void Top::finalizeOneMelted(Voro* pVoro)
{
    unifyDiagonals();
    cbsComplete(pVoro);
    cbsComplete(pVoro);
    std::vector<CEdge*> vBorderCE;
    getBordersKillDeg1nn(vBorderCE);
    for (CEdge* pCE : vBorderCE) integrateCCD(pCE);
    killTinyBorderPatches(8);
    do {
        while (patchPairSolving(true)) {
        }
    } while (killEnclosedPatches());
    killTinyBorderPatches(8);
    pCMesh->averageBundles();
    pCMesh->treatDegenerateT();
    oneCoordTriplePerCCD();
}

void Top::solvePatchesUntilStable()
{
    // Every call of patchPairSolving declares the stage again and reports into it; a declared
    // stage keeps the fraction it has reached, so these steps only count the rounds that changed
    // something.
    Progress* pPps(getStage("TP_pps", 5));
    for (;;) {
        while (patchPairSolving(false)) pPps->incProgressByOne();
        if (!killEnclosedPatches()) break;
        pPps->incProgressByOne();
    }
    pPps->setDone(true);
}

// ---------------------------------------------------------------------------------------------
// Local passes

void Top::resetVisited(const std::vector<CTriangle*>& vCT)
{
    for (CTriangle* t : vCT) t->bVisited = false;
}

void Top::unifyDiagonals()
{
    std::vector<CEdge*> vCE;
    pCMesh->getCEdges(vCE);
    std::vector<CTriangle*> vSplitCT;
    for (CEdge* pDiag : vCE) {
        CTriangle* t0(NULL);
        CTriangle* t1(NULL);
        if (!pDiag->getTwoTriangles(t0, t1, true)) continue;
        const VCD va(pDiag->v0), vb(pDiag->v1);
        const int w(pCalc->getUniqueSameComponent(va, vb));
        if (w < 0) continue;
        const VCD vc(t0->getThirdCCD(va, vb)), vd(t1->getThirdCCD(va, vb));
        if (vc == vd || pCalc->getUniqueSameComponent(vc, vd) != w) continue;
        // An emptied edge does not count: where both diagonals carried a pair, the first one
        // visited gives way and the second, whose crossing edge is now empty, stays.
        CEdge* pCross(pCMesh->getEdge(vc, vd));
        if (pCross == NULL || pCross->getDegree() == 0) continue;
        // The layer of each cell across axis w: all four must share it to form a flat square.
        const uint64_t a(axisBits(va, w)), b(axisBits(vb, w)), c(axisBits(vc, w)), d(axisBits(vd, w));
        if (c != a) continue;
        QASSERT(a==b);
        QASSERT(c==d);

        const VCD blockVCD(t0->blockVCD);
        t0->kill(pCMesh);
        t1->kill(pCMesh);
        std::vector<CTriangle*> vNewCT;
        if (!pCross->hasAdjT(vc, vd, va)) vNewCT.push_back(pCMesh->createT(vc, vd, va, blockVCD, 0));
        if (!pCross->hasAdjT(vd, vc, vb)) vNewCT.push_back(pCMesh->createT(vd, vc, vb, blockVCD, 0));

        // The vertex positions need not lie as flat as their cells: a new triangle may be flat.
        for (CTriangle* t : vNewCT) {
            if (!t->bAlive || !t->isDegenerate(pCMesh)) continue;
            const int deg(pCross->getDegree());
            if (deg < 2) std::cout << redString("\n pCE->getDegree()=" + toString(deg) + "\n\n", 0) << std::flush;
            if (pCross->trySplitNeigsKillT(pCMesh, t, 2, vSplitCT)) continue;
            if (pCMesh->laplacianForOne(t->getCorner(2)) || pCMesh->laplacianForOne(t->getCorner(0)) ||
                pCMesh->laplacianForOne(t->getCorner(1))) {
                continue;
            }
            warning(QLOCATION, "trySplitNeigsKillT() and laplacianForOne() did not succeed");
        }
    }
}

void Top::killDegenerate()
{
    std::vector<CTriangle*> vCT;
    pCMesh->getAliveTriangles(vCT);
    // Degeneracy depends on the corner positions only. Kills and splits move no vertex, so the
    // test is made for all triangles at once, in parallel; once a smoothing has moved a vertex
    // the remaining triangles are tested afresh.
    std::vector<uint8_t> vDegenerate(vCT.size());
    forEachRangeMT(vCT.size(), [this, &vCT, &vDegenerate](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) vDegenerate[i] = vCT[i]->isDegenerate(pCMesh) ? 1 : 0;
    });
    bool bMoved(false);
    std::vector<CTriangle*> vSplitCT;
    for (size_t iT = 0; iT < vCT.size(); ++iT) {
        CTriangle* t(vCT[iT]);
        if (!t->bAlive) continue;
        if (!(bMoved ? t->isDegenerate(pCMesh) : vDegenerate[iT] != 0)) continue;
        const int i(t->getLargestEdgeICI(pCMesh));
        CEdge* pCE(t->getCEdge(i));
        if (pCE->getDegree() == 1) {
            t->kill(pCMesh);
            continue;
        }
        if (pCE->trySplitNeigsKillT(pCMesh, t, i, vSplitCT)) continue;
        bool bSmoothed(false);
        for (int k = 0; k < 3 && !bSmoothed; ++k) bSmoothed = pCMesh->laplacianForOne(t->getCorner((i + k) % 3));
        if (bSmoothed) bMoved = true;
        if (!bSmoothed) warning(QLOCATION, "No success of trySplitNeigsKillT() and laplacianForOne()");
    }
}

void Top::getBordersKillDeg1nn(std::vector<CEdge*>& vBorderCE)
{
    std::vector<CEdge*> vDeg1CE;
    pCMesh->getDegN(1, vDeg1CE);
    vBorderCE.reserve(vBorderCE.size() + vDeg1CE.size());
    for (CEdge* pCE : vDeg1CE) {
        const std::vector<CTriangle*>& vCT(pCE->vCT);
        QASSERT(vCT.size()==1);
        CTriangle* t(vCT[0]);
        int numNonManifold(0);
        for (int i = 0; i < 3; ++i) {
            const CEdge* pOther(t->getCEdge(i));
            if (pOther != pCE && pOther->getDegree() >= 3) ++numNonManifold;
        }
        if (numNonManifold == 2) {
            t->kill(pCMesh);
        } else {
            vBorderCE.push_back(pCE);
        }
    }
}

void Top::integrateCCD(CEdge* pCE)
{
    if (pCE->getDegree() != 1) return;
    CTriangle* t(pCE->getTriangle(true, true));
    int numBorder(0), numNonManifold(0), iNonManifold(-1);
    for (int i = 0; i < 3; ++i) {
        const int deg(t->getCEdge(i)->getDegree());
        if (deg == 2) return;
        if (deg == 0) QASSERT(false);
        if (deg == 1) {
            ++numBorder;
        } else {
            ++numNonManifold;
            iNonManifold = i;
        }
    }
    if (numBorder == 3) {
        t->kill(pCMesh);
        return;
    }
    if (numNonManifold != 1) return;
    QASSERT(numBorder==2);
    // The flap's free corner joins the non-manifold edge; where that is refused, the flap just goes.
    std::vector<CTriangle*> vSplitCT;
    t->getCEdge(iNonManifold)->trySplitNeigsKillT(pCMesh, t, iNonManifold, vSplitCT);
    if (t->bAlive) t->kill(pCMesh);
}

bool Top::tryRepairEvilDeg3(CEdge* pCE, std::vector<CTriangle*>& vCT)
{
    for (CTriangle* t : vCT) {
        int numManifold(0);
        for (int i = 0; i < 3; ++i) {
            const CEdge* pOther(t->getCEdge(i));
            if (pOther != pCE && pOther->getDegree() == 2) ++numManifold;
        }
        if (numManifold < 2) {
            t->kill(pCMesh);
            return true;
        }
    }
    // Every page continues on both sides: remove a page together with a dangling neighbour.
    for (CTriangle* t : vCT) {
        CTriangle* pDangling(NULL);
        for (int i = 0; i < 3; ++i) {
            const CEdge* pOther(t->getCEdge(i));
            if (pOther == pCE) continue;
            CTriangle* pNeig(pOther->getUniqueOtherTriangle(t));
            if (pNeig != NULL && countBorderEdges(pNeig) == 2) pDangling = pNeig;
        }
        if (pDangling != NULL) {
            t->kill(pCMesh);
            pDangling->kill(pCMesh);
            return true;
        }
    }
    return false;
}

void Top::repairDeg3()
{
    std::vector<CEdge*> vDeg3CE;
    pCMesh->getDegN(3, vDeg3CE);
    auto hasOneBorderEdgeAt = [this](VCD v) {
        std::vector<CEdge*> vIncCE;
        pCMesh->getIncidentCE(v, vIncCE);
        return std::count_if(vIncCE.begin(), vIncCE.end(), [](const CEdge* e) { return e->getDegree() == 1; }) == 1;
    };
    std::vector<CEdge*> vCandidates;
    for (CEdge* pCE : vDeg3CE) {
        if (hasOneBorderEdgeAt(pCE->v0) || hasOneBorderEdgeAt(pCE->v1)) vCandidates.push_back(pCE);
    }
    for (CEdge* pCE : vCandidates) {
        if (pCE->getDegree() != 3) continue;
        std::vector<std::pair<double, CTriangle*>> vAreaCT;
        for (CTriangle* t : pCE->vCT) {
            if (t->bAlive) vAreaCT.emplace_back(t->getArea(pCMesh), t);
        }
        std::sort(vAreaCT.begin(), vAreaCT.end(),
                  [](const std::pair<double, CTriangle*>& a, const std::pair<double, CTriangle*>& b) {
                      if (a.first != b.first) return a.first < b.first;
                      return a.second->serial < b.second->serial;
                  });
        std::vector<CTriangle*> vCT;
        for (const auto& areaCT : vAreaCT) vCT.push_back(areaCT.second);
        tryRepairEvilDeg3(pCE, vCT);
    }
}

void Top::cbsComplete(Voro* pVoro)
{
    Progress* pProg(getStage("TP_cbcpl", 7));
    std::vector<CEdge*> vBorderCE;
    getBordersKillDeg1nn(vBorderCE);
    pProg->incProgressByOne();

    // The grid vertices whose blocks the refinement revisits: those shared by all three cells
    // of a border triangle and by both ends of an edge with four triangles.
    std::vector<VCD> vVCD, vVCD24, vVCD16;
    std::vector<CTriangle*> vT;
    for (CEdge* pCE : vBorderCE) {
        vT.clear();
        pCE->getAliveTriangles(vT);
        QASSERT(vT.size()==1);
        vVCD24.clear();
        for (int i = 0; i < 3; ++i) appendGridVertices(pCalc, vT[0]->getCorner(i), vVCD24);
        QASSERT(vVCD24.size()==24);
        std::sort(vVCD24.begin(), vVCD24.end());
        appendCodesOccurring(vVCD24, 3, vVCD);
    }
    pProg->incProgressByOne();

    std::vector<CEdge*> vDeg4CE;
    pCMesh->getDegN(4, vDeg4CE);
    pProg->incProgressByOne();
    for (CEdge* pCE : vDeg4CE) {
        vVCD16.clear();
        appendGridVertices(pCalc, pCE->v0, vVCD16);
        appendGridVertices(pCalc, pCE->v1, vVCD16);
        std::sort(vVCD16.begin(), vVCD16.end());
        appendCodesOccurring(vVCD16, 2, vVCD);
    }
    pProg->incProgressByOne();

    oneInstance(vVCD);
    pCMesh = pVoro->meshAgain(vVCD);
    pProg->incProgressByOne();
    pCMesh->averageBundles();
    pProg->incProgressByOne();
    unifyDiagonals();
    pProg->incProgressByOne();
    pProg->setDone(true);
}

void Top::oneCoordTriplePerCCD()
{
    typedef std::pair<Point3, Bundle*> PointBundle;
    std::map<CCD, Bundle*>& mCCDBundle(pCMesh->getRefToBundleMap());
    std::vector<PointBundle> vPB;
    vPB.reserve(mCCDBundle.size());
    for (const auto& ccdBundle : mCCDBundle) vPB.emplace_back(*ccdBundle.second->pVtx, ccdBundle.second);
    // Equal positions are ordered by cell code, which is unique in the map.
    sortMT(vPB.begin(), vPB.end(), [](const PointBundle& a, const PointBundle& b) {
        if (a.first < b.first) return true;
        if (b.first < a.first) return false;
        return a.second->ccd < b.second->ccd;
    });

    const double sideLen(pCMesh->getSideLen());
    auto jitter = [sideLen]() { return static_cast<double>(qorvelRand() % 1000) / 100000.0 * sideLen; };
    for (size_t i = 0; i < vPB.size();) {
        size_t j(i + 1);
        while (j < vPB.size() && vPB[j].first == vPB[i].first) ++j;
        if (j - i >= 2) {
            std::set<Point3> sTaken;
            sTaken.insert(*vPB[i].second->pVtx);
            for (size_t k = i + 1; k < j; ++k) {
                Point3* p(vPB[k].second->pVtx);
                while (sTaken.find(*p) != sTaken.end()) {
                    // Drawn one by one: the order x, y, z of the draws is fixed.
                    const double dx(jitter());
                    const double dy(jitter());
                    const double dz(jitter());
                    p->set(p->x() + dx, p->y() + dy, p->z() + dz);
                    p->clearColor();
                }
                sTaken.insert(*p);
            }
        }
        i = j;
    }
}

// ---------------------------------------------------------------------------------------------
// Patch passes

bool Top::patchPairSolving(bool bKeepAttached)
{
    Progress* pProg(getStage("TP_pps", 100));
    std::vector<CPatch*> vPatches;
    pCMesh->createPatches(NULL, vPatches);
    pProg->incProgressByOne();

    std::vector<std::pair<CPatch*, CPatch*>> vPatchPairs;
    std::vector<CPatch*> vClosedPatches, vSinglePatches;
    getPatchPairs(vPatches, vPatchPairs, vClosedPatches, vSinglePatches);
    pProg->incProgressByOne();

    // Only a pair with a patch of more than 20 triangles reads the mesh area. Solving a pair
    // only empties patches, so when no pair has such a patch now, none gets one in this loop.
    const bool bNeedArea(std::any_of(vPatchPairs.begin(), vPatchPairs.end(), [](const std::pair<CPatch*, CPatch*>& pair) {
        return pair.first->getSize() > 20 || pair.second->getSize() > 20;
    }));
    const double meshArea(bNeedArea ? pCMesh->getArea() : 0.0);
    size_t numSolved(0);
    for (const auto& pair : vPatchPairs) {
        if (solveOnePatchPair(pair.first, pair.second, meshArea)) ++numSolved;
    }
    pProg->incProgressByOne();

    const bool bSplit(simplifyClosedPatches(vClosedPatches, bKeepAttached));
    pProg->incProgressByOne();
    pProg->setDone(true);
    return numSolved > 0 || bSplit;
}

void Top::getPatchPairs(std::vector<CPatch*>& vPatches, std::vector<std::pair<CPatch*, CPatch*>>& vPatchPairs,
                        std::vector<CPatch*>& vClosedPatches, std::vector<CPatch*>& vSinglePatches)
{
    // Each task writes the boundaries of its own patches and only reads the mesh.
    forEachMT(vPatches, [](CPatch* p) { p->setOuterBoundary(); });
    // The order: boundaries compared edge by edge, then serials. The first two edges of each
    // boundary are copied next to the patch (0 for none, which comes first as a shorter boundary
    // does), so most comparisons read no boundary list; the order stays the same.
    struct Keyed
    {
        uint64_t first;
        uint64_t second;
        CPatch* p;
    };
    std::vector<Keyed> vKeyed;
    transformMT(vPatches, vKeyed, [](CPatch* p) {
        const std::vector<CEdge*>& v(p->vPatchBoundaryCE);
        return Keyed{v.empty() ? 0 : v[0]->serial + 1, v.size() < 2 ? 0 : v[1]->serial + 1, p};
    });
    const Func_CPatchSort ltBoundary;
    sortMT(vKeyed.begin(), vKeyed.end(), [&ltBoundary](const Keyed& a, const Keyed& b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.second != b.second) return a.second < b.second;
        if (ltBoundary(a.p, b.p)) return true;
        if (ltBoundary(b.p, a.p)) return false;
        return a.p->serial < b.p->serial;
    });
    for (size_t i = 0; i < vPatches.size(); ++i) vPatches[i] = vKeyed[i].p;

    // A patch may end one pair and start the next, so three patches over one opening give two
    // pairs; the survivors meet again in the next round.
    for (size_t i = 0; i < vPatches.size(); ++i) {
        CPatch* p(vPatches[i]);
        if (!p->isAlive()) continue;
        if (p->vPatchBoundaryCE.empty()) {
            vClosedPatches.push_back(p);
            continue;
        }
        if (i + 1 == vPatches.size() || p->vPatchBoundaryCE != vPatches[i + 1]->vPatchBoundaryCE) {
            vSinglePatches.push_back(p);
            continue;
        }
        if (vPatches[i + 1]->isAlive()) vPatchPairs.emplace_back(p, vPatches[i + 1]);
    }
}

bool Top::solveOnePatchPair(CPatch* pFirst, CPatch* pSecond, double meshArea)
{
    // Two large surfaces over one opening that make up a good part of the mesh are both real
    // (a thick part seen from two sides); a NaN share counts as small.
    if ((pFirst->getSize() > 20 || pSecond->getSize() > 20) &&
        (pFirst->getArea() + pSecond->getArea()) / meshArea > 0.1) {
        return false;
    }
    CPatch* pVictim(pFirst->getSize() < pSecond->getSize() ? pFirst : pSecond);
    pVictim->killPatchAndMembers();
    return true;
}

bool Top::simplifyClosedPatches(std::vector<CPatch*>& vClosedPatches, bool bKeepAttached)
{
    sortMT(vClosedPatches.begin(), vClosedPatches.end(), [](const CPatch* a, const CPatch* b) {
        if (a->getSize() != b->getSize()) return a->getSize() < b->getSize();
        return a->serial < b->serial;
    });
    bool bSplit(false);
    for (CPatch* p : vClosedPatches) {
        // Earlier splits may have opened this patch.
        if (!p->isAlive() || !p->isClosed()) continue;
        if (p->getSize() < 7) {
            std::vector<CEdge*> vCE;
            p->getAllCE(vCE);
            const bool bIsolated(
                std::all_of(vCE.begin(), vCE.end(), [](const CEdge* e) { return e->getDegree() == 2; }));
            if (bIsolated) {
                p->killPatchAndMembers();
                continue;
            }
        }
        if (p->splitClosedPatchKill(bKeepAttached)) bSplit = true;
    }
    return bSplit;
}

void Top::killTinyBorderPatches(size_t limit)
{
    std::vector<CEdge*> vBorderCE;
    pCMesh->getDegN(1, vBorderCE);
    std::vector<std::vector<CEdge*>> vComponents;
    createCC(vBorderCE, vComponents);

    std::vector<CTriangle*> vStack, vRegion, vNeigs;
    std::unordered_set<const CTriangle*> sSeen;
    for (const std::vector<CEdge*>& vComponent : vComponents) {
        CTriangle* pSeed(NULL);
        for (const CEdge* pCE : vComponent) {
            pSeed = pCE->getTriangle(false, true);
            if (pSeed != NULL) break;
        }
        if (pSeed == NULL) continue;

        vStack.assign(1, pSeed);
        vRegion.clear();
        sSeen.clear();
        sSeen.insert(pSeed);
        bool bTooLarge(false);
        while (!vStack.empty()) {
            CTriangle* pCT(vStack.back());
            vStack.pop_back();
            vRegion.push_back(pCT);
            if (vRegion.size() > limit) {
                bTooLarge = true;
                break;
            }
            for (int i = 0; i < 3; ++i) {
                const CEdge* pCE(pCT->getCEdge(i));
                if (pCE->getDegree() != 2) continue;
                vNeigs.clear();
                pCE->getAliveTriangles(vNeigs);
                CTriangle* pOther(vNeigs[0]);
                if (pOther == pCT) {
                    pOther = vNeigs[1];
                } else {
                    QASSERT(vNeigs[1]==pCT);
                }
                if (sSeen.insert(pOther).second) vStack.push_back(pOther);
            }
        }
        if (bTooLarge) continue;

        // A region cut off by non-manifold edges goes when it is small, or mostly border.
        const double k(static_cast<double>(vComponent.size()));
        const double n(static_cast<double>(vRegion.size()));
        if (k / n > 0.2 || vRegion.size() <= 6 || (vRegion.size() <= 24 && vComponent.size() >= 2)) {
            for (CTriangle* t : vRegion) t->kill(pCMesh);
        }
    }
}

bool Top::killEnclosedPatches()
{
    std::vector<CPatch*> vPatches;
    pCMesh->createPatches(NULL, vPatches);
    std::vector<CPatch*> vSmall;
    for (CPatch* p : vPatches) {
        if (p->getSize() <= MAX_ENCLOSED_PATCH) vSmall.push_back(p);
    }
    // Smallest first: of several small sheets over one rim, the larger ones are the likelier
    // surface, and each kill lowers the count the next candidate's edges are judged by.
    std::sort(vSmall.begin(), vSmall.end(), [](const CPatch* a, const CPatch* b) {
        if (a->getSize() != b->getSize()) return a->getSize() < b->getSize();
        return a->serial < b->serial;
    });

    bool bKilled(false);
    std::vector<CEdge*> vCE;
    for (CPatch* p : vSmall) {
        vCE.clear();
        p->getAllCE(vCE);
        bool bAttached(false), bOpensEdge(false);
        for (const CEdge* pCE : vCE) {
            int numLeft(0);
            for (const CTriangle* t : pCE->vCT) numLeft += t->bAlive && t->pPatch != p ? 1 : 0;
            if (numLeft == 1) {
                bOpensEdge = true;
                break;
            }
            if (numLeft >= 2) bAttached = true;
        }
        // A free-standing piece is no foam between sheets; the border passes judge it.
        if (bOpensEdge || !bAttached) continue;
        p->killPatchAndMembers();
        bKilled = true;
    }
    return bKilled;
}

void Top::createPatchesOrient(const std::vector<CTriangle*>& vCT, std::vector<CPatch*>& vPatches)
{
    QASSERT(vPatches.empty());
    resetVisited(vCT);
    std::deque<CTriangle*> qFront;
    std::vector<CTriangle*> vDeferred;
    for (CTriangle* pSeed : vCT) {
        if (!pSeed->bAlive || pSeed->bVisited) continue;
        std::unique_ptr<CPatch> pNew(new CPatch(pCMesh, pCalc));
        vPatches.push_back(pNew.get());
        CPatch* pPatch(pNew.release());
        pSeed->bVisited = true;
        qFront.push_back(pSeed);
        // The interior wave runs first; triangles at borders and non-manifold edges, whose
        // neighbours give weaker evidence, take their orientation only once it has stopped.
        while (!qFront.empty()) {
            CTriangle* t(qFront.front());
            qFront.pop_front();
            pPatch->add(t);
            for (int i = 0; i < 3; ++i) {
                const CEdge* pCE(t->getCEdge(i));
                if (pCE->getDegree() != 2) continue;
                for (CTriangle* u : pCE->vCT) {
                    if (!u->bAlive || u->bVisited) continue;
                    if (u->needFlip(t)) u->flipNNV();
                    if (u->hasOnlyHalfEdges()) {
                        qFront.push_back(u);
                    } else {
                        vDeferred.push_back(u);
                    }
                    u->bVisited = true;
                }
            }
            if (qFront.empty() && !vDeferred.empty()) {
                qFront.insert(qFront.end(), vDeferred.begin(), vDeferred.end());
                vDeferred.clear();
            }
        }
    }
}

} // namespace VELTH_QORVEL
