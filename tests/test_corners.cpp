// Surface corners: the corner store and the scan points, place kinds and surface vectors of
// the lattice points around the kept cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>
#include <vector>

#include "Calc.h"
#include "Facet.h"
#include "Prepare.h"
#include "QorvelBugException.h"
#include "VCornerStore.h"
#include "geometry.h"
#include "tools.h"
#include "helpers/capture.h"
#include "helpers/sphereCloud.h"
#include "helpers/threads.h"
#include "helpers/unitCells.h"

using namespace VELTH_QORVEL;
using qorvel_test::PinThreads;
using qorvel_test::cellCentres;
using qorvel_test::latticeCode;
using qorvel_test::unitGrid;

namespace
{

// The six neighbour slots are filled from the front and the first negative entry ends the list.
// The values are positions in the store's getCorners(), in the order in which the links were made.
std::vector<int32_t> neighbourList(const VCorner* c)
{
    std::vector<int32_t> v;
    for (int32_t n : c->aNeigIndex) {
        if (n < 0) break;
        v.push_back(n);
    }
    return v;
}

} // namespace

TEST(VCornerStore, LinksAxisNeighboursBothWaysWhateverTheCreationOrder)
{
    Calc grid(unitGrid());
    VCornerStore store(&grid);
    // A 3 x 3 x 3 block of lattice points in a scrambled order (7 is coprime to 27).
    std::vector<RCD> vCodes;
    for (int i = 0; i < 27; ++i) {
        // Multiplying by 7 modulo 27 visits every k once, and the base-3 digits of k are the
        // coordinates. For i = 4, k = 28 % 27 = 1, which is the point (0, 0, 1).
        const int k((7 * i) % 27);
        vCodes.push_back(latticeCode(k / 9, k / 3 % 3, k % 3));
    }
    for (RCD rcc : vCodes) store.createCorner(rcc);
    ASSERT_EQ(store.size(), 27u);
    const std::vector<VCorner*>& vCorners(store.getCorners());
    for (size_t i = 0; i < vCorners.size(); ++i) {
        const VCorner* c(vCorners[i]);
        // The index of a corner is its position in creation order. The neighbour lists rely on
        // this, as they store indices and not pointers.
        EXPECT_EQ(c->index, static_cast<int32_t>(i));
        EXPECT_EQ(store.getCorner(vCodes[i]), c);
        EXPECT_EQ(c->val, FLT_MAX);
        EXPECT_EQ(c->getMarchState(), MS_INIT);
        EXPECT_EQ(c->cp, CP_UNSET);
        EXPECT_TRUE(c->vec.isDegenerate());
        EXPECT_EQ(c->signedVal, 0.0f);
        const std::vector<int32_t> vNeigs(neighbourList(c));
        // The expected links are the axis neighbours that exist in the store: three at a corner of
        // the block, six at its centre.
        std::set<RCD> sExpected;
        RCD aAxis[6];
        axisNeighbours(c->ownRCC, aAxis);
        for (RCD rcc : aAxis) {
            if (store.getCorner(rcc) != nullptr) sExpected.insert(rcc);
        }
        std::set<RCD> sLinked;
        for (int32_t n : vNeigs) {
            sLinked.insert(vCorners[n]->ownRCC);
            // A link has to exist on both sides, also where the neighbour was created first and
            // had to be extended later.
            const std::vector<int32_t> vBack(neighbourList(vCorners[n]));
            EXPECT_NE(std::find(vBack.begin(), vBack.end(), c->index), vBack.end());
        }
        EXPECT_EQ(sLinked, sExpected);
        // The set drops duplicates, so equal sizes prove that no neighbour is linked twice.
        EXPECT_EQ(sLinked.size(), vNeigs.size());
        for (size_t k = vNeigs.size(); k < 6; ++k) EXPECT_EQ(c->aNeigIndex[k], -1);
        // Neighbours that existed at creation come first, in axis order; later ones follow in
        // their creation order.
        std::vector<int32_t> vEarlier, vLater;
        for (RCD rcc : aAxis) {
            const VCorner* n(store.getCorner(rcc));
            if (n != nullptr && n->index < c->index) vEarlier.push_back(n->index);
        }
        for (int32_t n : vNeigs) {
            if (n > c->index) vLater.push_back(n);
        }
        // vLater is taken from the list under test, so its order needs a check of its own.
        // vEarlier is built from the axis order, and the joined vector must then equal the whole
        // list.
        EXPECT_TRUE(std::is_sorted(vLater.begin(), vLater.end()));
        vEarlier.insert(vEarlier.end(), vLater.begin(), vLater.end());
        EXPECT_EQ(vNeigs, vEarlier);
    }
    // Looking up a code that was never created returns null and does not create a corner.
    EXPECT_EQ(store.getCorner(latticeCode(5, 5, 5)), nullptr);

    VCorner* pCentre(store.getCorner(latticeCode(1, 1, 1)));
    // The state is set by hand to give the filter something to find: the centre is the only
    // accepted neighbour of (1, 1, 0), while getNeigs returns all six neighbours of the centre
    // whatever their state.
    pCentre->marchState = MS_ACCEPTED;
    std::vector<VCorner*> vAccepted, vAll;
    store.getNeigsWithMS(store.getCorner(latticeCode(1, 1, 0)), vAccepted, MS_ACCEPTED);
    EXPECT_EQ(vAccepted, std::vector<VCorner*>(1, pCentre));
    store.getNeigs(pCentre, vAll);
    EXPECT_EQ(vAll.size(), 6u);
}

TEST(VCornerStore, BulkCreationLinksLikeCreationOneByOne)
{
    // A 4 x 3 x 5 block with holes, in a scrambled order (11 is coprime to 60).
    std::vector<RCD> vCodes;
    for (int i = 0; i < 60; ++i) {
        const int k((11 * i) % 60);
        // Leaves out k = 3, 10, ..., 59, nine of the 60 points, so 51 corners remain and some
        // inner points lack neighbours.
        if (k % 7 == 3) continue;
        vCodes.push_back(latticeCode(k / 15, k / 5 % 3, k % 5));
    }
    Calc grid(unitGrid());
    VCornerStore oneByOne(&grid), bulk(&grid);
    for (RCD rcc : vCodes) oneByOne.createCorner(rcc);
    // Bulk creation must give the same indices and the same order inside each neighbour list, not
    // just the same set of links; the vectors are compared element by element below.
    bulk.createCorners(vCodes);
    ASSERT_EQ(bulk.size(), oneByOne.size());
    for (size_t i = 0; i < vCodes.size(); ++i) {
        EXPECT_EQ(bulk.getCorners()[i]->ownRCC, vCodes[i]);
        EXPECT_EQ(bulk.getCorner(vCodes[i]), bulk.getCorners()[i]);
        EXPECT_EQ(neighbourList(bulk.getCorners()[i]), neighbourList(oneByOne.getCorners()[i])) << i;
    }
}

TEST(VCornerStore, ACodeIsCreatedOnlyOnce)
{
    Calc grid(unitGrid());
    VCornerStore store(&grid);
    store.createCorner(latticeCode(0, 0, 0));
    qorvel_test::captureStdout([&store] {
        // A repeated code is a caller's error: it must throw, not return the existing corner.
        EXPECT_THROW(store.createCorner(latticeCode(0, 0, 0)), QorvelBugException);
    });
}

TEST(Corners, OneKeptCellGrownOnceHas32CornersInMortonOrder)
{
    Calc grid(unitGrid());
    const std::vector<Point3> points(cellCentres(1, 1, 1));
    Prepare prepare(points, 1, &grid);
    prepare.createRCDs();
    prepare.createVisibleFacetsAndNNVs();
    prepare.creCo_createAllCorners();
    const std::vector<VCorner*>& vCorners(prepare.getCornerStore().getCorners());
    // The cell's own 8 corners and four more beyond each of its six faces: 8 + 6 * 4 = 32.
    ASSERT_EQ(vCorners.size(), 32u);
    int numSix(0), numThree(0);
    for (size_t i = 0; i < vCorners.size(); ++i) {
        const size_t numNeigs(neighbourList(vCorners[i]).size());
        numSix += numNeigs == 6;
        numThree += numNeigs == 3;
        if (i > 0) {
            // The codes are converted with rcd2ccd before the comparison, because the order
            // promised here is that of the converted codes. Strictly smaller also rules out
            // duplicates.
            EXPECT_LT(grid.rcd2ccd(vCorners[i - 1]->ownRCC), grid.rcd2ccd(vCorners[i]->ownRCC));
        }
    }
    // A corner of the kept cell has three neighbours along the cell's edges and three outwards. A
    // corner added by growing has two on its outer face and one back on the cell.
    EXPECT_EQ(numSix, 8);
    EXPECT_EQ(numThree, 24);
}

namespace
{

// Expects exactly two kept cells side by side along x with one point each. It stops before the
// march, so the corners still show what the start-up alone has assigned.
void checkNearestRepresentatives(Calc& grid, const std::vector<Point3>& points)
{
    Prepare prepare(points, 1, &grid);
    prepare.createRCDs();
    prepare.createVisibleFacetsAndNNVs();
    std::vector<VCorner*> vStartCorners;
    prepare.creCo_createCornersMain(vStartCorners);

    // Two cells of 8 corners share the 4 of their common face: 8 + 8 - 4 = 12. They come in
    // ascending order of their lattice codes.
    ASSERT_EQ(vStartCorners.size(), 12u);
    for (size_t i = 1; i < vStartCorners.size(); ++i) EXPECT_LT(vStartCorners[i - 1]->ownRCC, vStartCorners[i]->ownRCC);
    const auto& reps(prepare.getRepresentatives());
    ASSERT_EQ(reps.size(), 2u);
    for (const VCorner* c : vStartCorners) {
        EXPECT_EQ(c->getMarchState(), MS_ACCEPTED);
        // A start corner is its own nearest surface corner, already accepted at distance zero
        // steps; the march spreads outwards from such corners.
        EXPECT_EQ(c->pBestSurfaceCorner, c);
        // Both cells are border cells; one representative per cell gives no plane to fit.
        EXPECT_EQ(c->cp, CP_BORDER);
        EXPECT_TRUE(c->vec.isDegenerate());
        // The x codes here are 100, 101 and 102, and 101 is the shared face. Its four corners are
        // tied and must take the first representative, the one of the cell with the smaller code.
        const Point3* pExpected(rcdX(c->ownRCC) <= 101 ? reps[0].second : reps[1].second);
        EXPECT_EQ(c->pScanPoint, pExpected);
        const Point3 p(grid.getRefPoint_RCD(c->ownRCC));
        // The distance is computed in double and stored as float, so the expected value is
        // narrowed in the same way before the exact comparison.
        EXPECT_EQ(c->val, static_cast<float>((p - *pExpected).length()));
    }
    int numUntouched(0);
    for (const VCorner* c : prepare.getCornerStore().getCorners()) {
        // Corners without a scan point were added by growing the cells. They must keep their
        // initial values, and together with the 12 start corners they make up the whole store.
        if (c->pScanPoint != nullptr) continue;
        ++numUntouched;
        EXPECT_EQ(c->getMarchState(), MS_INIT);
        EXPECT_EQ(c->cp, CP_UNSET);
        EXPECT_EQ(c->val, FLT_MAX);
    }
    EXPECT_EQ(numUntouched + 12, static_cast<int>(prepare.getCornerStore().size()));
}

} // namespace

TEST(Corners, KeptCellCornersGetTheNearestRepresentative)
{
    // Two cells side by side, their points mirrored across the shared face: the corners of that
    // face are equally far from both representatives and take the one of the cell with the
    // smaller code, whether the distance rounds down to float (centres, sqrt(0.75)) or up
    // (0.375 from the face).
    for (double offset : {0.5, 0.375}) {
        SCOPED_TRACE(offset);
        Calc grid(unitGrid());
        const std::vector<Point3> points{Point3(1.0 - offset, 0.5, 0.5), Point3(1.0 + offset, 0.5, 0.5)};
        const double d(std::sqrt(offset * offset + 0.5));
        // Guards the premise of the two cases: sqrt(0.75) rounds down to float and sqrt(0.640625)
        // rounds up. If a stored float were compared with a fresh double, a value rounded up would
        // let the second, equally distant representative win.
        ASSERT_EQ(static_cast<double>(static_cast<float>(d)) > d, offset == 0.375);
        checkNearestRepresentatives(grid, points);
    }
}

TEST(Corners, FirstRowTiesKeepTheEarlierSurfaceCorner)
{
    // An L of three cells in one layer: the lattice point (2, 2, 0) outside its notch has two
    // surface neighbours, (2, 1, 0) on cell (1, 0) and (1, 2, 0) on cell (0, 1), whose
    // representatives are mirror images across the diagonal. The distances are equal and round
    // up to float, and the march keeps the neighbour it meets first.
    Calc grid(unitGrid());
    const std::vector<Point3> points{Point3(0.5, 0.5, 0.5), Point3(1.125, 0.25, 0.125),
                                     Point3(0.25, 1.125, 0.125)};
    // From (2, 2, 0) to the second point the differences are 0.875, 1.75 and 0.125; for the third
    // point the first two are swapped, so both sums are 3.84375 exactly and the tie is real.
    const double d(std::sqrt(0.875 * 0.875 + 1.75 * 1.75 + 0.125 * 0.125));
    ASSERT_GT(static_cast<double>(static_cast<float>(d)), d);
    Prepare prepare(points, 1, &grid);
    prepare.createRCDs();
    ASSERT_EQ(prepare.getKeptRCD().size(), 3u);
    prepare.createVisibleFacetsAndNNVs();
    std::vector<VCorner*> vStartCorners;
    prepare.creCo_createCornersMain(vStartCorners);
    // The march needs the start corners collected by the previous call; it is what gives a value
    // to the lattice points off the kept cells.
    prepare.mctl_marchControl(vStartCorners);
    const VCornerStore& store(prepare.getCornerStore());
    const VCorner* c(store.getCorner(latticeCode(2, 2, 0)));
    ASSERT_NE(c, nullptr);
    const VCorner* pFirst(nullptr);
    int numAccepted(0);
    for (int32_t n : neighbourList(c)) {
        const VCorner* pNeig(store.getCorners()[n]);
        // Walks the neighbours in list order, so pFirst is the earlier of the two accepted surface
        // corners. The count of two confirms that the tie has taken place at this point.
        if (pNeig->getMarchState() != MS_ACCEPTED) continue;
        if (pFirst == nullptr) pFirst = pNeig;
        ++numAccepted;
    }
    ASSERT_EQ(numAccepted, 2);
    EXPECT_EQ(c->pBestSurfaceCorner, pFirst);
    EXPECT_EQ(c->val, static_cast<float>(d));
}

TEST(Corners, LatticePointsInsideTheKeptCellsAreLeftToTheMarch)
{
    Calc grid(unitGrid());
    const std::vector<Point3> points(cellCentres(4, 4, 4));
    Prepare prepare(points, 1, &grid);
    prepare.createRCDs();
    ASSERT_EQ(prepare.getKeptRCD().size(), 64u);
    prepare.createVisibleFacetsAndNNVs();
    std::vector<VCorner*> vStartCorners;
    prepare.creCo_createCornersMain(vStartCorners);
    // 5^3 lattice points, of which the 3^3 inner ones are no facet corner.
    EXPECT_EQ(vStartCorners.size(), 125u - 27u);
    for (int x = 1; x <= 3; ++x) {
        for (int y = 1; y <= 3; ++y) {
            for (int z = 1; z <= 3; ++z) {
                const VCorner* c(prepare.getCornerStore().getCorner(latticeCode(x, y, z)));
                ASSERT_NE(c, nullptr);
                // An inner lattice point has a scan point but is neither accepted nor given a
                // distance. A scan point alone therefore does not mark a start corner.
                EXPECT_NE(c->pScanPoint, nullptr);
                EXPECT_EQ(c->getMarchState(), MS_INIT);
                EXPECT_EQ(c->val, FLT_MAX);
                EXPECT_TRUE(c->vec.isDegenerate());
                EXPECT_EQ(std::find(vStartCorners.begin(), vStartCorners.end(), c), vStartCorners.end());
            }
        }
    }
}

TEST(Corners, FlatAreaCornersKeepTheirFaceVector)
{
    // A one-cell sheet: the top and bottom corners of its inner cells are area corners that see
    // one direction only, and so do their area neighbours.
    Calc grid(unitGrid());
    const std::vector<Point3> points(cellCentres(6, 6, 1));
    Prepare prepare(points, 1, &grid);
    prepare.createRCDs();
    // Without area cells the loop below would skip every corner and check nothing about the
    // vectors.
    ASSERT_FALSE(prepare.getAreaRCD().empty());
    prepare.createVisibleFacetsAndNNVs();
    std::vector<VCorner*> vStartCorners;
    prepare.creCo_createCornersMain(vStartCorners);
    int numArea(0);
    for (const VCorner* c : vStartCorners) {
        if (c->cp != CP_AREA) continue;
        ++numArea;
        // The sheet lies between the z codes 100 and 101, so 101 is its upper side, facing up. The
        // comparisons are exact: smoothing equal vectors must not leave even a rounding residue.
        const double expectedZ(rcdZ(c->ownRCC) == 101 ? 1.0 : -1.0);
        EXPECT_EQ(c->vec.x(), 0.0);
        EXPECT_EQ(c->vec.y(), 0.0);
        EXPECT_EQ(c->vec.z(), expectedZ);
    }
    EXPECT_GT(numArea, 0);
}

TEST(Corners, SurfaceVectorsOfASphereShell)
{
    const std::vector<Point3> points(qorvel_test::capSphere(4000, 1.0, 0.3));
    std::unique_ptr<Calc> pGrid(qorvel_test::intakeGrid(points, 2.0));

    // The same vectors whichever number of threads smooths them.
    std::vector<Vector3> vReference;
    // Each pass builds everything anew from the same points and grid. The first, with one thread,
    // stores the vectors of all corners as the reference.
    for (unsigned numThreads : {1u, 0u, 3u}) {
        PinThreads pin(numThreads);
        Prepare prepare(points, 1, pGrid.get());
        prepare.createRCDs();
        prepare.createVisibleFacetsAndNNVs();
        std::vector<VCorner*> vStartCorners;
        prepare.creCo_createCornersMain(vStartCorners);
        std::vector<Vector3> vVecs;
        for (const VCorner* c : prepare.getCornerStore().getCorners()) vVecs.push_back(c->vec);
        if (vReference.empty()) {
            vReference = vVecs;
        } else {
            ASSERT_EQ(vVecs.size(), vReference.size());
            for (size_t i = 0; i < vVecs.size(); ++i) {
                ASSERT_EQ(vVecs[i].x(), vReference[i].x()) << i;
                ASSERT_EQ(vVecs[i].y(), vReference[i].y()) << i;
                ASSERT_EQ(vVecs[i].z(), vReference[i].z()) << i;
            }
            // Later passes need only exact equality with the reference, so the geometric checks
            // below run once, on the first pass.
            continue;
        }

        int numArea(0), numFitted(0);
        double sumSmoothedAngle(0.0), sumDiscreteAngle(0.0);
        const auto& vRCC2Vector(prepare.getRCC2Vector());
        for (const VCorner* c : vStartCorners) {
            const Point3 p(pGrid->getRefPoint_RCD(c->ownRCC));
            // The position of a lattice point, normalised, serves as the sphere's normal there,
            // which presumes a sphere centred at the origin.
            const Vector3 radial(normalize(Vector3(p.x(), p.y(), p.z())));
            if (c->cp == CP_AREA) {
                ++numArea;
                EXPECT_NEAR(c->vec.length(), 1.0, 1e-12);
                // Smoothing along the facet edges turns the axis-bound discrete normals towards
                // the sphere's normal (outwards on the outer side of the shell, inwards on the
                // inner one).
                const auto it(std::lower_bound(vRCC2Vector.begin(), vRCC2Vector.end(), std::make_pair(c->ownRCC, Vector3()),
                                               [](const std::pair<RCD, Vector3>& a, const std::pair<RCD, Vector3>& b) {
                                                   return a.first < b.first;
                                               }));
                // lower_bound returns the first entry that is not smaller, which may be the end or
                // another code; both are excluded before the vector is read.
                ASSERT_TRUE(it != vRCC2Vector.end() && it->first == c->ownRCC);
                const double smoothed(getAngleDegree(c->vec, radial)), discrete(getAngleDegree(it->second, radial));
                // Folds the angle so that the sign of the vector does not count: 170 degrees to
                // the outward radius is 10 degrees off the inward one.
                sumSmoothedAngle += std::min(smoothed, 180.0 - smoothed);
                sumDiscreteAngle += std::min(discrete, 180.0 - discrete);
            } else if (c->cp == CP_BORDER && !c->vec.isDegenerate()) {
                // A plane fit of the nearby representatives: the sphere's normal, up to sign.
                ++numFitted;
                EXPECT_NEAR(c->vec.length(), 1.0, 1e-12);
                // Both vectors have unit length, so the product is the cosine of their angle;
                // above 0.8 means within about 37 degrees of the radius, in either direction.
                EXPECT_GT(std::fabs(c->vec * radial), 0.8);
            }
        }
        EXPECT_GT(numArea, 0);
        EXPECT_GT(numFitted, 0);
        // Both sums run over the same corners, so they compare like means: smoothing has to remove
        // at least a fifth of the total deviation.
        EXPECT_LT(sumSmoothedAngle, 0.8 * sumDiscreteAngle);
    }
}

TEST(Corners, NoSmoothingRoundsLeaveTheDiscreteNormals)
{
    const std::vector<Point3> points(qorvel_test::capSphere(2000, 1.0, 0.0));
    std::unique_ptr<Calc> pGrid(qorvel_test::intakeGrid(points, 2.0));
    Prepare prepare(points, 1, pGrid.get());
    prepare.createRCDs();
    prepare.createVisibleFacetsAndNNVs();
    std::vector<VCorner*> vStartCorners;
    // The stages are called one by one because the number of smoothing rounds has to be 0 here.
    // Corners are created first, then get scan points, which also collects the start corners, then
    // their place kind.
    prepare.creCo_createAllCorners();
    prepare.creCo_assignAvgScanPoints(vStartCorners);
    prepare.creCo_assignCornerPlace();
    prepare.creCo_lowPassOnSurfaceVecs(0);
    const auto& vRCC2Vector(prepare.getRCC2Vector());
    ASSERT_EQ(vStartCorners.size(), vRCC2Vector.size());
    // Corner i is compared with entry i, which relies on both lists being in the same order; the
    // size check before catches a missing entry.
    for (size_t i = 0; i < vStartCorners.size(); ++i) {
        // Border corners take their vector from a plane fit and not from the facets, so they have
        // no discrete normal to keep.
        if (vStartCorners[i]->cp == CP_BORDER) continue;
        EXPECT_EQ(vStartCorners[i]->vec.x(), vRCC2Vector[i].second.x());
        EXPECT_EQ(vStartCorners[i]->vec.y(), vRCC2Vector[i].second.y());
        EXPECT_EQ(vStartCorners[i]->vec.z(), vRCC2Vector[i].second.z());
    }
}
