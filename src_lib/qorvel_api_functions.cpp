/*
 * Implements the exported calls that turn points or triangle corners into meshes, samples or a
 * spacing, and those that shift points, show border edges or reduce a mesh. The constructing calls
 * share one path: a PostProcessingRoot opens the progress stages, the arguments are checked, a
 * CloudMgr takes in the points and a Hal working on it makes the result. A refused argument skips
 * the work, yet the progress root is still finished. Calls on an existing mesh work on its RMesh
 * and return early, with a warning, when no mesh is given.
 */
#include "qorvel_api_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "CloudMgr.h"
#include "Hal.h"
#include "PostProcessingRoot.h"
#include "Progress.h"
#include "REdge.h"
#include "RMesh.h"
#include "Visualizer3.h"
#include "thread_pool.h"
#include "tools.h"

namespace VELTH_QORVEL
{

namespace
{

typedef std::vector<std::pair<std::string, double>> StageList;

const StageList& progressForReco()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const StageList vStages{{"CL_eres", 3}, {"SM_run", 3}, {"CL_creb", 3}, {"HL_st", 3},
                                   {"VO_ftx", 3}, {"VO_amb", 3}, {"TP_unif", 10}, {"TP_pps", 100},
                                   {"TP_cbcpl", 100}, {"TP_itr", 50}, {"TP_fin", 30}, {"RM_cpo", 10},
                                   {"RM_kdeg", 10}, {"RM_gEfCandMT", 10}, {"efLoop", 10}};
    return vStages;
}

const StageList& progressForEstimation()
{
    static const StageList vStages{{"CL_eres", 3}, {"SM_run", 3}, {"CL_creb", 3}};
    return vStages;
}

// Pixel reads the corners in threes; a rest would shift every triangle after it.
bool areWholeTriangles(const std::vector<Point3>& corners, const std::string& where)
{
    // An empty list passes too, as 0 % 3 is 0; 7 corners are refused.
    if (corners.size() % 3 == 0) return true;
    errorMsg(where, "The triangle corners come in threes, but " + toString(static_cast<uint64_t>(corners.size())) +
                        " corners were given; nothing is made");
    return false;
}

// A spacing or factor that is not positive would be mistaken by the intake for "not given" and
// replaced by an estimate; refuse it here, under the name the caller used.
bool isPositive(double value, const char* what, const std::string& where)
{
    // NaN fails the first comparison; infinity passes it and is stopped by isfinite.
    if (value > 0.0 && std::isfinite(value)) return true;
    errorMsg(where, std::string("The ") + what + " " + toString(value) +
                        " is not a positive number; nothing is made");
    return false;
}

// Common body of the two exported variants, which differ only in whether spacing is a length or a
// factor. They pass their own location as where, so that messages name the exported function and
// not this helper.
MeshPtr reconstruct(std::vector<Point3>& points, bool bAbsolute, double spacing, int numGrowSteps,
                    const std::string& where)
{
    PostProcessingRoot root("Reconstruct", progressForReco(), PostProcessingRoot::ALWAYS);
    MeshPtr mesh;
    if (isPositive(spacing, bAbsolute ? "spacing" : "spacing factor", where)) {
        CloudMgr cldMgr;
        // Only one of the two numbers is given, and -1.0 fills the place of the other. A factor of
        // 1.5 goes in as (-1.0, 1.5), an absolute spacing of 1.5 as (1.5, -1.0).
        cldMgr.setInputPoints(points, bAbsolute ? spacing : -1.0, bAbsolute ? -1.0 : spacing, false, 361.0, nullptr,
                              numGrowSteps);
        // hal works through a pointer to cldMgr, so cldMgr is declared first and destroyed last.
        Hal hal(&cldMgr);
        mesh = hal.reconstruct();
    }
    root.finish();
    return mesh;
}

} // namespace

MeshPtr reconstruct_auto(std::vector<Point3>& points, double spacingFactor, int numGrowSteps)
{
    return reconstruct(points, false, spacingFactor, numGrowSteps, QLOCATION);
}

MeshPtr reconstruct_abs(std::vector<Point3>& points, double spacing, int numGrowSteps)
{
    return reconstruct(points, true, spacing, numGrowSteps, QLOCATION);
}

MeshPtr melt(std::vector<Point3>& corners, double spacing, double featureAngle)
{
    // The right column of the stage table follows the left one.
    PostProcessingRoot root("Melt",
                            {{"dih2e", 0.061}, {"reo", 0.013}, {"rFins", 0.002}, {"feate", 0.019},
                             {"nfeate", 0.084}, {"ar4", 0.092}, {"oifc", 0.025}, {"mandiffe", 0.042},
                             {"mandiffa", 0.943}, {"VO_ftx", 3}, {"VO_amb", 3}, {"TP_cbcpl", 6},
                             {"TP_pps", 5}, {"RM_cpo", 1.09}, {"RM_kdeg", 4}, {"hal-part", 10},
                             {"CL_eres", 3}, {"SM_run", 3}, {"CL_creb", 3}, {"HL_st", 3},
                             {"TP_unif", 0.6}, {"TP_itr", 1}, {"TP_fin", 1.7}, {"efLoop", 5},
                             {"RM_redborder", 0.263}, {"RM_redprioq", 0.824}, {"RM_redprocprioq", 15},
                             {"RM_gEfCandMT", 2}},
                            PostProcessingRoot::ALWAYS);
    MeshPtr mesh;
    const std::string where(QLOCATION);
    // With both arguments wrong only the spacing is reported, as the second check is then not
    // reached.
    if (isPositive(spacing, "spacing", where) && areWholeTriangles(corners, where)) {
        CloudMgr cldMgr;
        // Set before the corners are taken in. toCloud, which makes samples and no mesh, has no
        // such call.
        cldMgr.keepSoupWinding();
        cldMgr.setInputPoints(corners, spacing, -1.0, true, featureAngle, nullptr, -1);
        Hal hal(&cldMgr);
        mesh = hal.oneMelt();
    }
    root.finish();
    return mesh;
}

// Appends to out, which keeps what it held; a refused argument leaves it unchanged.
void toCloud(std::vector<Point3>& corners, double spacing, double featureAngle, std::vector<Point3>& out)
{
    PostProcessingRoot root("ToCloud",
                            {{"CL_eres", 3}, {"dih2e", 3}, {"reo", 3}, {"rFins", 3}, {"feate", 10},
                             {"nfeate", 50}, {"hal-part", 10}, {"ar4", 100}, {"oifc", 10},
                             {"mandiffe", 10}, {"mandiffa", 100}},
                            PostProcessingRoot::ALWAYS);
    const std::string where(QLOCATION);
    if (isPositive(spacing, "spacing", where) && areWholeTriangles(corners, where)) {
        CloudMgr cldMgr(true);
        cldMgr.setInputPoints(corners, spacing, -1.0, true, featureAngle, nullptr, -1);
        Hal hal(&cldMgr);
        // The samples live in the intake's pools: copy them before the CloudMgr goes.
        std::vector<Point3*> vResult;
        hal.toCloud(vResult);
        out.reserve(out.size() + vResult.size());
        for (const Point3* pPoint : vResult) out.push_back(*pPoint);
    }
    root.finish();
}

double estimateAvgSpacing(std::vector<Point3>& points)
{
    PostProcessingRoot root("Density Estimation", progressForEstimation(), PostProcessingRoot::ALWAYS);
    double spacing(-1.0);
    {
        // The inner block destroys the CloudMgr before the progress root is closed off.
        CloudMgr cldMgr;
        // With no spacing given and a factor of 1.0, the intake estimates the spacing and returns
        // it. No Hal is needed, since nothing is built from the points.
        spacing = cldMgr.setInputPoints(points, -1.0, 1.0, false, 361.0, nullptr, -1);
    }
    root.keep();
    return spacing;
}

// Moves the centre of the bounding box to the origin and hands back the shift, so that adding the
// offsets restores the points up to rounding. For x from 10 to 30, offsetX is 20 and the points
// then run from -10 to 10. Without points the offsets are 0.
void autoOffset(std::vector<Point3>& points, double& offsetX, double& offsetY, double& offsetZ)
{
    offsetX = offsetY = offsetZ = 0.0;
    if (points.empty()) return;
    // Both bounds start at the first point rather than at 0, which would pull the origin into the
    // box of a cloud lying away from it.
    double lo[3] = {points[0].x(), points[0].y(), points[0].z()};
    double hi[3] = {lo[0], lo[1], lo[2]};
    for (const Point3& p : points) {
        const double c[3] = {p.x(), p.y(), p.z()};
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], c[i]);
            hi[i] = std::max(hi[i], c[i]);
        }
    }
    offsetX = lo[0] + (hi[0] - lo[0]) * 0.5;
    offsetY = lo[1] + (hi[1] - lo[1]) * 0.5;
    offsetZ = lo[2] + (hi[2] - lo[2]) * 0.5;
    for (Point3& p : points) p.set(p.x() - offsetX, p.y() - offsetY, p.z() - offsetZ);
}

void findHoles(MeshPtr mesh)
{
    if (!mesh) {
        warning(QLOCATION, "no mesh given, no holes to show");
        return;
    }
    RMesh* pRMesh(mesh->getRMesh());
    std::vector<REdge*> vBorderRE;
    // Degree 1 means a triangle on one side only, which is what makes an edge part of a border.
    pRMesh->getDegN(1, vBorderRE);
    const std::string name("holes.list");
    Visualizer3 view(name, nullptr, true);
    pRMesh->show(&view, Visualizer3::CWHITE, false, false);
    view.writeSegments(vBorderRE, Visualizer3::CRED, true);
    if (view.isValid() && !view.closeFile()) errorMsg(QLOCATION, "The border edges could not be written to " + name);
}

// The pool returned here is not used; the call is made for its effect alone.
void destroySingletons()
{
    thread_pool::getLevelPool(true);
}

// Returns the count from RMesh::reduce; what killDegenerate removes afterwards is not added. A
// refused call gives 0 as well, so 0 alone does not tell whether the reduction ran.
int reduce(MeshPtr mesh, double maxEdgeLen, double maxAngleDeg)
{
    if (!mesh) {
        warning(QLOCATION, "no mesh given, nothing to reduce");
        return 0;
    }
    // Squared, a negative length would allow collapses up to its absolute value.
    if (!(maxEdgeLen >= 0.0)) {
        // The negated comparison brings NaN here too; a length of 0 is allowed.
        warning(QLOCATION, "maxEdgeLen=" + toString(maxEdgeLen) + " is no length, nothing reduced");
        return 0;
    }
    PostProcessingRoot root("Reduce",
                            {{"RM_kdeg", 3}, {"RM_redborder", 1}, {"RM_redprioq", 3}, {"RM_redprocprioq", 93}});
    RMesh* pRMesh(mesh->getRMesh());
    // The length limit goes in squared, so 0.5 becomes 0.25; the angle is passed on as given.
    const int numRemoved(pRMesh->reduce(maxEdgeLen * maxEdgeLen, maxAngleDeg));
    pRMesh->killDegenerate();
    root.finish();
    return numRemoved;
}

} // namespace VELTH_QORVEL
