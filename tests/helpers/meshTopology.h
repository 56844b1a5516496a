// The topology of a mesh as a host sees it through the exported interface: vertex positions and
// index triples, and the edge counts that tell a closed, consistently oriented surface.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "qorvel_api.h"

namespace qorvel_test
{

struct MeshData
{
    std::vector<VELTH_QORVEL::Point3> vPoints;
    std::vector<int> vIndices;
};

inline MeshData meshData(const VELTH_QORVEL::MeshPtr& mesh)
{
    std::vector<VELTH_QORVEL::Point3*> vP;
    MeshData data;
    mesh->getVertexIndexData(vP, data.vIndices);
    for (const VELTH_QORVEL::Point3* p : vP) data.vPoints.push_back(*p);
    return data;
}

struct Topology
{
    int64_t numVertices;
    int64_t numEdges;
    int64_t numTriangles;
    int64_t numBorderEdges;
    int64_t numNonManifoldEdges;
    // No directed edge is used by two triangles: neighbours agree on their orientation.
    bool bOriented;

    int64_t euler() const
    {
        return numVertices - numEdges + numTriangles;
    }
    bool isClosedManifold() const
    {
        return numTriangles > 0 && numBorderEdges == 0 && numNonManifoldEdges == 0;
    }
};

inline Topology topology(const MeshData& data)
{
    std::map<std::pair<int, int>, int> mEdgeDegree;
    std::set<std::pair<int, int>> sDirected;
    Topology t{static_cast<int64_t>(data.vPoints.size()), 0, static_cast<int64_t>(data.vIndices.size() / 3), 0, 0,
               true};
    for (size_t i = 0; i < data.vIndices.size(); i += 3) {
        for (int k = 0; k < 3; ++k) {
            const int a(data.vIndices[i + k]), b(data.vIndices[i + (k + 1) % 3]);
            ++mEdgeDegree[std::make_pair(std::min(a, b), std::max(a, b))];
            if (!sDirected.insert(std::make_pair(a, b)).second) t.bOriented = false;
        }
    }
    t.numEdges = static_cast<int64_t>(mEdgeDegree.size());
    for (const auto& edge : mEdgeDegree) {
        if (edge.second == 1) ++t.numBorderEdges;
        if (edge.second > 2) ++t.numNonManifoldEdges;
    }
    return t;
}

} // namespace qorvel_test
