// FeatureChain: a run of feature (or border) edges that share vertices, grown greedily from a
// seed edge along the straightest free continuation.
//
// The chains decide which edge of a triangle soup gives its points to a cell first, so a line
// of edges should be walked as one piece and border edges never mix with feature edges.
#pragma once

#include <list>
#include <map>

#include "Point3.h"

namespace VELTH_QORVEL
{

class FeatureChain;

// One feature or border edge. Chaining may swap pSrc and pTrg so that along a chain every
// edge's pTrg is the next edge's pSrc.
struct FeatureEdge
{
    FeatureEdge(Point3* pSrc_, Point3* pTrg_, double value_) : pSrc(pSrc_), pTrg(pTrg_), owner(nullptr), value(value_)
    {
    }

    Point3* pSrc;
    Point3* pTrg;
    FeatureChain* owner;
    // Largest dihedral deviation in degrees, or 9999 for a border edge.
    double value;
};

// Vertex objects are compared by address: two edges meet only when they share the object.
typedef std::multimap<Point3*, FeatureEdge*> Vertex2EdgeMap;

class FeatureChain
{
public:
    // Takes ownership of the free seed in the sense of FeatureEdge::owner and grows the chain
    // at its back, then at its front, as far as it goes.
    FeatureChain(FeatureEdge* seed, const Vertex2EdgeMap& mVertex2Edge);
    FeatureChain(const FeatureChain&) = delete;
    FeatureChain& operator=(const FeatureChain&) = delete;

    // One more edge at the back (front); false when no edge fits, the best one is taken, or
    // the chain has just closed into a loop.
    bool growBack(const Vertex2EdgeMap& mVertex2Edge);
    bool growFront(const Vertex2EdgeMap& mVertex2Edge);

    // Mean value of the edges.
    double getAngle() const { return meanAngle; }
    // Front to back.
    const std::list<FeatureEdge*>& getEdgeList() const { return edgeList; }

private:
    // The qualifying candidate at q with the smallest turn away from dir, or null. Ties keep the
    // earlier one in multimap order.
    FeatureEdge* findBestCandidate(const Vertex2EdgeMap& mVertex2Edge, Point3* q, const Vector3& dir,
                                   const FeatureEdge* pEdge) const;

    std::list<FeatureEdge*> edgeList;
    double meanAngle;
};

} // namespace VELTH_QORVEL
