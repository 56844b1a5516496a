// FeatureMgr: links the feature and border edges of a triangle soup into chains and hands them
// back chain after chain.
//
// Seeds are taken from the end of the value-sorted input, so border chains form first and the
// sharpest features next; the output puts the chains in ascending order of their mean value.
#pragma once

#include <utility>
#include <vector>

#include "FeatureChain.h"
#include "Point3.h"

namespace VELTH_QORVEL
{

// (value, (vertex, vertex)): the value is the edge's largest dihedral deviation in degrees, or
// 9999 for a border edge.
typedef std::pair<double, std::pair<Point3*, Point3*>> FeatureEntry;

class FeatureMgr
{
public:
    // entries are expected sorted ascending by value, then by the two vertices; they are read
    // only here.
    explicit FeatureMgr(const std::vector<FeatureEntry>& entries);
    ~FeatureMgr();
    FeatureMgr(const FeatureMgr&) = delete;
    FeatureMgr& operator=(const FeatureMgr&) = delete;

    // Appends every edge once, oriented along its chain: chains by ascending mean value (equal
    // means in creation order), each from front to back.
    void getOrderedPairs(std::vector<FeatureEntry>& out);

    // In creation order, and in output order once getOrderedPairs has run.
    const std::vector<FeatureChain*>& getChains() const { return vChains; }

private:
    void release();

    const std::vector<FeatureEntry>* pInput;
    std::vector<FeatureEdge*> vFeatureEdges;
    Vertex2EdgeMap mVertex2Edge;
    std::vector<FeatureChain*> vChains;
};

} // namespace VELTH_QORVEL
