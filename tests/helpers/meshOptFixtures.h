// Fixtures of the mesh optimisation tests and benchmarks: generated surfaces as points and index
// triples (orientation order), the topology counts the tests compare, and a progress recorder.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Point3.h"
#include "REdge.h"
#include "RMesh.h"
#include "progressRecorder.h" // beside this file, so the benchmarks reach it as well

namespace qorvel_test
{

typedef std::array<int, 3> Tri;

// A closed sphere: the icosahedron with every face cut into n x n triangles and the vertices
// pushed out onto the sphere. 20 n^2 triangles, 10 n^2 + 2 vertices, all faces oriented
// outwards; edges are about 1.05 * radius / n long.
inline void geodesicSphere(int n, double radius, std::vector<VELTH_QORVEL::Point3>& vPoints,
                           std::vector<Tri>& vTriangles)
{
    using VELTH_QORVEL::Point3;
    const double phi((1.0 + std::sqrt(5.0)) / 2.0);
    const double aIco[12][3] = {{-1, phi, 0}, {1, phi, 0}, {-1, -phi, 0}, {1, -phi, 0}, {0, -1, phi}, {0, 1, phi},
                                {0, -1, -phi}, {0, 1, -phi}, {phi, 0, -1}, {phi, 0, 1}, {-phi, 0, -1}, {-phi, 0, 1}};
    int aFaces[20][3] = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                         {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
                         {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};

    // A lattice point is named by the icosahedron corners it mixes and their weights, sorted by
    // corner, so that the faces that share it find the same vertex.
    typedef std::array<int, 6> Key;
    std::map<Key, int> mKeyVertex;
    const auto vertexOf = [&](const int aCorner[3], const int aWeight[3]) {
        std::vector<std::pair<int, int>> v;
        for (int i = 0; i < 3; ++i) {
            if (aWeight[i] != 0) v.emplace_back(aCorner[i], aWeight[i]);
        }
        std::sort(v.begin(), v.end());
        Key key{-1, -1, -1, -1, -1, -1};
        double x(0.0), y(0.0), z(0.0);
        for (size_t i = 0; i < v.size(); ++i) {
            key[2 * i] = v[i].first;
            key[2 * i + 1] = v[i].second;
            x += aIco[v[i].first][0] * v[i].second;
            y += aIco[v[i].first][1] * v[i].second;
            z += aIco[v[i].first][2] * v[i].second;
        }
        const auto it(mKeyVertex.find(key));
        if (it != mKeyVertex.end()) return it->second;
        const double len(std::sqrt(x * x + y * y + z * z));
        vPoints.emplace_back(radius * x / len, radius * y / len, radius * z / len);
        mKeyVertex.emplace(key, static_cast<int>(vPoints.size()) - 1);
        return static_cast<int>(vPoints.size()) - 1;
    };

    for (int (&f)[3] : aFaces) {
        const double* A(aIco[f[0]]);
        const double* B(aIco[f[1]]);
        const double* C(aIco[f[2]]);
        const double ux(B[0] - A[0]), uy(B[1] - A[1]), uz(B[2] - A[2]);
        const double vx(C[0] - A[0]), vy(C[1] - A[1]), vz(C[2] - A[2]);
        const double nx(uy * vz - uz * vy), ny(uz * vx - ux * vz), nz(ux * vy - uy * vx);
        const double outwards(nx * (A[0] + B[0] + C[0]) + ny * (A[1] + B[1] + C[1]) + nz * (A[2] + B[2] + C[2]));
        if (outwards < 0.0) std::swap(f[1], f[2]);

        // P(i, j) = A + (B - A) i / n + (C - A) j / n.
        const auto P = [&](int i, int j) {
            const int aWeight[3] = {n - i - j, i, j};
            return vertexOf(f, aWeight);
        };
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i + j < n; ++i) {
                vTriangles.push_back({P(i, j), P(i + 1, j), P(i, j + 1)});
                if (i + j < n - 1) vTriangles.push_back({P(i + 1, j), P(i + 1, j + 1), P(i, j + 1)});
            }
        }
    }
}

// A flat nx x ny grid of unit squares in the plane z = 0: vertex j (nx + 1) + i at (i, j, 0);
// square (i, j) is cut along its diagonal from (i, j) to (i + 1, j + 1); all faces face +z.
inline void flatGrid(int nx, int ny, std::vector<VELTH_QORVEL::Point3>& vPoints, std::vector<Tri>& vTriangles)
{
    for (int j = 0; j <= ny; ++j) {
        for (int i = 0; i <= nx; ++i) vPoints.emplace_back(i, j, 0.0);
    }
    const auto v = [nx](int i, int j) { return j * (nx + 1) + i; };
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            vTriangles.push_back({v(i, j), v(i + 1, j), v(i + 1, j + 1)});
            vTriangles.push_back({v(i, j), v(i + 1, j + 1), v(i, j + 1)});
        }
    }
}

// A closed torus around the z axis, radii R (of the ring) and r (of the tube): vertex
// i numMinor + j at ring angle 2 pi i / numMajor and tube angle 2 pi j / numMinor; every quad cut
// along one diagonal, all faces facing outwards. With numMinor 3 every cross-section of the tube
// is a triangle of edges without a face: a collapse along one of them would pinch the tube.
inline void gridTorus(int numMajor, int numMinor, double R, double r, std::vector<VELTH_QORVEL::Point3>& vPoints,
                      std::vector<Tri>& vTriangles)
{
    const double pi(3.14159265358979323846);
    for (int i = 0; i < numMajor; ++i) {
        const double u(2.0 * pi * i / numMajor);
        for (int j = 0; j < numMinor; ++j) {
            const double w(2.0 * pi * j / numMinor);
            vPoints.emplace_back((R + r * std::cos(w)) * std::cos(u), (R + r * std::cos(w)) * std::sin(u),
                                 r * std::sin(w));
        }
    }
    const auto v = [numMajor, numMinor](int i, int j) { return (i % numMajor) * numMinor + j % numMinor; };
    // d/du x d/dw points away from the tube's axis.
    for (int i = 0; i < numMajor; ++i) {
        for (int j = 0; j < numMinor; ++j) {
            vTriangles.push_back({v(i, j), v(i + 1, j), v(i + 1, j + 1)});
            vTriangles.push_back({v(i, j), v(i + 1, j + 1), v(i, j + 1)});
        }
    }
}

struct MeshShape
{
    uint64_t numT;
    size_t numBorder;      // edges of degree 1
    size_t numNonManifold; // edges of degree 3 or more
    long euler;            // vertices - edges + triangles of the alive part
};

inline MeshShape meshShape(const VELTH_QORVEL::RMesh& m)
{
    std::vector<VELTH_QORVEL::REdge*> vBorder, vNonManifold, vAlive;
    m.getDegN(1, vBorder);
    m.getDegN(-1, vNonManifold);
    m.getDegN(-99, vAlive);
    std::vector<VELTH_QORVEL::Point3*> vP;
    m.getPoints(vP);
    const uint64_t numT(m.getNumT());
    return MeshShape{numT, vBorder.size(), vNonManifold.size(),
                     static_cast<long>(vP.size()) - static_cast<long>(vAlive.size()) + static_cast<long>(numT)};
}

} // namespace qorvel_test
