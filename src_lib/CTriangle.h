// CTriangle: a triangle of the cell mesh, its corners named by the cells that hold them.
//
// Triangles live in the mesh's pool and are never freed singly: a removed triangle is only
// marked dead and checked out of its edges, so every pointer to it stays valid until the mesh
// is reset. Geometry is always read through the mesh (the bundles' points), never from the codes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <set>
#include <vector>

#include "Point3.h"
#include "Vector3.h"
#include "sortMT.h"

namespace VELTH_QORVEL
{

typedef uint64_t CCD;
typedef uint64_t VCD;

class CEdge;
class CMesh;
class CPatch;
class CTriangle;

// Orders mesh elements (triangles, edges, patches) by creation. Memory addresses must not
// decide any order, so every element carries the serial number it got when it was made.
struct Func_ltSerial
{
    template <typename T> bool operator()(const T* a, const T* b) const
    {
        return a->serial < b->serial;
    }
};

// Sorts by creation and removes repeats.
template <typename T> void sortUniqueBySerial(std::vector<T*>& v)
{
    sortMT(v.begin(), v.end(), Func_ltSerial());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Triangle sets that are walked in an order that changes the mesh (kills, flips).
typedef std::set<CTriangle*, Func_ltSerial> CTriangleSet;

class CTriangle
{
public:
    CTriangle(VCD v0, VCD v1, VCD v2, VCD blockVCD, int blockConfig, size_t serial)
        : pCE01(NULL), pCE12(NULL), pCE20(NULL), pPatch(NULL), c0(v0), c1(v1), c2(v2), blockVCD(blockVCD),
          blockConfig(blockConfig), bVisited(false), bAlive(true), bSeam(true), serial(serial)
    {
    }

    // Checks the triangle out of its edges and the vertex map and marks it dead. The corners,
    // edge pointers and patch pointer stay as they were.
    void kill(CMesh* pMesh);
    bool isAlive() const
    {
        return bAlive;
    }

    VCD getCorner(int i) const;
    // The edge opposite corner i.
    CEdge* getCEdge(int i) const;
    // Index of corner v.
    int getICI(VCD v) const;
    // Index of the first corner that is neither a nor b: the corner opposite the edge a-b.
    int getICI(VCD a, VCD b) const;
    CCD getThirdCCD(CCD a, CCD b) const;
    void getSortedCorners(CCD& a, CCD& b, CCD& c) const;
    // 1 if a->b runs with the orientation, 2 if b->a does, 0 if a-b is no edge of this triangle.
    int getHEDirection2(VCD a, VCD b) const;
    // Whether this and other run through their shared edge in the same direction.
    bool needFlip(const CTriangle* other) const;
    // Reverses the orientation; every edge pointer keeps joining the corners its name says.
    void flipNNV();
    CPatch* getPatch() const
    {
        return pPatch;
    }

    double getArea(const CMesh* pMesh) const;
    bool hasOnlyHalfEdges() const;
    bool hasBorder() const;

    // Exact tests without tolerance: coincident corners, zero edge vector or zero cross product.
    bool isDegenerate(const CMesh* pMesh) const;
    // Index of the corner opposite the longest edge; ties prefer c0-c1, then c1-c2.
    int getLargestEdgeICI(const CMesh* pMesh) const;
    Vector3 getRealNNV(const CMesh* pMesh, bool& ok) const;
    // Degrees the normal would turn if corner i moved to q: 360 if the moved triangle has no
    // normal, -1 if only the current one has none.
    double getDevIfRepl(const CMesh* pMesh, int i, const Point3& q) const;

    CEdge* pCE01;
    CEdge* pCE12;
    CEdge* pCE20;
    CPatch* pPatch;
    VCD c0;
    VCD c1;
    VCD c2;
    VCD blockVCD;
    int blockConfig;
    bool bVisited;
    bool bAlive;
    // Left by the last patch build: an edge of this triangle does not join it to exactly one
    // other triangle of its patch (a border, three or more triangles, a stop edge).
    bool bSeam;
    // Creation order within the mesh's triangle pool.
    size_t serial;
};

// Lexicographic order of the sorted corner triples: triangles on the same three vertices
// become neighbours whatever their orientation.
struct Func_sortT
{
    bool operator()(const CTriangle* a, const CTriangle* b) const;
};

// Diagnostic description with the state of the three edges and the neighbours across them.
std::ostream& operator<<(std::ostream& os, const CTriangle& t);

} // namespace VELTH_QORVEL
