#include "Pixel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <unordered_set>

#include "Progress.h"
#include "geometry.h"
#include "sortMT.h"
#include "tools.h"

namespace VELTH_QORVEL
{

namespace
{

// Value of a border edge in the feature list: above every dihedral angle, so border chains
// sort last and are processed first.
const double BORDER_VALUE(9999.0);

// Sweep lines and samples 0.577 cell sides apart, close enough that a face seldom skips a cell
// it crosses. Exactly 0.577 rather than 1/sqrt(3): existing melt results depend on the exact
// sample positions.
const double SWEEP_FACTOR(0.577);

// The next grid plane in the direction of travel on one axis, from the plane last used.
inline void advanceGridPlane(double dir, double pos, double s, double& plane)
{
    if (dir > 0.0) {
        if (plane <= pos) plane += s;
    } else {
        if (plane >= pos) plane -= s;
    }
}

// The fraction of the edge vector that reaches the grid plane on one axis.
inline double factorToPlane(double dir, double pos, double plane, double s)
{
    if (dir == 0.0) return DBL_MAX;
    if (plane - pos == 0.0) return std::fabs(s / dir);
    return std::fabs((plane - pos) / dir);
}

// Divided by the cell side, this bounds the number of grid planes a segment crosses.
inline double sumAbs(const Vector3& v)
{
    return std::fabs(v.x()) + std::fabs(v.y()) + std::fabs(v.z());
}

inline bool hasPassed(double dir, double pos, double end)
{
    return dir > 0.0 ? pos > end : pos < end;
}

// One entry per cell with the sum of its shares. Equal codes are summed in the order of their
// values, so the sums do not depend on how the parallel sort left ties.
void sumWindings(std::vector<CellWinding>& vShares, std::vector<CellWinding>& vOut)
{
    sortMT(vShares.begin(), vShares.end(), [](const CellWinding& a, const CellWinding& b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.second.x() != b.second.x()) return a.second.x() < b.second.x();
        if (a.second.y() != b.second.y()) return a.second.y() < b.second.y();
        return a.second.z() < b.second.z();
    });
    for (size_t first = 0; first < vShares.size();) {
        Vector3 sum(vShares[first].second);
        size_t last(first + 1);
        for (; last < vShares.size() && vShares[last].first == vShares[first].first; ++last) sum += vShares[last].second;
        vOut.emplace_back(vShares[first].first, sum);
        first = last;
    }
}

} // namespace

Tri::Tri(Point3* pVtx0_, Point3* pVtx1_, Point3* pVtx2_, const Vector3& nnv_, double windingArea_)
    : pVtx0(pVtx0_), pVtx1(pVtx1_), pVtx2(pVtx2_), nnv(nnv_), windingArea(windingArea_)
{
    QASSERT(pVtx0<pVtx1 && pVtx1<pVtx2);
    QASSERT(!nnv.isDegenerate());
}

Vector3 Tri::getNNV(const Point3* pA, const Point3* pB) const
{
    // Along the cycle pVtx0 -> pVtx1 -> pVtx2 -> pVtx0 the stored normal applies; against it,
    // its negation.
    if (pA == pVtx0) {
        if (pB == pVtx1) return nnv;
        QASSERT(pVtx2==pB);
        return -nnv;
    }
    if (pA == pVtx1) {
        if (pB == pVtx2) return nnv;
        QASSERT(pVtx0==pB);
        return -nnv;
    }
    QASSERT(pVtx2==pA);
    if (pB == pVtx0) return nnv;
    QASSERT(pVtx1==pB);
    return -nnv;
}

Pixel::Pixel(const std::vector<Point3*>& vTriangleCorners, Calc* pCalc_) : pCalc(pCalc_), spacingAbs(0.0)
{
    QASSERT(!vTriangleCorners.empty());
    QASSERT(vTriangleCorners.size()%3==0);
    spacingAbs = pCalc->getSideLen();
    QASSERT(spacingAbs>0);
    linkEdge2T(vTriangleCorners);
    if (vTri.empty()) {
        warning(QLOCATION, "No non-degenerate triangles");
        return;
    }
    bfsSort();
}

void Pixel::linkEdge2T(const std::vector<Point3*>& vTriangleCorners)
{
    const size_t numTriangles(vTriangleCorners.size() / 3);
    vTriStore.reserve(numTriangles);
    uint64_t numSkipped(0);
    for (size_t i = 0; i < vTriangleCorners.size(); i += 3) {
        Point3* aCorners[3] = {vTriangleCorners[i], vTriangleCorners[i + 1], vTriangleCorners[i + 2]};
        // An odd number of inversions: the sort reverses the input winding.
        const int inversions((aCorners[0] > aCorners[1]) + (aCorners[0] > aCorners[2]) + (aCorners[1] > aCorners[2]));
        std::sort(aCorners, aCorners + 3, std::less<Point3*>());
        // Judged in vertex order, the order of the kept normal and of the face plane computed
        // later: in another order rounding can pass a near-collinear triangle that has no normal.
        bool ok(false);
        const Vector3 nnv(getNormalVector(*aCorners[0], *aCorners[1], *aCorners[2], ok));
        if (!ok) {
            ++numSkipped;
            continue;
        }
        const double area(0.5 * crossProduct(*aCorners[1] - *aCorners[0], *aCorners[2] - *aCorners[0]).length());
        vTriStore.emplace_back(aCorners[0], aCorners[1], aCorners[2], nnv, inversions % 2 == 0 ? area : -area);
    }
    if (numSkipped > 0) warning(QLOCATION, "Skipped " + toString(numSkipped) + " degenerate triangles");

    // vTriStore is complete, so the pointers into it stay valid.
    vTri.reserve(vTriStore.size());
    vEdge2Tri.reserve(3 * vTriStore.size());
    for (Tri& tri : vTriStore) {
        vTri.push_back(&tri);
        vEdge2Tri.emplace_back(std::make_pair(tri.pVtx0, tri.pVtx1), &tri);
        vEdge2Tri.emplace_back(std::make_pair(tri.pVtx1, tri.pVtx2), &tri);
        vEdge2Tri.emplace_back(std::make_pair(tri.pVtx0, tri.pVtx2), &tri);
    }
    sortMT(vEdge2Tri.begin(), vEdge2Tri.end());
}

void Pixel::bfsSort()
{
    const size_t triSiz(vTri.size());
    const Tri* pBase(vTriStore.data());
    std::vector<char> vVisited(vTriStore.size(), 0);
    // Triangles leave the queue in the order they entered it, so the output list doubles as the
    // queue: everything behind the read position is still to be expanded.
    std::vector<Tri*> vOut;
    vOut.reserve(triSiz);
    const auto lessPair([](const Edge2Tri& entry, const std::pair<Point3*, Point3*>& key) { return entry.first < key; });
    while (!vTri.empty()) {
        Tri* pSeed(vTri.back());
        vTri.pop_back();
        if (vVisited[pSeed - pBase]) continue;
        vVisited[pSeed - pBase] = 1;
        vOut.push_back(pSeed);
        for (size_t head = vOut.size() - 1; head < vOut.size(); ++head) {
            const Tri* pTri(vOut[head]);
            const std::pair<Point3*, Point3*> aEdges[3] = {
                {pTri->pVtx1, pTri->pVtx2}, {pTri->pVtx0, pTri->pVtx2}, {pTri->pVtx0, pTri->pVtx1}};
            for (const auto& edge : aEdges) {
                Point3* p1(edge.first);
                Point3* p2(edge.second);
                QASSERT(p1<p2);
                auto it(std::lower_bound(vEdge2Tri.begin(), vEdge2Tri.end(), edge, lessPair));
                if (it != vEdge2Tri.end() && it->first != edge) it = vEdge2Tri.end();
                QASSERT(it!=vEdge2Tri.end());
                for (; it != vEdge2Tri.end() && it->first == edge; ++it) {
                    if (vVisited[it->second - pBase]) continue;
                    vVisited[it->second - pBase] = 1;
                    vOut.push_back(it->second);
                }
            }
        }
    }
    vTri.swap(vOut);
    QASSERT(vTri.size()==triSiz);
}

void Pixel::pixelTriangles(std::vector<Point3>& points, std::vector<std::pair<CCD, CCD>>& featurePairs,
                           std::vector<std::pair<CCD, CCD>>& borderPairs, double featureAngle,
                           std::vector<CellWinding>* pWindings)
{
    if (vTri.empty()) return;
    Progress* pRoot(ThreadSingleton<Progress>::getInstance());

    std::vector<CellPoint> vEdgeCellPoints;
    pixelAllEdges(featureAngle, vEdgeCellPoints, featurePairs, borderPairs);

    std::vector<CellPoint> vFaceCellPoints;
    Progress* pSweep(pRoot->getChildProgressSetTodo("ar4", vTri.size()));
    std::vector<CellWinding> vWindings;
    std::vector<CellPoint> vEdgeCells;
    std::vector<RCD> vCells;
    for (const Tri* pTri : vTri) {
        const size_t firstSwept(vFaceCellPoints.size());
        convertOneT(pTri->pVtx0, pTri->pVtx1, pTri->pVtx2, vFaceCellPoints);
        if (pWindings != nullptr) addWinding(*pTri, vFaceCellPoints, firstSwept, vEdgeCells, vCells, vWindings);
        pSweep->incProgressByOne();
    }
    if (pWindings != nullptr) sumWindings(vWindings, *pWindings);

    Progress* pUnique(pRoot->getChildProgressSetTodo("oifc", 1));
    // Per cell the candidate with the smallest x, then y, then z: independent of the order in
    // which the sweep produced them.
    oneInstanceFirstComponent(vFaceCellPoints);
    pUnique->incProgressByOne();

    // The edge cell points have one cell each already, and the face points come sorted by
    // code, so a merge walk against the sorted edge codes leaves every cell one point.
    points.reserve(points.size() + vEdgeCellPoints.size() + vFaceCellPoints.size());
    std::vector<RCD> vEdgeCodes;
    vEdgeCodes.reserve(vEdgeCellPoints.size());
    Progress* pEdgeMerge(pRoot->getChildProgressSetTodo("mandiffe", vEdgeCellPoints.size()));
    for (const CellPoint& cellPoint : vEdgeCellPoints) {
        vEdgeCodes.push_back(cellPoint.first);
        points.push_back(cellPoint.second);
        pEdgeMerge->incProgressByOne();
    }
    sortMT(vEdgeCodes.begin(), vEdgeCodes.end());
    QASSERT(std::adjacent_find(vEdgeCodes.begin(), vEdgeCodes.end())==vEdgeCodes.end());

    Progress* pFaceMerge(pRoot->getChildProgressSetTodo("mandiffa", vFaceCellPoints.size()));
    auto itEdgeCode(vEdgeCodes.cbegin());
    for (const CellPoint& cellPoint : vFaceCellPoints) {
        while (itEdgeCode != vEdgeCodes.cend() && *itEdgeCode < cellPoint.first) ++itEdgeCode;
        if (itEdgeCode == vEdgeCodes.cend() || *itEdgeCode != cellPoint.first) points.push_back(cellPoint.second);
        pFaceMerge->incProgressByOne();
    }
}

void Pixel::pixelAllEdges(double featureAngle, std::vector<CellPoint>& edgeCellPoints,
                          std::vector<std::pair<CCD, CCD>>& featurePairs, std::vector<std::pair<CCD, CCD>>& borderPairs)
{
    Progress* pRoot(ThreadSingleton<Progress>::getInstance());
    std::vector<FeatureEntry> vFeatureEntries;
    std::vector<SmoothEdge> vSmoothEdges;

    Progress* pDihedral(pRoot->getChildProgressSetTodo("dih2e", vEdge2Tri.size()));
    for (size_t i = 0; i < vEdge2Tri.size();) {
        size_t j(i + 1);
        while (j < vEdge2Tri.size() && vEdge2Tri[j].first == vEdge2Tri[i].first) ++j;
        Point3* pA(vEdge2Tri[i].first.first);
        Point3* pB(vEdge2Tri[i].first.second);
        if (j - i == 1) {
            vFeatureEntries.emplace_back(BORDER_VALUE, std::make_pair(pA, pB));
        } else {
            // Both normals are oriented by the edge, so a flat continuation has opposite normals:
            // the angle to the negated one is 0 for flat and 180 for a fold.
            const Vector3 N1(vEdge2Tri[i].second->getNNV(pA, pB));
            double maxAngle(-1.0);
            for (size_t k = i + 1; k < j; ++k) {
                const Vector3 Nk(vEdge2Tri[k].second->getNNV(pA, pB));
                maxAngle = std::max(maxAngle, getAngleDegree(N1, -Nk));
            }
            if (maxAngle > featureAngle) {
                vFeatureEntries.emplace_back(maxAngle, std::make_pair(pA, pB));
            } else {
                vSmoothEdges.emplace_back(pA, pB, Plane(*pA, N1));
            }
        }
        pDihedral->incProgressBy(j - i);
        i = j;
    }

    sortMT(vFeatureEntries.begin(), vFeatureEntries.end());
    Progress* pReorder(pRoot->getChildProgressSetTodo("reo", 1));
    reorderFeatureEdges(vFeatureEntries);
    pReorder->incProgressByOne();
    if (featureAngle >= 360.0) std::reverse(vFeatureEntries.begin(), vFeatureEntries.end());

    // One entry per cell that an edge reaches: at most the cells the edges walk through.
    double maxEdgeCells(0.0);
    for (const FeatureEntry& entry : vFeatureEntries) {
        maxEdgeCells += sumAbs(*entry.second.second - *entry.second.first) / spacingAbs + 2.0;
    }
    for (const SmoothEdge& smoothEdge : vSmoothEdges) {
        maxEdgeCells += sumAbs(*smoothEdge.pB - *smoothEdge.pA) / spacingAbs + 2.0;
    }
    std::unordered_set<RCD> sTaken;
    sTaken.reserve(static_cast<size_t>(maxEdgeCells));
    // Processing runs from the last entry to the first, and the first edge to reach a cell
    // gives it its point.
    Progress* pVertices(pRoot->getChildProgressSetTodo("rFins", vFeatureEntries.size()));
    for (auto it = vFeatureEntries.rbegin(); it != vFeatureEntries.rend(); ++it) {
        for (Point3* pVtx : {it->second.first, it->second.second}) {
            const RCD rcd(pCalc->getRCD(pVtx));
            if (sTaken.insert(rcd).second) edgeCellPoints.emplace_back(rcd, *pVtx);
        }
        pVertices->incProgressByOne();
    }

    std::vector<CellPoint> vEdgeRaster;
    Progress* pFeatures(pRoot->getChildProgressSetTodo("feate", vFeatureEntries.size()));
    for (auto it = vFeatureEntries.rbegin(); it != vFeatureEntries.rend(); ++it) {
        vEdgeRaster.clear();
        rasterizeEdge(*it->second.first, *it->second.second, vEdgeRaster);
        for (const CellPoint& cellPoint : vEdgeRaster) {
            if (sTaken.insert(cellPoint.first).second) edgeCellPoints.push_back(cellPoint);
        }
        const bool bBorder(it->first == BORDER_VALUE);
        CCD ccd0(vEdgeRaster.empty() ? CCD(0) : pCalc->getCCD(&vEdgeRaster[0].second));
        for (size_t k = 1; k < vEdgeRaster.size(); ++k) {
            const CCD ccd1(pCalc->getCCD(&vEdgeRaster[k].second));
            QASSERT(ccd0!=ccd1);
            const std::pair<CCD, CCD> codePair(std::min(ccd0, ccd1), std::max(ccd0, ccd1));
            featurePairs.push_back(codePair);
            if (bBorder) borderPairs.push_back(codePair);
            ccd0 = ccd1;
        }
        pFeatures->incProgressByOne();
    }

    Progress* pSmooth(pRoot->getChildProgressSetTodo("nfeate", vSmoothEdges.size()));
    for (const SmoothEdge& smoothEdge : vSmoothEdges) {
        vEdgeRaster.clear();
        rasterizeEdge(*smoothEdge.pA, *smoothEdge.pB, vEdgeRaster);
        for (const CellPoint& cellPoint : vEdgeRaster) {
            const RCD rcd(cellPoint.first);
            if (!sTaken.insert(rcd).second) continue;
            const Point3 Q(smoothEdge.plane.projection(pCalc->getMidPoint_RCD(rcd)));
            if (pCalc->getRCD(&Q) == rcd) {
                edgeCellPoints.emplace_back(rcd, Q);
                continue;
            }
            bool ok(false);
            const Point3 cutMid(getMidOfCutPlane(rcd, smoothEdge.plane, ok));
            // The centre of the cut lies in the cell up to rounding; a point that rounds into a
            // neighbour would give that cell a second point.
            if (ok && pCalc->getRCD(&cutMid) == rcd) {
                edgeCellPoints.emplace_back(rcd, cutMid);
            } else {
                edgeCellPoints.push_back(cellPoint);
            }
        }
        pSmooth->incProgressByOne();
    }
}

void Pixel::reorderFeatureEdges(std::vector<FeatureEntry>& featureEntries)
{
    FeatureMgr featureMgr(featureEntries);
    featureEntries.clear();
    featureMgr.getOrderedPairs(featureEntries);
}

void Pixel::rasterizeEdge(const Point3& a, const Point3& b, std::vector<CellPoint>& vEdgeRaster) const
{
    QASSERT(spacingAbs>0);
    const Vector3 d(b - a);
    const RCD startRCD(pCalc->getRCD(&a));
    const RCD stopRCD(pCalc->getRCD(&b));
    if (startRCD == stopRCD) return;

    const Point3 lower(pCalc->getRefPoint_RCD(startRCD));
    double X(lower.x()), Y(lower.y()), Z(lower.z());
    vEdgeRaster.emplace_back(startRCD, a);
    Point3 P(a.x(), a.y(), a.z());
    const double s(pCalc->getSideLen());
    // Each step reaches the next grid plane on some axis; rounding can cost a few extra steps,
    // never this many. The bound turns a stalled walk into a report instead of a hang.
    const double maxSteps(4.0 * sumAbs(d) / s + 64.0);
    for (double numSteps = 0.0;; numSteps += 1.0) {
        QASSERT(numSteps<maxSteps);
        advanceGridPlane(d.x(), P.x(), s, X);
        advanceGridPlane(d.y(), P.y(), s, Y);
        advanceGridPlane(d.z(), P.z(), s, Z);
        const double tx(factorToPlane(d.x(), P.x(), X, s));
        const double ty(factorToPlane(d.y(), P.y(), Y, s));
        const double tz(factorToPlane(d.z(), P.z(), Z, s));
        double minFactor(0.0 < tx && tx < DBL_MAX ? tx : DBL_MAX);
        if (ty < minFactor && ty > 0.0) minFactor = ty;
        if (tz < minFactor && tz > 0.0) minFactor = tz;
        QASSERT(minFactor!=DBL_MAX && minFactor>0);

        const Point3 nextP(P + d * minFactor);
        const Point3 M(0.5 * (P.x() + nextP.x()), 0.5 * (P.y() + nextP.y()), 0.5 * (P.z() + nextP.z()));
        const RCD S(pCalc->getRCD(&M));
        if (S != startRCD) {
            if (S == stopRCD || hasPassed(d.x(), M.x(), b.x()) || hasPassed(d.y(), M.y(), b.y()) ||
                hasPassed(d.z(), M.z(), b.z())) {
                break;
            }
            if (S != vEdgeRaster.back().first) vEdgeRaster.emplace_back(S, M);
        }
        P = nextP;
    }
    QASSERT(vEdgeRaster.back().first!=stopRCD);
    vEdgeRaster.emplace_back(stopRCD, b);
}

Point3 Pixel::getMidOfCutPlane(RCD rcd, const Plane& plane, bool& ok) const
{
    const Point3 L(pCalc->getRefPoint_RCD(rcd));
    const double s(pCalc->getSideLen());
    // Corner i sits at L + s * (bit 0, bit 1, bit 2 of i).
    Point3 aCorners[8];
    bool aPositive[8];
    for (int i = 0; i < 8; ++i) {
        aCorners[i] = L + Vector3((i & 1) ? s : 0.0, (i & 2) ? s : 0.0, (i & 4) ? s : 0.0);
        aPositive[i] = plane.hasOnPositiveSide(aCorners[i]);
    }
    Point3 aCuts[12];
    int numCuts(0);
    bool bAllCut(true);
    for (int i = 0; i < 8; ++i) {
        for (int bit = 1; bit < 8; bit <<= 1) {
            if ((i & bit) != 0) continue;
            const int j(i | bit);
            if (aPositive[i] == aPositive[j]) continue;
            bool bCut(false);
            aCuts[numCuts++] = plane.intersectLine(aCorners[i], aCorners[j], bCut);
            bAllCut = bAllCut && bCut;
        }
    }
    if (!bAllCut) {
        warning(QLOCATION, "!aBools");
        ok = false;
        return Point3();
    }
    if (numCuts < 3) {
        warning(QLOCATION, "Not enough intersections");
        std::cout << "numCuts: " << numCuts << std::endl;
        ok = false;
        return Point3();
    }
    double sx(0.0), sy(0.0), sz(0.0);
    for (int k = 0; k < numCuts; ++k) aCuts[k].addOwnCoords(sx, sy, sz);
    ok = true;
    return Point3(sx / numCuts, sy / numCuts, sz / numCuts);
}

void Pixel::convertOneT(const Point3* p0, const Point3* p1, const Point3* p2, std::vector<CellPoint>& cellPoints) const
{
    const Plane plane(*p0, *p1, *p2);
    const double h((*p2 - *p1).length());
    const double u((*p2 - *p0).length());
    const double w((*p0 - *p1).length());
    const Point3* R(u <= h ? p1 : p0);
    const Point3* Q(u <= h ? p0 : p1);
    const double m(std::max(h, u));

    // The base is a longest side; on a tie the side through p2 wins.
    const Point3* S(R);
    const Point3* E(p2);
    const Point3* T(Q);
    if (w > m) {
        E = Q;
        T = p2;
    }

    const Vector3 dirS(normalize(*T - *S));
    const Vector3 dirE(normalize(*T - *E));
    const Vector3 base(normalize(*E - *S));
    const double angS(getAngleDegree(base, dirS));
    const double angE(getAngleDegree(-base, dirE));
    if (angS < 1e-5 || angE < 1e-5) return;

    // pi as 3.14159, for the same reason as SWEEP_FACTOR.
    const double stepS(SWEEP_FACTOR * spacingAbs / std::sin(angS * 3.14159 / 180.0));
    const double stepE(SWEEP_FACTOR * spacingAbs / std::sin(angE * 3.14159 / 180.0));
    const int32_t numLines(static_cast<int32_t>(std::ceil((*T - *S).length() / stepS)));
    for (int32_t j = 0; j < numLines; ++j) {
        const Point3 A(*S + dirS * (stepS * j));
        const Point3 B(*E + dirE * (stepE * j));
        rasterizePlane(plane, A, B, cellPoints);
    }
}

void Pixel::addWinding(const Tri& tri, const std::vector<CellPoint>& vSwept, size_t firstSwept,
                       std::vector<CellPoint>& vEdgeCells, std::vector<RCD>& vCells,
                       std::vector<CellWinding>& vWindings) const
{
    // The cells along the edges count too: the sweep may stop short of them, and a triangle
    // inside one cell sweeps nothing.
    vCells.clear();
    vCells.push_back(pCalc->getRCD(tri.pVtx0));
    const Point3* aEdges[3][2] = {{tri.pVtx0, tri.pVtx1}, {tri.pVtx1, tri.pVtx2}, {tri.pVtx0, tri.pVtx2}};
    for (const auto& edge : aEdges) {
        vEdgeCells.clear();
        rasterizeEdge(*edge[0], *edge[1], vEdgeCells);
        for (const CellPoint& cellPoint : vEdgeCells) vCells.push_back(cellPoint.first);
    }
    for (size_t i = firstSwept; i < vSwept.size(); ++i) vCells.push_back(vSwept[i].first);
    std::sort(vCells.begin(), vCells.end());
    vCells.erase(std::unique(vCells.begin(), vCells.end()), vCells.end());
    // Shared by area, so that a large triangle speaks for no more soup than it has.
    const Vector3 share(tri.nnv * (tri.windingArea / static_cast<double>(vCells.size())));
    for (RCD rcd : vCells) vWindings.emplace_back(pCalc->rcd2ccd(rcd), share);
}

void Pixel::rasterizePlane(const Plane& plane, const Point3& A, const Point3& B, std::vector<CellPoint>& cellPoints) const
{
    const Vector3 v(B - A);
    const double d(v.length());
    if (d == 0.0) return;
    const double maxComponent(v.getMaxAbsComponent());
    QASSERT(maxComponent!=0);
    const Vector3 step(v * (SWEEP_FACTOR * spacingAbs / maxComponent));
    const double l(step.length());
    RCD last(pCalc->getRCD(&A));
    const int32_t n(static_cast<int32_t>(std::ceil(d / l)));
    if (n < 1) return;
    for (int32_t j = 0; j < n; ++j) {
        const Point3 P(A + step * j);
        const RCD c(pCalc->getRCD(&P));
        // The start cell and repeats of the previous cell yield nothing.
        if (c == last) continue;
        const Point3 Q(plane.projection(pCalc->getMidPoint_RCD(c)));
        const Point3 candidate(pCalc->getRCD(&Q) == c ? Q : P);
        if (j == n - 1 && (candidate - A).length() > d) break;
        cellPoints.emplace_back(c, candidate);
        last = c;
    }
}

} // namespace VELTH_QORVEL
