// Fixtures of the repair tests: a named progress root with handles on its stages
// (helpers/progressScope.h), hand-made defects (flaps hung on closed pieces, sheets over one rim),
// noisy sphere shells, and the checks a repaired cell mesh must pass.
#pragma once

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "CEdge.h"
#include "CMesh.h"
#include "CTriangle.h"
#include "Calc.h"
#include "Progress.h"
#include "RemoveDecider.h"
#include "helpers/cellMeshFixtures.h"
#include "helpers/progressScope.h"

namespace qorvel_test
{

using VELTH_QORVEL::Progress;
using VELTH_QORVEL::ThreadSingleton;

// A closed tetrahedron on the edge a-b: two of its faces use a-b, so a third triangle on a-b
// makes it non-manifold without adding a border edge.
inline void hangTetrahedron(CellMeshFixture& f, VCD a, VCD b, VCD s, VCD t)
{
    f.tri(a, b, s);
    f.tri(b, a, t);
    f.tri(s, b, t);
    f.tri(a, s, t);
}

// A fan of n triangles around a centre cell, closed around it; the first numBorder rim edges
// are border edges, every other rim edge carries a closed tetrahedron as well. The fan is then
// a region of n triangles whose border component has numBorder edges.
inline std::vector<CTriangle*> makeHungFan(CellMeshFixture& f, unsigned n, unsigned numBorder)
{
    unsigned nextCell(0);
    auto newVertex = [&]() {
        const unsigned i(nextCell++);
        return f.vertex(i % 16, (i / 16) % 16, 1 + i / 256);
    };
    const VCD centre(newVertex());
    std::vector<VCD> vRim;
    for (unsigned i = 0; i < n; ++i) vRim.push_back(newVertex());
    std::vector<CTriangle*> vFan;
    for (unsigned i = 0; i < n; ++i) vFan.push_back(f.tri(centre, vRim[i], vRim[(i + 1) % n]));
    for (unsigned i = numBorder; i < n; ++i) {
        const VCD s(newVertex()), t(newVertex());
        hangTetrahedron(f, vRim[i], vRim[(i + 1) % n], s, t);
    }
    return vFan;
}

// Whether every edge with two alive triangles is run through in opposite directions by them.
inline bool consistentlyOriented(const CMesh& mesh)
{
    std::vector<CEdge*> vCE;
    mesh.getCEdges(vCE);
    for (const CEdge* e : vCE) {
        CTriangle* t0(nullptr);
        CTriangle* t1(nullptr);
        if (e->getTwoTriangles(t0, t1, true) && t0->needFlip(t1)) return false;
    }
    return true;
}

// The cells a sphere around the centre (32.5, 32.5, 32.5) of a 64^3 grid passes through, with
// noise: cells next to the shell added, then shell cells removed at random, by default only where
// the removal keeps the topology of the cell set. Free removals punch holes into stacked sheets
// and leave cavities, as noise in a scan does.
inline std::vector<std::tuple<unsigned, unsigned, unsigned>> noisyShell(unsigned seed, double radius, int numAdded,
                                                                        int numRemoved, bool bFreeRemovals = false)
{
    typedef std::tuple<unsigned, unsigned, unsigned> Cell;
    std::set<Cell> sCells;
    const double c(32.5);
    for (unsigned x = 0; x < 64; ++x)
        for (unsigned y = 0; y < 64; ++y)
            for (unsigned z = 0; z < 64; ++z) {
                const double dx(x + 0.5 - c), dy(y + 0.5 - c), dz(z + 0.5 - c);
                if (std::fabs(std::sqrt(dx * dx + dy * dy + dz * dz) - radius) < 0.87) sCells.insert(Cell(x, y, z));
            }
    std::mt19937 gen(seed);
    const std::vector<Cell> vShell(sCells.begin(), sCells.end());
    std::uniform_int_distribution<size_t> pick(0, vShell.size() - 1);
    std::uniform_int_distribution<int> step(-1, 1);
    for (int i = 0; i < numAdded; ++i) {
        const Cell& s(vShell[pick(gen)]);
        sCells.insert(Cell(std::get<0>(s) + step(gen), std::get<1>(s) + step(gen), std::get<2>(s) + step(gen)));
    }

    const VELTH_QORVEL::Calc calc(0.0, 0.0, 0.0, 64.0, 64.0, 64.0, 6);
    auto code = [](const Cell& s) { return cellCode(std::get<0>(s), std::get<1>(s), std::get<2>(s)); };
    std::vector<CCD> vCodes;
    for (const Cell& s : sCells) vCodes.push_back(code(s));
    VELTH_QORVEL::RemoveDecider decider(vCodes, &calc);
    for (int i = 0, tries = 0; i < numRemoved && tries < 100 * numRemoved; ++tries) {
        const Cell& s(vShell[pick(gen)]);
        if (sCells.count(s) == 0 || (!bFreeRemovals && !decider.isRemovable(code(s)))) continue;
        decider.registerDoomed(code(s));
        sCells.erase(s);
        ++i;
    }
    return std::vector<Cell>(sCells.begin(), sCells.end());
}

// The alive triangles as corner triples in mesh order, for comparing two runs.
inline std::vector<std::tuple<VCD, VCD, VCD>> aliveCorners(const CMesh& mesh)
{
    std::vector<CTriangle*> vT;
    mesh.getAliveTriangles(vT);
    std::vector<std::tuple<VCD, VCD, VCD>> v;
    for (const CTriangle* t : vT) v.emplace_back(t->c0, t->c1, t->c2);
    return v;
}

} // namespace qorvel_test
