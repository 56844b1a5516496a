// REdgeEnergy: how much flipping one edge of the coordinate mesh lowers its bending.
//
// The measure sums, over the edge and the four rim edges of its quadrilateral, a small power
// (0.335) of the normal deviation times the edge length. The power is well below 1, so one sharp
// crease costs less than the same bending spread over several edges: flips line edges up along
// features instead of smearing them. Lengths count in cell sides, so that a cloud in another
// unit flips alike. A colour term prefers the diagonal between the more similar colours, and a
// penalty keeps very obtuse triangles from being made. A flip that would fold the surface (two
// neighbouring triangles more than 90 degrees apart) is never a candidate.
#pragma once

#include <string>

#include "Point3.h"

namespace VELTH_QORVEL
{

class RMesh;
class REdge;

class REdgeEnergy
{
public:
    // pRMesh must not be null; with an edge the energy is computed at once.
    REdgeEnergy(RMesh* pRMesh, REdge* pRE);

    // energy = the bending now minus the bending after the flip (positive: the flip helps), or
    // -DBL_MAX when the edge cannot be flipped or the flip would fold the surface. May change
    // the mesh: a neighbour that runs the edge in the same direction is reoriented, and
    // coincident opposite corners are moved apart.
    void compute();
    // The same value as compute, for parallel readers once every normal is cached
    // (RMesh::fillNormals): returns false, leaving energy as it was and the mesh untouched, when
    // the evaluation would have to change the mesh; compute on the mesh's thread then gives it.
    bool computeReadOnly();

    // The cosine of the triangle's largest angle; -DBL_MAX when a side has zero length.
    double getMinCosPhi(const Point3* p0, const Point3* p1, const Point3* p2) const;

    RMesh* pRMesh;
    REdge* pRE;
    double energy;

private:
    bool evaluate(bool bMayWrite);
};

// CIE76 difference of the two points' red, green and blue channels.
double getColorDiffCIE76(const Point3* c0, const Point3* c1);

// The progress stage of a flip candidate evaluation: "RM_gEfCandMT", and for an annealing pass
// the temperature appended in the default stream format ("RM_gEfCandMT_0.018").
std::string flipCandidateStageKey(double temperature);

} // namespace VELTH_QORVEL
