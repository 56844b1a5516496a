#include "Prepare.h"

#include <algorithm>
#include <bitset>
#include <cfloat>
#include <climits>
#include <cmath>
#include <iterator>
#include <memory>
#include <queue>

#include "Progress.h"
#include "RemoveDeciderFast.h"
#include "cellSets.h"
#include "geometry.h"
#include "sortMT.h"
#include "tools.h"
#include "transformMT.h"

namespace VELTH_QORVEL
{

namespace
{

// The Euclidean distance itself, not its square: the two can disagree on which of two almost
// equally near points is nearer.
inline double distance(const Point3& p, const Point3& q)
{
    const double dx(p.x() - q.x()), dy(p.y() - q.y()), dz(p.z() - q.z());
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The corner walks step one lattice point beyond the grown cells and look one further.
const uint64_t GROW_REACH(2);

typedef std::pair<RCD, RCD> CodePair;
typedef std::vector<std::pair<size_t, size_t>> VRange;

inline CodePair orderedPair(RCD a, RCD b)
{
    return a < b ? CodePair(a, b) : CodePair(b, a);
}

// Creation order stands in for the address order of pooled corners.
struct CornerIndexLess
{
    bool operator()(const VCorner* a, const VCorner* b) const { return a->index < b->index; }
};

void uniqueByIndex(std::vector<VCorner*>& v)
{
    sortMT(v.begin(), v.end(), CornerIndexLess());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

bool containsCorner(const std::vector<VCorner*>& vSorted, const VCorner* pCorner)
{
    return std::binary_search(vSorted.begin(), vSorted.end(), pCorner, CornerIndexLess());
}

// func(i) for every i below n, in one consecutive index range per hardware thread on the level
// pool; func must write only what belongs to i.
template <typename F> void forIndicesMT(size_t n, const F& func)
{
    VRange vRanges;
    getStartStop(n, static_cast<int>(hardwareThreads()), false, vRanges);
    forEachMT(vRanges, [&func](std::pair<size_t, size_t>& range) {
        for (size_t i = range.first; i < range.second; ++i) func(i);
    });
}

// The smoothing passes of march vectors and signed values share their layout: rounds - 1 passes
// on the pool, then one ordered pass in place on the calling thread. The pooled passes read one
// buffer and write the other, so a pass sees only the previous pass's values and the result does
// not depend on which task runs first.
template <typename T, typename Get, typename Set, typename Step>
void smoothCorners(std::vector<VCorner*>& vCorners, int rounds, const Get& get, const Set& set, const Step& step)
{
    const size_t n(vCorners.size());
    if (n == 0) return;
    VRange vRanges;
    getStartStop(n, static_cast<int>(hardwareThreads()), false, vRanges);
    if (rounds >= 2) {
        std::vector<T> vSrc(n), vDst(n);
        for (size_t i = 0; i < n; ++i) vSrc[i] = get(vCorners[i]);
        for (int round = 1; round < rounds; ++round) {
            auto readSrc = [&vSrc](int32_t i) -> const T& { return vSrc[i]; };
            forEachMT(vRanges, [&](std::pair<size_t, size_t>& range) {
                for (size_t i = range.first; i < range.second; ++i) {
                    vDst[i] = vSrc[i];
                    step(vCorners[i], readSrc, vDst[i]);
                }
            });
            vSrc.swap(vDst);
        }
        for (size_t i = 0; i < n; ++i) set(vCorners[i], vSrc[i]);
    }
    auto readCorner = [&vCorners, &get](int32_t i) -> T { return get(vCorners[i]); };
    for (const auto& range : vRanges) {
        for (size_t i = range.first; i < range.second; ++i) {
            T value(get(vCorners[i]));
            if (step(vCorners[i], readCorner, value)) set(vCorners[i], value);
        }
    }
}

// The smoothing step of both passes: the mean of the corner's own value and its neighbours'
// values (valOf by store index), zero ones (isZero) left out; false, with value untouched, when
// all are zero. Count is the type the sum is divided by.
template <typename Count, typename T, typename ValOf, typename IsZero>
bool meanOfNonZero(const VCorner* pCurCorner, const ValOf& valOf, const IsZero& isZero, T& value)
{
    T sum{};
    Count count(0);
    if (!isZero(value)) {
        sum = value;
        count = Count(1);
    }
    for (int32_t n : pCurCorner->aNeigIndex) {
        if (n < 0) break;
        // The store keeps every corner at its own index: a self link shows in the index alone.
        QASSERT(n!=pCurCorner->index);
        const T& v(valOf(n));
        if (isZero(v)) continue;
        sum += v;
        count += Count(1);
    }
    if (count == Count(0)) return false;
    value = sum / count;
    return true;
}

// From the first entry of a corner's run in the corner index: one bit per face direction among
// the corner's facets, and the sum of the outward vectors of those directions (a direction met
// twice counts once).
template <typename It> unsigned sumFaceDirections(It it, It end, Vector3& sumVec)
{
    const RCD rcc(it->first);
    unsigned sHaveSide(0);
    for (; it != end && it->first == rcc; ++it) {
        const int face(it->second->face);
        if (sHaveSide & (1u << face)) continue;
        sHaveSide |= 1u << face;
        sumVec += VEC_ARRAY[face];
    }
    return sHaveSide;
}

} // namespace

Prepare::Prepare(const std::vector<Point3>& points, int numGrowSteps_, Calc* grid)
    : vPoints(points), numGrowSteps(numGrowSteps_), pCalc(grid), cornerStore(grid),
      sideLen(static_cast<float>(grid->getSideLen())), vCorners(cornerStore.getCorners())
{
    QASSERT(points.size()<=static_cast<size_t>(INT_MAX));
    // There are never more kept cells than points: the first block is the only one used.
    pointPool.init(static_cast<int>(points.size()), 1000);
}

Prepare::~Prepare() = default;

void Prepare::run(std::vector<std::pair<CCD, Point3>>& vCCDPointOut, std::vector<CCD>& zeroCells)
{
    createRCDs();
    std::vector<std::pair<RCD, Point3>> vZeroRCD;
    std::vector<std::pair<RCD, int>> vRCD2Card;
    if (numGrowSteps > 0) {
        if (!growStepsFitGrid() || !growStepsFitMachine()) return;
        runGrowSteps(vZeroRCD, vRCD2Card);
    }
    integrateAndClean(vZeroRCD, vRCD2Card, vCCDPointOut, zeroCells);
}

void Prepare::runGrowSteps(std::vector<std::pair<RCD, Point3>>& vZeroRCD, std::vector<std::pair<RCD, int>>& vRCD2Card)
{
    if (vKeptRCD.empty()) return;
    // The march, the label fronts and the ridge flood take each corner about once; the facets
    // and corners before them, and the zero cells after, cost about as much as one of them.
    const uint64_t numCorners(numGrownCells);
    startGrowStepTicks(5 * numCorners + 5);
    createVisibleFacetsAndNNVs();
    std::vector<VCorner*> vStartCorners;
    creCo_createCornersMain(vStartCorners);
    tickGrowSteps(numCorners);
    mctl_marchControl(vStartCorners);
    // Without a signed start every corner would count as both signs, and every edge as a zero edge.
    if (!lbl_labelControl(vStartCorners)) return;
    z_getZeroCtrl(vZeroRCD, vRCD2Card);
    tickGrowSteps(numCorners);
}

void Prepare::startGrowStepTicks(uint64_t numSteps)
{
    Progress* pRoot(ThreadSingleton<Progress>::getInstance());
    if (pRoot->name == "empty") return;
    pGrowStage = pRoot->getChildProgressSetTodo("CL_creb", numSteps);
    lastGrowReport = std::chrono::steady_clock::now();
}

void Prepare::tickGrowSteps(uint64_t n)
{
    if (pGrowStage == nullptr) return;
    pGrowStage->incProgressBy(n);
    const std::chrono::steady_clock::time_point now(std::chrono::steady_clock::now());
    if (now - lastGrowReport < std::chrono::milliseconds(500)) return;
    lastGrowReport = now;
    pGrowStage->broadcast();
}

bool Prepare::growStepsFitGrid() const
{
    if (vKeptRCD.empty() || numGrowSteps <= 0) return true;
    uint64_t lo[3] = {RCD_FIELD, RCD_FIELD, RCD_FIELD}, hi[3] = {0, 0, 0};
    for (RCD rcd : vKeptRCD) {
        const uint64_t idx[3] = {rcdX(rcd), rcdY(rcd), rcdZ(rcd)};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], idx[a]);
            hi[a] = std::max(hi[a], idx[a]);
        }
    }
    const uint64_t last(pCalc->getCellsPerAxis() - 1);
    uint64_t margin(RCD_FIELD);
    for (int a = 0; a < 3; ++a) margin = std::min(margin, std::min(lo[a], last - std::min(last, hi[a])));
    if (static_cast<uint64_t>(numGrowSteps) + GROW_REACH <= margin) return true;
    errorMsg(QLOCATION, "The number of grow steps " + toString(numGrowSteps) +
                            " reaches beyond the grid around these points; at most " +
                            toString(margin > GROW_REACH ? margin - GROW_REACH : 0) + " fit. No cells are made");
    return false;
}

namespace
{

// The grow steps make one corner per lattice point of the grown cells: about 1.3 times the
// cells grown by one layer more (a flat layer has about as many corners as cells, lone grown
// cells up to 1.3 times that). A corner with its index entry, its share of the march and
// label queues, the zero edges and the sorts takes about this many bytes.
const double CORNERS_PER_GROWN_CELL(1.3);
const double BYTES_PER_CORNER(400.0);
// Every grown cell may end as a zero cell, and a zero cell costs the meshing what a kept one does.
const double BYTES_PER_ZERO_CELL(1200.0);
// The march smoothing passes over every corner 2 n + 10 times, the labelling 20 times, and the
// queues and the ridge flood cost about as much as ten passes more.
inline double passesPerCorner(int numGrowSteps)
{
    return 2.0 * numGrowSteps + 40.0;
}
// Corner passes that any count may cost (some seconds), and per kept cell for larger clouds.
const double MIN_GROW_WORK(5e8);
const double GROW_WORK_PER_KEPT_CELL(2000.0);

} // namespace

bool Prepare::growStepsFitMachine()
{
    if (vKeptRCD.empty() || numGrowSteps <= 0) return true;
    const double available(static_cast<double>(availableMemoryBytes()));
    const double workLimit(std::max(MIN_GROW_WORK, GROW_WORK_PER_KEPT_CELL * static_cast<double>(vKeptRCD.size())));
    const double numKept(static_cast<double>(vKeptRCD.size()));
    // vTotals[k] cells lie within k layers; the corners of k grow steps come from k + 1.
    std::vector<uint64_t> vTotals;
    // A count that stopped at once still gives a lower bound from what it reached.
    auto total = [&vTotals](int layers) {
        return static_cast<double>(vTotals[std::min(static_cast<size_t>(layers), vTotals.size() - 1)]);
    };
    auto corners = [&total](int steps) { return CORNERS_PER_GROWN_CELL * total(steps + 1); };
    auto bytes = [&](int steps) {
        return corners(steps) * BYTES_PER_CORNER + (total(steps) - numKept) * BYTES_PER_ZERO_CELL;
    };
    auto fits = [&](int steps) { return bytes(steps) <= available && corners(steps) * passesPerCorner(steps) <= workLimit; };
    // Counting stops once even one grow step could not fit, so a huge count costs no more than
    // the largest one that fits, which the message names.
    const double cellLimit(std::min(available / BYTES_PER_CORNER, workLimit / passesPerCorner(1)) / CORNERS_PER_GROWN_CELL);
    countInflatedRCD(vKeptRCD, numGrowSteps + 1, static_cast<uint64_t>(std::min(cellLimit, 1e18)), vTotals);
    const int numCounted(static_cast<int>(vTotals.size()) - 2);
    if (numCounted == numGrowSteps && fits(numGrowSteps)) {
        numGrownCells = vTotals.back();
        return true;
    }

    int maxSteps(0);
    for (int k = 1; k <= numCounted; ++k) {
        if (fits(k)) maxSteps = k;
    }
    const int shown(std::max(numCounted, 0));
    const bool bMemory(numCounted < 1 || bytes(shown) > available);
    errorMsg(QLOCATION, "The number of grow steps " + toString(numGrowSteps) + " is too large for these " +
                            toString(static_cast<uint64_t>(vKeptRCD.size())) + " kept cells: " +
                            (numCounted == numGrowSteps ? "they" : toString(shown) + " of them already") +
                            " would make about " + toString(corners(shown)) + " lattice corners, " +
                            (bMemory ? "needing about " + bytesText(bytes(shown)) + " of memory with " +
                                           bytesText(available) + " available"
                                     : "more work than the " + toString(workLimit) + " corner passes allowed") +
                            ". At most about " + toString(maxSteps) + " grow steps fit. No cells are made");
    return false;
}

void Prepare::createRCDs()
{
    typedef std::pair<RCD, const Point3*> RCDOrgPoint;
    std::vector<RCDOrgPoint> vRCD2OrgPoint_local;
    vRCD2OrgPoint_local.reserve(vPoints.size());
    const Calc* pGrid(pCalc);
    transformMT(vPoints, vRCD2OrgPoint_local,
                [pGrid](const Point3& p) { return RCDOrgPoint(pGrid->getRCD(&p), &p); });
    // The points lie in one vector, so the address order within a cell is the input order.
    sortMT(vRCD2OrgPoint_local.begin(), vRCD2OrgPoint_local.end());

    // One representative per run of equal cells, each run on its own.
    const std::vector<size_t> vRuns(runStarts(vRCD2OrgPoint_local));
    VRCDPoint vRCD2AvgPoint_local(vRuns.size() - 1);
    forIndicesMT(vRCD2AvgPoint_local.size(), [&](size_t r) {
        const size_t first(vRuns[r]), last(vRuns[r + 1]);
        const RCD rcd(vRCD2OrgPoint_local[first].first);
        const Point3* pBest(vRCD2OrgPoint_local[first].second);
        if (last - first > 1) {
            double sx(0.0), sy(0.0), sz(0.0);
            for (size_t i = first; i < last; ++i) vRCD2OrgPoint_local[i].second->addOwnCoords(sx, sy, sz);
            const double num(static_cast<double>(last - first));
            const Point3 avgPoint(sx / num, sy / num, sz / num);
            // Strictly nearer only: of equally near points the earliest stays.
            double bestDist(distance(*pBest, avgPoint));
            for (size_t i = first + 1; i < last; ++i) {
                const double dist(distance(*vRCD2OrgPoint_local[i].second, avgPoint));
                if (dist < bestDist) {
                    bestDist = dist;
                    pBest = vRCD2OrgPoint_local[i].second;
                }
            }
        }
        vRCD2AvgPoint_local[r] = std::make_pair(rcd, *pBest);
    });
    std::vector<RCDOrgPoint>().swap(vRCD2OrgPoint_local);

    VRCD vFatRCD;
    vFatRCD.reserve(vRCD2AvgPoint_local.size());
    transformMT(vRCD2AvgPoint_local, vFatRCD, [](const std::pair<RCD, Point3>& rp) { return rp.first; });

    RemoveDeciderFast rdec(vFatRCD, pCalc);
    VRCD vDoomedRCD;
    vKeptRCD.clear();
    rdec.prunePrioq(vRCD2AvgPoint_local, vFatRCD, vKeptRCD, vDoomedRCD, false, false);
    sortMT(vKeptRCD.begin(), vKeptRCD.end());

    vRCD2Vtxsrt.reserve(vKeptRCD.size());
    auto itPair(vRCD2AvgPoint_local.begin());
    for (RCD rcd : vKeptRCD) {
        while (itPair != vRCD2AvgPoint_local.end() && itPair->first < rcd) ++itPair;
        if (itPair == vRCD2AvgPoint_local.end() || itPair->first != rcd) continue;
        Point3* pVtx(pointPool.get());
        *pVtx = itPair->second;
        vRCD2Vtxsrt.emplace_back(rcd, pVtx);
    }
    QASSERT(vRCD2Vtxsrt.size()==vKeptRCD.size());

    rdec.detectAreaAndBorder(vAreaRCD, vBorderRCD);
    sortMT(vAreaRCD.begin(), vAreaRCD.end());
    sortMT(vBorderRCD.begin(), vBorderRCD.end());
}

void Prepare::integrateAndClean(std::vector<std::pair<RCD, Point3>>& vZeroRCD,
                                std::vector<std::pair<RCD, int>>& vRCD2Card,
                                std::vector<std::pair<CCD, Point3>>& vCCDPointOut, std::vector<CCD>& zeroCells)
{
    VRCDPoint vRCDPoint_local;
    vRCDPoint_local.reserve(vRCD2Vtxsrt.size() + vZeroRCD.size());
    transformMT(vRCD2Vtxsrt, vRCDPoint_local,
                [](const std::pair<RCD, Point3*>& rp) { return std::pair<RCD, Point3>(rp.first, *rp.second); });
    const size_t numKept(vRCDPoint_local.size());
    vRCDPoint_local.insert(vRCDPoint_local.end(), vZeroRCD.begin(), vZeroRCD.end());
    // A zero cell on a kept cell counts once; of two points in one cell the smallest in x, y, z
    // comes first and speaks for the cell. The representatives come in ascending order, and so
    // do the zero cells of the grow steps: then one merge orders the whole list.
    if (std::is_sorted(vZeroRCD.begin(), vZeroRCD.end())) {
        std::inplace_merge(vRCDPoint_local.begin(), vRCDPoint_local.begin() + numKept, vRCDPoint_local.end());
    } else {
        sortMT(vRCDPoint_local.begin(), vRCDPoint_local.end());
    }
    vRCDPoint_local.erase(std::unique(vRCDPoint_local.begin(), vRCDPoint_local.end()), vRCDPoint_local.end());

    typedef std::pair<RCD, Point3> RCDPoint;
    VRCD vAllRCD_local, vZeroRCD_local;
    vAllRCD_local.reserve(vRCDPoint_local.size());
    vZeroRCD_local.reserve(vZeroRCD.size());
    transformMT(vRCDPoint_local, vAllRCD_local, [](const RCDPoint& rp) { return rp.first; });
    transformMT(vZeroRCD, vZeroRCD_local, [](const RCDPoint& rp) { return rp.first; });
    // The thinning finds candidates by binary search.
    QASSERT(std::is_sorted(vZeroRCD_local.begin(), vZeroRCD_local.end()));

    RemoveDeciderFast rDec(vAllRCD_local, pCalc);
    rDec.set(&vRCD2Card);
    VRCD vRemoveCandidatesKept, vRemoveCandidatesDoomed;
    rDec.prunePrioq(vRCDPoint_local, vZeroRCD_local, vRemoveCandidatesKept, vRemoveCandidatesDoomed, false, true);
    rDec.set(nullptr);

    const Calc* pGrid(pCalc);
    transformMT(vRemoveCandidatesKept, zeroCells, [pGrid](RCD rcd) { return pGrid->rcd2ccd(rcd); });
    sortMT(zeroCells.begin(), zeroCells.end());

    // Every cell is a candidate now; the thinning only reads the cell list.
    VRCD vRemoveCandidatesKept2, vRemoveCandidatesDoomed2;
    rDec.prunePrioq(vRCDPoint_local, vAllRCD_local, vRemoveCandidatesKept2, vRemoveCandidatesDoomed2, false, true);

    VRCD vRmgRCD;
    rDec.getStore().getAllRCD(vRmgRCD);
    sortMT(vRmgRCD.begin(), vRmgRCD.end());

    vCCDPointOut.reserve(vCCDPointOut.size() + vRmgRCD.size());
    auto itPair(vRCDPoint_local.begin());
    for (RCD rcd : vRmgRCD) {
        while (itPair != vRCDPoint_local.end() && itPair->first < rcd) ++itPair;
        if (itPair == vRCDPoint_local.end() || itPair->first != rcd) continue;
        vCCDPointOut.emplace_back(pCalc->rcd2ccd(rcd), itPair->second);
    }
    QASSERT(vCCDPointOut.size()==vRmgRCD.size());
}

// ---------------------------------------------------------------------------------------------
// Exposed faces

void Prepare::createVisibleFacetsAndNNVs()
{
    vVisibleFacets.clear();
    vRCC2Facet.clear();
    vRCC2Vector.clear();
    // The exposed faces of every kept cell as a bit mask, found in parallel; walking the cells in
    // order, faces ascending, then yields the facets already sorted.
    const size_t numKept(vKeptRCD.size());
    std::vector<uint8_t> vExposed(numKept, 0);
    std::vector<int8_t> vState(numKept, 0);
    forIndicesMT(numKept, [&](size_t i) {
        const RCD c(vKeptRCD[i]);
        if (containsRCD(vAreaRCD, c)) {
            vState[i] = FACET_STATE_AREA;
        } else if (containsRCD(vBorderRCD, c)) {
            vState[i] = FACET_STATE_BORDER;
        } else {
            return;
        }
        RCD array6[6];
        axisNeighbours(c, array6);
        for (int j = 0; j < 6; ++j) {
            if (!containsRCD(vKeptRCD, array6[j])) vExposed[i] |= static_cast<uint8_t>(1u << j);
        }
    });
    for (size_t i = 0; i < numKept; ++i) {
        for (int j = 0; j < 6; ++j) {
            if (vExposed[i] & (1u << j)) vVisibleFacets.emplace_back(vKeptRCD[i], j, -1, vState[i]);
        }
    }
    setFacetNeigs();

    vRCC2Facet.resize(4 * vVisibleFacets.size());
    forIndicesMT(vVisibleFacets.size(), [this](size_t i) {
        Facet& facet(vVisibleFacets[i]);
        for (int k = 0; k < 4; ++k) {
            vRCC2Facet[4 * i + k] = std::make_pair(facet.getCornerCode(Facet::facets[facet.face][k]), &facet);
        }
    });
    // The facets lie in one sorted vector, so the pointer order is the facet order.
    sortMT(vRCC2Facet.begin(), vRCC2Facet.end());
    facetCornerCodes(FACET_STATE_BORDER, vBorderFacetRCC);

    const std::vector<size_t> vRuns(runStarts(vRCC2Facet));
    vRCC2Vector.resize(vRuns.size() - 1);
    forIndicesMT(vRCC2Vector.size(), [this, &vRuns](size_t r) {
        const RCD rcc(vRCC2Facet[vRuns[r]].first);
        Vector3 sumVec;
        const unsigned sHaveSide(
            sumFaceDirections(vRCC2Facet.cbegin() + vRuns[r], vRCC2Facet.cbegin() + vRuns[r + 1], sumVec));
        const int count(static_cast<int>(std::bitset<6>(sHaveSide).count()));
        bool bOpposite(false);
        for (int face = 0; face < 6; face += 2) {
            if ((sHaveSide & (1u << face)) && (sHaveSide & (1u << oppIdx(face)))) bOpposite = true;
        }
        vRCC2Vector[r] = std::make_pair(rcc, bOpposite ? Vector3(0.0, 0.0, 0.0) : normalize(sumVec / count));
    });
}

void Prepare::setFacetNeigs()
{
    // Every facet writes only its own links; the searches read what nobody changes meanwhile.
    forEachMT(vVisibleFacets, [this](Facet& facet) {
        for (int edge = 0; edge < 4; ++edge) {
            Facet* pNeigFacet(facet.fetchNeigPtr(vKeptRCD, vVisibleFacets, edge));
            QASSERT(pNeigFacet!=NULL);
            facet.neighbours[edge] = pNeigFacet;
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Surface corners and their vectors

void Prepare::creCo_createCornersMain(std::vector<VCorner*>& vStartCorners)
{
    creCo_createAllCorners();
    creCo_assignAvgScanPoints(vStartCorners);
    creCo_assignCornerPlace();
    creCo_lowPassOnSurfaceVecs(50);
    creCo_assignRemainingNNVs();
}

void Prepare::creCo_createAllCorners()
{
    VRCD vFullInflatedRCD;
    inflateRCD(vKeptRCD, numGrowSteps, true, vFullInflatedRCD);
    VRCD vAllRCC_local;
    getRCC8(vFullInflatedRCD, true, vAllRCC_local);
    VRCD().swap(vFullInflatedRCD);
    const size_t siz(vAllRCC_local.size());

    // Creation in Morton order puts lattice neighbours near each other in the pool.
    const Calc* pGrid(pCalc);
    std::vector<std::pair<CCD, RCD>> vCCD2RCD;
    vCCD2RCD.reserve(siz);
    transformMT(vAllRCC_local, vCCD2RCD, [pGrid](RCD rcc) { return std::pair<CCD, RCD>(pGrid->rcd2ccd(rcc), rcc); });
    sortMT(vCCD2RCD.begin(), vCCD2RCD.end());
    vAllRCC_local.clear();
    transformMT(vCCD2RCD, vAllRCC_local, [](const std::pair<CCD, RCD>& cr) { return cr.second; });
    QASSERT(vAllRCC_local.size()==siz);

    cornerStore.createCorners(vAllRCC_local);
}

void Prepare::creCo_assignAvgScanPoints(std::vector<VCorner*>& vStartCorners)
{
    // (corner code, position of the representative): the representatives are in ascending cell
    // order, so for one corner the smaller cell comes first.
    typedef std::pair<RCD, uint32_t> RCCRep;
    QASSERT(vRCD2Vtxsrt.size()<=static_cast<size_t>(UINT32_MAX));
    const std::pair<RCD, Point3*>* pBase(vRCD2Vtxsrt.data());
    std::vector<RCCRep> vRCC2Vtx_multiple;
    transformNMT(vRCD2Vtxsrt, vRCC2Vtx_multiple, 8,
                 [pBase](const std::pair<RCD, Point3*>& rep, std::vector<RCCRep>::iterator itOut) {
                     const uint32_t pos(static_cast<uint32_t>(&rep - pBase));
                     for (int i = 0; i < 8; ++i) itOut[i] = RCCRep(Facet::cornerCode(rep.first, i), pos);
                 });
    sortMT(vRCC2Vtx_multiple.begin(), vRCC2Vtx_multiple.end());

    // Every run is one corner; the runs are measured in parallel and listed in code order.
    const std::vector<size_t> vRuns(runStarts(vRCC2Vtx_multiple));
    VRCD vRunCodes(vRuns.size() - 1);
    for (size_t r = 0; r < vRunCodes.size(); ++r) vRunCodes[r] = vRCC2Vtx_multiple[vRuns[r]].first;
    std::vector<VCorner*> vRunCorners;
    cornerStore.getCorners(vRunCodes, vRunCorners);
    std::vector<char> vOnSurface(vRunCorners.size(), 0);
    forIndicesMT(vRunCorners.size(), [&](size_t r) {
        const RCD curRCC(vRunCodes[r]);
        VCorner* pCorner(vRunCorners[r]);
        QASSERT(pCorner!=NULL);
        const Point3 cornerPoint(pCalc->getRefPoint_RCD(curRCC));
        pCorner->pScanPoint = nullptr;
        pCorner->val = FLT_MAX;
        for (size_t i = vRuns[r]; i < vRuns[r + 1]; ++i) {
            Point3* pPoint(vRCD2Vtxsrt[vRCC2Vtx_multiple[i].second].second);
            // Compared as stored: a distance that rounds to the kept one is a tie.
            const float d(static_cast<float>(distance(cornerPoint, *pPoint)));
            if (d < pCorner->val) {
                pCorner->pScanPoint = pPoint;
                pCorner->val = d;
            }
        }
        QASSERT(pCorner->pScanPoint!=NULL);
        pCorner->marchState = MS_ACCEPTED;
        pCorner->pBestSurfaceCorner = pCorner;

        auto v_it(std::lower_bound(vRCC2Vector.begin(), vRCC2Vector.end(), curRCC,
                                   [](const std::pair<RCD, Vector3>& rv, RCD key) { return rv.first < key; }));
        if (v_it != vRCC2Vector.end() && v_it->first == curRCC) {
            pCorner->vec = v_it->second;
            vOnSurface[r] = 1;
        } else {
            // A lattice point inside the kept region: measured, but left to the march.
            pCorner->vec = Vector3(0.0, 0.0, 0.0);
            pCorner->val = FLT_MAX;
            pCorner->marchState = MS_INIT;
        }
    });
    for (size_t r = 0; r < vRunCorners.size(); ++r) {
        if (vOnSurface[r]) vStartCorners.push_back(vRunCorners[r]);
    }
}

void Prepare::creCo_assignCornerPlace()
{
    VRCD vAreaRCC;
    facetCornerCodes(FACET_STATE_AREA, vAreaRCC);
    VRCD vBorderOnlyRCC;
    std::set_difference(vBorderFacetRCC.begin(), vBorderFacetRCC.end(), vAreaRCC.begin(), vAreaRCC.end(),
                        std::back_inserter(vBorderOnlyRCC));

    // Distinct codes: every index writes its own corner.
    std::vector<VCorner*> vAreaCorners, vBorderOnlyCorners;
    cornerStore.getCorners(vAreaRCC, vAreaCorners);
    cornerStore.getCorners(vBorderOnlyRCC, vBorderOnlyCorners);
    forIndicesMT(vAreaCorners.size(), [&](size_t i) {
        VCorner* pCorner(vAreaCorners[i]);
        QASSERT(pCorner!=NULL);
        pCorner->cp = pCorner->vec.isDegenerate() ? CP_DEGENERATE : CP_AREA;
    });
    forIndicesMT(vBorderOnlyCorners.size(), [&](size_t i) {
        VCorner* pBorderCorner(vBorderOnlyCorners[i]);
        QASSERT(pBorderCorner!=NULL);
        pBorderCorner->cp = CP_BORDER;
        pBorderCorner->vec = Vector3(0.0, 0.0, 0.0);
    });
}

// The corner index lists each facet corner as a run, in ascending code: a run with a facet of
// the state is one code of the result, no sort needed.
void Prepare::facetCornerCodes(int state, VRCD& out) const
{
    out.clear();
    for (size_t i = 0; i < vRCC2Facet.size(); ++i) {
        const int facetState(vRCC2Facet[i].second->state);
        if (facetState != FACET_STATE_AREA && facetState != FACET_STATE_BORDER) QASSERT(false);
        if (facetState != state || (!out.empty() && out.back() == vRCC2Facet[i].first)) continue;
        out.push_back(vRCC2Facet[i].first);
    }
}

Prepare::FacetRunIt Prepare::firstFacetAt(RCD rcc) const
{
    return std::lower_bound(vRCC2Facet.cbegin(), vRCC2Facet.cend(), rcc,
                            [](const std::pair<RCD, Facet*>& rf, RCD key) { return rf.first < key; });
}

bool Prepare::isFacetEdge(RCD a, RCD b) const
{
    for (auto q_it = firstFacetAt(a); q_it != vRCC2Facet.cend() && q_it->first == a; ++q_it) {
        const Facet& facet(*q_it->second);
        const int k(facet.cornerPosition(a));
        if (facet.getCornerCode(Facet::facets[facet.face][(k + 1) & 3]) == b ||
            facet.getCornerCode(Facet::facets[facet.face][(k + 3) & 3]) == b) {
            return true;
        }
    }
    return false;
}

void Prepare::creCo_lowPassOnSurfaceVecs(int rounds)
{
    std::vector<VCorner*> vAreaCorners;
    std::vector<int32_t> vAreaPos(vCorners.size(), -1);
    for (VCorner* pCorner : vCorners) {
        if (pCorner->cp != CP_AREA) continue;
        QASSERT(!pCorner->vec.isDegenerate());
        vAreaPos[pCorner->index] = static_cast<int32_t>(vAreaCorners.size());
        vAreaCorners.push_back(pCorner);
    }
    if (rounds < 1 || vAreaCorners.empty()) return;

    // Every area corner's edges along area facets, as positions among the area corners, found
    // once for all rounds. The facets at a corner are a run of the corner index; each area facet
    // there gives the edges to the two facet corners beside it, so an edge of two area facets
    // counts twice. Degenerate corners never change and never contribute. Counted, then filled.
    const size_t n(vAreaCorners.size());
    std::vector<size_t> vFacetRun(n);
    std::vector<size_t> vAdjStart(n + 1, 0);
    forIndicesMT(n, [&](size_t i) {
        VCorner* pCurCorner(vAreaCorners[i]);
        QASSERT(pCurCorner->cp==CP_AREA);
        QASSERT(!pCurCorner->vec.isDegenerate());
        auto q_it(firstFacetAt(pCurCorner->ownRCC));
        QASSERT(q_it!=vRCC2Facet.cend() && q_it->first==pCurCorner->ownRCC);
        vFacetRun[i] = static_cast<size_t>(q_it - vRCC2Facet.cbegin());
        size_t num(0);
        for (; q_it != vRCC2Facet.cend() && q_it->first == pCurCorner->ownRCC; ++q_it) {
            num += q_it->second->state == FACET_STATE_AREA ? 2 : 0;
        }
        vAdjStart[i + 1] = num;
    });
    for (size_t i = 0; i < n; ++i) vAdjStart[i + 1] += vAdjStart[i];
    // Skipped degenerate neighbours leave -1 at the end of a corner's slots.
    std::vector<int32_t> vAdj(vAdjStart[n], -1);
    forIndicesMT(n, [&](size_t i) {
        const VCorner* pCurCorner(vAreaCorners[i]);
        size_t out(vAdjStart[i]);
        for (size_t q = vFacetRun[i]; q < vRCC2Facet.size() && vRCC2Facet[q].first == pCurCorner->ownRCC; ++q) {
            const Facet& facet(*vRCC2Facet[q].second);
            if (facet.state != FACET_STATE_AREA) continue;
            const int k(facet.cornerPosition(pCurCorner->ownRCC));
            for (int step : {1, 3}) {
                const RCD neigRCC(facet.getCornerCode(Facet::facets[facet.face][(k + step) & 3]));
                // The other end of a facet edge is an axis neighbour: no lookup by code needed.
                VCorner* pNeigCorner(nullptr);
                for (int32_t m : pCurCorner->aNeigIndex) {
                    if (m < 0) break;
                    if (vCorners[m]->ownRCC == neigRCC) pNeigCorner = vCorners[m];
                }
                QASSERT(pNeigCorner!=NULL);
                QASSERT(pNeigCorner->ownRCC == neigRCC);
                if (pNeigCorner->cp == CP_DEGENERATE) continue;
                QASSERT(pNeigCorner->cp==CP_AREA);
                vAdj[out++] = vAreaPos[pNeigCorner->index];
            }
        }
    });

    std::vector<Vector3> vCur(n), vNext(n);
    for (size_t i = 0; i < n; ++i) vCur[i] = vAreaCorners[i]->vec;
    VRange vRanges;
    getStartStop(n, static_cast<int>(hardwareThreads()), false, vRanges);
    for (int round = 0; round < rounds; ++round) {
        forEachMT(vRanges, [&](std::pair<size_t, size_t>& range) {
            for (size_t i = range.first; i < range.second; ++i) {
                Vector3 sumVec(vCur[i]);
                for (size_t k = vAdjStart[i]; k < vAdjStart[i + 1] && vAdj[k] >= 0; ++k) sumVec += vCur[vAdj[k]];
                QASSERT(!sumVec.isDegenerate());
                vNext[i] = normalize(sumVec);
            }
        });
        vCur.swap(vNext);
    }
    for (size_t i = 0; i < n; ++i) vAreaCorners[i]->vec = vCur[i];
}

void Prepare::creCo_assignRemainingNNVs()
{
    std::vector<VCorner*> vBorderCorners, vDegCorners;
    cornerStore.getCorners(vBorderFacetRCC, vBorderCorners);
    for (VCorner* pCorner : vBorderCorners) {
        QASSERT(pCorner!=NULL);
        if (pCorner->vec.isDegenerate()) vDegCorners.push_back(pCorner);
    }

    for (const auto& rep : vRCD2Vtxsrt) octree.addObject(rep.second, rep.second->x(), rep.second->y(), rep.second->z());
    octree.finish();

    // Each task writes only its own corners' vectors and reads what nobody changes meanwhile.
    forEachMT(vDegCorners, [this](VCorner* pDegCorner) { lmb_assignNNV(pDegCorner); });
}

void Prepare::lmb_assignNNV(VCorner* pDegCorner)
{
    if (!pDegCorner->vec.isDegenerate()) return;
    const auto lb_it(firstFacetAt(pDegCorner->ownRCC));
    QASSERT(lb_it!=vRCC2Facet.cend() && lb_it->first==pDegCorner->ownRCC);
    Vector3 sumVec;
    sumFaceDirections(lb_it, vRCC2Facet.cend(), sumVec);
    if (sumVec.isDegenerate()) return;

    const float r(sideLen + sideLen), rMax(sideLen * 10.0f);
    std::vector<Point3*> vNear;
    nearRepresentatives(latticePoint(pDegCorner), 20, r, rMax, vNear);
    Vector3 nnv;
    Point3 centre;
    if (!estimateNNV(vNear, nnv, centre)) return;
    if (getAngleDegree(normalize(sumVec), nnv) > 90.0) nnv = -nnv;
    pDegCorner->vec = normalize(nnv);
}

// The octree splits at randomly sampled medians, so the leaves that a query returns depend on
// the draws. Cut to the exact ball and put in coordinate order, the neighbourhood depends only
// on the points: the radius doubles from r to rMax until the ball holds n representatives.
void Prepare::nearRepresentatives(const Point3& p, size_t n, double r, double rMax, std::vector<Point3*>& out) const
{
    std::vector<VELTH_OCTREE::OctItem*> vItems;
    for (;;) {
        vItems.clear();
        out.clear();
        octree.getApproxSphereIntersectors(p.x(), p.y(), p.z(), r, vItems);
        for (const VELTH_OCTREE::OctItem* pItem : vItems) {
            Point3* pNear(static_cast<Point3*>(pItem->object));
            if (distance(p, *pNear) <= r) out.push_back(pNear);
        }
        if (out.size() >= n || !(r < rMax)) break;
        r = std::min(2.0 * r, rMax);
    }
    std::sort(out.begin(), out.end(), [](const Point3* a, const Point3* b) { return *a < *b; });
}

// ---------------------------------------------------------------------------------------------
// Orientation march

void Prepare::mctl_marchControl(std::vector<VCorner*>& vStartCorners)
{
    VPrioq prioqOfKnown;
    mctl_marchFirstStep(vStartCorners, prioqOfKnown);
    mctl_marchFurther(prioqOfKnown);
    mctl_lowPass(2 * numGrowSteps + 10);
}

void Prepare::mctl_marchFirstStep(std::vector<VCorner*>& vStartCorners, VPrioq& prioqOfKnown)
{
    VRCD vInflateRCCs;
    transformNMT(vStartCorners, vInflateRCCs, 6,
                 [](VCorner* pCorner, VRCD::iterator itOut) { axisNeighbours(pCorner->ownRCC, &*itOut); });
    oneInstanceMT(vInflateRCCs);
    VRCD vStartRCC;
    vStartRCC.reserve(vStartCorners.size());
    transformMT(vStartCorners, vStartRCC, [](VCorner* pCorner) { return pCorner->ownRCC; });
    sortMT(vStartRCC.begin(), vStartRCC.end());
    const size_t firstNew(vFirstRow.size());
    std::set_difference(vInflateRCCs.begin(), vInflateRCCs.end(), vStartRCC.begin(), vStartRCC.end(),
                        std::back_inserter(vFirstRow));

    // Measured in parallel (each writes its own corner; the surface corners it reads stay as
    // they are), queued in code order.
    std::vector<VCorner*> vFirstCorners;
    cornerStore.getCorners(vFirstRow.data() + firstNew, vFirstRow.data() + vFirstRow.size(), vFirstCorners);
    forIndicesMT(vFirstCorners.size(), [&](size_t i) {
        VCorner* pCurCorner(vFirstCorners[i]);
        QASSERT(pCurCorner!=NULL);
        QASSERT(pCurCorner->getMarchState()==MS_INIT);
        const Point3 p(latticePoint(pCurCorner));
        bool bAcceptedNeig(false);
        for (int32_t n : pCurCorner->aNeigIndex) {
            if (n < 0) break;
            VCorner* pAcceptedCorner(vCorners[n]);
            if (pAcceptedCorner->marchState != MS_ACCEPTED) continue;
            bAcceptedNeig = true;
            QASSERT(pAcceptedCorner->pScanPoint!=NULL);
            const float d(static_cast<float>(distance(p, *pAcceptedCorner->pScanPoint)));
            if (d < pCurCorner->val) {
                pCurCorner->val = d;
                pCurCorner->pBestSurfaceCorner = pAcceptedCorner;
            }
        }
        QASSERT(bAcceptedNeig);
    });
    for (VCorner* pCurCorner : vFirstCorners) prioqOfKnown.push(MarchEntry(pCurCorner->val, pCurCorner));
}

void Prepare::mctl_marchFurther(VPrioq& prioqOfKnown)
{
    const double cellSide(pCalc->getSideLen());
    while (!prioqOfKnown.empty()) {
        VCorner* pCornerEmitter(vCorners[prioqOfKnown.top().index]);
        // The corner loads while the heap sinks its last entry.
        __builtin_prefetch(pCornerEmitter);
        prioqOfKnown.pop();
        // An older entry of a corner taken already.
        if (pCornerEmitter->getMarchState() != MS_INIT) continue;
        if ((pCornerEmitter->index & 4095) == 0) tickGrowSteps(4096);
        QASSERT(pCornerEmitter->pBestSurfaceCorner!=NULL);
        VCorner* pSurfaceCorner(pCornerEmitter->pBestSurfaceCorner);
        const Point3& s(*pSurfaceCorner->pScanPoint);
        pCornerEmitter->marchState = MS_MARCHED;
        // In cell units, like the unit vectors of the surface corners it is averaged with.
        pCornerEmitter->vec = (latticePoint(pCornerEmitter) - s) / cellSide;
        for (int32_t n : pCornerEmitter->aNeigIndex) {
            if (n < 0) break;
            VCorner* pNeig(vCorners[n]);
            if (pNeig->getMarchState() != MS_INIT) continue;
            const float d(static_cast<float>(distance(s, latticePoint(pNeig))));
            if (d < pNeig->val) {
                pNeig->val = d;
                pNeig->pBestSurfaceCorner = pSurfaceCorner;
                prioqOfKnown.push(MarchEntry(pNeig->val, pNeig));
            }
        }
    }
}

void Prepare::mctl_lowPass(int rounds)
{
    // A surface corner with a vector keeps it; every other corner takes the mean of its own and
    // its neighbours' non-zero vectors.
    auto lmb4rangeUW = [](const VCorner* pCurCorner, const auto& vecOf, Vector3& value) -> bool {
        if (pCurCorner->marchState == MS_ACCEPTED && !value.isDegenerate()) return false;
        return meanOfNonZero<double>(pCurCorner, vecOf, [](const Vector3& v) { return v.isDegenerate(); }, value);
    };
    smoothCorners<Vector3>(
        vCorners, rounds, [](const VCorner* pCorner) { return pCorner->vec; },
        [](VCorner* pCorner, const Vector3& v) { pCorner->vec = v; }, lmb4rangeUW);
}

// ---------------------------------------------------------------------------------------------
// Inside-outside labelling

bool Prepare::lbl_labelControl(std::vector<VCorner*>& vStartCorners)
{
    if (!lbl_prioqMarch(vStartCorners)) return false;
    lbl_lowPass(20);
    return true;
}

bool Prepare::lbl_prioqMarch(std::vector<VCorner*>& vStartCorners)
{
    // Counted per run: a count carried over from an earlier run would make two identical runs
    // of one process examine different corners.
    uint64_t ctr(0);
    const uint64_t half(vStartCorners.size() / 2);
    lbl_neighbourAngles();
    cornerStore.getCodeRanks(vCodeRank);
    // The tables go with this call, on every way out.
    struct TableRelease
    {
        Prepare& prepare;
        ~TableRelease()
        {
            std::vector<double>().swap(prepare.vNeigAngle);
            std::vector<uint32_t>().swap(prepare.vCodeRank);
            std::vector<uint8_t>().swap(prepare.vLabelOpen);
        }
    } tableRelease{*this};
    double bestAngle(0.0);
    VCorner* pPosStarter(nullptr);
    VCorner* pNegStarter(nullptr);
    bool bFound(false);
    for (VCorner* pCorner : vStartCorners) {
        ++ctr;
        if (ctr < half || pCorner->getMarchState() != MS_ACCEPTED || pCorner->vec.isDegenerate()) continue;
        const double* pAngle(&vNeigAngle[6 * static_cast<size_t>(pCorner->index)]);
        for (int k = 0; k < 6; ++k) {
            const int32_t n(pCorner->aNeigIndex[k]);
            if (n < 0) break;
            VCorner* pNeig(vCorners[n]);
            if (pNeig->getMarchState() != MS_ACCEPTED || pNeig->vec.isDegenerate()) continue;
            const double a(pAngle[k]);
            if (!(a > bestAngle)) continue;
            pPosStarter = pCorner;
            pNegStarter = pNeig;
            if (a > 179.5) {
                bFound = true;
                break;
            }
            bestAngle = a;
        }
        if (bFound) break;
    }

    // The small stand-ins for 0 below are lengths, so they scale with the cell like every
    // distance they join.
    for (VCorner* pCorner : vCorners) {
        QASSERT(pCorner->val >= 0);
        if (pCorner->val == 0.0f) pCorner->val = 1e-6f * sideLen;
    }
    if (pPosStarter == nullptr) return false;

    LabelPrioq prioqPos, prioqNeg;
    pPosStarter->signedVal = 1e-7f * sideLen;
    pNegStarter->signedVal = -1e-7f * sideLen;
    // The fronts test their neighbours here rather than in the corners, which lie far apart in
    // memory; only a corner taken is read.
    vLabelOpen.resize(vCorners.size());
    forIndicesMT(vCorners.size(), [this](size_t i) {
        const VCorner* pCorner(vCorners[i]);
        vLabelOpen[i] = pCorner->signedVal == 0.0f && !pCorner->vec.isDegenerate() && pCorner->val != 0.0f;
    });
    lbl_enqueueNeigs(pPosStarter, &prioqPos);
    lbl_enqueueNeigs(pNegStarter, &prioqNeg);
    uint64_t posTaken(0), negTaken(0);
    for (;;) {
        LabelPrioq* pUsedPrioq(posTaken > negTaken ? &prioqNeg : &prioqPos);
        LabelPrioq* pIdlePrioq(pUsedPrioq == &prioqPos ? &prioqNeg : &prioqPos);
        if (!pUsedPrioq->empty() && !pIdlePrioq->empty()) {
            // The front that is turning sharply waits while the other still runs flat.
            const double usedKey(std::fabs(pUsedPrioq->top().first)), idleKey(std::fabs(pIdlePrioq->top().first));
            if (usedKey > 30.0 && usedKey - idleKey > 3.0) std::swap(pUsedPrioq, pIdlePrioq);
        } else if (pUsedPrioq->empty()) {
            if (pIdlePrioq->empty()) break;
            std::swap(pUsedPrioq, pIdlePrioq);
        }
        const LabelEntry top(pUsedPrioq->top());
        // The corner and its rows load while the heap sinks its last entry.
        __builtin_prefetch(&vLabelOpen[top.index]);
        __builtin_prefetch(vCorners[top.index]);
        __builtin_prefetch(&vNeigAngle[6 * static_cast<size_t>(top.index)]);
        pUsedPrioq->pop();
        // Only open corners are queued, so one closed since was labelled by an earlier entry.
        if (!vLabelOpen[top.index]) continue;
        vLabelOpen[top.index] = 0;
        VCorner* pCorner(vCorners[top.index]);
        if (pUsedPrioq == &prioqPos) {
            ++posTaken;
        } else {
            QASSERT(pUsedPrioq == &prioqNeg);
            ++negTaken;
        }
        pCorner->signedVal = top.first < 0 ? -pCorner->val : pCorner->val;
        if ((pCorner->index & 4095) == 0) tickGrowSteps(4096);
        lbl_enqueueNeigs(pCorner, pUsedPrioq);
        if (std::fabs(top.first) > 90.0) break;
    }
    return true;
}

void Prepare::lbl_neighbourAngles()
{
    vNeigAngle.assign(6 * vCorners.size(), 0.0);
    forIndicesMT(vCorners.size(), [this](size_t i) {
        const VCorner* pCorner(vCorners[i]);
        const Vector3 nnv0(normalize(pCorner->vec));
        for (int k = 0; k < 6; ++k) {
            const int32_t n(pCorner->aNeigIndex[k]);
            if (n < 0) break;
            vNeigAngle[6 * i + k] = getAngleDegree(nnv0, normalize(vCorners[n]->vec));
        }
    });
}

void Prepare::lbl_enqueueNeigs(VCorner* pCorner, LabelPrioq* pPrioq)
{
    const double* pAngle(&vNeigAngle[6 * static_cast<size_t>(pCorner->index)]);
    for (int k = 0; k < 6; ++k) {
        const int32_t n(pCorner->aNeigIndex[k]);
        if (n < 0) break;
        if (!vLabelOpen[n]) continue;
        double angle(pAngle[k]);
        // The key's sign carries the front, so it must not be 0.
        if (angle == 0.0) angle = 1e-7;
        pPrioq->push(LabelEntry{pCorner->signedVal < 0 ? -angle : angle, vCodeRank[n], n});
    }
}

void Prepare::lbl_lowPass(int rounds)
{
    auto lmb4rangeUW = [](const VCorner* pCurCorner, const auto& valOf, float& value) -> bool {
        if (pCurCorner->marchState == MS_ACCEPTED && !pCurCorner->vec.isDegenerate()) return false;
        return meanOfNonZero<float>(pCurCorner, valOf, [](float v) { return v == 0.0f; }, value);
    };
    smoothCorners<float>(
        vCorners, rounds, [](const VCorner* pCorner) { return pCorner->signedVal; },
        [](VCorner* pCorner, float v) { pCorner->signedVal = v; }, lmb4rangeUW);
}

// ---------------------------------------------------------------------------------------------
// Zero cells

void Prepare::z_getZeroCtrl(std::vector<std::pair<RCD, Point3>>& vZeroRCD, std::vector<std::pair<RCD, int>>& vRCD2Card)
{
    std::vector<VCorner*> vCornersAtZeroEdges;
    std::vector<ZeroEdge> vZeroEdges;
    z_getZeroEdges(vCornersAtZeroEdges, vZeroEdges);
    z_voronoiPruning(vCornersAtZeroEdges, vZeroEdges);
    z_finalizeZeros(vZeroEdges, vZeroRCD, vRCD2Card);
}

void Prepare::z_getZeroEdges(std::vector<VCorner*>& vCornersAtZeroEdges, std::vector<ZeroEdge>& vZeroEdges)
{
    std::vector<CodePair> vTmp;
    uint64_t a, b;
    for (const Facet& facet : vVisibleFacets) {
        if (facet.state != FACET_STATE_BORDER) continue;
        for (int edge = 0; edge < 4; ++edge) {
            facet.getEdge(edge, a, b);
            vTmp.push_back(orderedPair(a, b));
        }
    }
    sortMT(vTmp.begin(), vTmp.end());
    std::vector<CodePair> vEdgesOfTwoBorders;
    for (size_t first = 0; first < vTmp.size();) {
        size_t last(first + 1);
        while (last < vTmp.size() && vTmp[last] == vTmp[first]) ++last;
        const size_t num(last - first);
        QASSERT(num==1 || num==2 || num==4);
        if (num > 1) vEdgesOfTwoBorders.push_back(vTmp[first]);
        first = last;
    }

    // Found in parallel over consecutive ranges of source corners: counted first, then written
    // at each range's offset, so the list has the order of a serial walk and every allocation
    // stays on the calling thread.
    const double side(sideLen);
    auto forZeroEdges = [&](size_t i, const auto& use) {
        VCorner* pSrc(vCorners[i]);
        for (int32_t n : pSrc->aNeigIndex) {
            if (n < 0) break;
            VCorner* pTrg(vCorners[n]);
            // Every unordered pair once, the earlier-created corner as source.
            if (pTrg->index < pSrc->index) continue;
            const float sv(pSrc->signedVal), tv(pTrg->signedVal);
            const bool bOpposite((sv <= 0 && tv >= 0) || (sv >= 0 && tv <= 0));
            bool bZeroEdge(bOpposite);
            if (pSrc->getMarchState() == MS_ACCEPTED && pTrg->getMarchState() == MS_ACCEPTED) {
                // On the surface the signs say little; the border rim decides.
                const CodePair q(orderedPair(pSrc->ownRCC, pTrg->ownRCC));
                QASSERT(q.first < q.second);
                bZeroEdge = std::binary_search(vEdgesOfTwoBorders.begin(), vEdgesOfTwoBorders.end(), q);
            }
            if (bZeroEdge) use(pSrc, pTrg, bOpposite, sv);
        }
    };
    VRange vRanges;
    getStartStop(vCorners.size(), static_cast<int>(hardwareThreads()), false, vRanges);
    const std::pair<size_t, size_t>* pFirstRange(vRanges.data());
    std::vector<size_t> vOffset(vRanges.size() + 1, 0);
    forEachMT(vRanges, [&](std::pair<size_t, size_t>& range) {
        size_t num(0);
        for (size_t i = range.first; i < range.second; ++i)
            forZeroEdges(i, [&num](VCorner*, VCorner*, bool, float) { ++num; });
        vOffset[&range - pFirstRange + 1] = num;
    });
    for (size_t r = 0; r < vRanges.size(); ++r) vOffset[r + 1] += vOffset[r];
    const size_t firstEdge(vZeroEdges.size());
    vZeroEdges.resize(firstEdge + vOffset.back());
    forEachMT(vRanges, [&](std::pair<size_t, size_t>& range) {
        size_t out(firstEdge + vOffset[&range - pFirstRange]);
        for (size_t i = range.first; i < range.second; ++i) {
            forZeroEdges(i, [&](VCorner* pSrc, VCorner* pTrg, bool bOpposite, float sv) {
                const Point3 srcPoint(latticePoint(pSrc)), trgPoint(latticePoint(pTrg));
                Point3 zeroVtx;
                if (bOpposite) {
                    const Vector3 srcToTrg(trgPoint - srcPoint);
                    zeroVtx = srcPoint + srcToTrg * std::fabs(static_cast<double>(sv) / side);
                } else {
                    zeroVtx = Point3((srcPoint.x() + trgPoint.x()) * 0.5, (srcPoint.y() + trgPoint.y()) * 0.5,
                                     (srcPoint.z() + trgPoint.z()) * 0.5);
                }
                vZeroEdges[out++] = ZeroEdge{pSrc, pTrg, zeroVtx, 0};
            });
        }
    });
    vCornersAtZeroEdges.reserve(vCornersAtZeroEdges.size() + 2 * (vZeroEdges.size() - firstEdge));
    for (size_t e = firstEdge; e < vZeroEdges.size(); ++e) {
        VCorner* pSrc(vZeroEdges[e].pSrcCorner);
        VCorner* pTrg(vZeroEdges[e].pTrgCorner);
        pSrc->bOnZeroEdge = true;
        pTrg->bOnZeroEdge = true;
        vCornersAtZeroEdges.push_back(pSrc);
        vCornersAtZeroEdges.push_back(pTrg);
    }
    uniqueByIndex(vCornersAtZeroEdges);
}

void Prepare::z_voronoiPruning(std::vector<VCorner*>& vCornersAtZeroEdges, std::vector<ZeroEdge>& vZeroEdges)
{
    sortMT(vZeroEdges.begin(), vZeroEdges.end(), [](const ZeroEdge& e, const ZeroEdge& f) {
        if (e.zeroVtx < f.zeroVtx) return true;
        if (f.zeroVtx < e.zeroVtx) return false;
        return e.pSrcCorner->index < f.pSrcCorner->index ||
               (e.pSrcCorner == f.pSrcCorner && e.pTrgCorner->index < f.pTrgCorner->index);
    });

    // A ridge: two neighbouring corners measured from scan points in nearly opposite directions.
    // A corner that no march reached has no scan point to measure from and makes no ridge.
    auto towardsScan = [this](const VCorner* pCorner, Vector3& out) {
        const VCorner* pBest(pCorner->pBestSurfaceCorner);
        if (pBest == nullptr || pBest->pScanPoint == nullptr) return false;
        out = normalize(*pBest->pScanPoint - latticePoint(pCorner));
        return true;
    };
    std::vector<VCorner*> vVoroTmp;
    Vector3 cornerVec, neigVec;
    for (VCorner* pCorner : vCornersAtZeroEdges) {
        if (!towardsScan(pCorner, cornerVec)) continue;
        for (int32_t n : pCorner->aNeigIndex) {
            if (n < 0) break;
            VCorner* pNeig(vCorners[n]);
            // A pair of two zero-edge corners is examined from the earlier one.
            if (pNeig->bOnZeroEdge && pNeig->index < pCorner->index) continue;
            if (pCorner->getMarchState() == MS_ACCEPTED && pNeig->getMarchState() == MS_ACCEPTED) continue;
            if (!towardsScan(pNeig, neigVec)) continue;
            if (getAngleDegree(cornerVec, neigVec) > 130.0) {
                vVoroTmp.push_back(pCorner);
                vVoroTmp.push_back(pNeig);
            }
        }
    }
    uniqueByIndex(vVoroTmp);
    std::vector<VCorner*> vVoronoiCorners;
    std::set_intersection(vVoroTmp.begin(), vVoroTmp.end(), vCornersAtZeroEdges.begin(), vCornersAtZeroEdges.end(),
                          std::back_inserter(vVoronoiCorners), CornerIndexLess());

    // The flood from the ridge corners downhill along the zero-edge corners, with a budget in
    // cell units: the corner's distance plus one cell, less every step taken. A step too short
    // to lower a huge float budget lowers it by one unit in the last place, so that the flood
    // never stalls or fails its check.
    struct FloodEntry
    {
        VCorner* pCorner;
        float inTTL;
    };
    struct FloodLess
    {
        bool operator()(const FloodEntry& a, const FloodEntry& b) const
        {
            if (a.pCorner->val != b.pCorner->val) return a.pCorner->val < b.pCorner->val;
            if (a.pCorner->ownRCC != b.pCorner->ownRCC) return a.pCorner->ownRCC < b.pCorner->ownRCC;
            return a.inTTL < b.inTTL;
        }
    };
    std::priority_queue<FloodEntry, std::vector<FloodEntry>, FloodLess> prioWS;
    for (VCorner* pCorner : vVoronoiCorners) prioWS.push(FloodEntry{pCorner, pCorner->val / sideLen + 1.0f});
    const double cellSide(pCalc->getSideLen());
    std::vector<VCorner*> vKeptCorners(vVoronoiCorners);
    std::vector<char> sUsed(vCorners.size(), 0);
    RCD a26[26];
    while (!prioWS.empty()) {
        const FloodEntry top(prioWS.top());
        prioWS.pop();
        VCorner* pCorner(top.pCorner);
        const float inTTL(top.inTTL);
        if (pCorner->getMarchState() == MS_ACCEPTED) continue;
        if ((pCorner->index & 4095) == 0) tickGrowSteps(4096);
        QASSERT(inTTL > 0);
        pCalc->completeArray26_RCD(pCorner->ownRCC, a26);
        const Point3 cornerPoint(latticePoint(pCorner));
        for (RCD rcc : a26) {
            VCorner* pNeigCorner(cornerStore.getCorner(rcc));
            if (pNeigCorner == nullptr) continue;
            QASSERT(pNeigCorner!=pCorner);
            if (pNeigCorner->val > pCorner->val || !pNeigCorner->bOnZeroEdge) continue;
            if (sUsed[pNeigCorner->index]) continue;
            sUsed[pNeigCorner->index] = 1;
            vKeptCorners.push_back(pNeigCorner);
            if (!(pNeigCorner->val > 0)) continue;
            const Point3 neigPoint(latticePoint(pNeigCorner));
            QASSERT(cornerPoint!=neigPoint);
            float outTTL(static_cast<float>(static_cast<double>(inTTL) - distance(cornerPoint, neigPoint) / cellSide));
            if (!(outTTL < inTTL)) outTTL = std::nextafter(inTTL, 0.0f);
            QASSERT(outTTL<inTTL);
            if (outTTL > 0) prioWS.push(FloodEntry{pNeigCorner, outTTL});
        }
    }
    uniqueByIndex(vKeptCorners);

    for (ZeroEdge& edge : vZeroEdges) {
        for (const VCorner* pCorner : {edge.pSrcCorner, edge.pTrgCorner}) {
            if (pCorner->getMarchState() == MS_ACCEPTED || containsCorner(vKeptCorners, pCorner)) ++edge.numKeptCorners;
        }
    }
}

void Prepare::z_finalizeZeros(std::vector<ZeroEdge>& vZeroEdges, std::vector<std::pair<RCD, Point3>>& vRCD2Proxy,
                              std::vector<std::pair<RCD, int>>& vRCD2Card)
{
    QASSERT(vRCD2Proxy.empty());
    QASSERT(vZeroEdges.size()<=static_cast<size_t>(UINT32_MAX));
    // (cell, position of the edge): sorted by both, so every cell sums its edges in one order.
    // Each edge fills its own four slots; those of edges without a kept corner stay unused.
    const RCD UNUSED(~RCD(0));
    std::vector<std::pair<RCD, uint32_t>> vRCD2Zero(4 * vZeroEdges.size(), std::make_pair(UNUSED, 0u));
    forEachRangeMT(vZeroEdges.size(), [this, &vZeroEdges, &vRCD2Zero](size_t begin, size_t end) {
        VRCD vRCD4;
        for (size_t i = begin; i < end; ++i) {
            const ZeroEdge& edge(vZeroEdges[i]);
            if (edge.numKeptCorners < 1) continue;
            vRCD4.clear();
            pCalc->getCbsAroundEdge(edge.pSrcCorner->ownRCC, edge.pTrgCorner->ownRCC, vRCD4);
            QASSERT(vRCD4.size()==4);
            for (size_t k = 0; k < 4; ++k) vRCD2Zero[4 * i + k] = std::make_pair(vRCD4[k], static_cast<uint32_t>(i));
        }
    });
    vRCD2Zero.erase(std::remove_if(vRCD2Zero.begin(), vRCD2Zero.end(),
                                   [UNUSED](const std::pair<RCD, uint32_t>& e) { return e.first == UNUSED; }),
                    vRCD2Zero.end());
    sortMT(vRCD2Zero.begin(), vRCD2Zero.end());

    // Each cell is judged on its own run; the zero cells are then taken in cell order.
    const std::vector<size_t> vRunStart(runStarts(vRCD2Zero));
    const size_t numRuns(vRunStart.size() - 1);
    std::vector<uint8_t> vIsZero(numRuns, 0);
    std::vector<Point3> vProxy(numRuns);
    forEachRangeMT(numRuns, [&](size_t beginRun, size_t endRun) {
        VRCD vRCC;
        for (size_t run = beginRun; run < endRun; ++run) {
            const size_t runFirst(vRunStart[run]), last(vRunStart[run + 1]);
            const RCD c(vRCD2Zero[runFirst].first);
            // A cell with a representative never becomes a zero cell.
            if (containsRCD(vKeptRCD, c)) continue;
            const int numberOfZeroEdges(static_cast<int>(last - runFirst));
            if (numberOfZeroEdges < 3) continue;
            double sx(0.0), sy(0.0), sz(0.0);
            vRCC.clear();
            bool bSurfaceEdge(false);
            for (size_t i = runFirst; i < last; ++i) {
                const ZeroEdge& edge(vZeroEdges[vRCD2Zero[i].second]);
                edge.zeroVtx.addOwnCoords(sx, sy, sz);
                vRCC.push_back(edge.pSrcCorner->ownRCC);
                vRCC.push_back(edge.pTrgCorner->ownRCC);
                const bool bBothAccepted(edge.pSrcCorner->getMarchState() == MS_ACCEPTED &&
                                         edge.pTrgCorner->getMarchState() == MS_ACCEPTED);
                if (bBothAccepted && isFacetEdge(edge.pSrcCorner->ownRCC, edge.pTrgCorner->ownRCC)) bSurfaceEdge = true;
            }
            if (bSurfaceEdge) {
                // Zero edges along the surface alone must span the cell in all three axes; corners
                // in one plane would only thicken the surface.
                oneInstance(vRCC);
                QASSERT(!vRCC.empty());
                if (vRCC.size() < 2) continue;
                const uint64_t componentX1(rcdX(vRCC[0])), componentY1(rcdY(vRCC[0])), componentZ1(rcdZ(vRCC[0]));
                bool componentX2(false), componentY2(false), componentZ2(false);
                for (RCD rcc : vRCC) {
                    componentX2 = componentX2 || rcdX(rcc) != componentX1;
                    componentY2 = componentY2 || rcdY(rcc) != componentY1;
                    componentZ2 = componentZ2 || rcdZ(rcc) != componentZ1;
                }
                if (!(componentX2 && componentY2 && componentZ2)) continue;
            }
            const double num(numberOfZeroEdges);
            Point3 avgPoint(sx / num, sy / num, sz / num);
            pCalc->adaptPointToRCD(c, avgPoint);
            vProxy[run] = avgPoint;
            vIsZero[run] = 1;
        }
    });
    for (size_t run = 0; run < numRuns; ++run) {
        if (!vIsZero[run]) continue;
        const RCD c(vRCD2Zero[vRunStart[run]].first);
        vRCD2Proxy.emplace_back(c, vProxy[run]);
        vRCD2Card.emplace_back(c, static_cast<int>(vRunStart[run + 1] - vRunStart[run]));
    }
    sortMT(vRCD2Card.begin(), vRCD2Card.end());

    // Pulled towards the nearby representatives; every entry reads only its own point before.
    auto lmb_smooth = [this](std::pair<RCD, Point3>& entry) {
        const Point3& p(entry.second);
        std::vector<Point3*> vNear;
        nearRepresentatives(p, 10, sideLen, sideLen * 10.0f, vNear);
        if (vNear.empty()) return;
        // The representatives lie in kept cells, never in the zero cell, so no distance is 0.
        double sumW(0.0), sx(0.0), sy(0.0), sz(0.0);
        for (const Point3* pNear : vNear) {
            const Point3& q(*pNear);
            const double w(1.0 / distance(p, q));
            sumW += w;
            q.addWeightedOwnCoords(w, sx, sy, sz);
        }
        if (sumW == 0.0) return;
        Point3 newPoint(sx / sumW, sy / sumW, sz / sumW);
        pCalc->adaptPointToRCD(entry.first, newPoint);
        entry.second = newPoint;
    };
    forEachMT(vRCD2Proxy, lmb_smooth);
}

} // namespace VELTH_QORVEL
