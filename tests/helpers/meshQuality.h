// Geometric quality of a finished mesh, independent of the library's own mesh classes: edges by
// triangle count, Euler characteristic, enclosed volume, longest edge, folds and triangle pairs
// that cut each other. The end-to-end tests measure the program's output files with it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Point3.h"
#include "qorvel_api_io.h"

namespace qorvel_test
{

struct IndexedMesh
{
    std::vector<std::array<double, 3>> vVertices;
    std::vector<std::array<int, 3>> vTriangles;
};

struct MeshQuality
{
    size_t numBorder = 0;      // edges of one triangle
    size_t numNonManifold = 0; // edges of three or more
    long euler = 0;
    size_t numFolds = 0;       // two-triangle edges whose normals are more than 120 degrees apart
    size_t numCuttingPairs = 0; // triangle pairs without a common corner that intersect
    double volume = 0.0;
    double longestEdge = 0.0;
};

namespace quality_detail
{

typedef std::array<double, 3> V3;

inline V3 sub(const V3& a, const V3& b)
{
    return V3{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

inline V3 cross(const V3& a, const V3& b)
{
    return V3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

inline double dot(const V3& a, const V3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline double norm(const V3& a)
{
    return std::sqrt(dot(a, a));
}

// Separating axes of two triangles: both normals and the nine cross products of their sides;
// for (nearly) coplanar triangles the in-plane normals of all six sides. Triangles that only
// touch count as apart.
inline bool trianglesIntersect(const V3 a[3], const V3 b[3])
{
    const V3 ea[3] = {sub(a[1], a[0]), sub(a[2], a[1]), sub(a[0], a[2])};
    const V3 eb[3] = {sub(b[1], b[0]), sub(b[2], b[1]), sub(b[0], b[2])};
    const V3 na(cross(ea[0], ea[1])), nb(cross(eb[0], eb[1]));
    std::vector<V3> vAxes{na, nb};
    for (const V3& u : ea)
        for (const V3& v : eb) vAxes.push_back(cross(u, v));
    const double scale(std::max(norm(na), norm(nb)));
    if (norm(cross(na, nb)) <= 1e-12 * scale * scale) {
        for (const V3& u : ea) vAxes.push_back(cross(na, u));
        for (const V3& v : eb) vAxes.push_back(cross(na, v));
    }
    for (const V3& axis : vAxes) {
        const double len(norm(axis));
        if (len <= 1e-12 * scale) continue;
        double minA(dot(axis, a[0])), maxA(minA), minB(dot(axis, b[0])), maxB(minB);
        for (int i = 1; i < 3; ++i) {
            minA = std::min(minA, dot(axis, a[i]));
            maxA = std::max(maxA, dot(axis, a[i]));
            minB = std::min(minB, dot(axis, b[i]));
            maxB = std::max(maxB, dot(axis, b[i]));
        }
        // Slack relative to the triangles' size: rounding must not turn triangles that only
        // meet into a cut.
        const double eps(1e-9 * len * std::sqrt(scale));
        if (maxA <= minB + eps || maxB <= minA + eps) return false;
    }
    return true;
}

} // namespace quality_detail

// The mesh the program wrote to a PLY file: vertices in file order, faces by vertex index.
inline bool readIndexedPly(const std::string& path, IndexedMesh& mesh)
{
    using VELTH_QORVEL::Point3;
    std::vector<Point3> vVertices, vCorners;
    if (!VELTH_QORVEL::readPly(path.c_str(), true, vVertices)) return false;
    if (!VELTH_QORVEL::readPly(path.c_str(), false, vCorners)) return false;
    std::map<std::array<double, 3>, int> mIndex;
    mesh = IndexedMesh();
    for (const Point3& p : vVertices) {
        const std::array<double, 3> xyz{p.x(), p.y(), p.z()};
        mIndex.emplace(xyz, static_cast<int>(mesh.vVertices.size()));
        mesh.vVertices.push_back(xyz);
    }
    for (size_t i = 0; i + 2 < vCorners.size(); i += 3) {
        std::array<int, 3> t;
        for (int k = 0; k < 3; ++k) {
            const auto it(mIndex.find({vCorners[i + k].x(), vCorners[i + k].y(), vCorners[i + k].z()}));
            if (it == mIndex.end()) return false;
            t[k] = it->second;
        }
        mesh.vTriangles.push_back(t);
    }
    return true;
}

inline MeshQuality measureQuality(const IndexedMesh& mesh)
{
    using namespace quality_detail;
    MeshQuality q;
    const std::vector<V3>& vV(mesh.vVertices);
    const std::vector<std::array<int, 3>>& vT(mesh.vTriangles);
    std::vector<V3> vNormal(vT.size());
    std::map<std::pair<int, int>, std::vector<size_t>> mEdgeT;
    std::vector<bool> vUsed(vV.size(), false);
    for (size_t i = 0; i < vT.size(); ++i) {
        const std::array<int, 3>& t(vT[i]);
        const V3 n(cross(sub(vV[t[1]], vV[t[0]]), sub(vV[t[2]], vV[t[0]])));
        const double len(norm(n));
        vNormal[i] = len > 0.0 ? V3{n[0] / len, n[1] / len, n[2] / len} : V3{0.0, 0.0, 0.0};
        q.volume += dot(vV[t[0]], cross(vV[t[1]], vV[t[2]])) / 6.0;
        for (int k = 0; k < 3; ++k) {
            vUsed[t[k]] = true;
            const int u(t[k]), w(t[(k + 1) % 3]);
            mEdgeT[std::make_pair(std::min(u, w), std::max(u, w))].push_back(i);
            q.longestEdge = std::max(q.longestEdge, norm(sub(vV[u], vV[w])));
        }
    }
    for (const auto& edge : mEdgeT) {
        const std::vector<size_t>& v(edge.second);
        if (v.size() == 1) ++q.numBorder;
        if (v.size() > 2) ++q.numNonManifold;
        if (v.size() == 2 && dot(vNormal[v[0]], vNormal[v[1]]) < -0.5) ++q.numFolds;
    }
    q.euler = static_cast<long>(std::count(vUsed.begin(), vUsed.end(), true)) - static_cast<long>(mEdgeT.size()) +
              static_cast<long>(vT.size());

    // Broad phase: each triangle's bounding box goes into the cells of a grid about as fine as
    // the longest edge; only triangles that share a cell and whose boxes overlap are tested.
    if (vT.empty() || !(q.longestEdge > 0.0)) return q;
    V3 lo(vV[vT[0][0]]);
    for (const auto& t : vT)
        for (int k = 0; k < 3; ++k)
            for (int d = 0; d < 3; ++d) lo[d] = std::min(lo[d], vV[t[k]][d]);
    const double cell(q.longestEdge);
    std::vector<std::array<V3, 2>> vBox(vT.size());
    std::unordered_map<uint64_t, std::vector<uint32_t>> mCellT;
    const auto cellOf = [&](double x, int d) { return static_cast<uint64_t>((x - lo[d]) / cell); };
    for (size_t i = 0; i < vT.size(); ++i) {
        V3 bmin(vV[vT[i][0]]), bmax(bmin);
        for (int k = 1; k < 3; ++k)
            for (int d = 0; d < 3; ++d) {
                bmin[d] = std::min(bmin[d], vV[vT[i][k]][d]);
                bmax[d] = std::max(bmax[d], vV[vT[i][k]][d]);
            }
        vBox[i] = {bmin, bmax};
        for (uint64_t x = cellOf(bmin[0], 0); x <= cellOf(bmax[0], 0); ++x)
            for (uint64_t y = cellOf(bmin[1], 1); y <= cellOf(bmax[1], 1); ++y)
                for (uint64_t z = cellOf(bmin[2], 2); z <= cellOf(bmax[2], 2); ++z)
                    mCellT[(x << 42) | (y << 21) | z].push_back(static_cast<uint32_t>(i));
    }
    std::vector<std::pair<uint32_t, uint32_t>> vPairs;
    for (const auto& c : mCellT) {
        const std::vector<uint32_t>& v(c.second);
        for (size_t i = 0; i < v.size(); ++i)
            for (size_t j = i + 1; j < v.size(); ++j) {
                const uint32_t s(std::min(v[i], v[j])), t(std::max(v[i], v[j]));
                bool bApart(false);
                for (int d = 0; d < 3; ++d) bApart = bApart || vBox[s][1][d] < vBox[t][0][d] || vBox[t][1][d] < vBox[s][0][d];
                if (!bApart) vPairs.emplace_back(s, t);
            }
    }
    std::sort(vPairs.begin(), vPairs.end());
    vPairs.erase(std::unique(vPairs.begin(), vPairs.end()), vPairs.end());
    for (const auto& pr : vPairs) {
        const std::array<int, 3>& s(vT[pr.first]);
        const std::array<int, 3>& t(vT[pr.second]);
        bool bShared(false);
        for (int a : s)
            for (int b : t) bShared = bShared || a == b;
        if (bShared) continue;
        const V3 a[3] = {vV[s[0]], vV[s[1]], vV[s[2]]};
        const V3 b[3] = {vV[t[0]], vV[t[1]], vV[t[2]]};
        if (trianglesIntersect(a, b)) ++q.numCuttingPairs;
    }
    return q;
}

} // namespace qorvel_test
