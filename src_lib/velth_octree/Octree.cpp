#include "velth_octree/Octree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "tools.h"
#include "velth_tools/GSS_HC3.h"

using VELTH_LOCATE3::Bbox3;

namespace VELTH_OCTREE
{

namespace
{

// A leaf may hold this many items before the node splits.
const size_t MAX_LEAF_ITEMS(4);
const size_t MIN_SAMPLES(100);

// The value that a sort would put at the middle index.
double median(std::vector<double>& v)
{
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

} // namespace

OctNode::OctNode(Octree& tree, std::vector<OctItem*> vItemsIn, const Bbox3& box_) : box(box_)
{
    const size_t n(vItemsIn.size());
    if (n <= MAX_LEAF_ITEMS) {
        vItems = std::move(vItemsIn);
        return;
    }

    // Medians of a sample bound the cost per level by about n, whatever the distribution.
    const size_t numSamples(std::max(MIN_SAMPLES, static_cast<size_t>(std::sqrt(static_cast<double>(n)))));
    std::vector<double> vx, vy, vz;
    auto addSample = [&](const OctItem* pItem) {
        vx.push_back(pItem->x);
        vy.push_back(pItem->y);
        vz.push_back(pItem->z);
    };
    if (n < numSamples) {
        vx.reserve(n);
        vy.reserve(n);
        vz.reserve(n);
        for (const OctItem* pItem : vItemsIn) addSample(pItem);
    } else {
        vx.reserve(numSamples);
        vy.reserve(numSamples);
        vz.reserve(numSamples);
        for (size_t i = 0; i < numSamples; ++i)
            addSample(vItemsIn[static_cast<size_t>(VELTH_QORVEL::qorvelRand()) % n]);
    }
    const double mx(median(vx)), my(median(vy)), mz(median(vz));

    // A coordinate equal to its median counts as upper, so coincident points all land in octant 0.
    std::vector<OctItem*> vOctants[8];
    for (OctItem* pItem : vItemsIn) {
        const int octant((pItem->x < mx) + 2 * (pItem->y < my) + 4 * (pItem->z < mz));
        vOctants[octant].push_back(pItem);
    }
    int numUsed(0);
    for (const std::vector<OctItem*>& v : vOctants) numUsed += !v.empty();
    if (numUsed == 1) {
        // No split separates these items (coincident points, for example): stop instead of
        // recursing for ever.
        vItems = std::move(vItemsIn);
        return;
    }
    // The octants hold every item now; freed before the subtree is built.
    std::vector<OctItem*>().swap(vItemsIn);

    vChildren.reserve(8);
    for (std::vector<OctItem*>& vOctant : vOctants) {
        if (vOctant.empty()) {
            vChildren.push_back(nullptr);
            continue;
        }
        Bbox3 childBox;
        for (const OctItem* pItem : vOctant) childBox.add(pItem->x, pItem->y, pItem->z);
        // The child takes the octant's vector: a leaf keeps it, an inner node frees it.
        vChildren.push_back(tree.nodePool.create(tree, std::move(vOctant), childBox));
    }
}

void OctNode::getApproxSphereIntersectors(double x, double y, double z, double r, std::vector<OctItem*>& out) const
{
    if (!box.meetsCube(x, y, z, r)) return;
    std::vector<const OctNode*> vStack;
    vStack.reserve(64);
    vStack.push_back(this);
    while (!vStack.empty()) {
        const OctNode* pNode(vStack.back());
        vStack.pop_back();
        if (!pNode->vItems.empty()) {
            out.insert(out.end(), pNode->vItems.begin(), pNode->vItems.end());
            continue;
        }
        for (const OctNode* pChild : pNode->vChildren)
            if (pChild != nullptr && pChild->box.meetsCube(x, y, z, r)) vStack.push_back(pChild);
    }
}

Octree::Octree() : itemPool(2, -1), nodePool(2, -1)
{
}

void Octree::addObject(void* pObject, double x, double y, double z)
{
    vTempObjects.push_back(TempObject{pObject, x, y, z});
}

void Octree::finish()
{
    QASSERT(pRoot==NULL);
    Bbox3 box;
    for (const TempObject& t : vTempObjects) box.add(t.x, t.y, t.z);

    // Items taken from the pool in curve order sit next to their neighbours in memory; equal keys
    // keep staging order so that the tree does not depend on the sort's handling of ties.
    VELTH_TOOLS::GSS_HC3 keyGen(box.xmin(), box.ymin(), box.zmin(), box.xmax(), box.ymax(), box.zmax(), 27);
    std::vector<std::pair<uint32_t, size_t>> vKeyIndex;
    vKeyIndex.reserve(vTempObjects.size());
    for (size_t i = 0; i < vTempObjects.size(); ++i) {
        const TempObject& t(vTempObjects[i]);
        vKeyIndex.emplace_back(keyGen.iReset(t.x, t.y, t.z), i);
    }
    std::sort(vKeyIndex.begin(), vKeyIndex.end());

    std::vector<OctItem*> vItems;
    vItems.reserve(vKeyIndex.size());
    for (const std::pair<uint32_t, size_t>& ki : vKeyIndex) {
        const TempObject& t(vTempObjects[ki.second]);
        OctItem* pItem(itemPool.get());
        *pItem = OctItem{t.object, t.x, t.y, t.z};
        vItems.push_back(pItem);
    }
    pRoot = nodePool.create(*this, std::move(vItems), box);
    // The items hold copies of everything staged.
    std::vector<TempObject>().swap(vTempObjects);
}

void Octree::getApproxSphereIntersectors(double x, double y, double z, double r, std::vector<OctItem*>& out) const
{
    QASSERT(pRoot!=NULL);
    pRoot->getApproxSphereIntersectors(x, y, z, r, out);
}

void Octree::getNApproxSphereIntersectors(size_t n, double x, double y, double z, double& r, double rMax,
                                          std::vector<OctItem*>& out) const
{
    if (r <= 0) r = rMax / 5;
    for (;;) {
        getApproxSphereIntersectors(x, y, z, r, out);
        if (out.size() >= n || !(r < rMax)) return;
        out.clear();
        r = std::min(2 * r, rMax);
    }
}

} // namespace VELTH_OCTREE
