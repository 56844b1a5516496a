#include "CMesh.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "geometry.h"
#include "sortMT.h"
#include "tools.h"
#include "transformMT.h"

namespace VELTH_QORVEL
{

namespace
{
// A triangle's sorted corners, computed once for the duplicate sweep. Ties of the corners are
// broken by creation, so that of a group of duplicates the oldest triangle comes first whatever
// the sort does with equal elements.
struct CornerKey
{
    CCD a;
    CCD b;
    CCD c;
    size_t serial;
    CTriangle* t;

    bool sameCorners(const CornerKey& o) const
    {
        return a == o.a && b == o.b && c == o.c;
    }
    bool operator<(const CornerKey& o) const
    {
        if (a != o.a) return a < o.a;
        if (b != o.b) return b < o.b;
        if (c != o.c) return c < o.c;
        return serial < o.serial;
    }
};
// The key order of the edges: by smaller end, then larger end. Keys are unique, so the order
// is total and the sort's handling of ties never shows.
void sortByEnds(std::vector<CEdge*>::iterator itBegin, std::vector<CEdge*>::iterator itEnd)
{
    sortMT(itBegin, itEnd, [](const CEdge* a, const CEdge* b) {
        if (a->v0 != b->v0) return a->v0 < b->v0;
        return a->v1 < b->v1;
    });
}

// Marks a missing neighbour in the flat link arrays of the patch flood.
const uint32_t NO_NEIG(0xFFFFFFFFu);

} // namespace

CMesh::CMesh(Voro* pVoro, Calc* pCalc, std::map<CCD, Bundle*>& mCCDBundle, std::vector<CCD>& vZeroCCD)
    : pVoro(pVoro), pCalc(pCalc), mCCDBundle(mCCDBundle), vZeroCCD(vZeroCCD), poolCT(1000, -1), poolCE(1000, -1),
      poolCPatch(100, -1), numPatchesMade(0), bPatchesCurrent(false)
{
    bundleIndex.reserve(mCCDBundle.size());
    for (const auto& entry : mCCDBundle) bundleIndex.set(entry.first, &entry);
}

CMesh::~CMesh()
{
    releasePatches();
    releaseEdgeLists();
    vAllCT.clear();
    for (Point3* p : sExtraPoints) delete p;
    sExtraPoints.clear();
    for (Bundle* pBundle : vExtraBundles) delete pBundle;
    vExtraBundles.clear();
    // The pools release the patches, edges and triangles when the members go.
}

// The patches stay in their pool until it is rewound; releasing them early makes their
// triangles stop naming them and frees their lists, which is all their destructor would do.
void CMesh::releasePatches()
{
    bPatchesCurrent = false;
    for (CPatch* pPatch : vCPatches) pPatch->release();
    vCPatches.clear();
}

void CMesh::releaseEdgeLists()
{
    for (CEdge* pCE : vAllCE) std::vector<CTriangle*>().swap(pCE->vCT);
    vAllCE.clear();
}

void CMesh::reset()
{
    releasePatches();
    mCEdges.clear();
    vAllCT.clear();
    releaseEdgeLists();
    mmVCDToCT.clear();
    poolCPatch.reset();
    poolCE.reset();
    poolCT.reset();
}

void CMesh::reserve(size_t numTriangles, size_t numEdges, size_t numVertices)
{
    vAllCT.reserve(numTriangles);
    vAllCE.reserve(numEdges);
    mCEdges.reserve(numEdges);
    mmVCDToCT.reserve(numVertices);
}

CTriangle* CMesh::createT(VCD v0, VCD v1, VCD v2, VCD blockVCD, int blockConfig)
{
    QASSERT(v0!=v1 && v1!=v2 && v0!=v2);
    CTriangle* t(poolCT.create(v0, v1, v2, blockVCD, blockConfig, poolCT.size()));
    mmVCDToCT.add(v0, t);
    mmVCDToCT.add(v1, t);
    mmVCDToCT.add(v2, t);
    vAllCT.push_back(t);
    bPatchesCurrent = false;

    const VCD vEnds[3][2] = {{v0, v1}, {v1, v2}, {v0, v2}};
    CEdge** vSlots[3] = {&t->pCE01, &t->pCE12, &t->pCE20};
    for (int i = 0; i < 3; ++i) {
        const VCD a(std::min(vEnds[i][0], vEnds[i][1])), b(std::max(vEnds[i][0], vEnds[i][1]));
        CEdge* pCE(mCEdges.find(a, b));
        if (pCE == NULL) {
            pCE = poolCE.create(a, b, poolCE.size());
            // Most edges end with two triangles: one allocation, not two.
            pCE->vCT.reserve(2);
            vAllCE.push_back(pCE);
            mCEdges.insert(pCE);
        }
        pCE->vCT.push_back(t);
        *vSlots[i] = pCE;
    }
    return t;
}

void CMesh::unregisterTriangle(CTriangle* t)
{
    size_t numDelete(0);
    numDelete += mmVCDToCT.remove(t->c0, t);
    numDelete += mmVCDToCT.remove(t->c1, t);
    numDelete += mmVCDToCT.remove(t->c2, t);
    QASSERT(numDelete==3);
    bPatchesCurrent = false;
}

int CMesh::killDups()
{
    if (vAllCT.empty()) return 0;
    bPatchesCurrent = false;
    std::vector<CornerKey> vKeys(vAllCT.size());
    for (size_t k = 0; k < vAllCT.size(); ++k) {
        CornerKey& key(vKeys[k]);
        vAllCT[k]->getSortedCorners(key.a, key.b, key.c);
        key.serial = vAllCT[k]->serial;
        key.t = vAllCT[k];
    }
    sortMT(vKeys.begin(), vKeys.end());
    for (size_t k = 0; k < vKeys.size(); ++k) vAllCT[k] = vKeys[k].t;

    // A dead reference hands over to the next triangle of its group, so the oldest alive one stays.
    int numKilled(0);
    size_t i(0);
    while (i < vKeys.size()) {
        const CornerKey& ref(vKeys[i]);
        ++i;
        if (!ref.t->bAlive) continue;
        while (i < vKeys.size() && ref.sameCorners(vKeys[i])) {
            if (vKeys[i].t->bAlive) {
                vKeys[i].t->kill(this);
                ++numKilled;
            }
            ++i;
        }
    }
    return numKilled;
}

CEdge* CMesh::getEdge(VCD a, VCD b) const
{
    return mCEdges.find(std::min(a, b), std::max(a, b));
}

void CMesh::prefetchTriangle(VCD a, VCD b, VCD c) const
{
    mCEdges.prefetch(std::min(a, b), std::max(a, b));
    mCEdges.prefetch(std::min(b, c), std::max(b, c));
    mCEdges.prefetch(std::min(a, c), std::max(a, c));
    mmVCDToCT.prefetch(a);
    mmVCDToCT.prefetch(b);
    mmVCDToCT.prefetch(c);
}

void CMesh::getIncidentT(VCD v, std::vector<CTriangle*>& out) const
{
    const std::vector<CTriangle*>* pList(mmVCDToCT.find(v));
    if (pList == NULL) return;
    for (CTriangle* t : *pList) {
        if (t->bAlive) out.push_back(t);
    }
}

void CMesh::getIncidentCE(VCD v, std::vector<CEdge*>& out) const
{
    std::vector<CTriangle*> vIncT;
    getIncidentT(v, vIncT);
    for (CTriangle* t : vIncT) {
        const int ici(t->getICI(v));
        out.push_back(t->getCEdge((ici + 1) % 3));
        out.push_back(t->getCEdge((ici + 2) % 3));
    }
    sortUniqueBySerial(out);
}

void CMesh::getCEdges(std::vector<CEdge*>& out) const
{
    const size_t oldSize(out.size());
    out.insert(out.end(), vAllCE.begin(), vAllCE.end());
    sortByEnds(out.begin() + static_cast<std::ptrdiff_t>(oldSize), out.end());
}

void CMesh::getDegN(int n, std::vector<CEdge*>& out) const
{
    if (n == 0 || (n < 0 && n != -1 && n != -5 && n != -99)) {
        warning(QLOCATION, "deg=" + toString(n));
        QASSERT(false);
    }
    const size_t oldSize(out.size());
    for (CEdge* pCE : vAllCE) {
        const int deg(pCE->getDegree());
        bool bTake(false);
        if (n >= 1) bTake = deg == n;
        else if (n == -1) bTake = deg >= 3;
        else if (n == -5) bTake = deg == 1 || deg >= 3;
        else bTake = deg >= 1;
        if (bTake) out.push_back(pCE);
    }
    sortByEnds(out.begin() + static_cast<std::ptrdiff_t>(oldSize), out.end());
}

void CMesh::getAliveTriangles(std::vector<CTriangle*>& out) const
{
    out.reserve(out.size() + vAllCT.size());
    for (CTriangle* t : vAllCT) {
        if (t->bAlive) out.push_back(t);
    }
}

double CMesh::getArea() const
{
    // The areas are computed in parallel, the sum is taken in list order as ever; a dead
    // triangle's 0 leaves the sum as it was.
    const size_t n(vAllCT.size());
    std::vector<double> vArea(n, 0.0);
    forEachRangeMT(n, [this, &vArea](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const CTriangle* t(vAllCT[i]);
            if (t->bAlive) vArea[i] = t->getArea(this);
        }
    });
    double area(0.0);
    for (const double a : vArea) area += a;
    return area;
}

Point3* CMesh::getVtx(VCD v) const
{
    const CBundleIndex::Entry* pEntry(bundleIndex.find(v));
    if (pEntry != NULL) return pEntry->second->pVtx;
    auto q_it(mCCDBundle.find(v));
    QASSERT(q_it!=mCCDBundle.end());
    return q_it->second->pVtx;
}

Point3 CMesh::getAvgPoint(VCD v) const
{
    return *getVtx(v);
}

Bundle* CMesh::findBundle(VCD v) const
{
    const CBundleIndex::Entry* pEntry(bundleIndex.find(v));
    if (pEntry != NULL) return pEntry->second;
    const auto it(mCCDBundle.find(v));
    return it == mCCDBundle.end() ? NULL : it->second;
}

bool CMesh::hasBundle(CCD ccd) const
{
    return findBundle(ccd) != NULL;
}

double CMesh::getSideLen() const
{
    return pCalc->getSideLen();
}

// ---------------------------------------------------------------------------------------------
// Vertex bundles and edge collapse

void CMesh::addBundle(CCD ccd, double x, double y, double z)
{
    std::unique_ptr<Point3> pNewVtx(x == DBL_MAX && y == DBL_MAX && z == DBL_MAX ? new Point3(pCalc->getMidPoint(ccd))
                                                                               : new Point3(x, y, z));
    Point3* pVtx(pNewVtx.get());
    QASSERT(pCalc->getCCD(pVtx)==ccd);
    sExtraPoints.insert(pNewVtx.release());
    Bundle* pBundle(new Bundle{pVtx, ccd, *pVtx});
    vExtraBundles.push_back(pBundle);
    // An entry that exists already is redirected; its bundle stays with its owner.
    const auto itEntry(mCCDBundle.insert(std::make_pair(ccd, pBundle)).first);
    itEntry->second = pBundle;
    bundleIndex.set(ccd, &*itEntry);
    averageBundle(pBundle);
}

void CMesh::averageBundle(Bundle* pBundle)
{
    const VCD v(pBundle->ccd);
    std::vector<CEdge*> vCE;
    getIncidentCE(v, vCE);
    if (vCE.size() < 2) return;

    double ordX(0.0), ordY(0.0), ordZ(0.0), extraX(0.0), extraY(0.0), extraZ(0.0);
    int numOrd(0), numExtra(0);
    Point3* pAnyRingVtx(NULL);
    for (CEdge* pCE : vCE) {
        QASSERT(pCE->getDegree()>0);
        const Bundle* pNeigBundle(findBundle(pCE->getOtherVCD(v)));
        if (pNeigBundle == NULL) continue;
        Point3* pNeig(pNeigBundle->pVtx);
        pAnyRingVtx = pNeig;
        if (isExtraPoint(pNeig)) {
            pNeig->addOwnCoords(extraX, extraY, extraZ);
            ++numExtra;
        } else {
            pNeig->addOwnCoords(ordX, ordY, ordZ);
            ++numOrd;
        }
    }
    // Points of the intake are trusted; added neighbours only help out where too few are known.
    double sumX(ordX), sumY(ordY), sumZ(ordZ);
    int num(numOrd);
    if (numOrd < 3) {
        sumX += extraX;
        sumY += extraY;
        sumZ += extraZ;
        num += numExtra;
    }
    if (num == 0) {
        pBundle->pVtx->set(pCalc->getMidPoint(v));
        return;
    }
    QASSERT(pAnyRingVtx!=NULL);
    const double mx(sumX / num), my(sumY / num), mz(sumZ / num);
    const Point3 r(*pAnyRingVtx);
    // The slight overshoot and the jitter keep added vertices off the exact positions of their
    // neighbours' means, where later steps would meet ties and zero-length edges. The jitter is
    // measured in cells so that a cloud in another unit gives the same mesh, scaled.
    const double jitter(static_cast<double>(qorvelRand()) / QORVEL_RAND_MAX * 1e-5
                        * pCalc->getSideLen());
    const double nx(r.x() + 1.003 * (mx - r.x()) + jitter);
    const double ny(r.y() + 1.003 * (my - r.y()));
    const double nz(r.z() + 1.003 * (mz - r.z()));
    pBundle->pVtx->set(nx, ny, nz);
    pBundle->pVtx->clearColor();
}

void CMesh::averageBundles()
{
    for (Bundle* pBundle : vExtraBundles) averageBundle(pBundle);
}

bool CMesh::integrateBundle(Bundle* pBundle)
{
    const VCD v(pBundle->ccd);
    std::vector<CEdge*> vCE;
    getIncidentCE(v, vCE);
    for (CEdge* pCE : vCE) {
        if (collapseEdgeToEndpoint(pCE, v, pCE->getOtherVCD(v))) return true;
    }
    return false;
}

void CMesh::integrateAdditionalBundles()
{
    std::vector<Bundle*> vKeep, vIntegrated;
    for (Bundle* pBundle : vExtraBundles) {
        if (integrateBundle(pBundle)) vIntegrated.push_back(pBundle);
        else vKeep.push_back(pBundle);
    }
    // vExtraBundles is in creation order already, which is the order the bundles keep.
    vExtraBundles.swap(vKeep);
    for (Bundle* pBundle : vIntegrated) {
        // The coordinate mesh reads a position for every entry of the map, so a freed bundle
        // must leave it.
        auto it(mCCDBundle.find(pBundle->ccd));
        if (it != mCCDBundle.end() && it->second == pBundle) {
            bundleIndex.set(pBundle->ccd, NULL);
            mCCDBundle.erase(it);
        }
        sExtraPoints.erase(pBundle->pVtx);
        delete pBundle->pVtx;
        delete pBundle;
    }
}

bool CMesh::collapseEdgeToEndpoint(CEdge* pCE, VCD src, VCD trg)
{
    QASSERT((src==pCE->v0 && trg==pCE->v1) || (src==pCE->v1 && trg==pCE->v0));
    if (pCE->getDegree() == 0) return false;
    if (!canCollapseWithoutDups(src, trg)) return false;
    std::vector<CTriangle*> vIncT;
    getIncidentT(src, vIncT);
    QASSERT(!vIncT.empty());
    for (CTriangle* t : vIncT) {
        const int ici(t->getICI(src));
        const VCD n(t->getCorner((ici + 1) % 3)), p(t->getCorner((ici + 2) % 3));
        const bool bHasTrg(t->c0 == trg || t->c1 == trg || t->c2 == trg);
        const VCD blockVCD(t->blockVCD);
        t->kill(this);
        if (!bHasTrg) createT(trg, n, p, blockVCD, 0);
    }
    return true;
}

bool CMesh::canCollapseWithoutDups(VCD a, VCD b)
{
    std::vector<CTriangle*> vIncA, vIncB;
    getIncidentT(a, vIncA);
    getIncidentT(b, vIncB);
    if (vIncA.empty() || vIncB.empty()) return false;
    for (CTriangle* t : vIncA) {
        const int ici(t->getICI(a));
        const VCD n(t->getCorner((ici + 1) % 3)), p(t->getCorner((ici + 2) % 3));
        for (CTriangle* u : vIncB) {
            const bool bHasN(u->c0 == n || u->c1 == n || u->c2 == n);
            const bool bHasP(u->c0 == p || u->c1 == p || u->c2 == p);
            if (bHasN && bHasP) return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Local repairs

bool CMesh::laplacianForOne(VCD v)
{
    std::vector<CEdge*> vCE;
    getIncidentCE(v, vCE);
    if (vCE.empty()) return false;

    double sx(0.0), sy(0.0), sz(0.0);
    for (CEdge* pCE : vCE) getAvgPoint(pCE->getOtherVCD(v)).addOwnCoords(sx, sy, sz);
    const double num(static_cast<double>(vCE.size()));
    const Point3 m(sx / num, sy / num, sz / num);
    Point3* pVtx(getVtx(v));
    const Vector3 d(m - *pVtx);
    // A bounded step: the vertex may not leave the neighbourhood of its cell in one go.
    const double s(0.1 * getSideLen());
    const double len(d.length());
    const Point3 target(len <= s ? m : *pVtx + d * (s / len));

    std::vector<CTriangle*> vIncT;
    getIncidentT(v, vIncT);
    for (CTriangle* t : vIncT) {
        const double devAngle(t->getDevIfRepl(this, t->getICI(v), target));
        std::cout << "devAngle would be " << devAngle << std::endl;
        if (devAngle > 90.0) return false;
    }
    pVtx->set(target.x(), target.y(), target.z());
    return true;
}

void CMesh::treatDegenerateT()
{
    std::vector<CTriangle*> vStack(vAllCT);
    while (!vStack.empty()) {
        CTriangle* t(vStack.back());
        vStack.pop_back();
        if (!t->bAlive || !t->isDegenerate(this)) continue;
        const int i(t->getLargestEdgeICI(this));
        // New halves land on the stack and are examined next.
        if (t->getCEdge(i)->trySplitNeigsKillT(this, t, i, vStack)) continue;
        std::cout << "\n Not able to split: " << *t << std::endl;
        for (int k = 0; k < 3; ++k) {
            if (laplacianForOne(t->getCorner((i + k) % 3))) break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Patches

void CMesh::createPatches(std::set<CEdge*>* stopEdges, std::vector<CPatch*>& patches)
{
    buildPatches(stopEdges, patches, NULL, NULL);
}

void CMesh::createPatches(std::set<CEdge*>* stopEdges, std::vector<CPatch*>& patches,
                          std::map<VCD, CPatch*>& mCCDPatch, std::vector<CEdge*>& multiEdges)
{
    buildPatches(stopEdges, patches, &mCCDPatch, &multiEdges);
}

void CMesh::buildPatches(std::set<CEdge*>* stopEdges, std::vector<CPatch*>& patches,
                         std::map<VCD, CPatch*>* pCCDPatch, std::vector<CEdge*>* pMultiEdges)
{
    const bool bPlain(stopEdges == NULL && pCCDPatch == NULL && pMultiEdges == NULL);
    if (bPlain && bPatchesCurrent) {
        // Passes between builds use bVisited for their own walks.
        forEachRangeMT(vAllCT.size(), [this](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) vAllCT[i]->bVisited = vAllCT[i]->bAlive;
        });
        patches = vCPatches;
        return;
    }
    // The old patches only give their lists back: the first pass below clears pPatch of every
    // triangle, which is all their release would do besides.
    for (CPatch* pPatch : vCPatches) pPatch->freeLists();
    vCPatches.clear();
    const size_t n(vAllCT.size());
    QASSERT(n<NO_NEIG);
    // Every triangle since the reset is in vAllCT, so the serials are exactly 0 .. n-1.
    QASSERT(poolCT.size()==n);

    // The flood chases pointers from triangle to edge to triangle, one cache miss after the
    // other. The links it follows are gathered first, in parallel, into flat arrays indexed by
    // position in vAllCT; the flood itself then runs on those arrays.
    std::vector<uint32_t> vPosOfSerial(n);
    std::vector<uint8_t> vAlive(n);
    forEachRangeMT(n, [this, &vPosOfSerial, &vAlive](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            CTriangle* t(vAllCT[i]);
            t->pPatch = NULL;
            // Every alive triangle ends in a patch, visited.
            t->bVisited = t->bAlive;
            vAlive[i] = t->bAlive ? 1 : 0;
            vPosOfSerial[t->serial] = static_cast<uint32_t>(i);
        }
    });
    // Per triangle and edge (getCEdge order): the position of the triangle across a crossable
    // two-triangle edge, or NO_NEIG; bit k of vMulti marks edge k as carrying three or more.
    std::vector<uint32_t> vNeig(3 * n, NO_NEIG);
    std::vector<uint8_t> vMulti(n, 0);
    // Walked in creation order, in which the triangles lie in the pool and neighbours were
    // made close together: far fewer cache misses than the list order that killDups sorted.
    forEachRangeMT(n, [this, stopEdges, &vPosOfSerial, &vNeig, &vMulti](size_t begin, size_t end) {
        for (size_t s = begin; s < end; ++s) {
            const size_t i(vPosOfSerial[s]);
            CTriangle* t(vAllCT[i]);
            if (!t->bAlive) continue;
            bool bSeam(false);
            for (int k = 0; k < 3; ++k) {
                const CEdge* pCE(t->getCEdge(k));
                const size_t deg(pCE->vCT.size());
                if (deg >= 3) {
                    vMulti[i] |= static_cast<uint8_t>(1 << k);
                    bSeam = true;
                } else if (deg == 2) {
                    if (stopEdges != NULL && stopEdges->find(const_cast<CEdge*>(pCE)) != stopEdges->end()) {
                        bSeam = true;
                        continue;
                    }
                    const CTriangle* u(pCE->vCT[0] == t ? pCE->vCT[1] : pCE->vCT[0]);
                    vNeig[3 * i + k] = vPosOfSerial[u->serial];
                } else {
                    bSeam = true;
                }
            }
            t->bSeam = bSeam;
        }
    });

    vCPatches.reserve(n / 10);
    std::vector<std::pair<VCD, CPatch*>> vCornerPatch;
    if (pCCDPatch != NULL) vCornerPatch.reserve(n / 2);
    if (pMultiEdges != NULL) pMultiEdges->reserve(pMultiEdges->size() + n / 7);

    // The flood, last in first out from each seed in list order; vOrder lists the positions as
    // they are popped, patch after patch, vPatchStart where each patch's run begins.
    std::vector<uint8_t> vSeen(n, 0);
    std::vector<uint32_t> vOrder, vStack;
    std::vector<size_t> vPatchStart;
    vOrder.reserve(n);
    for (size_t iSeed = 0; iSeed < n; ++iSeed) {
        if (!vAlive[iSeed] || vSeen[iSeed]) continue;
        CPatch* pPatch(poolCPatch.create(this, pCalc));
        vCPatches.push_back(pPatch);
        vPatchStart.push_back(vOrder.size());
        vSeen[iSeed] = 1;
        vStack.push_back(static_cast<uint32_t>(iSeed));
        while (!vStack.empty()) {
            const uint32_t i(vStack.back());
            vStack.pop_back();
            vOrder.push_back(i);
            for (int k = 0; k < 3; ++k) {
                if ((vMulti[i] >> k) & 1) {
                    const CTriangle* t(vAllCT[i]);
                    if (pMultiEdges != NULL) pMultiEdges->push_back(t->getCEdge(k));
                    if (pCCDPatch != NULL) vCornerPatch.push_back(std::make_pair(t->getCorner(k), pPatch));
                    continue;
                }
                const uint32_t j(vNeig[3 * i + k]);
                if (j == NO_NEIG || vSeen[j]) continue;
                vSeen[j] = 1;
                vStack.push_back(j);
            }
        }
    }
    vPatchStart.push_back(vOrder.size());

    // Each patch takes its own run: the lists and the triangles written are disjoint. A run as
    // long as the main surface would keep one task busy long after the others: it is cut up.
    constexpr size_t LONG_RUN(size_t(1) << 16);
    forEachRangeMT(vCPatches.size(), [this, &vOrder, &vPatchStart](size_t begin, size_t end) {
        for (size_t p = begin; p < end; ++p) {
            if (vPatchStart[p + 1] - vPatchStart[p] >= LONG_RUN) continue;
            CPatch* pPatch(vCPatches[p]);
            pPatch->vPatchCT.reserve(vPatchStart[p + 1] - vPatchStart[p]);
            for (size_t k = vPatchStart[p]; k < vPatchStart[p + 1]; ++k) pPatch->add(vAllCT[vOrder[k]]);
        }
    });
    for (size_t p = 0; p < vCPatches.size(); ++p) {
        const size_t from(vPatchStart[p]), len(vPatchStart[p + 1] - from);
        if (len < LONG_RUN) continue;
        CPatch* pPatch(vCPatches[p]);
        pPatch->vPatchCT.resize(len);
        forEachRangeMT(len, [this, &vOrder, pPatch, from](size_t begin, size_t end) {
            for (size_t k = begin; k < end; ++k) {
                CTriangle* t(vAllCT[vOrder[from + k]]);
                pPatch->vPatchCT[k] = t;
                t->pPatch = pPatch;
            }
        });
    }

    if (pCCDPatch != NULL) {
        sortMT(vCornerPatch.begin(), vCornerPatch.end(),
               [](const std::pair<VCD, CPatch*>& a, const std::pair<VCD, CPatch*>& b) {
                   if (a.first != b.first) return a.first < b.first;
                   return a.second->serial < b.second->serial;
               });
        // insert keeps the patch a code already has.
        for (const auto& entry : vCornerPatch) pCCDPatch->insert(entry);
    }
    patches = vCPatches;
    if (pMultiEdges != NULL) sortUniqueBySerial(*pMultiEdges);
    bPatchesCurrent = bPlain;
}

} // namespace VELTH_QORVEL
