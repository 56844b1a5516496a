/*
 * Groups edges into components connected through shared vertices, and picks edges by how many
 * alive triangles use them. The grouping floods outwards from a seed edge through a sorted table
 * of (vertex code, edge) pairs, blanking entries as it goes. The picking sorts one entry per
 * triangle side and tests the length of each run of equal edges.
 */
#include "edgeComponents.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "sortMT.h"
#include "tools.h"
#include "transformMT.h"

namespace VELTH_QORVEL
{

namespace
{
typedef std::pair<VCD, CEdge*> VCDEdge;

// A run of 4 matches the codes 4, -2, -3 and -4. Code 0 finds nothing, since a run has at least
// one entry.
bool degreeMatches(int code, size_t c)
{
    if (code >= 0) return c == static_cast<size_t>(code);
    switch (code) {
    case -1:
        return c % 2 == 1;
    case -2:
        return c % 2 == 0;
    case -3:
        return c >= 3;
    case -4:
        return c % 2 == 0 && c >= 4;
    default:
        return false;
    }
}
} // namespace

void createCC(std::vector<CEdge*> vCE, std::vector<std::vector<CEdge*>>& components)
{
    std::vector<VCDEdge> vVCD2CE;
    transformNMT(vCE, vVCD2CE, 2, [](CEdge* pCE, std::vector<VCDEdge>::iterator out) {
        out[0] = VCDEdge(pCE->getV0(), pCE);
        out[1] = VCDEdge(pCE->getV1(), pCE);
    });
    // The binary search below needs this order; it also makes each seed the pair with the smallest
    // vertex code of its component.
    sortByFirstMT(vVCD2CE);

    std::vector<CEdge*> vStack;
    for (VCDEdge& seed : vVCD2CE) {
        if (seed.second == NULL) continue;
        components.emplace_back();
        std::vector<CEdge*>& vComponent(components.back());
        vStack.push_back(seed.second);
        while (!vStack.empty()) {
            CEdge* e(vStack.back());
            vStack.pop_back();
            vComponent.push_back(e);
            for (VCD v : {e->getV0(), e->getV1()}) {
                auto q_it(std::lower_bound(vVCD2CE.begin(), vVCD2CE.end(), v,
                                           [](const VCDEdge& p, VCD key) { return p.first < key; }));
                QASSERT(q_it!=vVCD2CE.end());
                for (; q_it != vVCD2CE.end() && q_it->first == v; ++q_it) {
                    if (q_it->second == NULL) continue;
                    vStack.push_back(q_it->second);
                    // Blanking the pair keeps it from being followed again, which ends the flood;
                    // its key stays, so the search still works.
                    q_it->second = NULL;
                }
            }
        }
        // An edge is reached from both its ends, and the seed once more through its own pair.
        sortUniqueBySerial(vComponent);
    }

    size_t num(0);
    for (const std::vector<CEdge*>& vComponent : components) num += vComponent.size();
    // A repeated input edge was merged by the sort above, so the totals would differ.
    QASSERT(num==vCE.size());
}

void getEdgesWithDegree(int deg, const std::vector<CTriangle*>& triangles, std::vector<CEdge*>& edges)
{
    edges.reserve(edges.size() + 3 * triangles.size());
    for (const CTriangle* t : triangles) {
        if (!t->bAlive) continue;
        for (int i = 0; i < 3; ++i) edges.push_back(t->getCEdge(i));
    }
    // The run count below needs equal pointers side by side, so each edge must have its own
    // serial.
    sortMT(edges.begin(), edges.end(), Func_ltSerial());
    std::vector<CEdge*> vKept;
    for (size_t i = 0; i < edges.size();) {
        size_t j(i + 1);
        while (j < edges.size() && edges[j] == edges[i]) ++j;
        if (degreeMatches(deg, j - i)) vKept.push_back(edges[i]);
        i = j;
    }
    edges.swap(vKept);
}

} // namespace VELTH_QORVEL
