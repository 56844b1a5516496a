/*
 * Runs the caller's points through a new Cloud and hands its bundles out, one per cell code.
 * setInputPoints appends the cloud and runs its intake, while the getters read the first cloud, so
 * getBundles needs an earlier setInputPoints. The winding flag is passed on during the intake and
 * has no effect on a cloud already prepared.
 */
#include "CloudMgr.h"

#include "Cloud.h"
#include "sortMT.h"
#include "tools.h"

namespace VELTH_QORVEL
{

CloudMgr::CloudMgr(bool bSamplesOnly_)
    : spacingAbs(-1.0), spacingFactor(-1.0), bMelt(false), bSamplesOnly(bSamplesOnly_), bKeepWinding(false)
{
}

CloudMgr::~CloudMgr() = default;

double CloudMgr::setInputPoints(const std::vector<Point3>& points, double spacingAbs_, double spacingFactor_,
                                bool bMelt_, double featureAngle, Calc* grid, int numGrowSteps)
{
    spacingAbs = spacingAbs_;
    spacingFactor = spacingFactor_;
    bMelt = bMelt_;
    // Owned before any work starts, so that a failure midway leaves nothing behind.
    vClouds.emplace_back(new Cloud("inputPointsViaMemory", spacingAbs, spacingFactor, bMelt, numGrowSteps));
    Cloud* pCloud(vClouds.back().get());
    pCloud->setInputPoints(points);
    if (pCloud->isPixelizer()) {
        pCloud->preparePixelsAndFeatures(featureAngle, bSamplesOnly, bKeepWinding);
    } else {
        pCloud->prepareScanPoints(grid);
    }
    // A cloud the intake refused (it said why) offers no spacing either.
    return pCloud->getCalc() != nullptr ? pCloud->getDetectedSpacing() : -1.0;
}

void CloudMgr::getBundles(std::vector<Bundle*>& bundles, Calc*& grid, std::vector<CCD>& zeroCells)
{
    QASSERT(!vClouds.empty());
    const Cloud* pCloud(vClouds.front().get());
    grid = pCloud->getCalc();
    std::vector<std::pair<CCD, Bundle*>> vCCDBundle;
    pCloud->getBundles3(vCCDBundle, zeroCells);
    bundles.reserve(bundles.size() + vCCDBundle.size());
    // Puts bundles of the same cell next to each other, which the run search below depends on.
    sortByFirstMT(vCCDBundle);

    // Each pass takes one run [first, last) of equal codes: codes 4, 7, 7, 9 give [0, 1), [1, 3),
    // [3, 4), so three bundles go out, the middle one from index 2.
    for (size_t first = 0; first < vCCDBundle.size();) {
        size_t last(first + 1);
        while (last < vCCDBundle.size() && vCCDBundle[last].first == vCCDBundle[first].first) ++last;
        Bundle* pKept(vCCDBundle[last - 1].second);
        bundles.push_back(pKept);
        const size_t runLen(last - first);
        if (runLen > 1 && vCCDBundle[first].second->pVtx->hasColor()) {
            float sr(0.0f), sg(0.0f), sb(0.0f), sa(0.0f);
            for (size_t i = first; i < last; ++i) vCCDBundle[i].second->pVtx->addOwnColor(sr, sg, sb, sa);
            const float num(static_cast<float>(runLen));
            // The sums include the kept bundle's own colour, so it is overwritten only after the
            // loop. The casts drop the fraction: a sum of 25 over 2 bundles gives 12.
            pKept->pVtx->setColor(static_cast<uint8_t>(sr / num), static_cast<uint8_t>(sg / num),
                                  static_cast<uint8_t>(sb / num), static_cast<uint8_t>(sa / num));
        }
        first = last;
    }
}

const std::vector<CellWinding>& CloudMgr::getCellWindings() const
{
    // Static, so that the returned reference outlives the call when there is no cloud.
    static const std::vector<CellWinding> vNone;
    return vClouds.empty() ? vNone : vClouds.front()->getCellWindings();
}

Cloud* CloudMgr::getCloud() const
{
    return vClouds.empty() ? nullptr : vClouds.front().get();
}

} // namespace VELTH_QORVEL
