// Small hand-made cell meshes: a grid of unit cells, bundles at chosen positions and triangles
// between them, so that a failing case can be drawn on paper.
#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "Bundle.h"
#include "CEdge.h"
#include "CMesh.h"
#include "CPatch.h"
#include "CTriangle.h"
#include "Calc.h"
#include "Point3.h"

namespace qorvel_test
{

using VELTH_QORVEL::Bundle;
using VELTH_QORVEL::Calc;
using VELTH_QORVEL::CCD;
using VELTH_QORVEL::CEdge;
using VELTH_QORVEL::CMesh;
using VELTH_QORVEL::CPatch;
using VELTH_QORVEL::CTriangle;
using VELTH_QORVEL::Point3;
using VELTH_QORVEL::VCD;

// Cell code of the indices: bit k of x at 3k+2, of y at 3k+1, of z at 3k.
inline VCD cellCode(unsigned x, unsigned y, unsigned z)
{
    VCD code(0);
    for (unsigned k = 0; k < 21; ++k) {
        code |= static_cast<VCD>((x >> k) & 1u) << (3 * k + 2);
        code |= static_cast<VCD>((y >> k) & 1u) << (3 * k + 1);
        code |= static_cast<VCD>((z >> k) & 1u) << (3 * k);
    }
    return code;
}

// A grid of unit cells at the origin (16 x 16 x 16 unless said otherwise), the bundle map of its
// vertices and a cell mesh.
// The mesh goes first when the fixture ends, as it does after a meshing call.
class CellMeshFixture
{
public:
    // Unit cells, 2^levels of them along each axis.
    explicit CellMeshFixture(int levels = 4)
        : calc(0.0, 0.0, 0.0, std::ldexp(1.0, levels), std::ldexp(1.0, levels), std::ldexp(1.0, levels), levels),
          pMesh(new CMesh(nullptr, &calc, mCCDBundle, vZeroCCD))
    {
    }

    CMesh& mesh()
    {
        return *pMesh;
    }

    // A vertex in cell (x, y, z) at the cell centre.
    VCD vertex(unsigned x, unsigned y, unsigned z)
    {
        return vertex(x, y, z, calc.getMidPoint(cellCode(x, y, z)));
    }

    // A vertex in cell (x, y, z) at any position, as the intake's smoothing may leave it.
    VCD vertex(unsigned x, unsigned y, unsigned z, const Point3& position)
    {
        const VCD v(cellCode(x, y, z));
        points.push_back(position);
        bundles.push_back(Bundle{&points.back(), v, position});
        mCCDBundle[v] = &bundles.back();
        return v;
    }

    // A vertex near the cell centre, shifted by an offset derived from the indices, so that no
    // two triangles of a fixture have exactly equal angles.
    VCD jitteredVertex(unsigned x, unsigned y, unsigned z)
    {
        const Point3 c(calc.getMidPoint(cellCode(x, y, z)));
        const double jx(0.037 * ((x * 7 + y * 3 + z * 5) % 9));
        const double jy(0.029 * ((x * 3 + y * 5 + z * 11) % 7));
        const double jz(0.023 * ((x * 5 + y * 11 + z * 3) % 8));
        return vertex(x, y, z, Point3(c.x() + jx, c.y() - jy, c.z() + jz));
    }

    CTriangle* tri(VCD a, VCD b, VCD c)
    {
        return pMesh->createT(a, b, c, 0, 0);
    }

    Point3& position(VCD v)
    {
        return *mCCDBundle.at(v)->pVtx;
    }

    Calc calc;
    std::deque<Point3> points;
    std::deque<Bundle> bundles;
    std::map<CCD, Bundle*> mCCDBundle;
    std::vector<CCD> vZeroCCD;
    std::unique_ptr<CMesh> pMesh;
};

// Whether the triangle has exactly these corners in this cyclic order.
inline bool hasCyclicCorners(const CTriangle* t, VCD a, VCD b, VCD c)
{
    return (t->c0 == a && t->c1 == b && t->c2 == c) || (t->c1 == a && t->c2 == b && t->c0 == c) ||
           (t->c2 == a && t->c0 == b && t->c1 == c);
}

inline size_t countAlive(const std::vector<CTriangle*>& v)
{
    size_t n(0);
    for (const CTriangle* t : v) n += t->bAlive ? 1 : 0;
    return n;
}

// Closed octahedron around cell (8, 8, 8) with vertices two cells out on each axis; the eight
// faces are oriented outward.
struct Octahedron
{
    VCD px, nx, py, ny, pz, nz;
    std::vector<CTriangle*> faces;
};

inline Octahedron makeOctahedron(CellMeshFixture& f)
{
    Octahedron o;
    o.px = f.vertex(10, 8, 8);
    o.nx = f.vertex(6, 8, 8);
    o.py = f.vertex(8, 10, 8);
    o.ny = f.vertex(8, 6, 8);
    o.pz = f.vertex(8, 8, 10);
    o.nz = f.vertex(8, 8, 6);
    for (int sx = 1; sx >= -1; sx -= 2) {
        for (int sy = 1; sy >= -1; sy -= 2) {
            for (int sz = 1; sz >= -1; sz -= 2) {
                const VCD x(sx > 0 ? o.px : o.nx), y(sy > 0 ? o.py : o.ny), z(sz > 0 ? o.pz : o.nz);
                o.faces.push_back(sx * sy * sz > 0 ? f.tri(x, y, z) : f.tri(x, z, y));
            }
        }
    }
    return o;
}

// Flat strip of four triangles in the layer z = 3, normals up:
//   t0 - t1 - t2
//   |  \ |  \ |
//   b0 - b1 - b2
// Three inner edges carry two triangles, the six outer edges one.
struct Strip
{
    VCD b0, b1, b2, t0, t1, t2;
    std::vector<CTriangle*> faces;
};

inline Strip makeStrip(CellMeshFixture& f)
{
    Strip s;
    s.b0 = f.vertex(2, 2, 3);
    s.b1 = f.vertex(4, 2, 3);
    s.b2 = f.vertex(6, 2, 3);
    s.t0 = f.vertex(2, 4, 3);
    s.t1 = f.vertex(4, 4, 3);
    s.t2 = f.vertex(6, 4, 3);
    s.faces = {f.tri(s.b0, s.b1, s.t0), f.tri(s.b1, s.t1, s.t0), f.tri(s.b1, s.b2, s.t1), f.tri(s.b2, s.t2, s.t1)};
    return s;
}

// Degenerate triangle (a, b, w) whose corner w lies on the segment a-b, with the neighbour
// (b, a, x) across a-b; all in the plane z = 8.5, the neighbour's normal pointing down.
struct DegenerateCase
{
    VCD a, b, w, x;
    CTriangle* degenerate;
    CTriangle* neighbour;
};

inline DegenerateCase makeDegenerateCase(CellMeshFixture& f, bool withNeighbour)
{
    DegenerateCase d;
    d.a = f.vertex(4, 8, 8);
    d.b = f.vertex(8, 8, 8);
    d.w = f.vertex(5, 8, 8, Point3(5.7, 8.5, 8.5));
    d.x = f.vertex(6, 10, 8);
    d.degenerate = f.tri(d.a, d.b, d.w);
    d.neighbour = withNeighbour ? f.tri(d.b, d.a, d.x) : nullptr;
    return d;
}

// A thin closed bubble: two pyramids on an irregular rim quad in the layer z = 5, the top apex
// h above the rim and the bottom apex h below, oriented outward; a fin outside the bubble
// hangs on the rim edge r0-r1. Top faces are made first, so the split's first seed is on top.
struct Pillow
{
    VCD r[4];
    VCD top, bottom, finApex;
    std::vector<CTriangle*> topFaces, bottomFaces;
    CTriangle* fin;
};

inline Pillow makePillow(CellMeshFixture& f, double h)
{
    Pillow p;
    p.r[0] = f.vertex(4, 4, 5);
    p.r[1] = f.vertex(11, 3, 5);
    p.r[2] = f.vertex(12, 10, 5);
    p.r[3] = f.vertex(3, 11, 5);
    p.top = f.vertex(7, 7, 6, Point3(7.3, 6.8, 5.5 + h));
    p.bottom = f.vertex(8, 6, 4, Point3(6.9, 7.4, 5.5 - h));
    p.finApex = f.vertex(7, 1, 2);
    for (int i = 0; i < 4; ++i) p.topFaces.push_back(f.tri(p.top, p.r[i], p.r[(i + 1) % 4]));
    for (int i = 0; i < 4; ++i) p.bottomFaces.push_back(f.tri(p.bottom, p.r[(i + 1) % 4], p.r[i]));
    p.fin = f.tri(p.r[0], p.r[1], p.finApex);
    return p;
}

// A closed surface in which one edge e = u-w carries three pages of one side.
//
// Side R0 is the strip X1-Y1-X2-Y2-X3 around e, its pages X1, X2, X3 on e. Side R1 closes it
// around a vertex q; with bR1OnSpine R1 carries three pages Z1, Z2, Z3 on e as well, otherwise
// one triangle (q, u, w). The four edges between R0 and R1 carry fins outside the surface, so
// the split must cross them into the other side: the sides are R0 and R1 whatever the angles.
// With bOutside a further triangle outside the surface hangs on e. With bR1First the R1
// triangles are made (and listed) first, so the split grows its first side from R1.
struct TripleSpine
{
    std::vector<CTriangle*> r0, r1, outside;
    std::vector<CTriangle*> listed; // the surface in creation order
};

inline TripleSpine makeTripleSpine(CellMeshFixture& f, bool bR1OnSpine, bool bOutside, bool bR1First)
{
    const VCD u(f.jitteredVertex(6, 6, 6)), w(f.jitteredVertex(9, 7, 5));
    const VCD a1(f.jitteredVertex(7, 11, 8)), a2(f.jitteredVertex(10, 12, 9)), a3(f.jitteredVertex(12, 9, 7));
    const VCD q(f.jitteredVertex(11, 8, 12));
    TripleSpine s;
    auto makeR0 = [&]() {
        s.r0 = {f.tri(u, w, a1), f.tri(u, a1, a2), f.tri(u, w, a2), f.tri(w, a2, a3), f.tri(u, w, a3)};
    };
    auto makeR1 = [&]() {
        s.r1 = {f.tri(a1, a2, q), f.tri(a2, a3, q), f.tri(w, a1, q), f.tri(u, a3, q)};
        if (!bR1OnSpine) {
            s.r1.push_back(f.tri(q, u, w));
            return;
        }
        const VCD b1(f.jitteredVertex(4, 9, 10)), b2(f.jitteredVertex(3, 12, 7)), b3(f.jitteredVertex(5, 13, 4));
        for (CTriangle* t : {f.tri(q, w, b1), f.tri(q, b1, b2), f.tri(q, b2, b3), f.tri(q, b3, u), f.tri(u, w, b1),
                             f.tri(u, b1, b2), f.tri(u, w, b2), f.tri(w, b2, b3), f.tri(u, w, b3)}) {
            s.r1.push_back(t);
        }
    };
    if (bR1First) {
        makeR1();
        makeR0();
        s.listed = s.r1;
        s.listed.insert(s.listed.end(), s.r0.begin(), s.r0.end());
    } else {
        makeR0();
        makeR1();
        s.listed = s.r0;
        s.listed.insert(s.listed.end(), s.r1.begin(), s.r1.end());
    }
    s.outside = {f.tri(w, a1, f.jitteredVertex(13, 2, 3)), f.tri(a1, a2, f.jitteredVertex(2, 14, 1)),
                 f.tri(a2, a3, f.jitteredVertex(14, 14, 2)), f.tri(u, a3, f.jitteredVertex(2, 2, 2))};
    if (bOutside) s.outside.push_back(f.tri(u, w, f.jitteredVertex(1, 5, 13)));
    return s;
}

// A thin bubble with flat sides: two sheets of an n x n grid of squares, two cells apart, over
// one square rim in the layer z = 5 (n >= 3); the inner vertices of the top sheet lie h above the
// rim, those of the bottom sheet h below; both sheets face outward. Coplanar triangles meet at
// exactly equal angles. The seam fin hangs outside on the first rim edge, the one the split
// seeds at; topFin and bottomFin, when asked for, hang outside on one inner edge of their sheet.
// With bBottomFirst the bottom sheet is made first, so the split's first seed is on the bottom.
struct FlatBubble
{
    std::vector<CTriangle*> top, bottom;
    CTriangle* seamFin;
    CTriangle* topFin;
    CTriangle* bottomFin;
};

inline FlatBubble makeFlatBubble(CellMeshFixture& f, unsigned n, double h, bool bTopFin, bool bBottomFin,
                                 bool bBottomFirst)
{
    std::vector<VCD> vTop((n + 1) * (n + 1)), vBottom((n + 1) * (n + 1));
    for (unsigned i = 0; i <= n; ++i) {
        for (unsigned j = 0; j <= n; ++j) {
            const unsigned x(2 + 2 * i), y(2 + 2 * j);
            const size_t k(i * (n + 1) + j);
            if (i == 0 || j == 0 || i == n || j == n) {
                vTop[k] = vBottom[k] = f.vertex(x, y, 5);
                continue;
            }
            const Point3 c(f.calc.getMidPoint(cellCode(x, y, 5)));
            vTop[k] = f.vertex(x, y, 6, Point3(c.x(), c.y(), c.z() + h));
            vBottom[k] = f.vertex(x, y, 4, Point3(c.x(), c.y(), c.z() - h));
        }
    }
    auto isRim = [n](unsigned i, unsigned j) { return i == 0 || j == 0 || i == n || j == n; };
    auto makeSheet = [&](const std::vector<VCD>& v, bool bUp, std::vector<CTriangle*>& out) {
        auto face = [&](VCD a, VCD b, VCD c) { out.push_back(bUp ? f.tri(a, b, c) : f.tri(a, c, b)); };
        for (unsigned i = 0; i < n; ++i) {
            for (unsigned j = 0; j < n; ++j) {
                const VCD a(v[i * (n + 1) + j]), b(v[(i + 1) * (n + 1) + j]), c(v[(i + 1) * (n + 1) + j + 1]),
                    d(v[i * (n + 1) + j + 1]);
                // A diagonal between two rim vertices would give both sheets the same triangle.
                if (!isRim(i, j) || !isRim(i + 1, j + 1)) {
                    face(a, b, c);
                    face(a, c, d);
                } else {
                    face(a, b, d);
                    face(b, c, d);
                }
            }
        }
    };
    FlatBubble fb;
    if (bBottomFirst) makeSheet(vBottom, false, fb.bottom);
    makeSheet(vTop, true, fb.top);
    if (!bBottomFirst) makeSheet(vBottom, false, fb.bottom);
    fb.seamFin = f.tri(vTop[0], vTop[n + 1], f.vertex(3, 0, 9));
    const size_t k11(n + 2), k21(2 * (n + 1) + 1);
    fb.topFin = bTopFin ? f.tri(vTop[k11], vTop[k21], f.vertex(5, 3, 12)) : nullptr;
    fb.bottomFin = bBottomFin ? f.tri(vBottom[k21], vBottom[k11], f.vertex(5, 3, 0)) : nullptr;
    return fb;
}

inline bool sortedBySerial(const std::vector<CEdge*>& v)
{
    for (size_t i = 1; i < v.size(); ++i) {
        if (!(v[i - 1]->serial < v[i]->serial)) return false;
    }
    return true;
}

} // namespace qorvel_test
