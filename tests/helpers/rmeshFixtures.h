// Hand-made cell meshes for the coordinate-mesh tests.
//
// Vertex i of a fixture is the bundle of cell code codes[i] (i + 1 when no codes are given) at
// points[i]; triangles are index triples in their orientation. The coordinate mesh numbers its
// vertices in ascending cell code, so with the default codes vertex serial i is fixture vertex i.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Bundle.h"
#include "CMesh.h"
#include "Calc.h"
#include "Mesh.h"
#include "Progress.h"
#include "RMesh.h"
#include "geometry.h"
#include "helpers/checks.h"
#include "helpers/progressScope.h"

namespace qorvel_test
{

using VELTH_QORVEL::Bundle;
using VELTH_QORVEL::CCD;
using VELTH_QORVEL::CMesh;
using VELTH_QORVEL::Point3;
using VELTH_QORVEL::RMesh;
using VELTH_QORVEL::RTriangle;
typedef std::array<int, 3> Tri;

class RMeshFixture
{
public:
    RMeshFixture(const std::vector<Point3>& points, const std::vector<Tri>& triangles,
                 const std::vector<CCD>& codes = std::vector<CCD>(),
                 const std::vector<int>& zeroIdx = std::vector<int>(), double cellSide = 1.0)
        : calc(0.0, 0.0, 0.0, 8.0 * cellSide, 8.0 * cellSide, 8.0 * cellSide, 3), vPoints(points),
          vBundles(points.size())
    {
        for (size_t i = 0; i < vPoints.size(); ++i) {
            vCodes.push_back(codes.empty() ? static_cast<CCD>(i + 1) : codes[i]);
            vBundles[i].pVtx = &vPoints[i];
            vBundles[i].ccd = vCodes[i];
            vBundles[i].origPoint = vPoints[i];
            mCCDBundle[vCodes[i]] = &vBundles[i];
        }
        for (int z : zeroIdx) vZeroCCD.push_back(vCodes[z]);
        pCMesh.reset(new CMesh(NULL, &calc, mCCDBundle, vZeroCCD));
        for (const Tri& t : triangles) pCMesh->createT(vCodes[t[0]], vCodes[t[1]], vCodes[t[2]], 0, 0);
    }

    // The cell mesh refers to the bundle map, the bundles to the points: the fixture stays put.
    RMeshFixture(const RMeshFixture&) = delete;
    RMeshFixture& operator=(const RMeshFixture&) = delete;

    std::unique_ptr<RMesh> build()
    {
        return std::unique_ptr<RMesh>(new RMesh(pCMesh.get()));
    }

    VELTH_QORVEL::Calc calc; // cell side cellSide, 1 unless given
    std::vector<Point3> vPoints;
    std::vector<Bundle> vBundles;
    std::vector<CCD> vCodes;
    std::map<CCD, Bundle*> mCCDBundle;
    std::vector<CCD> vZeroCCD;
    std::unique_ptr<CMesh> pCMesh;
};

// The fixture's coordinate mesh in the handle the exported operations take.
inline VELTH_QORVEL::MeshPtr makeMesh(RMeshFixture& fix)
{
    return VELTH_QORVEL::MeshPtr(new VELTH_QORVEL::Mesh(fix.build().release()));
}

// The vertex serial of a coordinate-mesh vertex.
inline int idx(const Point3* p)
{
    return static_cast<int>(VELTH_QORVEL::vertexSerial(p));
}

// The alive triangles as serial triples, in creation order and corner order.
inline std::vector<Tri> aliveTriangles(const RMesh& m)
{
    std::vector<RTriangle*> vT;
    m.getAliveTriangles(vT);
    std::vector<Tri> vOut;
    for (const RTriangle* t : vT) vOut.push_back(Tri{idx(t->aCorners[0]), idx(t->aCorners[1]), idx(t->aCorners[2])});
    return vOut;
}

// The unit cube: vertex i at (bit 2, bit 1, bit 0) of i; twelve triangles with outward normals.
inline std::vector<Point3> cubePoints()
{
    std::vector<Point3> v;
    for (int i = 0; i < 8; ++i) v.push_back(Point3((i >> 2) & 1, (i >> 1) & 1, i & 1));
    return v;
}

inline std::vector<Tri> cubeTriangles()
{
    return {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
            {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
}

// Every alive triangle and its neighbour across a degree-2 edge run the edge in opposite
// directions.
inline bool isConsistentlyOriented(const RMesh& m)
{
    for (const VELTH_QORVEL::REdge* pRE : m.getREdgesRef()) {
        RTriangle* t0;
        RTriangle* t1;
        if (pRE->getTwoTriangles(t0, t1, true) && t0->needFlip(t1)) return false;
    }
    return true;
}

// Open strip of n quads along x: vertex 2i at (i, 0, 0), vertex 2i + 1 at (i, 1, 0); every
// triangle faces +z.
inline std::vector<Point3> stripPoints(int numQuads)
{
    std::vector<Point3> v;
    for (int i = 0; i <= numQuads; ++i) {
        v.push_back(Point3(i, 0, 0));
        v.push_back(Point3(i, 1, 0));
    }
    return v;
}

inline std::vector<Tri> stripTriangles(int numQuads)
{
    std::vector<Tri> v;
    for (int i = 0; i < numQuads; ++i) {
        v.push_back(Tri{2 * i, 2 * i + 2, 2 * i + 3});
        v.push_back(Tri{2 * i, 2 * i + 3, 2 * i + 1});
    }
    return v;
}

// Signed volume of the alive triangles: positive for a closed surface facing outwards.
inline double enclosedVolume(const RMesh& m)
{
    std::vector<Point3*> vCorners;
    m.getTriangleCorners(vCorners);
    return VELTH_QORVEL::computeVolume(vCorners);
}

// The mesh vertex at a position given by value; null where there is none.
inline Point3* vertexAt(const RMesh& m, const Point3& p)
{
    std::vector<Point3*> vP;
    m.getPoints(vP);
    for (Point3* q : vP) {
        if (*q == p) return q;
    }
    return NULL;
}

inline std::vector<Point3*> verticesBySerial(const RMesh& m)
{
    std::vector<Point3*> vP;
    m.getPoints(vP);
    return vP;
}

} // namespace qorvel_test
