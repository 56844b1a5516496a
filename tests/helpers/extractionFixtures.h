// Cell sets built in the test (blocks, layers, rings, blobs) and the extraction over them, with
// the counts that tell a closed surface from a broken one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "Bundle.h"
#include "CEdge.h"
#include "CMesh.h"
#include "CTriangle.h"
#include "Calc.h"
#include "Point3.h"
#include "Progress.h"
#include "Voro.h"
#include "helpers/cellMeshFixtures.h"

namespace qorvel_test
{

using VELTH_QORVEL::Voro;

struct CellIndex
{
    unsigned x, y, z;
};

// A 64^3 grid of unit cells at the origin, one bundle at the centre of every occupied cell, and
// the Voro over them once extract() is called. The calling thread's progress root is named for
// the test's lifetime, as a meshing operation would name it.
class ExtractionFixture
{
public:
    ExtractionFixture() : calc(0.0, 0.0, 0.0, 64.0, 64.0, 64.0, 6)
    {
        VELTH_QORVEL::ThreadSingleton<VELTH_QORVEL::Progress>::getInstance()->name = "ExtractionTest";
    }
    ~ExtractionFixture()
    {
        pMesh.reset();
        pVoro.reset();
        VELTH_QORVEL::ThreadSingleton<VELTH_QORVEL::Progress>::getInstance()->reset();
    }

    CCD cell(unsigned x, unsigned y, unsigned z)
    {
        const CCD c(cellCode(x, y, z));
        if (mCCDBundle.count(c)) return c;
        points.push_back(calc.getMidPoint(c));
        bundles.push_back(Bundle{&points.back(), c, points.back()});
        mCCDBundle[c] = &bundles.back();
        return c;
    }

    void block(unsigned x0, unsigned y0, unsigned z0, unsigned nx, unsigned ny, unsigned nz)
    {
        for (unsigned x = x0; x < x0 + nx; ++x)
            for (unsigned y = y0; y < y0 + ny; ++y)
                for (unsigned z = z0; z < z0 + nz; ++z) cell(x, y, z);
    }

    // Builds the Voro over the cells made so far and extracts; the fixture owns the mesh.
    CMesh& extract()
    {
        pVoro.reset(new Voro(&calc, mCCDBundle, vZeroCCD, VELTH_QORVEL::TM_FAT));
        pVoro->fatExtractTriangles();
        pMesh.reset(pVoro->getCMesh());
        return *pMesh;
    }

    Voro& voro()
    {
        return *pVoro;
    }
    CMesh& mesh()
    {
        return *pMesh;
    }

    Calc calc;
    std::deque<Point3> points;
    std::deque<Bundle> bundles;
    std::map<CCD, Bundle*> mCCDBundle;
    std::vector<CCD> vZeroCCD;
    std::unique_ptr<Voro> pVoro;
    std::unique_ptr<CMesh> pMesh;
};

// Counts of the alive part of a cell mesh.
struct SurfaceStats
{
    size_t numTriangles = 0;
    size_t numEdges = 0; // edges with at least one alive triangle
    size_t numVertices = 0;
    std::map<int, size_t> edgesByDegree;
    // Vertices whose triangles do not form one fan joined across edges of degree two.
    size_t numPinchedVertices = 0;

    long euler() const
    {
        return static_cast<long>(numVertices) - static_cast<long>(numEdges) + static_cast<long>(numTriangles);
    }
    bool closedManifold() const
    {
        return numTriangles > 0 && edgesByDegree.size() == 1 && edgesByDegree.count(2) && numPinchedVertices == 0;
    }
    size_t edgesOfDegree(int d) const
    {
        const auto q_it(edgesByDegree.find(d));
        return q_it == edgesByDegree.end() ? 0 : q_it->second;
    }
    size_t edgesAbove2() const
    {
        size_t n(0);
        for (const auto& e : edgesByDegree) n += e.first > 2 ? e.second : 0;
        return n;
    }
};

inline SurfaceStats surfaceStats(const CMesh& mesh)
{
    SurfaceStats s;
    std::vector<CTriangle*> vT;
    mesh.getAliveTriangles(vT);
    s.numTriangles = vT.size();
    std::set<VCD> sV;
    for (const CTriangle* t : vT) sV.insert({t->c0, t->c1, t->c2});
    s.numVertices = sV.size();
    std::vector<CEdge*> vE;
    mesh.getCEdges(vE);
    for (const CEdge* e : vE) {
        const int d(e->getDegree());
        if (d == 0) continue;
        ++s.numEdges;
        ++s.edgesByDegree[d];
    }
    for (VCD v : sV) {
        std::vector<CTriangle*> vInc;
        mesh.getIncidentT(v, vInc);
        // Flood the fan from its first triangle across manifold edges that contain v.
        std::set<const CTriangle*> sSeen{vInc.front()};
        std::vector<const CTriangle*> vStack{vInc.front()};
        while (!vStack.empty()) {
            const CTriangle* t(vStack.back());
            vStack.pop_back();
            for (int i = 0; i < 3; ++i) {
                const CEdge* e(t->getCEdge(i));
                if (t->getCorner(i) == v || e->getDegree() != 2) continue;
                const CTriangle* o(e->getUniqueOtherTriangle(t));
                if (o != nullptr && sSeen.insert(o).second) vStack.push_back(o);
            }
        }
        if (sSeen.size() != vInc.size()) ++s.numPinchedVertices;
    }
    return s;
}

// Grid vertex codes around the trouble spots of a mesh, as the repair pass asks the refinement
// for them: the vertices shared by the three cells of a border triangle and by the two ends of an
// edge with four triangles.
inline std::vector<VCD> troubleVertices(const CMesh& mesh, const Calc& calc)
{
    std::vector<VCD> vOut;
    std::vector<CEdge*> vBorder, vDeg4;
    mesh.getDegN(1, vBorder);
    mesh.getDegN(4, vDeg4);
    // Each cell names eight distinct vertices, so a code met `times` times is shared by all cells.
    auto addShared = [&](const std::vector<CCD>& vCells, size_t times) {
        std::vector<VCD> v;
        for (CCD c : vCells) {
            CCD a[8] = {c};
            calc.completeArrayPlus(a);
            v.insert(v.end(), a, a + 8);
        }
        std::sort(v.begin(), v.end());
        for (size_t i = 0; i < v.size();) {
            size_t j(i);
            while (j < v.size() && v[j] == v[i]) ++j;
            if (j - i == times) vOut.push_back(v[i]);
            i = j;
        }
    };
    for (const CEdge* e : vBorder) {
        const CTriangle* t(e->getTriangle(true, true));
        addShared({t->c0, t->c1, t->c2}, 3);
    }
    for (const CEdge* e : vDeg4) addShared({e->v0, e->v1}, 2);
    std::sort(vOut.begin(), vOut.end());
    vOut.erase(std::unique(vOut.begin(), vOut.end()), vOut.end());
    return vOut;
}

// A lumpy solid: the union of a few random balls around the grid centre, seeded for repeatability.
inline std::vector<CellIndex> randomBlob(unsigned seed, int numBalls)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> centre(24.0, 40.0), radius(2.5, 7.0);
    std::set<std::tuple<unsigned, unsigned, unsigned>> sCells;
    for (int b = 0; b < numBalls; ++b) {
        const double cx(centre(gen)), cy(centre(gen)), cz(centre(gen)), r(radius(gen));
        for (int x = static_cast<int>(cx - r) - 1; x <= static_cast<int>(cx + r) + 1; ++x)
            for (int y = static_cast<int>(cy - r) - 1; y <= static_cast<int>(cy + r) + 1; ++y)
                for (int z = static_cast<int>(cz - r) - 1; z <= static_cast<int>(cz + r) + 1; ++z) {
                    const double dx(x + 0.5 - cx), dy(y + 0.5 - cy), dz(z + 0.5 - cz);
                    if (dx * dx + dy * dy + dz * dz <= r * r) sCells.insert(std::make_tuple(x, y, z));
                }
    }
    std::vector<CellIndex> v;
    for (const auto& c : sCells) v.push_back({std::get<0>(c), std::get<1>(c), std::get<2>(c)});
    return v;
}

} // namespace qorvel_test
