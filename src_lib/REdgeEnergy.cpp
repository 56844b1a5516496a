#include "REdgeEnergy.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>

#include "ColorUtils.h"
#include "REdge.h"
#include "RMesh.h"
#include "RTriangle.h"
#include "Vector3.h"
#include "geometry.h"
#include "tools.h"

namespace VELTH_QORVEL
{

namespace
{

// 1 - cos of the angle between two unit normals: 0 flat, 2 folded back.
double bend(const Vector3& n, const Vector3& m)
{
    const double d(n * m);
    if (d > 1.0) return 0.0;
    if (d < -1.0) return 2.0;
    return 1.0 - d;
}

// len in cell sides: the balance against the colour term and the fixed penalties must not
// depend on the unit of the coordinates.
double term(double d, double len)
{
    return std::pow(d * len, 0.335);
}

// A flip folds the surface where two triangles that share an edge end up more than 90 degrees
// apart.
bool folded(double d)
{
    return d > 1.0;
}

// The folds among the five edges a flip changes, before and after it. A flip may leave a fold
// only where it removes more of them, and never a sharper one: it never folds a surface that
// was not folded, and it can still undo a fold that it cannot remove completely.
struct FoldTally
{
    int numNow = 0;
    int numAlt = 0;
    double worstNow = 0.0;
    double worstAlt = 0.0;

    void add(double dNow, double dAlt)
    {
        if (folded(dNow)) ++numNow;
        if (folded(dAlt)) ++numAlt;
        worstNow = std::max(worstNow, dNow);
        worstAlt = std::max(worstAlt, dAlt);
    }

    bool worsens() const
    {
        return numAlt > 0 && (numAlt >= numNow || worstAlt > worstNow);
    }
};

double clampCos(double c)
{
    return c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c);
}

// The normal of the one neighbour across a rim edge, turned to agree with pCur's orientation;
// false when there is no single neighbour or it has no normal.
bool rimNormal(RTriangle* pCur, const REdge* pRim, Vector3& n)
{
    RTriangle* pNeig(pRim->getUniqueOtherTriangle(pCur));
    if (pNeig == NULL) return false;
    bool ok(false);
    n = pNeig->getNNV(ok);
    if (!ok) return false;
    if (pCur->needFlip(pNeig)) n = -n;
    return true;
}

} // namespace

REdgeEnergy::REdgeEnergy(RMesh* pRMesh, REdge* pRE) : pRMesh(pRMesh), pRE(pRE), energy(-DBL_MAX)
{
    QASSERT(pRMesh!=NULL);
    if (pRE != NULL) compute();
}

void REdgeEnergy::compute()
{
    evaluate(true);
}

bool REdgeEnergy::computeReadOnly()
{
    return evaluate(false);
}

bool REdgeEnergy::evaluate(bool bMayWrite)
{
    RTriangle* pT0;
    RTriangle* pT1;
    if (!pRE->getTwoTriangles(pT0, pT1, true)) {
        energy = -DBL_MAX;
        return true;
    }
    // The roles below assume that T1 runs the edge against T0.
    if (pT0->needFlip(pT1)) {
        if (!bMayWrite) return false;
        pT1->flipNNV();
    }

    Point3* pVtx0(pRE->getVtx0());
    Point3* pVtx1(pRE->getVtx1());
    const int iP(pT0->getICI(pVtx0, pVtx1));
    const int iQ(pT1->getICI(pVtx0, pVtx1));
    Point3* pOppCorner0(pT0->getCorner(iP));
    Point3* pOppCorner1(pT1->getCorner(iQ));
    if (pRMesh->hasAliveEdge(pOppCorner0, pOppCorner1)) {
        energy = -DBL_MAX;
        return true;
    }
    QASSERT(pOppCorner0!=pOppCorner1);

    // Opposite corners on one position give the new diagonal no length: pull them apart first.
    if (*pOppCorner0 == *pOppCorner1) {
        if (!bMayWrite) return false;
        pRMesh->laplacianForOne(pOppCorner0);
        pRMesh->laplacianForOne(pOppCorner1);
        if (*pOppCorner0 == *pOppCorner1) {
            bool ok(false);
            const Vector3 n(pT0->getNNV(ok));
            const Vector3 dir(ok ? n : Vector3(1.0, 0.0, 0.0));
            pRMesh->updateVertex(pOppCorner0, *pOppCorner0 + dir * (0.1 * pRMesh->getSideLen()));
        }
        const Point3 p0(*pOppCorner0), px(*pOppCorner1);
        QASSERT(p0!=px);
    }

    // T0 = (p, a, b); with consistent orientation T1 = (q, b, a), so that a corner's index in a
    // triangle follows from iP or iQ. The flipped pair is A0 = (p, a, q) and A1 = (p, q, b).
    Point3* pA(pT0->getCorner((iP + 1) % 3));
    Point3* pB(pT0->getCorner((iP + 2) % 3));
    const Point3 p(*pOppCorner0), q(*pOppCorner1), a(*pA), b(*pB);

    const double t(std::min(getMinCosPhi(&p, &q, &b), getMinCosPhi(&p, &a, &q)));
    if (t == -DBL_MAX) {
        energy = -DBL_MAX;
        return true;
    }
    // A flip towards an angle above 130 (160) degrees pays, unless the present pair is worse.
    double pen(0.0);
    if (t < -0.6427861415753421) {
        const double curInteriorCosPhi(std::min(getMinCosPhi(&b, &a, &q), getMinCosPhi(&p, &a, &b)));
        QASSERT(curInteriorCosPhi>-DBL_MAX);
        if (curInteriorCosPhi > t) pen = t < -0.9396918140444841 ? 1.0 : 0.1;
    }

    bool okAlt0(false), okAlt1(false);
    const Vector3 altVec0(getNormalVector(p, a, q, okAlt0));
    const Vector3 altVec1(getNormalVector(p, q, b, okAlt1));
    if (!okAlt0 || !okAlt1) {
        energy = -DBL_MAX;
        return true;
    }
    QASSERT(altVec0.isNV() && altVec1.isNV());
    const double dAlt(bend(altVec0, altVec1));

    bool ok0(false), ok1(false);
    const Vector3 vec0(pT0->getNNV(ok0));
    const Vector3 vec1(pT1->getNNV(ok1));
    if (!ok0 || !ok1) {
        energy = -DBL_MAX;
        return true;
    }
    QASSERT(vec0.isNV() && vec1.isNV());
    const double dNow(bend(vec0, vec1));

    // No flip folds the surface: the new pair stays within 90 degrees of itself and, unless the
    // present pair is a fold that the flip undoes, of both triangles it replaces.
    if (folded(dAlt) || (!folded(dNow) && (folded(bend(altVec0, vec0)) || folded(bend(altVec0, vec1)) ||
                                           folded(bend(altVec1, vec0)) || folded(bend(altVec1, vec1))))) {
        energy = -DBL_MAX;
        return true;
    }

    const double side(pRMesh->getSideLen());
    const double unit(side > 0.0 && std::isfinite(side) ? 1.0 / side : 1.0);
    double sumNow(term(dNow, (a - b).length() * unit));
    double sumAlt(term(dAlt, (p - q).length() * unit));
    FoldTally folds;
    folds.add(dNow, dAlt);
    // Rim edges: (b, p) and (p, a) of T0, (a, q) and (q, b) of T1, each against the flipped
    // triangle that takes it over.
    Vector3 vecN01;
    if (rimNormal(pT0, pT0->getRE((iP + 1) % 3), vecN01)) {
        QASSERT(vecN01.isNV() && vec0.isNV() && altVec1.isNV());
        const double dRimNow(bend(vecN01, vec0)), dRimAlt(bend(vecN01, altVec1));
        folds.add(dRimNow, dRimAlt);
        const double len((b - p).length() * unit);
        sumNow += term(dRimNow, len);
        sumAlt += term(dRimAlt, len);
    }
    Vector3 vecN02;
    if (rimNormal(pT0, pT0->getRE((iP + 2) % 3), vecN02)) {
        if (!(vecN02.isNV() && vec0.isNV() && altVec0.isNV())) {
            std::cout << "OH, " << vecN02 << "\n" << vec0 << "\n" << altVec0 << "\n" << std::flush;
        }
        QASSERT(vecN02.isNV() && vec0.isNV() && altVec0.isNV());
        const double dRimNow(bend(vecN02, vec0)), dRimAlt(bend(vecN02, altVec0));
        folds.add(dRimNow, dRimAlt);
        const double len((p - a).length() * unit);
        sumNow += term(dRimNow, len);
        sumAlt += term(dRimAlt, len);
    }
    Vector3 vecN11;
    if (rimNormal(pT1, pT1->getRE((iQ + 1) % 3), vecN11)) {
        QASSERT(vecN11.isNV() && vec1.isNV() && altVec0.isNV());
        const double dRimNow(bend(vecN11, vec1)), dRimAlt(bend(vecN11, altVec0));
        folds.add(dRimNow, dRimAlt);
        const double len((a - q).length() * unit);
        sumNow += term(dRimNow, len);
        sumAlt += term(dRimAlt, len);
    }
    Vector3 vecN12;
    if (rimNormal(pT1, pT1->getRE((iQ + 2) % 3), vecN12)) {
        QASSERT(vecN12.isNV() && vec1.isNV() && altVec1.isNV());
        const double dRimNow(bend(vecN12, vec1)), dRimAlt(bend(vecN12, altVec1));
        folds.add(dRimNow, dRimAlt);
        const double len((q - b).length() * unit);
        sumNow += term(dRimNow, len);
        sumAlt += term(dRimAlt, len);
    }
    if (folds.worsens()) {
        energy = -DBL_MAX;
        return true;
    }
    double e(sumNow - sumAlt - pen);

    // Favour the diagonal between the more similar colours, beyond a just visible difference;
    // colour chooses among well-shaped triangles and never pays for an obtuse one, which
    // smoothing would fold.
    if (pen == 0.0 && p.hasColor() && q.hasColor() && a.hasColor() && b.hasColor()) {
        const double g(getColorDiffCIE76(&a, &b) - getColorDiffCIE76(&p, &q) - 4.6);
        if (g > 0.0) e += g < 10.0 ? 2.0 * g : 20.0;
    }
    // A penalised weak flip loses eleven times the penalty in all.
    if (e < 0.1) e -= 10.0 * pen;
    // No NaN may reach a queue ordered by energy.
    energy = std::isnan(e) ? -DBL_MAX : e;
    return true;
}

double REdgeEnergy::getMinCosPhi(const Point3* p0, const Point3* p1, const Point3* p2) const
{
    const Vector3 u(normalize(*p1 - *p0));
    const Vector3 v(normalize(*p2 - *p0));
    const Vector3 w(normalize(*p2 - *p1));
    if (!u.isNV() || !v.isNV() || !w.isNV()) return -DBL_MAX;
    const double c0(clampCos(u * v));
    const double c1(clampCos((-u) * w));
    const double c2(clampCos((-v) * (-w)));
    if (c0 <= c1 && c0 <= c2) return c0;
    return std::min(c1, c2);
}

double getColorDiffCIE76(const Point3* c0, const Point3* c1)
{
    const ColorUtils::rgbColor rgb0{c0->r(), c0->g(), c0->b()};
    const ColorUtils::rgbColor rgb1{c1->r(), c1->g(), c1->b()};
    return static_cast<double>(ColorUtils::getColorDeltaE(rgb0, rgb1));
}

std::string flipCandidateStageKey(double temperature)
{
    return temperature > 0.0 ? "RM_gEfCandMT_" + toString(temperature) : std::string("RM_gEfCandMT");
}

} // namespace VELTH_QORVEL
