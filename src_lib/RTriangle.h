// RTriangle: a triangle of the coordinate mesh, with corners that are the mesh's own vertices.
//
// Triangles live in the mesh's pool and are never freed singly: a killed triangle is only
// marked dead and checked out of its edges and of the vertex map, so every pointer to it stays
// valid for the life of the mesh. The unit normal is cached on first use.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <type_traits>
#include <utility>

#include "Point3.h"
#include "Vector3.h"

namespace VELTH_QORVEL
{

class REdge;
class RMesh;
class RPatch;

// A vertex as the vertex pool holds it: the Point3 that triangles, edges and hosts point to, and
// beside it its rank in the pool. Every order of vertices is this rank, never the address.
struct RVertex
{
    Point3 pt;
    size_t serial;
};
static_assert(std::is_standard_layout<RVertex>::value, "a vertex's Point3* is also its RVertex*");
static_assert(std::is_trivially_destructible<RVertex>::value, "vertices are plain pool records");

// Valid only for vertices of a coordinate mesh: the Point3 is the first member of its record.
inline size_t vertexSerial(const Point3* p)
{
    return reinterpret_cast<const RVertex*>(p)->serial;
}

// Vertex order (pool order).
struct Func_ltVtx
{
    bool operator()(const Point3* a, const Point3* b) const
    {
        return vertexSerial(a) < vertexSerial(b);
    }
};

// The key of an edge: the ranks of its two vertices, the earlier one first. Keys are plain
// numbers, so that edge lookups compare integers instead of visiting vertex records.
typedef std::pair<size_t, size_t> REdgeKey;

inline REdgeKey makeEdgeKey(const Point3* a, const Point3* b)
{
    const size_t sa(vertexSerial(a)), sb(vertexSerial(b));
    return sa < sb ? REdgeKey(sa, sb) : REdgeKey(sb, sa);
}

// Pool order of triangles and edges.
struct Func_ltPoolPos
{
    template <typename T> bool operator()(const T* a, const T* b) const
    {
        return a->serial < b->serial;
    }
};

class RTriangle
{
public:
    RTriangle(Point3* p0, Point3* p1, Point3* p2, size_t serial);

    // Checks the triangle out of its three edges and the vertex map and marks it dead; corners,
    // edge pointers, patch and normal stay as they were.
    void kill(RMesh* pRMesh);
    bool isAlive() const
    {
        return bAlive;
    }

    // An index outside 0..2 ends the process: it can only come from broken code.
    Point3* getCorner(int i) const;
    // Replaces corner i and forgets the normal; edges and maps are the caller's business.
    void setCorner(int i, Point3* p);
    void setPatch(RPatch* pPatch_)
    {
        pPatch = pPatch_;
    }
    RPatch* getPatch() const
    {
        return pPatch;
    }

    // The edge opposite corner i.
    REdge* getRE(int i) const;
    // Index of corner p.
    int getICI(const Point3* p) const;
    // Index of the first corner that is neither a nor b: the corner opposite the edge a-b.
    int getICI(const Point3* a, const Point3* b) const;
    Point3* getThirdPoint(const Point3* a, const Point3* b) const;
    bool has(const Point3* p) const
    {
        return aCorners[0] == p || aCorners[1] == p || aCorners[2] == p;
    }
    bool isCombinatoriallyDegenerate() const
    {
        return aCorners[0] == aCorners[1] || aCorners[1] == aCorners[2] || aCorners[0] == aCorners[2];
    }
    // 1 if a->b runs with the orientation, 2 if b->a does, 0 if a-b is no edge of this triangle.
    int getRTriOri(const Point3* a, const Point3* b) const;
    // Whether this and other run through their shared edge in the same direction.
    bool needFlip(const RTriangle* other) const;

    // The unit normal, computed on first use. A triangle without a normal (ok false) gives the
    // zero vector and is computed again at every call; only a valid normal is ever stored, so
    // once every triangle has been asked, concurrent readers see no writes.
    const Vector3& getNNV(bool& ok);
    void resetNNV()
    {
        nnv.reset();
    }
    // Reverses the orientation (corners 0 and 1 swap); every edge pointer keeps joining the
    // corners its name says.
    void flipNNV();

    // Degrees by which the normal turns if corner i is replaced by p: 360 if the new triangle
    // has no normal, -1 if only the present one has none. With zeroIfCoincident, a p on a
    // corner's coordinates gives 0 (the triangle would vanish in a collapse).
    double getDevIfRepl(int i, const Point3& p, bool zeroIfCoincident) const;

    Vector3 nnv;
    Point3* aCorners[3];
    REdge* pRE01;
    REdge* pRE12;
    REdge* pRE02;
    RPatch* pPatch;
    bool bVisited;
    bool bAlive;
    // Creation order within the triangle pool.
    size_t serial;
};

// Diagnostic description with the state of the three edges and the neighbours across them.
std::ostream& operator<<(std::ostream& os, const RTriangle& t);

} // namespace VELTH_QORVEL
