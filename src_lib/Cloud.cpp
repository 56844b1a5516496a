#include "Cloud.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>

#include "Pixel.h"
#include "Prepare.h"
#include "Progress.h"
#include "RCDStore.h"
#include "geometry.h"
#include "sortMT.h"
#include "tools.h"
#include "transformMT.h"

namespace VELTH_QORVEL
{

namespace
{

// Cells of margin between the points and each face of the grid; later stages step that far
// from a point's cell without bounds checks.
const double GRID_MARGIN_CELLS(5000.0);
const double GRID_MAX_CELLS(2097152.0); // 2^MAXLEVELS

// Distances near the cells are kept in single precision further on: a spacing outside this
// range would overflow them (or sink into denormals) a few cells away.
const double MIN_SPACING(1e-30);
const double MAX_SPACING(1e30);
// A grid coordinate may be at most this many cells from the origin: a double there still
// resolves 1/4096 of a cell, finer than the 1/1000 that moves points inside a cell.
const double MAX_CELLS_FROM_ORIGIN(1099511627776.0); // 2^40

// Memory that the intake and the meshing after it take per occupied cell and per point, measured
// on this road with some room to spare. A 64^3 block of the thinning's cell store comes on top
// for every block that holds a cell.
const double BYTES_PER_CELL(1200.0);
const double BYTES_PER_POINT(120.0);
// Peak memory of a triangle soup's road per unit of the sample estimate (samplesFitMachine),
// measured as the program's peak resident memory on closed soups of 12 to 130,000 triangles
// at 0.5 to 22 million units: 106 to 137 bytes where the samples are only kept (the sweep's
// candidates and their sort dominate), 1,630 to 2,360 where they are meshed. Set at or above
// the largest, so that what is refused would not have fitted.
const double BYTES_PER_SAMPLE_KEPT(150.0);
const double BYTES_PER_SAMPLE_MESHED(2500.0);

inline bool isFinitePoint(const Point3& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z());
}

} // namespace

Cloud::Cloud(const std::string& name_, double spacingAbs_, double spacingFactor_, bool bMelt_, int numGrowSteps_)
    : numGrowSteps(numGrowSteps_), name(name_), spacingAbs(spacingAbs_), spacingFactor(spacingFactor_), bMelt(bMelt_),
      numPoints(0), detectedSpacing(-1.0), usedSpacing(-1.0),
      bbox{DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX}
{
}

Cloud::~Cloud() = default;

void Cloud::setInputPoints(const std::vector<Point3>& points)
{
    vPoints.clear();
    const size_t numNonFinite(
        std::count_if(points.begin(), points.end(), [](const Point3& p) { return !isFinitePoint(p); }));
    if (numNonFinite == 0) {
        vPoints = points;
    } else if (!bMelt) {
        vPoints.reserve(points.size() - numNonFinite);
        for (const Point3& p : points) {
            if (isFinitePoint(p)) vPoints.push_back(p);
        }
    } else {
        // Corners come in threes: a triangle that lost one corner would shift all the others.
        vPoints.reserve(points.size());
        const size_t numFull(points.size() - points.size() % 3);
        for (size_t i = 0; i < numFull; i += 3) {
            if (isFinitePoint(points[i]) && isFinitePoint(points[i + 1]) && isFinitePoint(points[i + 2])) {
                vPoints.insert(vPoints.end(), points.begin() + i, points.begin() + i + 3);
            }
        }
        for (size_t i = numFull; i < points.size(); ++i) {
            if (isFinitePoint(points[i])) vPoints.push_back(points[i]);
        }
    }
    if (numNonFinite > 0) {
        warning(QLOCATION, toString(static_cast<uint64_t>(numNonFinite)) +
                               " input points with a non-finite coordinate (NaN or infinity) were dropped" +
                               (bMelt ? ", together with their triangles" : ""));
    }
    numPoints = vPoints.size();
    if (!vPoints.empty()) setBounds(vPoints);
}

void Cloud::setBounds(const std::vector<Point3>& points)
{
    QASSERT(!points.empty());
    bbox[0] = bbox[3] = points[0].x();
    bbox[1] = bbox[4] = points[0].y();
    bbox[2] = bbox[5] = points[0].z();
    for (const Point3& p : points) {
        bbox[0] = std::min(bbox[0], p.x());
        bbox[1] = std::min(bbox[1], p.y());
        bbox[2] = std::min(bbox[2], p.z());
        bbox[3] = std::max(bbox[3], p.x());
        bbox[4] = std::max(bbox[4], p.y());
        bbox[5] = std::max(bbox[5], p.z());
    }
}

double Cloud::getMaxExtent() const
{
    return std::max(bbox[3] - bbox[0], std::max(bbox[4] - bbox[1], bbox[5] - bbox[2]));
}

// Sorted Morton codes of a fine grid put neighbouring points next to each other; the level at
// which two neighbours first part is the size of the smallest aligned block holding both. The
// median of those levels, two levels up, gives cells that hold a few points each, and the number
// of points per occupied cell at that size turns into a point distance.
void Cloud::estimateRes2()
{
    if (spacingAbs > 0) {
        usedSpacing = spacingAbs;
        return;
    }
    Progress* pStage(ThreadSingleton<Progress>::getInstance()->getChildProgressSetTodo("CL_eres", 6));
    pStage->incProgressByOne();
    detectedSpacing = measureSpacing(pStage);
    if (detectedSpacing > 0.0) usedSpacing = spacingFactor * detectedSpacing;
    pStage->setDone(true);
}

double Cloud::measureSpacing(Progress* pStage) const
{
    auto step = [pStage]() {
        if (pStage != nullptr) pStage->incProgressByOne();
    };
    // The box of the points themselves: once the grid exists, the cloud's box has its margin.
    double box[6] = {DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const Point3& p : vPoints) {
        const double c[3] = {p.x(), p.y(), p.z()};
        for (int i = 0; i < 3; ++i) {
            box[i] = std::min(box[i], c[i]);
            box[i + 3] = std::max(box[i + 3], c[i]);
        }
    }
    const int estimateLevels(20);
    const double d(std::max(box[3] - box[0], std::max(box[4] - box[1], box[5] - box[2])));
    // Zero extent (all points equal) or one that the cell count cannot divide gives no codes.
    if (!(d > 0.0) || !std::isfinite(d) || !std::isfinite(std::ldexp(1.0, estimateLevels) / d)) {
        errorMsg(QLOCATION, "No spacing can be estimated for cloud " + name +
                                ": the bounding box of its points has the extent " + toString(d) +
                                (d == 0.0 ? " (all points coincide)" : ""));
        return -1.0;
    }
    // The far face along the largest axis gets index 2^20, so codes may use group 20 as well.
    const Calc cdrMax(box[0], box[1], box[2], d, d, d, estimateLevels);

    std::vector<CCD> vCCD;
    vCCD.reserve(vPoints.size());
    transformMT(vPoints, vCCD, [&cdrMax](const Point3& p) { return cdrMax.getCCD(&p); });
    step();
    sortMT(vCCD.begin(), vCCD.end());
    step();

    // Levels take 21 values, so the sorted list of levels is a histogram and its median a walk
    // over it. Levels 0 and 1 are left out: they come from points far closer than the spacing.
    std::array<uint64_t, MAXLEVELS> levelCount{};
    uint64_t numDiffLevels(0);
    for (size_t i = 1; i < vCCD.size(); ++i) {
        const uint64_t x(vCCD[i - 1] ^ vCCD[i]);
        if (x == 0) continue;
        // Indices stay below 2^21, so the highest set bit is at most 62: group 20.
        const int level((63 - __builtin_clzll(x)) / 3);
        if (level > 1) {
            ++levelCount[level];
            ++numDiffLevels;
        }
    }
    step();
    // Two distinct points put one code in group 19 or 20 apart from another: never empty.
    QASSERT(numDiffLevels>0);
    const uint64_t medianPos(numDiffLevels / 2);
    int median(0);
    for (uint64_t seen = 0; median < MAXLEVELS; ++median) {
        seen += levelCount[median];
        if (seen > medianPos) break;
    }
    step();
    const int u(median + 2);

    // The codes are sorted, and so are their coarse prefixes: distinct ones are counted in a walk.
    const int shift(3 * u);
    auto coarse = [shift](CCD code) { return shift >= 64 ? CCD(0) : code >> shift; };
    uint64_t c(vCCD.empty() ? 0 : 1);
    for (size_t i = 1; i < vCCD.size(); ++i) {
        if (coarse(vCCD[i]) != coarse(vCCD[i - 1])) ++c;
    }
    step();

    const double cellSide(std::ldexp(1.0, u) * cdrMax.getSideLen());
    const double spacing(std::sqrt(cellSide * cellSide / 1.307025 * static_cast<double>(c) /
                                   static_cast<double>(numPoints) * 1.5396));
    // The square of a cell side below about 1e-154 sinks under the smallest double.
    if (!(spacing > 0.0) || !std::isfinite(spacing)) {
        errorMsg(QLOCATION, "No spacing can be estimated for cloud " + name + ": the points lie within " +
                                toString(d) + " of each other, so close that the estimate gives " +
                                toString(spacing) + ", no spacing; scale the coordinates up");
        return -1.0;
    }
    return spacing;
}

bool Cloud::isSpacingUsable() const
{
    // A failed estimate has said why already.
    if (!(spacingAbs > 0) && detectedSpacing == -1.0) return false;
    const double s(usedSpacing);
    if (!(s > 0.0) || !std::isfinite(s)) {
        const std::string cause(spacingAbs > 0 ? "the absolute spacing " + toString(spacingAbs)
                                               : "the spacing factor " + toString(spacingFactor) +
                                                     " times the estimated spacing " + toString(detectedSpacing));
        errorMsg(QLOCATION, "Cloud " + name + ": " + cause + " gives the spacing " + toString(s) +
                                ", not a positive number; no cells are made");
        return false;
    }
    if (s < MIN_SPACING || s > MAX_SPACING) {
        errorMsg(QLOCATION, "Cloud " + name + ": the spacing " + toString(s) + " lies outside " +
                                toString(MIN_SPACING) + " .. " + toString(MAX_SPACING) +
                                ", the range that the cell arithmetic holds (distances near the cells are"
                                " kept in single precision); scale the coordinates so that the spacing falls"
                                " inside it. No cells are made");
        return false;
    }
    const double extent(getMaxExtent());
    double maxAbs(0.0);
    for (double bound : bbox) maxAbs = std::max(maxAbs, std::fabs(bound));
    if (maxAbs / s + GRID_MAX_CELLS > MAX_CELLS_FROM_ORIGIN) {
        errorMsg(QLOCATION, "Cloud " + name + ": the points lie up to " + toString(maxAbs) +
                                " from the origin, " + toString(maxAbs / s) + " cells of the spacing " +
                                toString(s) + "; that far out the coordinates step coarser than a small part"
                                " of a cell. Move the points to the origin first (autoOffset, the option"
                                " -A/--auto-offset of qorvel). No cells are made");
        return false;
    }
    const double numReq(std::ceil(extent / s) + 2.0 * GRID_MARGIN_CELLS);
    if (!(numReq <= GRID_MAX_CELLS)) {
        errorMsg(QLOCATION, "Cloud " + name + ": the spacing " + toString(s) +
                                " is too small for points that spread over " + toString(extent) +
                                ": the grid would need " + toString(numReq) +
                                " cells per axis (10000 of them margin), but it has at most 2097152;"
                                " no cells are made");
        return false;
    }
    return true;
}

void Cloud::createCalc()
{
    QASSERT(usedSpacing>0);
    const double s(usedSpacing);
    const double extent(getMaxExtent());
    // Kept in double: only a count known to fit the grid may become an integer.
    const double numReq(std::ceil(extent / s) + 2.0 * GRID_MARGIN_CELLS);
    QASSERT(std::isfinite(numReq));
    int baseLevel(static_cast<int>(std::log2(numReq)) + 1);
    uint64_t numCReal(0);
    if (baseLevel > MAXLEVELS) {
        warning(QLOCATION, "BaseLevel out of range: " + toString(baseLevel));
        baseLevel = MAXLEVELS;
        numCReal = 2097152;
    } else {
        numCReal = uint64_t(1) << baseLevel;
    }
    for (int i = 0; i < 3; ++i) {
        bbox[i] -= GRID_MARGIN_CELLS * s;
        bbox[i + 3] += GRID_MARGIN_CELLS * s;
    }
    QASSERT(numCReal>=numReq);
    const double side(static_cast<double>(numCReal) * s);
    pGrid.reset(new Calc(bbox[0], bbox[1], bbox[2], side, side, side, baseLevel));
}

bool Cloud::prepareGrid()
{
    if (vPoints.empty()) {
        warning(QLOCATION, "Nothing to do: the input holds no points");
        return false;
    }
    estimateRes2();
    if (!isSpacingUsable()) return false;
    createCalc();
    return true;
}

void Cloud::prepareScanPoints(Calc* grid)
{
    QASSERT(!bMelt);
    // The cloud always sizes its own grid.
    QASSERT(grid==nullptr);
    if (!prepareGrid()) return;
    if (!cellsFitMachine()) {
        pGrid.reset();
        return;
    }
    createBundlesNew(vPoints);
}

namespace
{

// How many cells of a sorted, unique list have two others among their 26 neighbours, counted
// up to `enough`: a triangle needs three cells that neighbour each other. Every neighbouring
// pair has one cell at a "forward" offset of the other (larger in x, y, z order); an offset
// keeps the order of codes, since the cells lie far from the grid's faces and no field
// borrows, so one merge walk per offset finds the pairs.
size_t cellsWithTwoNeighbours(const std::vector<RCD>& vCells, size_t enough)
{
    std::vector<uint8_t> vNumNeigs(vCells.size(), 0);
    size_t numWithTwo(0);
    auto count = [&](size_t i) {
        if (++vNumNeigs[i] == 2) ++numWithTwo;
        return numWithTwo >= enough;
    };
    for (int dx = 0; dx <= 1; ++dx) {
        for (int dy = (dx == 0 ? 0 : -1); dy <= 1; ++dy) {
            for (int dz = (dx == 0 && dy == 0 ? 1 : -1); dz <= 1; ++dz) {
                const uint64_t offset((static_cast<uint64_t>(dx) << 42) + (static_cast<uint64_t>(int64_t(dy)) << 21) +
                                      static_cast<uint64_t>(int64_t(dz)));
                size_t j(0);
                for (size_t i = 0; i < vCells.size(); ++i) {
                    const RCD target(vCells[i] + offset);
                    while (j < vCells.size() && vCells[j] < target) ++j;
                    if (j == vCells.size()) break;
                    if (vCells[j] != target) continue;
                    if (count(i) || count(j)) return numWithTwo;
                }
            }
        }
    }
    return numWithTwo;
}

// With grow steps, below this share of cells that can take part in a triangle the points lie
// several cells apart: the mesh would be scattered crumbs, and the grow steps would fill the
// space between them with corners and zero cells. A uniform cloud gets there at about half its
// spacing. Without grow steps only a cloud where no cell can take part is refused.
const double MIN_MESHABLE_SHARE_GROWING(0.5);

} // namespace

bool Cloud::cellsFitMachine() const
{
    std::vector<RCD> vCells;
    vCells.reserve(vPoints.size());
    const Calc* pCalc(pGrid.get());
    transformMT(vPoints, vCells, [pCalc](const Point3& p) { return pCalc->getRCD(&p); });
    oneInstanceMT(vCells);
    const double share(numGrowSteps > 0 ? MIN_MESHABLE_SHARE_GROWING : 0.0);
    const size_t enough(static_cast<size_t>(std::ceil(share * static_cast<double>(vCells.size()))));
    const size_t numMeshable(cellsWithTwoNeighbours(vCells, std::max<size_t>(1, enough)));
    if (vCells.size() > 2 && numMeshable < std::max<size_t>(1, enough)) {
        const double estimate(detectedSpacing > 0.0 ? detectedSpacing : measureSpacing(nullptr));
        errorMsg(QLOCATION, "Cloud " + name + ": the spacing " + toString(usedSpacing) +
                                " is far finer than the points: " + toString(static_cast<uint64_t>(numMeshable)) +
                                " of " + toString(static_cast<uint64_t>(vCells.size())) +
                                " occupied cells have points in two neighbouring cells, so " +
                                (numMeshable == 0 ? "no triangle can be made" : "nothing but scattered crumbs can be made") +
                                ". The points' average spacing is about " + toString(estimate) +
                                " (estimated); use a spacing near it or coarser" +
                                (numMeshable > 0 ? std::string(", or 0 grow steps") : std::string()) +
                                ". No cells are made");
        return false;
    }
    // The thinning keeps one 64^3 bitmap block for every block that holds a cell.
    std::vector<RCD> vBlocks;
    vBlocks.reserve(vCells.size());
    transformMT(vCells, vBlocks, [](RCD rcd) { return rcd & RCD_UPPER_MASK; });
    oneInstanceMT(vBlocks);
    const double bytes(static_cast<double>(vBlocks.size()) * static_cast<double>(sizeof(RCDMatrix)) +
                       static_cast<double>(vCells.size()) * BYTES_PER_CELL +
                       static_cast<double>(vPoints.size()) * BYTES_PER_POINT);
    const double available(static_cast<double>(availableMemoryBytes()));
    if (bytes > available) {
        errorMsg(QLOCATION, "Cloud " + name + ": at the spacing " + toString(usedSpacing) + " the points occupy " +
                                toString(static_cast<uint64_t>(vCells.size())) + " cells in " +
                                toString(static_cast<uint64_t>(vBlocks.size())) +
                                " blocks of the grid, which would need about " + bytesText(bytes) +
                                " of memory, but only " + bytesText(available) +
                                " are available; use a coarser spacing. No cells are made");
        return false;
    }
    return true;
}

void Cloud::createBundlesNew(std::vector<Point3>& points)
{
    Progress* pStage(ThreadSingleton<Progress>::getInstance()->getChildProgressSetTodo("CL_creb", 6));
    std::vector<std::pair<CCD, Point3>> vCCDPoint_clean;
    {
        Prepare prepare(points, numGrowSteps, pGrid.get());
        prepare.run(vCCDPoint_clean, vZeroCells);
    }
    pStage->incProgressByOne();

    const size_t n(vCCDPoint_clean.size());
    QASSERT(n<=static_cast<size_t>(INT_MAX));
    // One first block holds everything; the later size only matters if that ever changed.
    const int laterSize(std::max(100, static_cast<int>(0.1 * static_cast<double>(n))));
    bundlePool.init(static_cast<int>(n), laterSize);
    pointPool.init(static_cast<int>(n), laterSize);
    vBundles.reserve(n);
    for (const auto& ccdPoint : vCCDPoint_clean) {
        Point3* pVtx(pointPool.get());
        *pVtx = ccdPoint.second;
        Bundle* pBundle(bundlePool.get());
        pBundle->pVtx = pVtx;
        pBundle->ccd = ccdPoint.first;
        pBundle->origPoint = *pVtx;
        vBundles.push_back(pBundle);
    }
    pStage->incProgressByOne();
    pStage->setDone(true);
}

void Cloud::preparePixelsAndFeatures(double featureAngle, bool bSamplesOnly, bool bKeepWinding)
{
    QASSERT(bMelt);
    if (!prepareGrid()) return;
    if (!samplesFitMachine(bSamplesOnly)) {
        pGrid.reset();
        return;
    }

    // Corners equal in coordinates become one object, so triangles that share a corner by value
    // share it by address; vCorners keeps the triangles in threes.
    std::vector<Point3> vPixels;
    {
        std::vector<Point3*> vCorners;
        mergeEqualCorners(vCorners);
        pixelTriangles(vCorners, featureAngle, bKeepWinding, vPixels);
    }
    vPoints.swap(vPixels);
    std::vector<Point3>().swap(vPixels);

    const size_t n(vPoints.size());
    QASSERT(n<=static_cast<size_t>(INT_MAX));
    bundlePool.init(static_cast<int>(n), std::max(100, static_cast<int>(0.2 * static_cast<double>(n))));
    vBundles.reserve(n);
    for (Point3& p : vPoints) {
        Bundle* pBundle(bundlePool.get());
        pBundle->pVtx = &p;
        pBundle->ccd = pGrid->getCCD(&p);
        pBundle->origPoint = p;
        vBundles.push_back(pBundle);
    }
}

// The face sweep of a triangle meets about A (|nx| + |ny| + |nz|) / s^2 cells of its plane piece
// of area A, and a sliver narrower than a cell still about half its perimeter (as |dx| + |dy| +
// |dz|) over s; whichever is larger, plus one, summed over the triangles without touching a
// cell. The edges' own rasters hardly add to the sweep's candidates.
bool Cloud::samplesFitMachine(bool bSamplesOnly) const
{
    const double s(usedSpacing);
    double samples(0.0);
    auto l1 = [](const Vector3& v) { return std::fabs(v.x()) + std::fabs(v.y()) + std::fabs(v.z()); };
    for (size_t i = 0; i + 2 < vPoints.size(); i += 3) {
        const Vector3 e1(vPoints[i + 1] - vPoints[i]), e2(vPoints[i + 2] - vPoints[i]), e3(vPoints[i + 2] - vPoints[i + 1]);
        const double face(0.5 * l1(crossProduct(e1, e2)) / (s * s)), sliver(0.5 * (l1(e1) + l1(e2) + l1(e3)) / s);
        samples += std::max(face, sliver) + 1.0;
    }
    const double bytes(samples * (bSamplesOnly ? BYTES_PER_SAMPLE_KEPT : BYTES_PER_SAMPLE_MESHED));
    const double available(static_cast<double>(availableMemoryBytes()));
    if (bytes <= available) return true;
    // Samples shrink with the square of the spacing, at least along the faces.
    const double coarser(s * std::sqrt(bytes / available));
    errorMsg(QLOCATION, "Cloud " + name + ": sampling " + toString(static_cast<uint64_t>(vPoints.size() / 3)) +
                            " triangles at the spacing " + toString(s) + " would make about " + toString(samples) +
                            " cell points and need about " + bytesText(bytes) + " of memory" +
                            (bSamplesOnly ? "" : " to mesh them") + ", but only " + bytesText(available) +
                            " are available; use a spacing of at least about " + toString(coarser) +
                            ". Nothing is made");
    return false;
}

// Sorted by (point, position), equal corners form runs whose first entry is the earliest
// corner: every corner of a run points there, as if the first of them had claimed the value.
void Cloud::mergeEqualCorners(std::vector<Point3*>& vCorners)
{
    const size_t n(vPoints.size());
    std::vector<size_t> vOrder(n);
    for (size_t i = 0; i < n; ++i) vOrder[i] = i;
    const std::vector<Point3>& points(vPoints);
    sortMT(vOrder.begin(), vOrder.end(), [&points](size_t a, size_t b) {
        return points[a] < points[b] || (!(points[b] < points[a]) && a < b);
    });
    vCorners.assign(n, nullptr);
    for (size_t first = 0; first < n;) {
        Point3* pKept(&vPoints[vOrder[first]]);
        size_t last(first);
        for (; last < n && !(*pKept < vPoints[vOrder[last]]); ++last) vCorners[vOrder[last]] = pKept;
        first = last;
    }
}

void Cloud::pixelTriangles(const std::vector<Point3*>& vCorners, double featureAngle, bool bKeepWinding,
                           std::vector<Point3>& vPixels)
{
    Pixel pixel(vCorners, pGrid.get());
    pixel.pixelTriangles(vPixels, vFeatureCodePairs, vBorderCodePairs, featureAngle,
                         bKeepWinding ? &vCellWindings : nullptr);
}

void Cloud::getBundles3(std::vector<std::pair<CCD, Bundle*>>& out, std::vector<CCD>& zeroCells) const
{
    out.reserve(out.size() + vBundles.size());
    for (Bundle* pBundle : vBundles) out.emplace_back(pBundle->ccd, pBundle);
    zeroCells = vZeroCells;
}

} // namespace VELTH_QORVEL
