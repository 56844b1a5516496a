// The exported operations on meshes and point clouds.
//
// Every operation runs on the calling thread (its parallel parts on the library's worker pools)
// and reports progress to the calling thread's subscriber: under its own name when the thread
// runs no other operation, otherwise into the running operation's stages.
#pragma once

#include <vector>

#include "Mesh.h"
#include "Point3.h"
#include "qorvel_export.h"

namespace VELTH_QORVEL
{

// Meshing. Each call resets the calling thread's progress tree, reports under its own name and
// ends with exactly one report of fraction 1. The caller's point vectors are only read. The
// returned Mesh is the caller's alone: nothing of the library refers to it. A MeshPtr result is
// empty, after a message, when the input gives nothing to mesh: no usable point, a spacing or
// factor that is not positive, a spacing so fine that the grid (2^21 cells per axis, 5000 of
// them margin on every side) cannot hold the points, or more grow steps than that margin.
// Failures inside the library throw QorvelBugException (an exception from the subscriber
// passes through as it is); nothing allocated is left behind and the thread's progress tree is
// made idle.

// Reconstructs a surface from a point cloud with the grid spacing estimated from the points
// times spacingFactor (2.0 is a good start). numGrowSteps > 0 closes holes up to about that
// many cells wide with added vertices (which take their neighbours' colours when the cloud has
// colours); 0 or less closes none.
QORVEL_API MeshPtr reconstruct_auto(std::vector<Point3>& points, double spacingFactor, int numGrowSteps);

// As reconstruct_auto, with an absolute grid spacing.
QORVEL_API MeshPtr reconstruct_abs(std::vector<Point3>& points, double spacing, int numGrowSteps);

// Remeshes a triangle soup, three consecutive corners per triangle, at the given spacing. Edges
// whose triangles meet at more than featureAngle degrees are kept sharp (10 is a good choice;
// 361 keeps only the border). A corner count that is not a multiple of 3 is refused.
QORVEL_API MeshPtr melt(std::vector<Point3>& corners, double spacing, double featureAngle);

// Samples a triangle soup (as for melt) into one point per occupied grid cell, appended to out
// in ascending cell order after what out held; the triangles' corners keep their colours,
// other samples have none. On refused input nothing is appended.
QORVEL_API void toCloud(std::vector<Point3>& corners, double spacing, double featureAngle, std::vector<Point3>& out);

// The average point spacing that the intake detects for the cloud; -1 when none can be
// estimated (fewer than two distinct points). Leaves the thread's progress tree named
// "Density Estimation", without a final report, until the next meshing call.
QORVEL_API double estimateAvgSpacing(std::vector<Point3>& points);

// Moves the cloud in place so that the centre of its bounding box is the origin and returns the
// subtracted offsets; an empty cloud gives 0, 0, 0. Colours stay.
QORVEL_API void autoOffset(std::vector<Point3>& points, double& offsetX, double& offsetY, double& offsetZ);

// Writes "holes.list" (Geomview LIST) into the working directory: the mesh in white and its
// border edges with their end points in red. An empty mesh pointer gives a warning.
QORVEL_API void findHoles(MeshPtr mesh);

// Stops, joins and deletes the worker pools of the library. Call it once, when no operation
// runs on any thread, before the host ends or unloads the library; a later operation makes new
// pools.
QORVEL_API void destroySingletons();

// Post-processing.

// Simplifies the mesh in place by edge collapses, cheapest first, and removes degenerate
// triangles afterwards. maxEdgeLen: no edge longer than this is collapsed (the largest double
// sets no bound); maxAngleDeg: no triangle around a removed vertex may turn its normal by more
// than this many degrees. Vertices on the border move only along straight stretches of it, and
// clearly different colours are never merged. Returns the number of triangles the collapses
// removed. An empty mesh pointer, or a negative or NaN maxEdgeLen (which is no length), gives a
// warning and 0, and the mesh is left as it was.
QORVEL_API int reduce(MeshPtr mesh, double maxEdgeLen, double maxAngleDeg);

// Flips edges in place, largest gain first, wherever the other diagonal of two triangles bends
// the surface less (with a preference for the diagonal between similar colours and against very
// obtuse triangles), then removes degenerate triangles. An empty mesh pointer gives a warning.
QORVEL_API void edgeFlips(MeshPtr mesh);

// As edgeFlips, then 29 randomised passes at a falling temperature that also take flips which
// bend the surface slightly more, to leave poor local arrangements, and edgeFlips once more.
// Results differ from run to run. An empty mesh pointer gives a warning.
QORVEL_API void edgeFlipsSimA(MeshPtr mesh);

// Moves every vertex that is not on the border to the mean of its neighbours, iterations times
// (each iteration from the positions at its start), then removes degenerate triangles. Colours
// and connectivity stay. An empty mesh pointer gives a warning.
QORVEL_API void laplacianSmoothing(MeshPtr mesh, int iterations);

} // namespace VELTH_QORVEL
