/*
 * Holds one triangle's side of the mesh topology: corner i faces the edge that getCEdge(i)
 * returns, so index 0 pairs with c1-c2, 1 with c2-c0 and 2 with c0-c1. The corner, edge and
 * direction lookups rely on this pairing, and flipNNV keeps it. Border and manifold tests read the
 * edges' triangle lists, while areas, normals and lengths are worked out from points fetched
 * through the mesh on each call, so moved vertices leave no stale result here. An index lookup
 * that finds no answer fails a check.
 */
#include "CTriangle.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "CEdge.h"
#include "CMesh.h"
#include "CPatch.h"
#include "geometry.h"
#include "tools.h"

namespace VELTH_QORVEL
{

// The flag drops last, so the edges and the mesh still see a living triangle while they let go of
// it. A second kill fails the check before any list is touched.
void CTriangle::kill(CMesh* pMesh)
{
    QASSERT(bAlive);
    getCEdge(0)->checkOut(this);
    getCEdge(1)->checkOut(this);
    getCEdge(2)->checkOut(this);
    pMesh->unregisterTriangle(this);
    bAlive = false;
}

VCD CTriangle::getCorner(int i) const
{
    switch (i) {
    case 0:
        return c0;
    case 1:
        return c1;
    case 2:
        return c2;
    default:
        QASSERT(false);
    }
}

CEdge* CTriangle::getCEdge(int i) const
{
    switch (i) {
    case 0:
        return pCE12;
    case 1:
        return pCE20;
    case 2:
        return pCE01;
    default:
        QASSERT(false);
    }
}

int CTriangle::getICI(VCD v) const
{
    if (v == c0) return 0;
    if (v == c1) return 1;
    if (v == c2) return 2;
    QASSERT(false);
}

// With corners (5,8,9), the pair 9,5 skips c0 and stops at c1, giving 1. Both arguments must be
// corners of this triangle, since only the remaining corner is searched for.
int CTriangle::getICI(VCD a, VCD b) const
{
    if (c0 != a && c0 != b) return 0;
    if (c1 != a && c1 != b) return 1;
    if (c2 != a && c2 != b) return 2;
    QASSERT(false);
}

CCD CTriangle::getThirdCCD(CCD a, CCD b) const
{
    return getCorner(getICI(a, b));
}

// Sorts copies, so the orientation stays. The first comparison is repeated because the second may
// bring the smallest code to the middle: (9,7,5) becomes (7,9,5), (7,5,9), then (5,7,9). A
// repeated corner fails the check.
void CTriangle::getSortedCorners(CCD& a, CCD& b, CCD& c) const
{
    CCD c0_(c0), c1_(c1), c2_(c2);
    if (c0_ > c1_) std::swap(c0_, c1_);
    if (c1_ > c2_) std::swap(c1_, c2_);
    if (c0_ > c1_) std::swap(c0_, c1_);
    QASSERT(c0_<c1_ && c1_<c2_);
    a = c0_;
    b = c1_;
    c = c2_;
}

int CTriangle::getHEDirection2(VCD a, VCD b) const
{
    if ((a == c0 && b == c1) || (a == c1 && b == c2) || (a == c2 && b == c0)) return 1;
    if ((b == c0 && a == c1) || (b == c1 && a == c2) || (b == c2 && a == c0)) return 2;
    return 0;
}

// Neighbours with matching orientation run through their shared edge in opposite directions. For
// (5,8,9), a neighbour (8,5,7) gives direction 2 and needs no flip, while (5,8,7) gives 1 and
// does. The first shared edge decides; triangles without one fail the check.
bool CTriangle::needFlip(const CTriangle* other) const
{
    const VCD vHE[3][2] = {{c0, c1}, {c1, c2}, {c2, c0}};
    for (int i = 0; i < 3; ++i) {
        const int dir(other->getHEDirection2(vHE[i][0], vHE[i][1]));
        if (dir == 1) return true;
        if (dir == 2) return false;
    }
    QASSERT(false);
}

void CTriangle::flipNNV()
{
    std::swap(c1, c2);
    // After the corner swap c0-c1 joins what c2-c0 joined before, so these two pointers must
    // follow. pCE12 still joins the same two corners and stays.
    std::swap(pCE01, pCE20);
    // Two edges swap places, and with them the order in which a patch flood lists triangles.
    if (pPatch != NULL) pPatch->noteTurn();
}

double CTriangle::getArea(const CMesh* pMesh) const
{
    // The qualified name is needed because the member getArea hides the free function.
    return VELTH_QORVEL::getArea(pMesh->getVtx(c0), pMesh->getVtx(c1), pMesh->getVtx(c2));
}

// Counts the triangles of the whole mesh at each edge, not just those of this triangle's patch.
bool CTriangle::hasOnlyHalfEdges() const
{
    return pCE01->vCT.size() == 2 && pCE12->vCT.size() == 2 && pCE20->vCT.size() == 2;
}

bool CTriangle::hasBorder() const
{
    return pCE01->vCT.size() == 1 || pCE12->vCT.size() == 1 || pCE20->vCT.size() == 1;
}

bool CTriangle::isDegenerate(const CMesh* pMesh) const
{
    const Point3 p0(pMesh->getAvgPoint(c0)), p1(pMesh->getAvgPoint(c1)), p2(pMesh->getAvgPoint(c2));
    if (p0 == p1 || p1 == p2 || p0 == p2) return true;
    const Vector3 a(p1 - p0), b(p2 - p0);
    if (a.isDegenerate() || b.isDegenerate()) return true;
    // Catches three distinct points on one line: (1,0,0) and (2,0,0) as edge vectors have a zero
    // cross product.
    return crossProduct(a, b).sqLength() == 0.0;
}

int CTriangle::getLargestEdgeICI(const CMesh* pMesh) const
{
    const Point3 p0(pMesh->getAvgPoint(c0)), p1(pMesh->getAvgPoint(c1)), p2(pMesh->getAvgPoint(c2));
    const double d01((p1 - p0).sqLength());
    const double d12((p2 - p1).sqLength());
    const double d20((p0 - p2).sqLength());
    // Squared lengths rank like lengths and spare the roots. Equal lengths on all edges return 2
    // here; the check further down can fail only when a length is not a number.
    if (d01 >= d12 && d01 >= d20) return 2;
    if (d12 >= d01 && d12 >= d20) return 0;
    QASSERT(d20>=d01 && d20>=d12);
    return 1;
}

Vector3 CTriangle::getRealNNV(const CMesh* pMesh, bool& ok) const
{
    return getNormalVector(pMesh->getAvgPoint(c0), pMesh->getAvgPoint(c1), pMesh->getAvgPoint(c2), ok);
}

double CTriangle::getDevIfRepl(const CMesh* pMesh, int i, const Point3& q) const
{
    if (i < 0 || i > 2) QASSERT(false);
    // Both normals start at corner i so that they differ only by the moved corner.
    const Point3 pi(pMesh->getAvgPoint(getCorner(i)));
    // The modulo keeps the cyclic order, as in c1, c2, c0 for i = 1, so the old and new normals
    // follow the triangle's own orientation.
    const Point3 pNext(pMesh->getAvgPoint(getCorner((i + 1) % 3)));
    const Point3 pPrev(pMesh->getAvgPoint(getCorner((i + 2) % 3)));
    bool bOldOk(false), bNewOk(false);
    const Vector3 oldNV(getNormalVector(pi, pNext, pPrev, bOldOk));
    const Vector3 newNV(getNormalVector(q, pNext, pPrev, bNewOk));
    // The moved triangle is tested first, so 360 also covers the case where neither triangle has a
    // normal.
    if (!bNewOk) return 360.0;
    if (!bOldOk) return -1.0;
    return getAngleDegree(oldNV, newNV);
}

// (5,8,9) and (9,8,5) both sort to 5, 8, 9, so neither is less and they count as equivalent.
// Corners must be distinct, or the sorting fails its check.
bool Func_sortT::operator()(const CTriangle* a, const CTriangle* b) const
{
    CCD a0, a1, a2, b0, b1, b2;
    a->getSortedCorners(a0, a1, a2);
    b->getSortedCorners(b0, b1, b2);
    if (a0 != b0) return a0 < b0;
    if (a1 != b1) return a1 < b1;
    return a2 < b2;
}

std::ostream& operator<<(std::ostream& os, const CTriangle& t)
{
    os << "CTriangle (" << &t << "): ";
    os << (t.bAlive ? greenString(" bAlive=true, ", 0) : redString(" bAlive=false, ", 0));
    if (t.c0 != t.c1 && t.c1 != t.c2 && t.c0 != t.c2) {
        os << greenString("3 different corners", 0) << "\n";
    } else {
        os << redString("combinatorially degenerate", 0) << "\n";
    }
    for (int i = 0; i < 3; ++i) {
        CEdge* pCE(t.getCEdge(i));
        os << "  " << i << ": vcd=" << t.getCorner(i) << " " << "pCE=" << pCE << "\n";
        // The edge is read without a null test, so all three edge pointers must be set before a
        // triangle is printed. A dead triangle qualifies, since kill leaves them in place.
        const int deg(pCE->getDegree());
        if (deg == 2) {
            os << greenString("degree 2, ", 0);
        } else {
            os << redString("degree " + toString(deg), 0);
        }
        if (deg > 1) {
            os << ", pNeigT: ";
            for (CTriangle* pNeigT : pCE->vCT) {
                if (pNeigT != &t && pNeigT->bAlive) os << pNeigT << " ";
            }
        }
        os << "\n";
    }
    os << "\n";
    return os;
}

} // namespace VELTH_QORVEL
