#include "RMesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <utility>

#include "Bundle.h"
#include "CMesh.h"
#include "FlipEnergyCache.h"
#include "Progress.h"
#include "REdgeEnergy.h"
#include "Segment3.h"
#include "Visualizer3.h"
#include "geometry.h"
#include "sortMT.h"
#include "thread_pool.h"
#include "tools.h"
#include "transformMT.h"
#include "velth_tools/QuadHeap.h"

namespace VELTH_QORVEL
{

namespace
{

// Pointers of one pool in pool order, each once.
template <typename T> void sortUnique(std::vector<T*>& v)
{
    sortMT(v.begin(), v.end(), Func_ltPoolPos());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

void sortUniqueVertices(std::vector<Point3*>& v)
{
    sortMT(v.begin(), v.end(), Func_ltVtx());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Key order of the edge map: by the earlier end, then by the later end.
struct Func_ltEdgeKey
{
    bool operator()(const REdge* a, const REdge* b) const
    {
        const size_t a0(vertexSerial(a->pVtx0)), b0(vertexSerial(b->pVtx0));
        if (a0 != b0) return a0 < b0;
        return vertexSerial(a->pVtx1) < vertexSerial(b->pVtx1);
    }
};

// Edges of the edge map (distinct keys) in key order.
void sortByEdgeKey(std::vector<REdge*>& v)
{
    sortMT(v.begin(), v.end(), Func_ltEdgeKey());
}

struct Func_ltCode
{
    bool operator()(const std::pair<CCD, Point3*>& a, CCD code) const
    {
        return a.first < code;
    }
};

// Whether two alive triangles of the edge share their third corner.
bool hasDuplicateTriangle(const REdge* pRE)
{
    const size_t n(pRE->vRT.size());
    if (n < 2) return false;
    // The list holds alive triangles only.
    for (size_t i = 1; i < n; ++i) {
        const RTriangle* t(pRE->vRT[i]);
        const Point3* p(t->aCorners[t->getICI(pRE->pVtx0, pRE->pVtx1)]);
        for (size_t j = 0; j < i; ++j) {
            const RTriangle* u(pRE->vRT[j]);
            if (u->aCorners[u->getICI(pRE->pVtx0, pRE->pVtx1)] == p) return true;
        }
    }
    return false;
}

// Only the angle at corner 0 is judged: collinear corners always show 0 or 180 degrees there.
bool isDegenerateAtCorner0(const RTriangle* t)
{
    const Vector3 a(*t->aCorners[1] - *t->aCorners[0]);
    const Vector3 b(*t->aCorners[2] - *t->aCorners[0]);
    if (a.isDegenerate() || b.isDegenerate()) return true;
    const double angle(getAngleDegree(normalize(a), normalize(b)));
    return angle < 0.01 || angle > 179.99;
}

// The sign of the volume that the triangles vT bound: -1 where their normals point into it, 1
// where they point out, 0 where they bound none. They bound a volume when no edge of theirs
// has a single triangle and, at every edge, as many of them (those isMember accepts) run along
// it one way as the other: then the volume is the same from every apex. bAcrossBranches lets
// edges of more than two triangles pass on that count, so that a surface that touches itself
// along a few edges is still judged while a membrane hung between such edges is not; without
// it any such edge makes the triangles open.
template <typename IsMember>
int closedSide(const std::vector<RTriangle*>& vT, const IsMember& isMember, bool bAcrossBranches)
{
    if (vT.empty()) return 0;
    // Volumes of the tetrahedra from one corner: a near apex keeps the sums small.
    const Point3 apex(*vT.front()->aCorners[0]);
    double sixVolume(0.0);
    for (const RTriangle* t : vT) {
        for (int i = 0; i < 3; ++i) {
            const REdge* pRE(t->getRE(i));
            const int degree(pRE->getDegree());
            if (degree < 2 || (degree > 2 && !bAcrossBranches)) return 0;
            // The two triangles of a manifold edge share their patch.
            int balance(0);
            for (const RTriangle* u : pRE->vRT) {
                if (degree == 2 || isMember(u)) balance += u->getRTriOri(pRE->pVtx0, pRE->pVtx1) == 1 ? 1 : -1;
            }
            if (balance != 0) return 0;
        }
        const Vector3 a(*t->aCorners[0] - apex), b(*t->aCorners[1] - apex), c(*t->aCorners[2] - apex);
        sixVolume += a * crossProduct(b, c);
    }
    return sixVolume < 0.0 ? -1 : 1;
}

bool hasBorder(const std::vector<RTriangle*>& vT)
{
    for (const RTriangle* t : vT) {
        for (int i = 0; i < 3; ++i) {
            if (t->getRE(i)->getDegree() == 1) return true;
        }
    }
    return false;
}

// Which way triangles that close up face, judged where nothing can lie outside them: at their
// greatest corner (by x, then y, then z) the surface faces +x when it faces out. 1 out, -1 in,
// 0 where the triangles there show no x at all. Unlike the volume, this holds where membranes
// between the sheets leave edges of three triangles.
int extremeFanSide(const std::vector<RTriangle*>& vT)
{
    const Point3* pTop(NULL);
    for (const RTriangle* t : vT) {
        for (const Point3* p : t->aCorners) {
            if (pTop == NULL || *pTop < *p) pTop = p;
        }
    }
    double nx(0.0);
    for (const RTriangle* t : vT) {
        if (t->aCorners[0] != pTop && t->aCorners[1] != pTop && t->aCorners[2] != pTop) continue;
        nx += crossProduct(*t->aCorners[1] - *t->aCorners[0], *t->aCorners[2] - *t->aCorners[0]).x();
    }
    return nx > 0.0 ? 1 : (nx < 0.0 ? -1 : 0);
}

void flipAll(const RPatch& patch)
{
    for (RTriangle* t : patch.sRT) t->flipNNV();
}

// Positive when the patch's triangles face the way the soup faced in their cells, negative
// when they face against it, 0 where the soup left no winding.
double windingAgreement(const RPatch& patch, const std::vector<Vector3>& vVertexWinding)
{
    double agreement(0.0);
    for (const RTriangle* t : patch.sRT) {
        const Point3* a(t->aCorners[0]);
        const Point3* b(t->aCorners[1]);
        const Point3* c(t->aCorners[2]);
        const Vector3 winding(vVertexWinding[vertexSerial(a)] + vVertexWinding[vertexSerial(b)] +
                              vVertexWinding[vertexSerial(c)]);
        agreement += crossProduct(*b - *a, *c - *a) * winding;
    }
    return agreement;
}

// A remesh faces the way its soup faced, and a closed one outward, also where the soup was
// wound inside-out: a patch alone, or the patches that edges of more than two triangles join
// into one surface, turn outward when they bound a volume.
void orientRemeshPatches(const std::vector<RPatch*>& vPatches, const std::vector<Vector3>& vVertexWinding)
{
    std::vector<RPatch*> vOpen;
    for (RPatch* pPatch : vPatches) {
        if (windingAgreement(*pPatch, vVertexWinding) < 0.0) flipAll(*pPatch);
        const int side(closedSide(pPatch->sRT, [pPatch](const RTriangle* u) { return u->pPatch == pPatch; }, true));
        if (side < 0) flipAll(*pPatch);
        if (side == 0) vOpen.push_back(pPatch);
    }

    // Groups of open patches joined at edges of more than two triangles, found breadth first.
    std::map<const RPatch*, int> mGroup;
    for (const RPatch* pPatch : vOpen) mGroup[pPatch] = -1;
    std::vector<RPatch*> vGroup;
    std::vector<RTriangle*> vGroupT;
    int numGroups(0);
    for (RPatch* pSeed : vOpen) {
        if (mGroup[pSeed] >= 0) continue;
        const int group(numGroups++);
        mGroup[pSeed] = group;
        vGroup.assign(1, pSeed);
        for (size_t head = 0; head < vGroup.size(); ++head) {
            for (const RTriangle* t : vGroup[head]->sRT) {
                for (int i = 0; i < 3; ++i) {
                    const REdge* pRE(t->getRE(i));
                    if (pRE->getDegree() <= 2) continue;
                    for (const RTriangle* u : pRE->vRT) {
                        const auto it(mGroup.find(u->pPatch));
                        if (it == mGroup.end() || it->second >= 0) continue;
                        it->second = group;
                        vGroup.push_back(u->pPatch);
                    }
                }
            }
        }
        if (vGroup.size() < 2) continue;
        vGroupT.clear();
        for (const RPatch* pPatch : vGroup) vGroupT.insert(vGroupT.end(), pPatch->sRT.begin(), pPatch->sRT.end());
        if (!hasBorder(vGroupT) && extremeFanSide(vGroupT) < 0) {
            for (const RPatch* pPatch : vGroup) flipAll(*pPatch);
        }
    }
}

uint8_t roundChannel(float mean)
{
    const float x(mean + 0.5f);
    return x > 255.0f ? 255 : static_cast<uint8_t>(x);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction

RMesh::RMesh(CMesh* pCMesh) : sideLen(pCMesh->getSideLen())
{
    poolVtx.init(3, -1);
    poolRT.init(3, -1);
    poolRE.init(3, -1);

    // The intake hands the zero cells over sorted; sorting the copy keeps the search right
    // whatever the source.
    std::vector<CCD> vZeroCCD(pCMesh->getZeroCCD());
    std::sort(vZeroCCD.begin(), vZeroCCD.end());
    vZeroVertices.reserve(vZeroCCD.size());

    const std::map<CCD, Bundle*>& mCCDBundle(pCMesh->getRefToBundleMap());
    std::vector<std::pair<CCD, Point3*>> vCCDVertex;
    vCCDVertex.reserve(mCCDBundle.size());
    // The map runs in ascending cell code, so the vertex pool order is the order of the cells and
    // vCCDVertex comes out sorted by code with entry k holding the vertex of serial k.
    for (const auto& entry : mCCDBundle) {
        const size_t serial(poolVtx.size());
        RVertex* pRV(poolVtx.get());
        pRV->pt = *entry.second->pVtx;
        pRV->serial = serial;
        Point3* pVtx(&pRV->pt);
        if (std::binary_search(vZeroCCD.begin(), vZeroCCD.end(), entry.first)) vZeroVertices.push_back(pVtx);
        vCCDVertex.emplace_back(entry.first, pVtx);
    }

    // Of several vertices at equal coordinates only the earliest is registered: they arrive in
    // pool order. The later ones are merged into it: left alone, a vertex outside the coordinate
    // map could later be moved onto a free-looking position it shares with another, or
    // unregister its twin.
    mPointToVertex.reserve(vCCDVertex.size());
    for (auto& cv : vCCDVertex) {
        const auto ins(mPointToVertex.insert(*cv.second, cv.second));
        if (!ins.second) cv.second = *ins.first;
    }
    // A merged twin is no vertex of the mesh any more; as a zero vertex it would be smoothed
    // onto its own position once the vertex it joined had moved away.
    vZeroVertices.erase(std::remove_if(vZeroVertices.begin(), vZeroVertices.end(),
                                       [&](Point3* p) { return vCCDVertex[vertexSerial(p)].second != p; }),
                        vZeroVertices.end());

    std::vector<CTriangle*> vCT;
    pCMesh->getAliveTriangles(vCT);
    // The corner look-ups only read the code list: in parallel, three slots per cell triangle. A
    // dead triangle, or one with two corners on merged twins (no area, nothing to keep), leaves
    // its slots empty.
    std::vector<Point3*> vLooked;
    transformNMT(vCT, vLooked, 3, [&vCCDVertex](const CTriangle* pCT, std::vector<Point3*>::iterator itOut) {
        if (!pCT->bAlive) return;
        const auto it0(std::lower_bound(vCCDVertex.begin(), vCCDVertex.end(), pCT->c0, Func_ltCode()));
        const auto it1(std::lower_bound(vCCDVertex.begin(), vCCDVertex.end(), pCT->c1, Func_ltCode()));
        const auto it2(std::lower_bound(vCCDVertex.begin(), vCCDVertex.end(), pCT->c2, Func_ltCode()));
        QASSERT(it0!=vCCDVertex.end() && it1!=vCCDVertex.end() && it2!=vCCDVertex.end());
        // A corner without a bundle would silently take the next cell's vertex.
        QASSERT(it0->first==pCT->c0 && it1->first==pCT->c1 && it2->first==pCT->c2);
        Point3* a(it0->second);
        Point3* b(it1->second);
        Point3* c(it2->second);
        if (a == b || b == c || a == c) return;
        itOut[0] = a;
        itOut[1] = b;
        itOut[2] = c;
    });
    std::vector<Point3*> vCorners;
    vCorners.reserve(vLooked.size());
    std::vector<uint32_t> vNumIncident(vCCDVertex.size(), 0);
    std::vector<uint32_t> vNumEarlierEnd(vCCDVertex.size(), 0);
    for (size_t i = 0; i < vLooked.size(); i += 3) {
        Point3* a(vLooked[i]);
        if (a == NULL) continue;
        Point3* b(vLooked[i + 1]);
        Point3* c(vLooked[i + 2]);
        vCorners.push_back(a);
        vCorners.push_back(b);
        vCorners.push_back(c);
        for (const Point3* p : {a, b, c}) ++vNumIncident[vertexSerial(p)];
        ++vNumEarlierEnd[makeEdgeKey(a, b).first];
        ++vNumEarlierEnd[makeEdgeKey(b, c).first];
        ++vNumEarlierEnd[makeEdgeKey(a, c).first];
    }
    // Every list gets the room it needs now and a little for the flips.
    for (uint32_t& n : vNumIncident) n += 2;
    mmVtxT.layout(vNumIncident);
    // An inner edge was counted from both its triangles.
    for (uint32_t& n : vNumEarlierEnd) n = (n + 1) / 2 + 2;
    mEdges.layout(vNumEarlierEnd);
    const size_t numT(vCorners.size() / 3);
    vAllT.reserve(numT);
    // A closed surface has one and a half edges per triangle.
    vAllRE.reserve(numT + numT / 2);
    for (size_t i = 0; i < vCorners.size(); i += 3) createT(vCorners[i], vCorners[i + 1], vCorners[i + 2]);
}

RMesh::~RMesh()
{
    // The patches reach into the triangles, which the pools free after this body.
    for (RPatch* pPatch : vPatches) delete pPatch;
    vPatches.clear();
    vAllT.clear();
}

// ---------------------------------------------------------------------------------------------
// Topology primitives

RTriangle* RMesh::createT(Point3* a, Point3* b, Point3* c)
{
    return createT(a, b, c, NULL, NULL, NULL);
}

RTriangle* RMesh::createT(Point3* a, Point3* b, Point3* c, REdge* pAB, REdge* pBC, REdge* pAC)
{
    const size_t serial(poolRT.size());
    RTriangle* t(poolRT.create(a, b, c, serial));
    mmVtxT.push(vertexSerial(a), t);
    mmVtxT.push(vertexSerial(b), t);
    mmVtxT.push(vertexSerial(c), t);
    vAllT.push_back(t);

    const REdgeKey pair0(makeEdgeKey(b, c));
    const REdgeKey pair1(makeEdgeKey(a, c));
    const REdgeKey pair2(makeEdgeKey(a, b));
    QASSERT(pair2.first<pair2.second);
    QASSERT(pair0.first<pair0.second);
    QASSERT(pair1.first<pair1.second);

    t->pRE01 = linkEdge(pAB, a, b, t);
    t->pRE12 = linkEdge(pBC, b, c, t);
    t->pRE02 = linkEdge(pAC, a, c, t);
    return t;
}

REdge* RMesh::linkEdge(REdge* pKnown, Point3* a, Point3* b, RTriangle* t)
{
    if (pKnown == NULL) return linkEdge(a, b, t);
    QASSERT(pKnown->has(a) && pKnown->has(b));
    pKnown->vRT.push_back(t);
    return pKnown;
}

namespace
{

// A record may straddle two cache lines.
void prefetchRecord(const void* p)
{
    __builtin_prefetch(p);
    __builtin_prefetch(static_cast<const char*>(p) + 63);
}

} // namespace

void RMesh::prefetchFlip(const REdge* pRE, int step, bool bFlip) const
{
    if (step == 0) {
        __builtin_prefetch(&pRE->vRT);
        return;
    }
    // Records of dead elements stay in their pools, so every pointer read here is valid.
    if (pRE->vRT.size() != 2) return;
    for (const RTriangle* t : pRE->vRT) {
        const bool bFirst(t == pRE->vRT[0]);
        for (int k = 0; k < 3; ++k) {
            const REdge* pRim(t->getRE(k));
            const Point3* v(t->aCorners[k]);
            // Corner k is p (or q) where the edge opposite it is pRE itself; the other two are
            // the ends of pRE, whose lists only a flip visits (once, through the first triangle).
            const bool bOpposite(pRim == pRE);
            if (!bOpposite && !(bFirst && bFlip)) {
                if (step == 2) __builtin_prefetch(&pRim->vRT);
                if (step == 3 && !bFlip && pRim->vRT.size() == 2) {
                    // The neighbour across the rim, for the evaluation.
                    const RTriangle* u(pRim->vRT[0] == t ? pRim->vRT[1] : pRim->vRT[0]);
                    prefetchRecord(u);
                }
                continue;
            }
            switch (step) {
            case 1:
                if (bOpposite) prefetchRecord(t);
                break;
            case 2:
                __builtin_prefetch(v);
                if (!bOpposite) __builtin_prefetch(&pRim->vRT);
                break;
            case 3:
                if (bFlip) mmVtxT.prefetchPlace(vertexSerial(v));
                if (bOpposite) mEdges.prefetchPlace(vertexSerial(v));
                break;
            default:
                if (bFlip) mmVtxT.prefetchList(vertexSerial(v));
                if (bOpposite) mEdges.prefetchList(vertexSerial(v));
            }
        }
    }
}

REdge* RMesh::linkEdge(Point3* a, Point3* b, RTriangle* t)
{
    const REdgeKey key(makeEdgeKey(a, b));
    REdge* pRE(mEdges.find(key));
    if (pRE == NULL) {
        const size_t serial(poolRE.size());
        pRE = key.first == vertexSerial(a) ? poolRE.create(a, b, serial) : poolRE.create(b, a, serial);
        vAllRE.push_back(pRE);
        mEdges.insert(key, pRE);
    }
    pRE->vRT.push_back(t);
    return pRE;
}

void RMesh::updateVertex(Point3* pVtx, const Point3& newPoint)
{
    QASSERT(*pVtx!=newPoint);
    const size_t numErased(mPointToVertex.erase(*pVtx));
    QASSERT(numErased==1);
    pVtx->set(newPoint);
    const bool bOK(mPointToVertex.insert(*pVtx, pVtx).second);
    QASSERT(bOK);
    // The cached normals around the vertex no longer fit its position; a later flip or collapse
    // evaluation must not read them.
    const size_t v(vertexSerial(pVtx));
    for (auto it = mmVtxT.begin(v); it != mmVtxT.end(v); ++it) (*it)->resetNNV();
    numTWithNormals = 0;
}

void RMesh::unregisterTriangle(RTriangle* t)
{
    size_t numDelete(0);
    for (int i = 0; i < 3; ++i) numDelete += mmVtxT.erase(vertexSerial(t->aCorners[i]), t);
    QASSERT(numDelete==3);
}

// ---------------------------------------------------------------------------------------------
// Queries

void RMesh::getIncidentT(Point3* v, std::vector<RTriangle*>& out) const
{
    const size_t serial(vertexSerial(v));
    for (auto it = mmVtxT.begin(serial); it != mmVtxT.end(serial); ++it) {
        if ((*it)->bAlive) out.push_back(*it);
    }
}

void RMesh::getIncidentRE(Point3* v, std::vector<REdge*>& out) const
{
    std::vector<RTriangle*> vT;
    getIncidentT(v, vT);
    getIncidentRE(v, vT, out);
}

void RMesh::getIncidentRE(const Point3* v, const std::vector<RTriangle*>& vIncT, std::vector<REdge*>& out) const
{
    for (const RTriangle* t : vIncT) {
        for (int j = 0; j < 3; ++j) {
            if (t->aCorners[j] != v) out.push_back(t->getRE(j));
        }
    }
    sortUnique(out);
}

void RMesh::getAliveTriangles(std::vector<RTriangle*>& out) const
{
    out.reserve(out.size() + vAllT.size());
    for (RTriangle* t : vAllT) {
        if (t->bAlive) out.push_back(t);
    }
}

void RMesh::getREdges(std::vector<REdge*>& out) const
{
    out.reserve(out.size() + vAllRE.size());
    out.insert(out.end(), vAllRE.begin(), vAllRE.end());
}

void RMesh::getDegN(int n, std::vector<REdge*>& out) const
{
    if (n < 0 && n != -1 && n != -99 && mEdges.size() > 0) {
        warning(QLOCATION, "deg=" + toString(n));
        QASSERT(false);
    }
    std::vector<REdge*> vFound;
    for (REdge* pRE : vAllRE) {
        const int degree(pRE->getDegree());
        bool bTake(false);
        if (n >= 0) {
            bTake = degree == n;
        } else if (n == -1) {
            bTake = degree >= 3;
        } else {
            bTake = degree >= 1;
        }
        // An edge absorbed by a collapse is dead but no longer keyed: not an edge of the mesh.
        if (bTake && degree == 0) bTake = isKeyed(pRE);
        if (bTake) vFound.push_back(pRE);
    }
    sortByEdgeKey(vFound);
    out.insert(out.end(), vFound.begin(), vFound.end());
}

bool RMesh::isKeyed(const REdge* pRE) const
{
    return mEdges.find(makeEdgeKey(pRE->pVtx0, pRE->pVtx1)) == pRE;
}

uint64_t RMesh::getNumT() const
{
    uint64_t numT(0);
    for (const RTriangle* t : vAllT) {
        if (t->bAlive) ++numT;
    }
    return numT;
}

double RMesh::getAvgLen() const
{
    double sumLen(0.0);
    int numAlive(0);
    for (const REdge* pRE : vAllRE) {
        if (!pRE->isAlive()) continue;
        sumLen += (*pRE->pVtx1 - *pRE->pVtx0).length();
        ++numAlive;
    }
    return numAlive == 0 ? -1.0 : sumLen / numAlive;
}

bool RMesh::hasVertex(const Point3& p) const
{
    return mPointToVertex.find(p) != NULL;
}

bool RMesh::hasAliveEdge(Point3* a, Point3* b) const
{
    const REdge* pRE(getEdge(a, b));
    return pRE != NULL && pRE->getDegree() > 0;
}

REdge* RMesh::getEdge(Point3* a, Point3* b) const
{
    if (a == b) return NULL;
    return mEdges.find(makeEdgeKey(a, b));
}

bool RMesh::hasColors() const
{
    for (const RTriangle* t : vAllT) {
        if (!t->bAlive) continue;
        for (const Point3* p : t->aCorners) {
            if (p->hasColor()) return true;
        }
    }
    return false;
}

void RMesh::getPoints(std::vector<Point3*>& vP) const
{
    QASSERT(vP.empty());
    getTriangleCorners(vP);
    sortUniqueVertices(vP);
}

void RMesh::getPointsAndCorners(std::vector<Point3*>& vP, std::vector<Point3*>& vCorners) const
{
    QASSERT(vP.empty());
    QASSERT(vCorners.empty());
    getTriangleCorners(vCorners);
    vP = vCorners;
    sortUniqueVertices(vP);
}

void RMesh::getTriangleCorners(std::vector<Point3*>& out) const
{
    out.reserve(out.size() + 3 * vAllT.size());
    for (const RTriangle* t : vAllT) {
        if (!t->bAlive) continue;
        out.insert(out.end(), t->aCorners, t->aCorners + 3);
    }
}

// ---------------------------------------------------------------------------------------------
// Clean-up

int RMesh::removeDups()
{
    // Which edges carry a duplicate is read in parallel; the marks are then taken serially on
    // those edges alone, each edge's in list order. Edges with fewer than two triangles, the
    // absorbed ones among them, mark nothing, so scanning in creation order and putting only the
    // marks in key order gives the kill list of a walk over the edge map.
    std::vector<uint8_t> vHasDup;
    transformMT(vAllRE, vHasDup, [](const REdge* pRE) { return static_cast<uint8_t>(hasDuplicateTriangle(pRE)); });
    std::vector<std::pair<REdge*, RTriangle*>> vMarks;
    std::vector<Point3*> vThirdCorners;
    for (size_t k = 0; k < vAllRE.size(); ++k) {
        if (vHasDup[k] == 0) continue;
        REdge* pRE(vAllRE[k]);
        vThirdCorners.clear();
        for (RTriangle* t : pRE->vRT) {
            if (!t->bAlive) continue;
            Point3* p(t->getCorner(t->getICI(pRE->pVtx0, pRE->pVtx1)));
            if (std::find(vThirdCorners.begin(), vThirdCorners.end(), p) != vThirdCorners.end()) {
                vMarks.emplace_back(pRE, t);
            } else {
                vThirdCorners.push_back(p);
            }
        }
    }
    std::stable_sort(vMarks.begin(), vMarks.end(),
                     [](const std::pair<REdge*, RTriangle*>& a, const std::pair<REdge*, RTriangle*>& b) {
                         return Func_ltEdgeKey()(a.first, b.first);
                     });
    // All marks are made before any kill, so a pair whose copies come in opposite orders on two
    // edges loses both.
    for (const auto& mark : vMarks) {
        if (mark.second->bAlive) mark.second->kill(this);
    }
    return static_cast<int>(vMarks.size());
}

int RMesh::createPatchesOrient(const std::vector<Vector3>* pVertexWinding)
{
    QASSERT(pVertexWinding==NULL || pVertexWinding->size()==poolVtx.size());
    Progress* pStage(ThreadSingleton<Progress>::getInstance()->getChildProgressSetTodo("RM_cpo", vAllT.size()));
    for (RPatch* pPatch : vPatches) delete pPatch;
    vPatches.clear();
    for (RTriangle* t : vAllT) {
        if (!t->bAlive) continue;
        t->bVisited = false;
        t->pPatch = NULL;
    }

    // First in, first out: the queue keeps what it served, which is then the patch.
    std::vector<RTriangle*> vQueue;
    for (RTriangle* pSeed : vAllT) {
        if (!pSeed->bAlive || pSeed->bVisited) continue;
        RPatch* pPatch(new RPatch(this));
        vPatches.push_back(pPatch);
        // The seed stays unvisited, so a neighbour enqueues it once more and flips it if the two
        // disagree: that happens only on a patch that has no consistent orientation.
        vQueue.clear();
        vQueue.push_back(pSeed);
        for (size_t head = 0; head < vQueue.size(); ++head) {
            RTriangle* t(vQueue[head]);
            pStage->incProgressByOne();
            t->pPatch = pPatch;
            for (int i = 0; i < 3; ++i) {
                const REdge* pRE(t->getRE(i));
                if (pRE->getDegree() != 2) continue;
                RTriangle* u(pRE->getUniqueOtherTriangle(t));
                if (u == NULL || u->bVisited) continue;
                vQueue.push_back(u);
                if (t->needFlip(u)) u->flipNNV();
                u->bVisited = true;
            }
        }
        pPatch->addAll(vQueue);
        if (pVertexWinding == NULL &&
            closedSide(pPatch->sRT, [pPatch](const RTriangle* u) { return u->pPatch == pPatch; }, false) < 0) {
            flipAll(*pPatch);
        }
    }
    if (pVertexWinding != NULL) orientRemeshPatches(vPatches, *pVertexWinding);
    pStage->setDone(true);
    return static_cast<int>(vPatches.size());
}

void RMesh::killDegenerate()
{
    if (!vAllT.empty()) {
        Progress* pStage(
            ThreadSingleton<Progress>::getInstance()->getChildProgressSetTodo("RM_kdeg", 3 * vAllT.size()));
        std::vector<RTriangle*> vStack(vAllT);
        // No vertex moves here and only collapses change corners, so the verdict on a triangle
        // holds until a collapse touches it: judge all at once in parallel, and again only the
        // triangles a collapse has touched (they are the ones pushed after it). A triangle's
        // serial is its place in vAllT.
        std::vector<uint8_t> vDegenerate;
        transformMT(vAllT, vDegenerate,
                    [](const RTriangle* t) { return static_cast<uint8_t>(t->bAlive && isDegenerateAtCorner0(t)); });
        std::vector<uint8_t> vTouched(vAllT.size(), 0);
        std::vector<RTriangle*> vIncT, vTrgT;
        std::vector<REdge*> vIncRE;
        CollapseScratch scratch;
        while (!vStack.empty()) {
            RTriangle* t(vStack.back());
            vStack.pop_back();
            pStage->incProgressByOne();
            if (!t->bAlive) continue;
            if (vTouched[t->serial] != 0 ? !isDegenerateAtCorner0(t) : vDegenerate[t->serial] == 0) continue;

            // The move whose worst normal turn around the moved vertex is smallest among those
            // that keep the surface manifold; on ties the first candidate (corner order, then edge
            // pool order) wins. Without such a move the triangle stays.
            double best(361.0);
            REdge* pBestRE(NULL);
            Point3* pBestSrc(NULL);
            for (int i = 0; i < 3; ++i) {
                Point3* v(t->aCorners[i]);
                vIncT.clear();
                getIncidentT(v, vIncT);
                QASSERT(!vIncT.empty());
                vIncRE.clear();
                getIncidentRE(v, vIncT, vIncRE);
                QASSERT(!vIncRE.empty());
                for (REdge* pRE : vIncRE) {
                    Point3* w(pRE->getOtherPoint(v));
                    vTrgT.clear();
                    getIncidentT(w, vTrgT);
                    if (!keepsLinkCondition(pRE, v, w, vIncT, vTrgT, scratch)) continue;
                    // -1 (no present normal) and NaN never raise the maximum.
                    double dev(0.0);
                    for (const RTriangle* u : vIncT) {
                        const double r(u->getDevIfRepl(u->getICI(v), *w, true));
                        if (r > dev) dev = r;
                    }
                    if (dev < best) {
                        best = dev;
                        pBestRE = pRE;
                        pBestSrc = v;
                    }
                }
            }
            if (pBestRE == NULL) continue;
            Point3* pTrg(pBestRE->getOtherPoint(pBestSrc));
            exchangeCorner(pBestSrc, pTrg);
            // Only the neighbourhood of the collapse can have changed: examine it next.
            const size_t sizeBefore(vStack.size());
            getIncidentT(pTrg, vStack);
            for (size_t k = sizeBefore; k < vStack.size(); ++k) vTouched[vStack[k]->serial] = 1;
        }
    }
    removeDups();
}

bool RMesh::keepsLinkCondition(const REdge* pEdge, const Point3* p0, const Point3* p1,
                               const std::vector<RTriangle*>& vT0, const std::vector<RTriangle*>& vT1,
                               CollapseScratch& scratch) const
{
    std::vector<Point3*>& vNeig0(scratch.vNeig0);
    std::vector<Point3*>& vNeig1(scratch.vNeig1);
    std::vector<Point3*>& vOpposite(scratch.vOpposite);
    vNeig0.clear();
    vNeig1.clear();
    vOpposite.clear();
    // The border counts as one more neighbour of every border vertex: two border vertices joined
    // by an inner edge would pinch into one vertex with two border fans.
    bool bBorder0(false), bBorder1(false);
    const auto collect = [p0, p1](const std::vector<RTriangle*>& vT, const Point3* pEnd, std::vector<Point3*>& vNeig,
                                  std::vector<Point3*>* pOpposite, bool& bBorder) {
        for (const RTriangle* t : vT) {
            const int iEnd(t->getICI(pEnd));
            for (int j = 0; j < 3; ++j) {
                if (j == iEnd) continue;
                Point3* q(t->aCorners[j]);
                if (q != p0 && q != p1) vNeig.push_back(q);
                if (!bBorder && t->getRE(j)->getDegree() == 1) bBorder = true;
            }
            if (pOpposite != NULL && t->has(p1)) pOpposite->push_back(t->getThirdPoint(p0, p1));
        }
    };
    collect(vT0, p0, vNeig0, &vOpposite, bBorder0);
    collect(vT1, p1, vNeig1, NULL, bBorder1);
    if (bBorder0 && bBorder1 && pEdge->getDegree() != 1) return false;

    // An edge opposite both ends would carry two copies of one triangle after the collapse (the
    // tetrahedron: every pair of its vertices shares only the opposite corners).
    for (const RTriangle* t : vT0) {
        if (t->has(p1)) continue;
        for (const RTriangle* u : t->getRE(t->getICI(p0))->vRT) {
            if (u->bAlive && u->has(p1)) return false;
        }
    }

    std::sort(vNeig0.begin(), vNeig0.end(), Func_ltVtx());
    std::sort(vNeig1.begin(), vNeig1.end(), Func_ltVtx());
    auto it0(vNeig0.begin());
    auto it1(vNeig1.begin());
    while (it0 != vNeig0.end() && it1 != vNeig1.end()) {
        if (*it0 == *it1) {
            // Any other shared neighbour q would leave edge p1-q with the triangles of p0-q and
            // p1-q together: a non-manifold edge, or a closed surface pinched shut.
            if (std::find(vOpposite.begin(), vOpposite.end(), *it0) == vOpposite.end()) return false;
            ++it0;
            ++it1;
        } else if (vertexSerial(*it0) < vertexSerial(*it1)) {
            ++it0;
        } else {
            ++it1;
        }
    }
    return true;
}

void RMesh::exchangeCorner(Point3* pSrc, Point3* pTrg)
{
    REdge* pKillEdge(getEdge(pSrc, pTrg));
    QASSERT(pKillEdge==NULL || pKillEdge->isAlive());
    if (pKillEdge != NULL) {
        const std::vector<RTriangle*> vKill(pKillEdge->vRT.begin(), pKillEdge->vRT.end());
        for (RTriangle* t : vKill) {
            if (t->bAlive) t->kill(this);
        }
    }

    std::vector<RTriangle*> vIncT;
    getIncidentT(pSrc, vIncT);
    for (RTriangle* t : vIncT) t->resetNNV();
    numTWithNormals = 0;

    std::vector<REdge*> vSrcRE;
    for (const RTriangle* t : vIncT) {
        const int iSrc(t->getICI(pSrc));
        for (int j = 0; j < 3; ++j) {
            if (j == iSrc) continue;
            REdge* pRE(t->getRE(j));
            QASSERT(pRE->has(pSrc));
            QASSERT(pRE->isAlive());
            QASSERT(!pRE->has(pTrg));
            vSrcRE.push_back(pRE);
        }
    }
    sortUnique(vSrcRE);

    for (REdge* pRE : vSrcRE) {
        REdgeKey key(vertexSerial(pRE->pVtx0), vertexSerial(pRE->pVtx1));
        QASSERT(key.first<key.second);
        mEdges.erase(key);
        Point3* pRingVtx(pRE->getOtherPoint(pSrc));
        QASSERT(pRingVtx!=pTrg);
        key = makeEdgeKey(pRingVtx, pTrg);
        QASSERT(key.first<key.second);
        REdge* pExistingRE(mEdges.find(key));
        if (pExistingRE == NULL) {
            mEdges.insert(key, pRE);
            const bool bRingFirst(key.first == vertexSerial(pRingVtx));
            pRE->pVtx0 = bRingFirst ? pRingVtx : pTrg;
            pRE->pVtx1 = bRingFirst ? pTrg : pRingVtx;
            continue;
        }
        // The ring vertex is joined to the target already: that edge absorbs this one, which
        // stays behind dead with its old ends and out of the edge map.
        for (RTriangle* u : pRE->vRT) {
            if (!u->bAlive) continue;
            pExistingRE->vRT.push_back(u);
            if (u->pRE01 == pRE) {
                u->pRE01 = pExistingRE;
            } else if (u->pRE12 == pRE) {
                u->pRE12 = pExistingRE;
            } else if (u->pRE02 == pRE) {
                u->pRE02 = pExistingRE;
            } else {
                QASSERT(false);
            }
        }
        pRE->vRT.clear();
        QASSERT(!pRE->isAlive());
        QASSERT(pExistingRE->isAlive());
    }

    mmVtxT.clear(vertexSerial(pSrc));
    for (RTriangle* pRT : vIncT) {
        QASSERT(pRT->isAlive());
        pRT->setCorner(pRT->getICI(pSrc), pTrg);
        mmVtxT.push(vertexSerial(pTrg), pRT);
    }
}

// ---------------------------------------------------------------------------------------------
// Parallel candidate evaluation

namespace
{

// The collapse, flip and smoothing loops go on without a failed task: its slots stay empty and
// are dropped. A failed check has printed its report already; anything else is reported here.
void waitKeepGoing(std::future<void>& fut)
{
    try {
        fut.get();
    } catch (const QorvelBugException&) {
    } catch (const std::exception& e) {
        warning(QLOCATION, std::string("a parallel task failed: ") + e.what());
    } catch (...) {
        warning(QLOCATION, "a parallel task failed");
    }
}

// Penalty order. Equal penalties go by edge creation and end, so that the order of a run never
// depends on how the parallel sort split the list.
struct Func_ltCandidate
{
    bool operator()(const std::pair<double, RECandidate*>& a, const std::pair<double, RECandidate*>& b) const
    {
        if (a.first != b.first) return a.first < b.first;
        const size_t serialA(a.second->pEdge->serial), serialB(b.second->pEdge->serial);
        if (serialA != serialB) return serialA < serialB;
        return a.second->whichEnd < b.second->whichEnd;
    }
};

// Energy order; equal energies by edge creation, for the same reason.
struct Func_ltFlipCandidate
{
    bool operator()(const std::pair<double, REdge*>& a, const std::pair<double, REdge*>& b) const
    {
        if (a.first != b.first) return a.first < b.first;
        return a.second->serial < b.second->serial;
    }
};

// The collapse queue: cheapest first, and among equal penalties first in, first out (the order
// of an ordered multimap from penalty to candidate). A heap keyed by (penalty, arrival) gives
// that order with a fraction of the multimap's memory traffic over millions of entries. It owns
// its candidates, also when a failed check ends the simplification early.
class CandidateQueue
{
public:
    CandidateQueue() : numArrived(0) {}
    CandidateQueue(const CandidateQueue&) = delete;
    CandidateQueue& operator=(const CandidateQueue&) = delete;
    ~CandidateQueue()
    {
        heap.forEach([](const Entry& e) { delete e.pCand; });
    }

    void push(double penalty, RECandidate* pCand)
    {
        heap.push(Entry{penalty, numArrived++, pCand});
    }
    bool empty() const
    {
        return heap.empty();
    }
    size_t size() const
    {
        return heap.size();
    }
    double topPenalty() const
    {
        return heap.top().penalty;
    }
    // Removes the first entry and hands its candidate to the caller.
    RECandidate* pop(double& penalty)
    {
        penalty = heap.top().penalty;
        RECandidate* pCand(heap.top().pCand);
        heap.pop();
        return pCand;
    }

private:
    struct Entry
    {
        double penalty;
        uint64_t arrival;
        RECandidate* pCand;
    };
    struct Func_later
    {
        bool operator()(const Entry& a, const Entry& b) const
        {
            if (a.penalty != b.penalty) return a.penalty > b.penalty;
            return a.arrival > b.arrival;
        }
    };
    // Arrival numbers are unique, so the tops come in the order of any heap.
    VELTH_TOOLS::QuadHeap<Entry, Func_later> heap;
    uint64_t numArrived;
};

// A border vertex goes only along its own border edge, and only where the border runs straight
// through it, so that the outline keeps its corners.
bool mayRemoveBorderVertex(const RMesh& mesh, const REdge* pEdge, Point3* p0)
{
    if (pEdge->getDegree() != 1) return false;
    std::vector<REdge*> vIncRE;
    mesh.getIncidentRE(p0, vIncRE);
    std::vector<const REdge*> vBorderRE;
    for (const REdge* pRE : vIncRE) {
        if (pRE->getDegree() == 1) vBorderRE.push_back(pRE);
    }
    if (vBorderRE.size() != 2) return false;
    std::vector<Vector3> vVecs;
    for (const REdge* pRE : vBorderRE) vVecs.push_back(normalize(*pRE->getOtherPoint(p0) - *p0));
    QASSERT(vVecs.size()==2);
    return getAngleDegree(vVecs[0], vVecs[1]) >= 170.0;
}

enum FlipCandidateClass : uint8_t { FC_REJECT, FC_KEEP, FC_DRAW };

// Whether an edge of energy e is kept, dropped or left to a draw against exp(e / temperature).
FlipCandidateClass classifyFlipCandidate(double e, double minEnergy, double temperature)
{
    if (e == -DBL_MAX) return FC_REJECT;
    if (e >= minEnergy || e >= 0.0) return FC_KEEP;
    return temperature == 0.0 ? FC_REJECT : FC_DRAW;
}

bool acceptDraw(int draw, double chance)
{
    return static_cast<double>(draw) / QORVEL_RAND_MAX <= chance;
}

bool keepFlipCandidate(double e, double minEnergy, double temperature)
{
    const FlipCandidateClass c(classifyFlipCandidate(e, minEnergy, temperature));
    return c == FC_KEEP || (c == FC_DRAW && acceptDraw(qorvelRand(), std::exp(e / temperature)));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Simplification by edge collapse

double RMesh::getPenalty(REdge* pEdge, int whichEnd, double maxSqLen, double maxDevRad,
                         std::vector<RTriangle*>& vT, CollapseScratch& scratch) const
{
    double lenTerm(0.0), deltaE(0.0);
    if (!getEdgePenaltyTerms(pEdge, maxSqLen, lenTerm, deltaE)) return DBL_MAX;
    return getEndPenalty(pEdge, whichEnd, maxDevRad, lenTerm, deltaE, vT, scratch);
}

bool RMesh::getEdgePenaltyTerms(const REdge* pEdge, double maxSqLen, double& lenTerm, double& deltaE) const
{
    // A dead edge has no triangle with both ends (that triangle would be listed on it): the
    // shared-triangle test of the end part would refuse it. Most stale queue entries are such
    // edges.
    if (!pEdge->isAlive()) return false;
    const Point3* pVtx0(pEdge->pVtx0);
    const Point3* pVtx1(pEdge->pVtx1);
    const double sqLen((*pVtx1 - *pVtx0).sqLength());
    if (sqLen > maxSqLen) return false;
    lenTerm = std::sqrt(std::sqrt(sqLen) / sideLen);
    // Long edges may join only nearly equal colours.
    const double colourLimit(std::min(1.0, 1.0 / lenTerm));
    deltaE = 0.0;
    if (pVtx0->hasColor() || pVtx1->hasColor()) {
        deltaE = getColorDiffCIE76(pVtx0, pVtx1);
        if (deltaE > colourLimit) return false;
    }
    return true;
}

double RMesh::getEndPenalty(REdge* pEdge, int whichEnd, double maxDevRad, double lenTerm, double deltaE,
                            std::vector<RTriangle*>& vT, CollapseScratch& scratch) const
{
    Point3* p0(whichEnd == 0 ? pEdge->pVtx0 : pEdge->pVtx1);
    Point3* p1(whichEnd == 0 ? pEdge->pVtx1 : pEdge->pVtx0);
    getIncidentT(p0, vT);
    if (vT.empty()) return DBL_MAX;

    std::vector<RTriangle*>& vT1(scratch.vT1);
    vT1.clear();
    bool bOnEdge(false);
    double sumTurn(0.0);
    int numCounted(0);
    for (const RTriangle* t : vT) {
        if (t->has(p1)) {
            bOnEdge = true;
            continue;
        }
        const int i0(t->getICI(p0));
        const Point3& next(*t->aCorners[(i0 + 1) % 3]);
        const Point3& prev(*t->aCorners[(i0 + 2) % 3]);
        // Both normals from the same corners in the same order: the turn ignores orientation.
        const Vector3 side(next - prev);
        const Vector3 nOld(crossProduct(side, *p0 - prev));
        if (nOld.isDegenerate()) {
            std::cout << "current triangle is degenerate\n" << std::flush;
            continue;
        }
        const Vector3 nNew(crossProduct(side, *p1 - prev));
        if (nNew.length() < 1e-10) return DBL_MAX;
        const double turn(getAngleRad(normalize(nOld), normalize(nNew)));
        // Written so that a NaN turn refuses too.
        if (!(turn <= maxDevRad)) return DBL_MAX;
        sumTurn += turn;
        ++numCounted;
    }
    if (!bOnEdge) return DBL_MAX;

    getIncidentT(p1, vT1);
    if (!keepsLinkCondition(pEdge, p0, p1, vT, vT1, scratch)) return DBL_MAX;

    // Without a triangle that keeps its area (an ear, or flat zero-area neighbours) the vertex
    // turns nothing: such a collapse only removes the triangles of the edge.
    const double meanTurn(numCounted == 0 ? 0.0 : sumTurn / numCounted);
    const double penalty(100.0 * meanTurn + lenTerm + 100.0 * deltaE);
    return std::isnan(penalty) ? DBL_MAX : penalty;
}

void RMesh::createREC_MT(const std::vector<REdge*>& vRE, unsigned long start, unsigned long stop, double maxSqLen,
                         double maxDevRad, RECandList& vCand, int) const
{
    CollapseScratch scratch;
    for (unsigned long k = start; k < stop; ++k) {
        REdge* pEdge(vRE[k]);
        double lenTerm(0.0), deltaE(0.0);
        if (!getEdgePenaltyTerms(pEdge, maxSqLen, lenTerm, deltaE)) continue;
        for (int whichEnd = 0; whichEnd < 2; ++whichEnd) {
            scratch.vT0.clear();
            const double penalty(getEndPenalty(pEdge, whichEnd, maxDevRad, lenTerm, deltaE, scratch.vT0, scratch));
            if (penalty == DBL_MAX) continue;
            vCand[2 * k + whichEnd] = std::make_pair(penalty, new RECandidate(pEdge, whichEnd, penalty));
        }
    }
}

void RMesh::getPrioqEntries(double maxDevRad, double maxSqLen, const std::vector<REdge*>& vRE,
                            RECandList& vCand) const
{
    QASSERT(vCand.size()==2*vRE.size());
    thread_pool* pPool(thread_pool::getLevelPool(false));
    const size_t n(vRE.size());
    const size_t chunk(n < 3600 ? 100 : n / 36);
    std::vector<std::future<void>> vFutures;
    vFutures.reserve((n + chunk - 1) / chunk);
    WaitOnExit waitOnExit(vFutures);
    // The tasks only read the mesh and write the two slots of each edge of their own range.
    for (size_t start = 0; start < n; start += chunk) {
        const size_t stop(std::min(start + chunk, n));
        vFutures.push_back(pPool->push([this, &vRE, start, stop, maxSqLen, maxDevRad, &vCand](int id) {
            createREC_MT(vRE, start, stop, maxSqLen, maxDevRad, vCand, id);
        }));
    }
    for (auto& fut : vFutures) fut.wait();
    for (auto& fut : vFutures) waitKeepGoing(fut);
    vCand.erase(std::remove_if(vCand.begin(), vCand.end(),
                               [](const std::pair<double, RECandidate*>& c) { return c.second == NULL; }),
                vCand.end());
}

int RMesh::reduce(double maxSqLen, double maxDevDeg)
{
    Progress* pRoot(ThreadSingleton<Progress>::getInstance());

    // The outline as it is now; it is not updated while collapses change it.
    Progress* pStage(pRoot->getChildProgressSetTodo("RM_redborder", 2));
    std::vector<REdge*> vBorderRE;
    getDegN(1, vBorderRE);
    std::vector<Point3*> vBorder;
    vBorder.reserve(2 * vBorderRE.size());
    for (const REdge* pRE : vBorderRE) {
        vBorder.push_back(pRE->pVtx0);
        vBorder.push_back(pRE->pVtx1);
    }
    pStage->incProgressByOne();
    sortUniqueVertices(vBorder);
    pStage->incProgressByOne();
    pStage->setDone(true);

    pStage = pRoot->getChildProgressSetTodo("RM_redprioq", 2);
    // This decimal on purpose, not pi / 180 in full precision: a turn right at a limit keeps
    // its verdict.
    const double maxDevRad(maxDevDeg * 0.01745329251);
    CandidateQueue queue;
    {
        RECandList vCand(2 * vAllRE.size(), RECandList::value_type(0.0, NULL));
        getPrioqEntries(maxDevRad, maxSqLen, vAllRE, vCand);
        pStage->incProgressByOne();
        sortMT(vCand.begin(), vCand.end(), Func_ltCandidate());
        for (const auto& c : vCand) queue.push(c.first, c.second);
    }
    pStage->incProgressByOne();
    pStage->setDone(true);

    pStage = pRoot->getChildProgressSetTodo("RM_redprocprioq", queue.size() * 3 / 2);
    if (queue.empty()) {
        pStage->setDone(true);
        return 0;
    }

    std::vector<RTriangle*> vScratch;
    CollapseScratch collapseScratch;
    std::vector<Point3*> vTouched;
    std::vector<RTriangle*> vIncT;
    std::vector<REdge*> vIncRE;
    int numRefills(0);
    int numRemoved(0);
    while (!queue.empty()) {
        double oldPen(0.0);
        RECandidate* pCand(queue.pop(oldPen));
        REdge* pEdge(pCand->pEdge);
        const int whichEnd(pCand->whichEnd);
        delete pCand;

        // Neighbouring collapses may have made the candidate stale: score it again, and collapse
        // it unless it became clearly worse.
        vScratch.clear();
        const double newPen(getPenalty(pEdge, whichEnd, maxSqLen, maxDevRad, vScratch, collapseScratch));
        if (newPen == DBL_MAX) {
            pStage->incProgressByOne();
            continue;
        }
        if (newPen > 2.0 && newPen > oldPen + 3.0) {
            queue.push(newPen, new RECandidate(pEdge, whichEnd, 0.0));
            continue;
        }
        pStage->incProgressByOne();

        Point3* p0(whichEnd == 0 ? pEdge->pVtx0 : pEdge->pVtx1);
        Point3* p1(whichEnd == 0 ? pEdge->pVtx1 : pEdge->pVtx0);
        if (std::binary_search(vBorder.begin(), vBorder.end(), p0, Func_ltVtx()) &&
            !mayRemoveBorderVertex(*this, pEdge, p0))
            continue;
        const int degree(pEdge->getDegree());
        exchangeCorner(p0, p1);
        vTouched.push_back(p1);

        // Refills are batched: the candidates around many collapses are evaluated at once.
        if (queue.empty() || vTouched.size() > 5000 || (queue.topPenalty() > 6.0 && vTouched.size() > 50)) {
            const size_t numTouched(vTouched.size());
            bool bLocal(numTouched < 3 || numTouched > 999);
            if (!bLocal) bLocal = ++numRefills > 4;
            if (bLocal) {
                sortUniqueVertices(vTouched);
                std::vector<REdge*> vRE;
                for (Point3* pVtx : vTouched) {
                    vIncT.clear();
                    getIncidentT(pVtx, vIncT);
                    vIncRE.clear();
                    getIncidentRE(pVtx, vIncT, vIncRE);
                    vRE.insert(vRE.end(), vIncRE.begin(), vIncRE.end());
                }
                sortUnique(vRE);
                vTouched.clear();
                RECandList vCand(2 * vRE.size(), RECandList::value_type(0.0, NULL));
                getPrioqEntries(maxDevRad, maxSqLen, vRE, vCand);
                for (const auto& c : vCand) queue.push(c.first, c.second);
            } else {
                RECandList vCand(2 * vAllRE.size(), RECandList::value_type(0.0, NULL));
                getPrioqEntries(maxDevRad, maxSqLen, vAllRE, vCand);
                sortMT(vCand.begin(), vCand.end(), Func_ltCandidate());
                for (const auto& c : vCand) queue.push(c.first, c.second);
                vTouched.clear();
            }
            pStage = pRoot->getChildProgressSetTodo("RM_redprocprioq", queue.size() * 3 / 2);
        }
        numRemoved += degree;
    }
    pStage->setDone(true);
    return numRemoved;
}

// ---------------------------------------------------------------------------------------------
// Edge flip candidates

void RMesh::fillNormals()
{
    auto fill = [](RTriangle* t) {
        bool ok(false);
        if (t->bAlive) t->getNNV(ok);
    };
    const size_t from(numTWithNormals), n(vAllT.size() - numTWithNormals);
    // Each call stores only its own triangle's normal. A short tail of new triangles is not
    // worth the tasks; the thousand or so that a batch of the flip loop adds is, as each normal
    // waits on a few cache misses.
    auto fillRange = [this, from, &fill](size_t begin, size_t end) {
        for (size_t i = from + begin; i < from + end; ++i) fill(vAllT[i]);
    };
    if (n < 256) {
        fillRange(0, n);
    } else {
        forEachRangeJoinMT(n, fillRange, n < 4096 ? 64 : 1024);
    }
    numTWithNormals = vAllT.size();
}

void RMesh::getEdgeFlipCandidates_MT(const std::vector<REdge*>& vInRE, double minEnergy, double temperature,
                                     std::vector<std::pair<double, REdge*>>& vImpRE, FlipEnergyCache* pCache)
{
    QASSERT(vImpRE.empty());
    const size_t n(vInRE.size());
    // -DBL_MAX stays in the slots of edges that are no candidate, not evaluated (degree other
    // than 2, a failed task) or deferred.
    std::vector<double> vEnergy(n, -DBL_MAX);
    // The tasks read the normals of shared neighbours: every one is cached before they start, so
    // that no task stores while another reads.
    fillNormals();
    if (pCache != NULL) pCache->reserveEdges();

    thread_pool* pPool(thread_pool::getLevelPool(false));
    // The progress counts chunks of n / threads edges; each is cut into PARTS tasks, as the edges
    // differ in cost and equal shares would leave threads idle.
    const size_t PARTS(8);
    const size_t chunk(std::max<size_t>(100, n / hardwareThreads()));
    const size_t numChunks((n + chunk - 1) / chunk);
    const size_t part((chunk + PARTS - 1) / PARTS);
    std::vector<std::vector<size_t>> vvDeferred(numChunks * PARTS);
    std::vector<std::future<void>> vFutures;
    vFutures.reserve(numChunks * PARTS);
    // The progress below may throw (the subscriber is the host's) while the tasks still fill
    // vEnergy and vvDeferred.
    WaitOnExit waitOnExit(vFutures);
    for (size_t k = 0; k < numChunks * PARTS; ++k) {
        const size_t chunkEnd(std::min((k / PARTS + 1) * chunk, n));
        const size_t from(std::min((k / PARTS) * chunk + (k % PARTS) * part, chunkEnd));
        const size_t to(std::min(from + part, chunkEnd));
        std::vector<size_t>& vDeferred(vvDeferred[k]);
        vFutures.push_back(pPool->push([this, &vInRE, from, to, &vEnergy, &vDeferred, pCache](int id) {
            getEdgeFlipCandidates_MT_priv(vInRE, from, to, vEnergy, vDeferred, pCache, id);
        }));
    }

    Progress* pRoot(ThreadSingleton<Progress>::getInstance());
    Progress* pStage(pRoot->getChildProgressSetTodo(flipCandidateStageKey(temperature), 5 * numChunks));
    for (size_t k = 0; k < vFutures.size(); ++k) {
        if (k % PARTS == 0) pStage->incProgressByOne();
        vFutures[k].wait();
        waitKeepGoing(vFutures[k]);
    }

    // The random draws of the acceptance test are made here, in index order and then for the
    // deferred edges, so that one sequence of numbers always meets the edges in the same order.
    // The exponentials are most of this pass's cost and need no draw: they are taken in parallel
    // first, and the numbers are drawn under one lock instead of one each.
    std::vector<FlipCandidateClass> vClass(n);
    std::vector<double> vChance(n);
    forEachRangeMT(n, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            vClass[i] = classifyFlipCandidate(vEnergy[i], minEnergy, temperature);
            if (vClass[i] == FC_DRAW) vChance[i] = std::exp(vEnergy[i] / temperature);
        }
    });
    const size_t numDraws(static_cast<size_t>(std::count(vClass.begin(), vClass.end(), FC_DRAW)));
    std::vector<int> vDraw(numDraws);
    qorvelRandFill(vDraw.data(), numDraws);
    size_t numDrawn(0);
    for (size_t i = 0; i < n; ++i) {
        const bool bKeep(vClass[i] == FC_KEEP || (vClass[i] == FC_DRAW && acceptDraw(vDraw[numDrawn++], vChance[i])));
        if (bKeep) vImpRE.emplace_back(vEnergy[i], vInRE[i]);
    }
    // The evaluations that change the mesh run here, after every task has finished reading it.
    REdgeEnergy evaluator(this, NULL);
    for (const std::vector<size_t>& vDeferred : vvDeferred) {
        for (const size_t i : vDeferred) {
            double energy(-DBL_MAX);
            try {
                energy = currentFlipEnergy(evaluator, vInRE[i], pCache);
            } catch (const QorvelBugException&) {
                continue;
            }
            if (keepFlipCandidate(energy, minEnergy, temperature)) vImpRE.emplace_back(energy, vInRE[i]);
        }
    }

    sortMT(vImpRE.begin(), vImpRE.end(), Func_ltFlipCandidate());
    if (temperature > 0.0) pStage->setDone(true);
}

void RMesh::getEdgeFlipCandidates_MT_priv(const std::vector<REdge*>& vInRE, size_t from, size_t to,
                                          std::vector<double>& vEnergy, std::vector<size_t>& vDeferred,
                                          FlipEnergyCache* pCache, int)
{
    QASSERT(to<=vEnergy.size());
    QASSERT(to<=vInRE.size());
    REdgeEnergy evaluator(this, NULL);
    for (size_t i = from; i < to; ++i) {
        prefetchFlipsAhead(*this, pCache, false, i, to, [&vInRE](size_t k) { return vInRE[k]; });
        REdge* pRE(vInRE[i]);
        if (pCache != NULL && pCache->lookUp(pRE, vEnergy[i])) continue;
        if (pRE->getDegree() != 2) continue;
        evaluator.pRE = pRE;
        if (!evaluator.computeReadOnly()) {
            vDeferred.push_back(i);
            continue;
        }
        vEnergy[i] = evaluator.energy;
        if (pCache != NULL) pCache->record(pRE, evaluator.energy);
    }
}

// ---------------------------------------------------------------------------------------------
// Smoothing

bool RMesh::laplacianForOne(Point3* v)
{
    std::vector<REdge*> vIncRE;
    getIncidentRE(v, vIncRE);
    if (vIncRE.empty()) return false;
    double sx(0.0), sy(0.0), sz(0.0);
    for (const REdge* pRE : vIncRE) {
        const Point3* q(pRE->getOtherPoint(v));
        sx += q->x();
        sy += q->y();
        sz += q->z();
    }
    const double numRE(static_cast<double>(vIncRE.size()));
    const Point3 mean(sx / numRE, sy / numRE, sz / numRE);

    const double h(0.1 * sideLen);
    const Vector3 s(mean - *v);
    const double len(s.length());
    Point3 target(len > h ? *v + s * (h / len) : mean);
    // Vertex coordinates stay unique: an occupied target is nudged, also when v stands on it.
    while (hasVertex(target)) {
        const double dx(qorvelRand() * h / QORVEL_RAND_MAX);
        const double dy(qorvelRand() * h / QORVEL_RAND_MAX);
        const double dz(qorvelRand() * h / QORVEL_RAND_MAX);
        target.set(target.x() + dx, target.y() + dy, target.z() + dz);
    }

    std::vector<RTriangle*> vIncT;
    getIncidentT(v, vIncT);
    for (const RTriangle* t : vIncT) {
        const double dev(t->getDevIfRepl(t->getICI(v), target, false));
        std::cout << "devAngle would be " << dev << "\n" << std::flush;
        if (dev > 170.0) return false;
    }
    if (target != *v) {
        std::cout << "updateVertex\n" << std::flush;
        updateVertex(v, target);
    }
    return true;
}

void RMesh::smoothZeros(int passes)
{
    const size_t n(vZeroVertices.size());
    std::vector<std::vector<Point3*>> vvRings(n);
    for (size_t i = 0; i < n; ++i) vvRings[i].push_back(vZeroVertices[i]);

    // A ring is the zero vertex and its neighbours; a vertex on the border gets none and stays.
    auto fillRing = [this](std::vector<Point3*>& vRing) {
        Point3* pVtx(vRing[0]);
        std::vector<REdge*> vIncRE;
        getIncidentRE(pVtx, vIncRE);
        for (const REdge* pRE : vIncRE) {
            if (pRE->getDegree() == 1) {
                vRing.clear();
                return;
            }
            if (pRE->getVtx0() == pVtx) {
                vRing.push_back(pRE->getVtx1());
            } else {
                QASSERT(pRE->getVtx1()==pVtx);
                vRing.push_back(pRE->getVtx0());
            }
        }
    };
    const size_t numThreads(hardwareThreads());
    if (numThreads <= 1 || n == 1) {
        for (std::vector<Point3*>& vRing : vvRings) fillRing(vRing);
    } else {
        typedef ForEachTask<std::vector<std::vector<Point3*>>::iterator, decltype(fillRing)> RingTask;
        const size_t run(n >= 2 * numThreads ? n / (2 * numThreads) : 1);
        std::vector<std::unique_ptr<RingTask>> vTasks;
        for (size_t i = 0; i < n; i += run) {
            vTasks.emplace_back(new RingTask(vvRings.begin() + i, vvRings.begin() + std::min(i + run, n), fillRing));
        }
        thread_pool* pPool(thread_pool::getLevelPool(false));
        std::vector<std::future<void>> vFutures;
        vFutures.reserve(vTasks.size());
        WaitOnExit waitOnExit(vFutures);
        for (auto& pTask : vTasks) vFutures.push_back(pPool->push(std::ref(*pTask)));
        for (auto& fut : vFutures) fut.wait();
        for (auto& fut : vFutures) waitKeepGoing(fut);
    }

    // A handful of zero vertices is a tiny hole whose few vertices would only chase each other.
    if (passes <= 0 || n <= 3) return;
    for (int pass = 0; pass < passes; ++pass) {
        for (const std::vector<Point3*>& vRing : vvRings) {
            if (vRing.empty()) continue;
            double sx(0.0), sy(0.0), sz(0.0);
            for (const Point3* p : vRing) {
                sx += p->x();
                sy += p->y();
                sz += p->z();
            }
            const double k(static_cast<double>(vRing.size()));
            const Point3 mean(sx / k, sy / k, sz / k);
            if (!hasVertex(mean)) updateVertex(vRing[0], mean);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Colours

void RMesh::colorizeFilledHoles()
{
    if (!hasColors()) return;
    std::vector<Point3*> vP;
    getPoints(vP);
    std::vector<Point3*> vOpen;
    for (Point3* p : vP) {
        if (!p->hasColor()) vOpen.push_back(p);
    }

    // A vertex left without colour by one front had no coloured neighbour then; only a vertex
    // that front coloured can give it one. So after the first front only the open neighbours of
    // the last front are examined, instead of every open vertex of a deep hole once per front.
    std::vector<RTriangle*> vIncT;
    std::vector<const Point3*> vNeig;
    std::vector<ColHelpStruct> vNew;
    while (!vOpen.empty()) {
        vNew.clear();
        for (Point3* pVtx : vOpen) {
            QASSERT(!pVtx->hasColor());
            vIncT.clear();
            getIncidentT(pVtx, vIncT);
            vNeig.clear();
            for (const RTriangle* t : vIncT) {
                for (const Point3* q : t->aCorners) {
                    if (q->hasColor() && std::find(vNeig.begin(), vNeig.end(), q) == vNeig.end()) vNeig.push_back(q);
                }
            }
            if (vNeig.empty()) continue;
            float sr(0.0f), sg(0.0f), sb(0.0f), sa(0.0f);
            for (const Point3* q : vNeig) q->addOwnColor(sr, sg, sb, sa);
            const float n(static_cast<float>(vNeig.size()));
            vNew.push_back(
                {pVtx, roundChannel(sr / n), roundChannel(sg / n), roundChannel(sb / n), roundChannel(sa / n)});
        }
        if (vNew.empty()) break;
        // Applied only now, so that a whole front is computed from the colours before it.
        for (const ColHelpStruct& c : vNew) c.pVtx->setColor(c.r, c.g, c.b, c.a);
        vOpen.clear();
        for (const ColHelpStruct& c : vNew) {
            vIncT.clear();
            getIncidentT(c.pVtx, vIncT);
            for (const RTriangle* t : vIncT) {
                for (Point3* q : t->aCorners) {
                    if (!q->hasColor()) vOpen.push_back(q);
                }
            }
        }
        sortUniqueVertices(vOpen);
    }
}

void RMesh::contrastSpread(double lowFrac, double highFrac)
{
    std::vector<Point3*> vP;
    getPoints(vP);
    int64_t aHist[256] = {0};
    int dataMin(255), dataMax(0);
    size_t numColored(0);
    for (const Point3* p : vP) {
        if (!p->hasColor()) continue;
        ++numColored;
        for (const int v : {int(p->r()), int(p->g()), int(p->b())}) {
            ++aHist[v];
            dataMin = std::min(dataMin, v);
            dataMax = std::max(dataMax, v);
        }
    }
    if (numColored == 0) return;

    // The fractions are of the coloured vertices' values: uncoloured vertices add nothing to
    // the histogram, and counting them would push both cuts past the data on a sparsely coloured
    // mesh until the span turned negative and inverted the colours.
    const double total(3.0 * static_cast<double>(numColored));
    const int64_t lowCount(static_cast<int64_t>(lowFrac * total));
    const int64_t highCount(static_cast<int64_t>(highFrac * total));
    int lowCut(0);
    int64_t sum(0);
    for (int i = 0; i <= 254; ++i) {
        if (sum + aHist[i] >= lowCount) break;
        sum += aHist[i];
        lowCut = i;
    }
    int highCut(255);
    sum = 0;
    for (int j = 255; j >= 1; --j) {
        if (sum + aHist[j] >= highCount) break;
        sum += aHist[j];
        highCut = j;
    }

    // A narrow range of colours is spread from its own ends, not from the histogram cuts.
    int lower(lowCut), span(highCut - lowCut);
    if (dataMax - dataMin <= 20) {
        lower = dataMin;
        span = dataMax - dataMin;
    }

    uint8_t aTable[256];
    if (span > 0) {
        const double factor(255.0 / span);
        for (int v = 0; v < 256; ++v) {
            const double x((v - lower) * factor + 0.5);
            aTable[v] = x < 0.0 ? 0 : (x > 255.0 ? 255 : static_cast<uint8_t>(x));
        }
    } else {
        // Nothing to spread (a single value, or cuts that met): values split at lower, which
        // itself stays; never an inversion.
        for (int v = 0; v < 256; ++v) aTable[v] = v < lower ? 0 : (v > lower ? 255 : static_cast<uint8_t>(v));
    }

    for (Point3* p : vP) {
        if (p->hasColor()) p->setColor(aTable[p->r()], aTable[p->g()], aTable[p->b()], p->a());
    }
}

// ---------------------------------------------------------------------------------------------
// Output

void RMesh::printStatistics(const std::string& caption) const
{
    const uint64_t numT(getNumT());
    std::map<int, size_t> mDegreeCount;
    for (const REdge* pRE : vAllRE) ++mDegreeCount[pRE->getDegree()];

    std::cout << "\nRMesh::printStatistics(" << caption << ")" << std::endl;
    std::cout << " NumTriangles: " << numT << std::endl;
    for (const auto& dc : mDegreeCount) {
        if (dc.first == 0) continue;
        std::cout << " Degree " << dc.first << ": " << dc.second << std::endl;
    }
    std::cout << std::endl;
}

void RMesh::show(Visualizer3* pView, const std::string& colour, bool withNormals, bool backfaces) const
{
    pView->setBackfaces(backfaces);
    std::vector<Point3*> vCorners;
    getTriangleCorners(vCorners);
    pView->writeTriangles(vCorners, colour.empty() ? std::string(Visualizer3::VERTEXCOLORS) : colour, withNormals);

    // Manifold and dead edges are not drawn: borders and non-manifold edges are what one looks for.
    std::vector<REdge*> vDrawn;
    for (REdge* pRE : vAllRE) {
        const int degree(pRE->getDegree());
        if (degree != 0 && degree != 2) vDrawn.push_back(pRE);
    }
    sortByEdgeKey(vDrawn);
    std::map<int, std::vector<Segment3>> mDegreeSegments;
    for (const REdge* pRE : vDrawn) mDegreeSegments[pRE->getDegree()].emplace_back(*pRE->pVtx0, *pRE->pVtx1);
    for (const auto& ds : mDegreeSegments) {
        const char* colourOfDegree(ds.first == 1   ? Visualizer3::CRED
                                   : ds.first == 3 ? Visualizer3::CPURPLE
                                   : ds.first == 4 ? Visualizer3::CLIGHTBLUE
                                                   : Visualizer3::CPINK);
        pView->writeSegments(ds.second, colourOfDegree, true);
    }
}

} // namespace VELTH_QORVEL
