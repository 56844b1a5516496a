// Laplacian smoothing of a whole coordinate mesh.
//
// All neighbourhoods are gathered once in one sorted list of (vertex, neighbour) pairs, so that
// an iteration is a single pass over that list; the means of an iteration are all taken from the
// positions at its start and applied afterwards, so that the result does not depend on the order
// of the vertices.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "PostProcessingRoot.h"
#include "REdge.h"
#include "RMesh.h"
#include "qorvel_api_functions.h"
#include "sortMT.h"
#include "tools.h"
#include "transformMT.h"

namespace VELTH_QORVEL
{

namespace
{

typedef std::pair<Point3*, Point3*> VertexPair;

struct Func_ltVertexPair
{
    bool operator()(const VertexPair& a, const VertexPair& b) const
    {
        if (a.first != b.first) return vertexSerial(a.first) < vertexSerial(b.first);
        return vertexSerial(a.second) < vertexSerial(b.second);
    }
};

struct VertexMove
{
    Point3* pVtx;
    Point3 target;
};

} // namespace

void laplacianSmoothing(MeshPtr mesh, int iterations)
{
    if (!mesh) {
        warning(QLOCATION, "no mesh given, nothing to smooth");
        return;
    }
    std::vector<std::pair<std::string, double>> vStages{{"border", 1}, {"list", 2}};
    for (int i = 0; i < iterations; ++i) vStages.emplace_back("it%" + toString(i), 10);
    vStages.emplace_back("RM_kdeg", 10);
    PostProcessingRoot root("Smoothing", vStages);
    Progress* pRoot(ThreadSingleton<Progress>::getInstance());

    RMesh* pRMesh(mesh->getRMesh());
    const std::vector<REdge*>& vEdges(pRMesh->getREdgesRef());

    // Border vertices stay where they are, so that the outline keeps its shape.
    Progress* pStage(pRoot->getChildProgressSetTodo("border", vEdges.size()));
    std::vector<Point3*> vBorder;
    for (const REdge* pRE : vEdges) {
        pStage->incProgressByOne();
        if (pRE->getDegree() != 1) continue;
        vBorder.push_back(pRE->getVtx0());
        vBorder.push_back(pRE->getVtx1());
    }
    sortMT(vBorder.begin(), vBorder.end(), Func_ltVtx());
    vBorder.erase(std::unique(vBorder.begin(), vBorder.end()), vBorder.end());
    pStage->setDone(true);

    // Dead edges count too: their ends stay each other's neighbours.
    pStage = pRoot->getChildProgressSetTodo("list", vEdges.size());
    const auto isBorder = [&vBorder](Point3* p) {
        const auto it(std::lower_bound(vBorder.begin(), vBorder.end(), p, Func_ltVtx()));
        return it != vBorder.end() && *it == p;
    };
    std::vector<VertexPair> vPairs;
    vPairs.reserve(2 * vEdges.size());
    for (const REdge* pRE : vEdges) {
        pStage->incProgressByOne();
        if (!isBorder(pRE->getVtx0())) vPairs.emplace_back(pRE->getVtx0(), pRE->getVtx1());
        if (!isBorder(pRE->getVtx1())) vPairs.emplace_back(pRE->getVtx1(), pRE->getVtx0());
    }
    sortMT(vPairs.begin(), vPairs.end(), Func_ltVertexPair());
    pStage->setDone(true);

    // One run of pairs per vertex; vRunStart ends with the list's end.
    std::vector<size_t> vRunStart;
    for (size_t i = 0; i < vPairs.size(); ++i) {
        if (i == 0 || vPairs[i].first != vPairs[i - 1].first) vRunStart.push_back(i);
    }
    const size_t numRuns(vRunStart.size());
    vRunStart.push_back(vPairs.size());
    std::vector<VertexMove> vMoves(numRuns);
    for (int i = 0; i < iterations; ++i) {
        pStage = pRoot->getChildProgressSetTodo("it%" + toString(i), vPairs.size());
        // The means read positions only: the moves come after all of them.
        forEachRangeMT(numRuns, [&](size_t first, size_t last) {
            for (size_t r = first; r < last; ++r) {
                double sx(0.0), sy(0.0), sz(0.0);
                for (size_t k = vRunStart[r]; k < vRunStart[r + 1]; ++k) {
                    sx += vPairs[k].second->x();
                    sy += vPairs[k].second->y();
                    sz += vPairs[k].second->z();
                }
                const double count(static_cast<double>(vRunStart[r + 1] - vRunStart[r]));
                vMoves[r] = VertexMove{vPairs[vRunStart[r]].first, Point3(sx / count, sy / count, sz / count)};
            }
        });
        for (size_t r = 0; r < numRuns; ++r) pStage->incProgressBy(vRunStart[r + 1] - vRunStart[r]);
        // Coordinates stay unique: a mean that another vertex already occupies is not taken.
        for (const VertexMove& move : vMoves) {
            if (pRMesh->hasVertex(move.target) || move.target == *move.pVtx) continue;
            pRMesh->updateVertex(move.pVtx, move.target);
        }
    }

    pRMesh->killDegenerate();
    root.finish();
}

} // namespace VELTH_QORVEL
