// Hal: the meshing driver behind reconstruct, melt and toCloud.
//
// It only sequences the stages (extraction, topology repair, coordinate mesh and clean-up) and
// owns the cell mesh in between. The cell mesh refers to the bundle map and to the intake's
// bundles and points, so a Hal lives on the operation's stack after its CloudMgr and goes
// before it.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "Bundle.h"
#include "Calc.h"
#include "Mesh.h"
#include "Point3.h"
#include "Vector3.h"

namespace VELTH_QORVEL
{

class CloudMgr;
class CMesh;
class RMesh;

struct Func_ltBundleCCD
{
    bool operator()(const Bundle* a, const Bundle* b) const
    {
        return a->ccd < b->ccd;
    }
};

class Hal
{
public:
    // The manager is not owned and must outlive the Hal. Nothing is computed here.
    explicit Hal(CloudMgr* pCloudMgr);
    // Deletes the cell mesh, also when a road ended in an exception after the extraction.
    ~Hal();
    Hal(const Hal&) = delete;
    Hal& operator=(const Hal&) = delete;

    // The roads; each Hal runs one of them once. reconstruct and toCloud report into stages of
    // the calling thread's progress root, so the exported operation must have named it.
    // An empty MeshPtr when the intake kept no occupied cell.
    MeshPtr reconstruct();
    MeshPtr oneMelt();
    // Appends one point per occupied cell, in ascending cell code. The points belong to the
    // manager's cloud: copy them before the CloudMgr goes.
    void toCloud(std::vector<Point3*>& vPointsOut);

private:
    void mapCCD();
    // Extraction, the road's repair sequence, the coordinate mesh and its clean-up. The zero
    // cells must outlive the call (the extraction keeps a reference).
    std::unique_ptr<RMesh> extractAndRepair(std::vector<CCD>& vZeroCCD, bool bReconstruct);
    // Which way the soup faced in each cell of the bundle map, in map order (zero where it left
    // no winding).
    std::vector<Vector3> windingPerVertex() const;

    CloudMgr* pCloudMgr;
    Calc* pCalc;
    CMesh* pCMesh;
    std::vector<Bundle*> vBundles;
    // The cell mesh keeps a reference to this map: it must stay unchanged while pCMesh lives.
    std::map<CCD, Bundle*> mCCDBundle;
};

} // namespace VELTH_QORVEL
