#include "Hal.h"

#include <utility>

#include "CMesh.h"
#include "CloudMgr.h"
#include "Casx.h"
#include "Progress.h"
#include "RMesh.h"
#include "RTop.h"
#include "Top.h"
#include "Voro.h"
#include "qorvel_api_functions.h"
#include "sortMT.h"
#include "tools.h"

namespace VELTH_QORVEL
{

namespace
{

// The Mesh takes the RMesh over only once it exists, so a failed allocation leaves the RMesh
// with its unique_ptr.
MeshPtr wrapInMesh(std::unique_ptr<RMesh> pRMesh)
{
    std::unique_ptr<Mesh> pMesh(new Mesh(pRMesh.get()));
    pRMesh.release();
    return MeshPtr(std::move(pMesh));
}

} // namespace

Hal::Hal(CloudMgr* pCloudMgr_) : pCloudMgr(pCloudMgr_), pCalc(nullptr), pCMesh(nullptr) {}

Hal::~Hal()
{
    delete pCMesh;
}

void Hal::mapCCD()
{
    sortMT(vBundles.begin(), vBundles.end(), Func_ltBundleCCD());
    std::vector<std::pair<CCD, Bundle*>> vCCDBundle;
    vCCDBundle.reserve(vBundles.size());
    for (Bundle* pBundle : vBundles) vCCDBundle.emplace_back(pBundle->ccd, pBundle);
    // Insertion keeps the first bundle of a code.
    mCCDBundle.insert(vCCDBundle.begin(), vCCDBundle.end());
}

std::vector<Vector3> Hal::windingPerVertex() const
{
    // The coordinate mesh numbers its vertices in the order of the bundle map; cells the repair
    // added touch no soup and stay without winding.
    const std::vector<CellWinding>& vWindings(pCloudMgr->getCellWindings());
    std::vector<Vector3> vVertexWinding;
    vVertexWinding.reserve(mCCDBundle.size());
    auto it(vWindings.cbegin());
    for (const auto& entry : mCCDBundle) {
        while (it != vWindings.cend() && it->first < entry.first) ++it;
        vVertexWinding.push_back(it != vWindings.cend() && it->first == entry.first ? it->second : Vector3());
    }
    return vVertexWinding;
}

std::unique_ptr<RMesh> Hal::extractAndRepair(std::vector<CCD>& vZeroCCD, bool bReconstruct)
{
    QASSERT(pCMesh==nullptr);
    Voro voro(pCalc, mCCDBundle, vZeroCCD, TM_FAT);
    // The Voro never deletes its mesh; whatever it made is ours even if the extraction fails.
    try {
        voro.fatExtractTriangles();
    } catch (...) {
        pCMesh = voro.getCMesh();
        throw;
    }
    pCMesh = voro.getCMesh();
    QASSERT(pCMesh!=nullptr);

    Top top(pCMesh, pCalc);
    if (bReconstruct) {
        top.finalizeReconstructedMesh(&voro);
    } else {
        top.finalizeOneMelted(&voro);
    }
    // The refinement extracts again into the same mesh object.
    QASSERT(voro.getCMesh()==pCMesh);

    std::unique_ptr<RMesh> pRMesh(new RMesh(pCMesh));
    RTop rTop(pRMesh.get());
    if (bReconstruct) {
        rTop.finalizeBase();
    } else {
        const std::vector<Vector3> vVertexWinding(windingPerVertex());
        rTop.finalizeBase(&vVertexWinding);
    }
    return pRMesh;
}

MeshPtr Hal::reconstruct()
{
    Progress* pStage(ThreadSingleton<Progress>::getInstance()->getChildProgressSetTodo("HL_st", 9));
    std::vector<CCD> vZeroCCD;
    pCloudMgr->getBundles(vBundles, pCalc, vZeroCCD);
    if (vBundles.empty()) {
        errorMsg(QLOCATION, "Nothing to do (bad input? wrong resolution?)");
        return MeshPtr();
    }
    pStage->incProgressByOne();
    mapCCD();
    pStage->incProgressByOne();
    pStage->setDone(true);

    std::unique_ptr<RMesh> pRMesh(extractAndRepair(vZeroCCD, true));
    pRMesh->smoothZeros(5);
    pRMesh->colorizeFilledHoles();
    MeshPtr mesh(wrapInMesh(std::move(pRMesh)));
    edgeFlips(mesh);
    edgeFlips(mesh);
    return mesh;
}

MeshPtr Hal::oneMelt()
{
    {
        // Melted soups have no zero cells, whatever the intake produced.
        std::vector<CCD> vUnused;
        pCloudMgr->getBundles(vBundles, pCalc, vUnused);
    }
    if (vBundles.empty()) {
        warning(QLOCATION, "MELT: Nothing to do");
        return MeshPtr();
    }
    mapCCD();
    std::vector<CCD> vNoZeroCCD;
    return wrapInMesh(extractAndRepair(vNoZeroCCD, false));
}

void Hal::toCloud(std::vector<Point3*>& vPointsOut)
{
    Progress* pStage(ThreadSingleton<Progress>::getInstance()->getChildProgressSetTodo("hal-part", 2));
    std::vector<CCD> vUnused;
    pCloudMgr->getBundles(vBundles, pCalc, vUnused);
    pStage->incProgressByOne();
    if (vBundles.empty()) warning(QLOCATION, "toCloud: Nothing to do");
    vPointsOut.reserve(vPointsOut.size() + vBundles.size());
    for (const Bundle* pBundle : vBundles) vPointsOut.push_back(pBundle->pVtx);
    pStage->incProgressByOne();
    pStage->setDone(true);
}

} // namespace VELTH_QORVEL
