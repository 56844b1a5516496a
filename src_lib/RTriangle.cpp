/*
 * Answers questions about a triangle's corners, edges and orientation, and changes them in place.
 * Corner order carries the orientation: getRTriOri reads it, needFlip compares two neighbours
 * through it and flipNNV reverses it. The cached normal follows that order, so setCorner drops it
 * and flipNNV negates it. The constructor leaves the edge pointers null; they must be filled in
 * before kill, which goes through all three.
 */
#include "RTriangle.h"

#include <cstdlib>
#include <iostream>

#include "REdge.h"
#include "RMesh.h"
#include "geometry.h"
#include "tools.h"

namespace VELTH_QORVEL
{

RTriangle::RTriangle(Point3* p0, Point3* p1, Point3* p2, size_t serial)
    : nnv(0.0, 0.0, 0.0), aCorners{p0, p1, p2}, pRE01(NULL), pRE12(NULL), pRE02(NULL), pPatch(NULL),
      bVisited(false), bAlive(true), serial(serial)
{
}

void RTriangle::kill(RMesh* pRMesh)
{
    QASSERT(bAlive);
    for (int i = 0; i < 3; ++i) getRE(i)->checkOut(this);
    pRMesh->unregisterTriangle(this);
    bAlive = false;
}

Point3* RTriangle::getCorner(int i) const
{
    if (i < 0 || i > 2) {
        // No caller can recover from a corner index out of range; the process ends with a
        // failure status so that no script mistakes it for success.
        std::cout << "\n\n" << QLOCATION << " corner index " << i << std::endl;
        std::exit(1);
    }
    return aCorners[i];
}

void RTriangle::setCorner(int i, Point3* p)
{
    // Called only for its range check, which has to come before the write.
    getCorner(i);
    aCorners[i] = p;
    nnv.reset();
}

REdge* RTriangle::getRE(int i) const
{
    switch (i) {
    case 0:
        return pRE12;
    case 1:
        return pRE02;
    case 2:
        return pRE01;
    default:
        QASSERT(false);
    }
}

int RTriangle::getICI(const Point3* p) const
{
    for (int i = 0; i < 3; ++i) {
        if (aCorners[i] == p) return i;
    }
    QASSERT(false);
}

int RTriangle::getICI(const Point3* a, const Point3* b) const
{
    for (int i = 0; i < 3; ++i) {
        // Corners are matched by address, so two vertices with equal coordinates still count as
        // different.
        if (aCorners[i] != a && aCorners[i] != b) return i;
    }
    QASSERT(false);
}

Point3* RTriangle::getThirdPoint(const Point3* a, const Point3* b) const
{
    for (int i = 0; i < 3; ++i) {
        if (aCorners[i] != a && aCorners[i] != b) return aCorners[i];
    }
    QASSERT(false);
}

int RTriangle::getRTriOri(const Point3* a, const Point3* b) const
{
    for (int i = 0; i < 3; ++i) {
        const Point3* p(aCorners[i]);
        const Point3* q(aCorners[(i + 1) % 3]);
        if (p == a && q == b) return 1;
        if (p == b && q == a) return 2;
    }
    return 0;
}

bool RTriangle::needFlip(const RTriangle* other) const
{
    // The edge is asked for in this triangle's own direction, so 1 means both run it the same way.
    // For corners (a, b, c) against (b, a, d), a->b gives 2: the two already agree.
    int r(other->getRTriOri(aCorners[0], aCorners[1]));
    if (r == 0) r = other->getRTriOri(aCorners[1], aCorners[2]);
    if (r == 0) r = other->getRTriOri(aCorners[2], aCorners[0]);
    if (r == 1) return true;
    if (r == 2) return false;
    QASSERT(false);
}

const Vector3& RTriangle::getNNV(bool& ok)
{
    // A NaN component compares unequal to 0 and so counts as computed.
    if (nnv.x() == 0.0 && nnv.y() == 0.0 && nnv.z() == 0.0) {
        const Vector3 n(getNormalVector(*aCorners[0], *aCorners[1], *aCorners[2], ok));
        if (ok) nnv = n;
    } else {
        ok = true;
    }
    return nnv;
}

void RTriangle::flipNNV()
{
    std::swap(aCorners[0], aCorners[1]);
    // Old corner 1 is now corner 0, and the edge opposite it was pRE02, so the two pointers trade
    // places; pRE01 still joins the same pair.
    std::swap(pRE12, pRE02);
    // A normal not yet computed stays so: negated zeros still compare equal to 0.
    nnv = -nnv;
}

double RTriangle::getDevIfRepl(int i, const Point3& p, bool zeroIfCoincident) const
{
    const Point3* a(getCorner(i));
    // Going round cyclically from i keeps the winding, so both normals are comparable: i = 1 gives
    // corners 1, 2, 0.
    const Point3* b(aCorners[(i + 1) % 3]);
    const Point3* c(aCorners[(i + 2) % 3]);
    if (zeroIfCoincident && (p == *a || p == *b || p == *c)) return 0.0;
    bool okOld(false), okNew(false);
    const Vector3 nOld(getNormalVector(*a, *b, *c, okOld));
    const Vector3 nNew(getNormalVector(p, *b, *c, okNew));
    // Tested first, so 360 also wins when neither triangle has a normal.
    if (!okNew) return 360.0;
    if (!okOld) return -1.0;
    return getAngleDegree(nOld, nNew);
}

std::ostream& operator<<(std::ostream& os, const RTriangle& t)
{
    os << "RTriangle (" << &t << "): ";
    os << (t.bAlive ? greenString(" bAlive=true, ", 0) : redString(" bAlive=false, ", 0));
    os << (t.isCombinatoriallyDegenerate() ? redString("combinatorially degenerate\n", 0)
                                           : greenString("3 different corners\n", 0));
    for (int i = 0; i < 3; ++i) {
        const Point3* p(t.aCorners[i]);
        os << "  p" << i << ": " << p << " " << *p << " ";
        const REdge* e(t.getRE(i));
        // A missing edge is only reported here, so a half-built triangle can be printed.
        if (e == NULL) {
            os << redString("no edge", 0) << "\n";
            continue;
        }
        const int degree(e->getDegree());
        if (degree == 2) {
            os << greenString("degree 2, ", 0);
        } else {
            os << redString("degree " + toString(degree), 0);
        }
        if (degree > 1) {
            os << ", pNeigT: ";
            for (const RTriangle* u : e->vRT) {
                if (u != &t && u->bAlive) os << u << " ";
            }
        }
        os << "\n";
    }
    os << std::endl;
    return os;
}

} // namespace VELTH_QORVEL
