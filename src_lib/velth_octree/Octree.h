// Static point index for approximate neighbourhood queries.
//
// Objects are staged, then indexed once by finish(): items are laid out along a Hilbert curve and
// the tree splits at medians of random samples, so building stays near-linear whatever the
// distribution. A query returns whole leaves whose boxes meet the query cube, never testing
// single items: callers want "the points around here", cheaply, not an exact range search.
#pragma once

#include <cstddef>
#include <vector>

#include "velth_octree/Bbox3.h"
#include "velth_tools/SimplePool.h"

namespace VELTH_OCTREE
{

// An entry as staged by addObject.
struct TempObject
{
    void* object; // not owned
    double x, y, z;
};

// An indexed entry; query results point at these.
struct OctItem
{
    void* object; // not owned
    double x, y, z;
};

class Octree;

// A leaf holds items; an inner node has exactly 8 child slots, null where the octant is empty.
// Nodes live in the tree's node pool, which also destroys them: a node never destroys its children.
class OctNode
{
public:
    // Builds the node and, depth first, its subtree over vItems, whose tight box is box. A leaf
    // keeps the vector it is given, so callers move it in.
    OctNode(Octree& tree, std::vector<OctItem*> vItems, const VELTH_LOCATE3::Bbox3& box);
    OctNode(const OctNode&) = delete;
    OctNode& operator=(const OctNode&) = delete;

    // Appends the items of every leaf below whose box meets the cube [x-r, x+r] x [y-r, y+r] x [z-r, z+r].
    void getApproxSphereIntersectors(double x, double y, double z, double r, std::vector<OctItem*>& out) const;

    const std::vector<OctNode*>& getChildren() const
    {
        return vChildren;
    }

    const std::vector<OctItem*>& getItems() const
    {
        return vItems;
    }

    const VELTH_LOCATE3::Bbox3& getBox() const
    {
        return box;
    }

private:
    std::vector<OctNode*> vChildren;
    std::vector<OctItem*> vItems;
    VELTH_LOCATE3::Bbox3 box;
};

class Octree
{
public:
    Octree();
    Octree(const Octree&) = delete;
    Octree& operator=(const Octree&) = delete;

    // Stages one object; nothing is indexed before finish(), and nothing staged after it is.
    void addObject(void* pObject, double x, double y, double z);

    // Builds the tree over everything staged; called once.
    void finish();

    // Appends (without clearing out) the items of every leaf whose box meets the cube of half side r
    // around (x, y, z): a superset of the items within distance r. Safe from many threads after finish().
    void getApproxSphereIntersectors(double x, double y, double z, double r, std::vector<OctItem*>& out) const;

    // Queries with r, doubling it up to rMax, until out (empty on entry) holds at least n items or
    // rMax has been used. r <= 0 starts at rMax / 5. r is left at the radius of the last query, so
    // that a caller who keeps it starts the next query where the last one sufficed.
    void getNApproxSphereIntersectors(size_t n, double x, double y, double z, double& r, double rMax,
                                      std::vector<OctItem*>& out) const;

    // Null before finish().
    const OctNode* getRoot() const
    {
        return pRoot;
    }

private:
    friend class OctNode;

    VELTH_TOOLS::SimplePool<OctItem> itemPool;
    VELTH_TOOLS::SimplePool<OctNode> nodePool;
    OctNode* pRoot{nullptr};
    std::vector<TempObject> vTempObjects;
};

} // namespace VELTH_OCTREE
