// Connected pieces of a set of cell-mesh edges, and the edges a set of triangles shares a
// given number of times.
//
// Both work on flat sorted vectors instead of maps: connectivity through one vector of
// (vertex code, edge) pairs searched by binary search, degrees as run lengths of one sorted
// vector of edges.
#pragma once

#include <vector>

#include "CEdge.h"
#include "CTriangle.h"

namespace VELTH_QORVEL
{

// Appends one vector per connected component (edges connect through shared vertices), in
// ascending order of each component's smallest vertex code, each sorted by creation. The
// output must come empty and the input must not repeat an edge.
void createCC(std::vector<CEdge*> vCE, std::vector<std::vector<CEdge*>>& components);

// Replaces the output by the edges whose count c among the alive triangles matches the code:
// n >= 0 exactly n; -1 odd; -2 even; -3 three or more; -4 even and four or more; below -4 none.
// Sorted by creation. Edges the output held before count as one more occurrence each.
void getEdgesWithDegree(int deg, const std::vector<CTriangle*>& triangles, std::vector<CEdge*>& edges);

} // namespace VELTH_QORVEL
