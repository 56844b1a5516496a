// RemoveDeciderFast: the neighbourhood tables, the weights and the thinning passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <queue>
#include <random>
#include <memory>
#include <vector>

#include "Calc.h"
#include "QorvelBugException.h"
#include "RemoveDeciderFast.h"
#include "tools.h"
#include "helpers/threads.h"

using namespace VELTH_QORVEL;
using qorvel_test::PinThreads;

namespace
{

// Unit cells: cell (i, j, k) spans [i, i+1) x [j, j+1) x [k, k+1).
Calc unitGrid()
{
    return Calc(0.0, 0.0, 0.0, 1024.0, 1024.0, 1024.0, 10);
}

int pos(int dx, int dy, int dz)
{
    return (dx + 1) + 3 * (dy + 1) + 9 * (dz + 1);
}

uint64_t cfgOf(const std::vector<int>& vPositions)
{
    uint64_t cfg(uint64_t(1) << POS_CENTRE);
    for (int p : vPositions) cfg |= uint64_t(1) << p;
    return cfg;
}

bool gapBit(uint64_t cfg)
{
    return RemoveDeciderFast::tableBit(RemoveDeciderFast::getGapTable(), RemoveDeciderFast::convertToAltBitmap(cfg));
}

bool borderBit(uint64_t cfg)
{
    return RemoveDeciderFast::tableBit(RemoveDeciderFast::getBorderTable(),
                                       RemoveDeciderFast::convertToAltBitmap(cfg));
}

// The two rules evaluated the plain way: breadth-first search over explicit offsets.
void evaluateRules(uint64_t cfg, bool& gap, bool& border)
{
    auto offsets = [](int n) { return std::array<int, 3>{n % 3 - 1, n / 3 % 3 - 1, n / 9 - 1}; };
    auto numNonZero = [&](int n) {
        const auto o(offsets(n));
        return (o[0] != 0) + (o[1] != 0) + (o[2] != 0);
    };
    auto adjacent = [&](int a, int b) {
        const auto oa(offsets(a)), ob(offsets(b));
        return std::abs(oa[0] - ob[0]) + std::abs(oa[1] - ob[1]) + std::abs(oa[2] - ob[2]) == 1;
    };
    auto isEmpty = [&](int n) { return n != POS_CENTRE && ((cfg >> n) & 1) == 0; };
    // Empty positions of kind <= maxKind reachable from the empty faces in `seeds`.
    auto reach = [&](const std::vector<int>& seeds, int maxKind) {
        std::vector<bool> vSeen(27, false);
        std::queue<int> q;
        for (int s : seeds) {
            vSeen[s] = true;
            q.push(s);
        }
        while (!q.empty()) {
            const int c(q.front());
            q.pop();
            for (int n = 0; n < 27; ++n) {
                if (vSeen[n] || !isEmpty(n) || numNonZero(n) > maxKind || !adjacent(c, n)) continue;
                vSeen[n] = true;
                q.push(n);
            }
        }
        return vSeen;
    };
    std::vector<int> vEmptyFaces;
    for (int n = 0; n < 27; ++n)
        if (isEmpty(n) && numNonZero(n) == 1) vEmptyFaces.push_back(n);
    gap = vEmptyFaces.empty();
    if (!gap) {
        const std::vector<bool> vSeen(reach({vEmptyFaces[0]}, 2));
        for (int f : vEmptyFaces) gap = gap || !vSeen[f];
    }
    border = false;
    if (gap) return;
    const std::vector<bool> vSeen(reach(vEmptyFaces, 3));
    border = true;
    for (int n = 0; n < 27; ++n)
        if (isEmpty(n) && numNonZero(n) == 2 && !vSeen[n]) border = false;
}

} // namespace

TEST(NeighbourTables, HoldTheRuleCountsAndNeverBothBits)
{
    const uint64_t* pGap(RemoveDeciderFast::getGapTable());
    const uint64_t* pBorder(RemoveDeciderFast::getBorderTable());
    uint64_t numGap(0), numBorder(0), numBoth(0);
    for (size_t w = 0; w < RemoveDeciderFast::TABLE_WORDS; ++w) {
        const uint64_t gapWord(pGap[RemoveDeciderFast::TABLE_STRIDE * w]);
        const uint64_t borderWord(pBorder[RemoveDeciderFast::TABLE_STRIDE * w]);
        numGap += __builtin_popcountll(gapWord);
        numBorder += __builtin_popcountll(borderWord);
        numBoth += __builtin_popcountll(gapWord & borderWord);
    }
    EXPECT_EQ(numGap, 36724736u);
    EXPECT_EQ(numBorder, 15510774u);
    EXPECT_EQ(numBoth, 0u);
    EXPECT_FALSE(RemoveDeciderFast::tableBit(pGap, 1u << 26));
    EXPECT_FALSE(RemoveDeciderFast::tableBit(pBorder, 1u << 26));
}

TEST(NeighbourTables, MatchTheConfigurationExamples)
{
    std::vector<int> vAll, vFlatLayer, vUpperHalf;
    for (int n = 0; n < 27; ++n) {
        if (n == POS_CENTRE) continue;
        vAll.push_back(n);
        if (n / 9 == 1) vFlatLayer.push_back(n);
        if (n / 9 >= 1) vUpperHalf.push_back(n);
    }
    auto without = [](std::vector<int> v, std::vector<int> vOut) {
        for (int o : vOut) v.erase(std::remove(v.begin(), v.end(), o), v.end());
        return v;
    };
    struct Case
    {
        const char* name;
        std::vector<int> vAlive;
        bool gap;
        bool border;
    };
    const std::vector<Case> vCases = {
        {"isolated cell", {}, false, true},
        {"all 26 neighbours", vAll, true, false},
        {"one-cell sheet", vFlatLayer, true, false},
        {"flat surface of a solid", vUpperHalf, false, true},
        {"surface with edge (0,+1,+1) missing", without(vUpperHalf, {pos(0, 1, 1)}), false, false},
        {"all but the two z faces", without(vAll, {pos(0, 0, -1), pos(0, 0, 1)}), true, false},
        {"all but edge (0,+1,+1)", without(vAll, {pos(0, 1, 1)}), true, false},
        {"all but corner (+1,+1,+1)", without(vAll, {pos(1, 1, 1)}), true, false},
        {"line of cells", {pos(-1, 0, 0), pos(1, 0, 0)}, false, true},
    };
    for (const Case& c : vCases) {
        EXPECT_EQ(gapBit(cfgOf(c.vAlive)), c.gap) << c.name;
        EXPECT_EQ(borderBit(cfgOf(c.vAlive)), c.border) << c.name;
    }
    EXPECT_EQ(RemoveDeciderFast::convertToAltBitmap(0x7ffffff), 67108863u);
    EXPECT_EQ(RemoveDeciderFast::convertToAltBitmap(cfgOf({})), 0u);
}

TEST(NeighbourTables, AgreeWithPlainRuleEvaluation)
{
    std::mt19937 gen(11);
    for (int i = 0; i < 100000; ++i) {
        // Draw the occupancy density too, so sparse and dense neighbourhoods both occur.
        const double density(std::uniform_real_distribution<double>(0.0, 1.0)(gen));
        uint64_t cfg(uint64_t(1) << POS_CENTRE);
        for (int n = 0; n < 27; ++n)
            if (std::uniform_real_distribution<double>(0.0, 1.0)(gen) < density) cfg |= uint64_t(1) << n;
        bool gap(false), border(false);
        evaluateRules(cfg, gap, border);
        ASSERT_EQ(gapBit(cfg), gap) << std::hex << cfg;
        ASSERT_EQ(borderBit(cfg), border) << std::hex << cfg;
    }
}

TEST(NeighbourTables, SameResultWithoutHelperThreads)
{
    std::vector<uint64_t> vTables;
    {
        const PinThreads pin(1);
        RemoveDeciderFast::computeTables(vTables);
    }
    ASSERT_EQ(vTables.size(), RemoveDeciderFast::TABLE_STRIDE * RemoveDeciderFast::TABLE_WORDS);
    EXPECT_TRUE(std::equal(vTables.begin(), vTables.end(), RemoveDeciderFast::getGapTable()));
}

namespace
{

// A cell set with its sample points (cell centres unless moved) and its decider.
struct Cells
{
    explicit Cells(const std::vector<std::array<int, 3>>& vIdx)
    {
        for (const auto& i : vIdx) vCells.push_back(makeRCD(i[0], i[1], i[2]));
        std::sort(vCells.begin(), vCells.end());
        vCells.erase(std::unique(vCells.begin(), vCells.end()), vCells.end());
        for (RCD c : vCells) vRCDPoint.emplace_back(c, calc.getMidPoint_RCD(c));
    }
    RemoveDeciderFast& decider()
    {
        if (!pDecider) pDecider.reset(new RemoveDeciderFast(vCells, &calc));
        return *pDecider;
    }

    Calc calc{unitGrid()};
    VRCD vCells;
    VRCDPoint vRCDPoint;
    std::unique_ptr<RemoveDeciderFast> pDecider;
};

std::vector<std::array<int, 3>> box(int x0, int y0, int z0, int nx, int ny, int nz)
{
    std::vector<std::array<int, 3>> v;
    for (int x = x0; x < x0 + nx; ++x)
        for (int y = y0; y < y0 + ny; ++y)
            for (int z = z0; z < z0 + nz; ++z) v.push_back({x, y, z});
    return v;
}

} // namespace

TEST(RemoveDeciderFastWeight, FallsWithFaceNeighboursAndPointDistance)
{
    Cells c(box(100, 100, 100, 3, 1, 1));
    const RCD middle(makeRCD(101, 100, 100)), end(makeRCD(100, 100, 100));
    // Move the end cell's point 0.3 off its centre.
    for (auto& rp : c.vRCDPoint)
        if (rp.first == end) rp.second = Point3(100.8, 100.5, 100.5);
    RemoveDeciderFast& d(c.decider());
    EXPECT_DOUBLE_EQ(d.getWeight(c.vRCDPoint, middle), 2 + 1.0 - 0.0);
    EXPECT_NEAR(d.getWeight(c.vRCDPoint, end), 1 + 1.0 - 0.3, 1e-12);

    const VRCDCard vCard = {{end, 7}, {middle, 3}};
    VRCDCard vCardSorted(vCard);
    std::sort(vCardSorted.begin(), vCardSorted.end());
    d.set(&vCardSorted);
    EXPECT_EQ(d.getWeight(c.vRCDPoint, middle), 3.0);
    EXPECT_THROW(d.getWeight(c.vRCDPoint, makeRCD(102, 100, 100)), QorvelBugException);
    d.set(nullptr);
    EXPECT_THROW(d.getWeight(VRCDPoint(), middle), QorvelBugException);

    // On cells of side 0.5 the weight is the same: the distance counts in cell sides, and so
    // does the shift.
    VRCD vHalf(c.vCells);
    const Calc half(0.0, 0.0, 0.0, 512.0, 512.0, 512.0, 10);
    RemoveDeciderFast dHalf(vHalf, &half);
    VRCDPoint vHalfPoints;
    for (RCD rcd : vHalf) vHalfPoints.emplace_back(rcd, half.getMidPoint_RCD(rcd));
    vHalfPoints[0].second = Point3(vHalfPoints[0].second.x() + 0.15, vHalfPoints[0].second.y(), vHalfPoints[0].second.z());
    ASSERT_EQ(vHalf[0], end);
    EXPECT_DOUBLE_EQ(dHalf.getWeight(vHalfPoints, middle), 2 + 1.0 - 0.0);
    EXPECT_NEAR(dHalf.getWeight(vHalfPoints, end), 1 + 1.0 - 0.3, 1e-12);
}

TEST(RemoveDeciderFastPrune, LeavesSolidsAndTwoCellSheetsWithBorderProtected)
{
    const std::vector<std::vector<std::array<int, 3>>> vShapes = {box(100, 100, 100, 5, 5, 5),
                                                                   box(100, 100, 100, 8, 8, 2)};
    for (const auto& shape : vShapes) {
        Cells c(shape);
        VRCD vKept, vRemoved;
        EXPECT_EQ(c.decider().prunePrioq(c.vRCDPoint, c.vCells, vKept, vRemoved, false, false), 0);
        EXPECT_EQ(vKept, c.vCells);
        EXPECT_TRUE(vRemoved.empty());
    }
}

TEST(RemoveDeciderFastPrune, EmptyCandidateListReturnsAtOnce)
{
    Cells c(box(100, 100, 100, 4, 4, 4));
    VRCD vKept = {1, 2}, vRemoved;
    EXPECT_EQ(c.decider().prunePrioq(c.vRCDPoint, VRCD(), vKept, vRemoved, true, false), 0);
    EXPECT_TRUE(vKept.empty());
    EXPECT_TRUE(vRemoved.empty());
}

TEST(RemoveDeciderFastPrune, CandidateWithoutPointFailsOnEveryThreadCount)
{
    for (unsigned threads : {1u, 8u}) {
        const PinThreads pin(threads);
        Cells c(box(100, 100, 100, 10, 10, 4));
        VRCDPoint vMissing(c.vRCDPoint.begin(), c.vRCDPoint.end() - 1);
        VRCD vKept, vRemoved;
        EXPECT_THROW(c.decider().prunePrioq(vMissing, c.vCells, vKept, vRemoved, false, false), QorvelBugException)
            << threads;
    }
}

TEST(RemoveDeciderFastPrune, IsolatedCellGoesOnlyByPrePruningOrWithBorderAllowed)
{
    struct Case
    {
        bool bAllowBorder;
        bool bPrePrune;
        int removed;
    };
    for (const Case& k : {Case{false, false, 0}, Case{false, true, 1}, Case{true, false, 1}}) {
        Cells c({{200, 200, 200}});
        VRCD vKept, vRemoved;
        EXPECT_EQ(c.decider().prunePrioq(c.vRCDPoint, c.vCells, vKept, vRemoved, k.bAllowBorder, k.bPrePrune),
                  k.removed);
        EXPECT_EQ(vRemoved.size(), static_cast<size_t>(k.removed));
        EXPECT_EQ(vKept.size(), static_cast<size_t>(1 - k.removed));
    }
}

TEST(RemoveDeciderFastPrune, PrePrunesBorderComponentsOfAtMostFortyCells)
{
    for (int length : {40, 41}) {
        Cells c(box(100, 100, 100, length, 1, 1));
        VRCD vKept, vRemoved;
        const int removed(c.decider().prunePrioq(c.vRCDPoint, VRCD(), vKept, vRemoved, false, true));
        EXPECT_EQ(removed, length == 40 ? 40 : 0) << length;
        EXPECT_EQ(vRemoved.size(), static_cast<size_t>(removed));
        EXPECT_TRUE(std::is_sorted(vRemoved.begin(), vRemoved.end()));
    }
}

TEST(RemoveDeciderFastPrune, KeepsComponentWhoseRemovalWouldExposeANeighbour)
{
    // A lone cell touching a solid block's face centre: the block cell under it would turn from
    // area into border once the lone cell is gone.
    std::vector<std::array<int, 3>> vShape(box(100, 100, 100, 5, 5, 5));
    vShape.push_back({102, 102, 105});
    Cells c(vShape);
    VRCD vComponent = {makeRCD(102, 102, 105)}, vRemoved;
    const RCD below(makeRCD(102, 102, 104));
    ASSERT_FALSE(c.decider().isBorder(below));
    EXPECT_EQ(c.decider().tryRemoveBorderCC(vComponent, vRemoved), 0);
    EXPECT_TRUE(c.decider().getStore().isAlive(makeRCD(102, 102, 105)));
    EXPECT_EQ(c.decider().getNumKilled(), 0);
}

TEST(RemoveDeciderFastPrune, SplitsCandidatesIntoKeptAndRemovedAndKillsInTheStore)
{
    // A three-cell-thick slab with notches on top: cells next to a notch have an empty edge
    // position that no empty face reaches, the kind removed while border cells are protected.
    std::vector<std::array<int, 3>> vShape;
    for (const auto& i : box(100, 100, 100, 12, 12, 3))
        if (!(i[2] == 102 && (i[0] + 2 * i[1]) % 5 == 0)) vShape.push_back(i);
    Cells c(vShape);
    VRCD vKept, vRemoved;
    const int removed(c.decider().prunePrioq(c.vRCDPoint, c.vCells, vKept, vRemoved, false, false));
    EXPECT_GT(removed, 0);
    EXPECT_EQ(vRemoved.size(), static_cast<size_t>(removed));
    EXPECT_EQ(vKept.size() + vRemoved.size(), c.vCells.size());
    EXPECT_TRUE(std::is_sorted(vKept.begin(), vKept.end()));
    EXPECT_TRUE(std::is_sorted(vRemoved.begin(), vRemoved.end()));
    VRCD vAlive;
    c.decider().getStore().getAllRCD(vAlive);
    std::sort(vAlive.begin(), vAlive.end());
    EXPECT_EQ(vAlive, vKept);
    EXPECT_EQ(c.decider().getNumKilled(), removed);

    VRCD vArea, vBorder;
    c.decider().detectAreaAndBorder(vArea, vBorder);
    EXPECT_EQ(vArea.size() + vBorder.size(), vKept.size());
}

namespace
{

// Cells of a hand-picked set around (100, 100, 100), given as offsets from it.
RCD at(const std::array<int, 3>& o)
{
    return makeRCD(100 + o[0], 100 + o[1], 100 + o[2]);
}

std::vector<std::array<int, 3>> around(const std::vector<std::array<int, 3>>& vOffsets)
{
    std::vector<std::array<int, 3>> v;
    for (const auto& o : vOffsets) v.push_back({100 + o[0], 100 + o[1], 100 + o[2]});
    return v;
}

// Neither a gap nor a border configuration: what the passes may take.
bool removable(RemoveDeciderFast& d, RCD rcd)
{
    return !d.isGap(rcd) && !d.isBorder(rcd);
}

// Moves the cell's point off its centre by (dx, 0, 0), which lowers its weight by |dx|.
void shiftPoint(VRCDPoint& vRCDPoint, RCD rcd, double dx)
{
    for (auto& rp : vRCDPoint)
        if (rp.first == rcd) rp.second = Point3(rp.second.x() + dx, rp.second.y(), rp.second.z());
}

// Cells far from every fixture, only in the point list: enough of them make the thinning look
// the weights up through its hash index instead of the binary search.
void padPointList(VRCDPoint& vRCDPoint, int num)
{
    for (int i = 0; i < num; ++i) {
        const RCD rcd(makeRCD(600 + i % 64, 600 + i / 64, 600));
        vRCDPoint.emplace_back(rcd, Point3(600.5 + i % 64, 600.5 + i / 64, 600.5));
    }
}

} // namespace

TEST(RemoveDeciderFastPrune, OfTwoCellsThatBlockEachOtherTheLighterGoes)
{
    // a and b are face neighbours with the same number of face neighbours; each could go, but
    // once either has gone the other has a border configuration.
    const std::vector<std::array<int, 3>> vShape(
        around({{0, 0, 1}, {0, 1, 0}, {0, 2, 1}, {1, 1, 0}, {1, 1, 1}, {1, 2, 1}, {2, 2, 0}}));
    const RCD a(at({1, 1, 0})), b(at({1, 1, 1}));
    ASSERT_LT(a, b);
    struct Case
    {
        const char* name;
        // The extra point of a, off a's centre by (dx, 0, 0); 0: none. a's first point in
        // (x, y, z) order is the one that weighs.
        double extraA;
        double shiftB;
        int numPadding;
        RCD expectedRemoved;
    };
    const Case cases[] = {
        {"equal weights: ascending code", 0.0, 0.0, 0, a},
        {"equal weights, hashed weights: ascending code", 0.0, 0.0, 4096, a},
        {"a weighs by its first point, lighter", -0.4, 0.2, 0, a},
        {"a weighs by its first point, lighter, hashed", -0.4, 0.2, 4096, a},
        {"a weighs by its first point, heavier", 0.4, 0.2, 0, b},
        {"a weighs by its first point, heavier, hashed", 0.4, 0.2, 4096, b},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Cells c(vShape);
        RemoveDeciderFast& d(c.decider());
        ASSERT_TRUE(removable(d, a) && removable(d, b));
        d.kill(a);
        ASSERT_FALSE(removable(d, b));
        d.unkill(a);
        d.kill(b);
        ASSERT_FALSE(removable(d, a));
        d.unkill(b);
        if (k.extraA != 0.0) {
            const Point3 centre(c.calc.getMidPoint_RCD(a));
            c.vRCDPoint.emplace_back(a, Point3(centre.x() + k.extraA, centre.y(), centre.z()));
            std::sort(c.vRCDPoint.begin(), c.vRCDPoint.end());
        }
        shiftPoint(c.vRCDPoint, b, k.shiftB);
        padPointList(c.vRCDPoint, k.numPadding);
        VRCD vKept, vRemoved;
        EXPECT_EQ(d.prunePrioq(c.vRCDPoint, {a, b}, vKept, vRemoved, false, false), 1);
        EXPECT_EQ(vRemoved, VRCD{k.expectedRemoved});
    }
}

TEST(RemoveDeciderFastPrune, ACellFreedByAnEdgeNeighbourGoesInTheNextPass)
{
    // x comes first and has a border configuration; y, across an edge of x, goes; then x could
    // go too, and only the next pass, over the neighbours of what went, looks at it again.
    Cells c(around({{1, 1, 1}, {2, 1, 0}, {2, 2, 0}, {2, 2, 1}, {2, 3, 0}, {3, 1, 0}, {3, 2, 0}, {3, 2, 1}}));
    const RCD x(at({3, 2, 1})), y(at({2, 2, 0}));
    shiftPoint(c.vRCDPoint, x, 0.4);
    RemoveDeciderFast& d(c.decider());
    ASSERT_LT(d.getWeight(c.vRCDPoint, x), d.getWeight(c.vRCDPoint, y));
    ASSERT_FALSE(removable(d, x));
    ASSERT_TRUE(removable(d, y));
    VRCD vKept, vRemoved;
    EXPECT_EQ(d.prunePrioq(c.vRCDPoint, {y, x}, vKept, vRemoved, false, false), 2);
    EXPECT_TRUE(vKept.empty());
}

TEST(RemoveDeciderFastPrune, AFreedFaceNeighbourIsQueuedAgainAtOnce)
{
    // Weights x < y < z. x cannot go at first; y, a face neighbour of x, goes and x is queued
    // again, lighter by one face, ahead of z; x and z block each other, so x goes and z stays.
    // Left to the next pass, x would come after z and stay.
    Cells c(around({{0, 2, 0}, {1, 1, 0}, {1, 1, 1}, {1, 2, 1}, {2, 0, 2}, {2, 1, 0}, {2, 1, 1}, {2, 2, 1}, {3, 1, 0},
                    {3, 1, 2}, {3, 2, 1}}));
    const RCD x(at({2, 1, 1})), y(at({1, 1, 1})), z(at({2, 2, 1}));
    shiftPoint(c.vRCDPoint, x, 0.4);
    shiftPoint(c.vRCDPoint, y, 0.2);
    RemoveDeciderFast& d(c.decider());
    ASSERT_LT(d.getWeight(c.vRCDPoint, x), d.getWeight(c.vRCDPoint, y));
    ASSERT_LT(d.getWeight(c.vRCDPoint, y), d.getWeight(c.vRCDPoint, z));
    ASSERT_FALSE(removable(d, x));
    ASSERT_TRUE(removable(d, y) && removable(d, z));
    d.kill(y);
    ASSERT_LT(d.getWeight(c.vRCDPoint, x), d.getWeight(c.vRCDPoint, z));
    ASSERT_TRUE(removable(d, x) && removable(d, z));
    d.kill(x);
    ASSERT_FALSE(removable(d, z));
    d.unkill(x);
    d.kill(z);
    ASSERT_FALSE(removable(d, x));
    d.unkill(z);
    d.unkill(y);
    VRCD vCandidates{x, y, z}, vKept, vRemoved;
    std::sort(vCandidates.begin(), vCandidates.end());
    EXPECT_EQ(d.prunePrioq(c.vRCDPoint, vCandidates, vKept, vRemoved, false, false), 2);
    EXPECT_EQ(vKept, VRCD{z});
}

TEST(RemoveDeciderFastPrune, RemovalMayCutOffACellThatTouchesOnlyAtACorner)
{
    // The gap rule guards the empty side only: this centre has an enclosed empty edge and no
    // gap, so it goes, and the corner cell (+1,+1,-1) loses its only link to the others.
    const std::array<int, 3> centre = {300, 300, 300};
    std::vector<std::array<int, 3>> vShape = {centre};
    for (const auto& o : std::vector<std::array<int, 3>>{{-1, -1, -1}, {1, 1, -1}, {0, -1, 0}, {-1, 0, 0}, {-1, -1, 1}})
        vShape.push_back({centre[0] + o[0], centre[1] + o[1], centre[2] + o[2]});
    Cells c(vShape);
    const RCD rcdCentre(makeRCD(centre[0], centre[1], centre[2]));
    VRCD vKept, vRemoved;
    EXPECT_EQ(c.decider().prunePrioq(c.vRCDPoint, {rcdCentre}, vKept, vRemoved, false, false), 1);
    EXPECT_EQ(vRemoved, VRCD{rcdCentre});
}

namespace
{

// Dense occupancy of a cube of side P around the blob, with an empty margin.
constexpr int N = 14;
constexpr int P = N + 2;
constexpr int ORIGIN = 500;

int countComponents(const std::vector<char>& vOcc, bool bCells)
{
    // Cells connect through faces, edges and corners; empty space only through faces.
    std::vector<char> vSeen(vOcc.size(), 0);
    std::vector<int> vStack;
    int num(0);
    for (int start = 0; start < static_cast<int>(vOcc.size()); ++start) {
        if ((vOcc[start] != 0) != bCells || vSeen[start]) continue;
        ++num;
        vSeen[start] = 1;
        vStack.push_back(start);
        while (!vStack.empty()) {
            const int c(vStack.back());
            vStack.pop_back();
            const int x(c % P), y(c / P % P), z(c / (P * P));
            for (int dz = -1; dz <= 1; ++dz) {
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int steps(std::abs(dx) + std::abs(dy) + std::abs(dz));
                        if (steps == 0 || (!bCells && steps > 1)) continue;
                        const int nx(x + dx), ny(y + dy), nz(z + dz);
                        if (nx < 0 || ny < 0 || nz < 0 || nx >= P || ny >= P || nz >= P) continue;
                        const int n(nx + P * (ny + P * nz));
                        if ((vOcc[n] != 0) != bCells || vSeen[n]) continue;
                        vSeen[n] = 1;
                        vStack.push_back(n);
                    }
                }
            }
        }
    }
    return num;
}

std::vector<char> occupancy(const VRCD& vCells)
{
    std::vector<char> vOcc(P * P * P, 0);
    for (RCD c : vCells) {
        const int x(static_cast<int>(rcdX(c)) - ORIGIN), y(static_cast<int>(rcdY(c)) - ORIGIN),
            z(static_cast<int>(rcdZ(c)) - ORIGIN);
        vOcc[x + P * (y + P * z)] = 1;
    }
    return vOcc;
}

} // namespace

TEST(RemoveDeciderFastPrune, RandomBlobsKeepTheirCavitiesAndLoseNoComponent)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    int numThinned(0);
    for (int trial = 0; trial < 300; ++trial) {
        // Unions of solid balls and hollow shells: blobs with tunnels, cavities and necks.
        struct Ball
        {
            double x, y, z, r;
            bool hollow;
        };
        std::vector<Ball> vBalls;
        const int numBalls(2 + static_cast<int>(gen() % 5));
        for (int b = 0; b < numBalls; ++b)
            vBalls.push_back({1 + uni(gen) * N, 1 + uni(gen) * N, 1 + uni(gen) * N, 1.5 + 4 * uni(gen), uni(gen) < 0.3});
        std::vector<std::array<int, 3>> vShape;
        for (int z = 1; z <= N; ++z) {
            for (int y = 1; y <= N; ++y) {
                for (int x = 1; x <= N; ++x) {
                    for (const Ball& b : vBalls) {
                        const double d(std::sqrt((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y) + (z - b.z) * (z - b.z)));
                        if (d < b.r && !(b.hollow && d < b.r - 2)) {
                            vShape.push_back({ORIGIN + x, ORIGIN + y, ORIGIN + z});
                            break;
                        }
                    }
                }
            }
        }
        Cells c(vShape);
        for (auto& rp : c.vRCDPoint) {
            const Point3 m(rp.second);
            rp.second = Point3(m.x() + uni(gen) - 0.5, m.y() + uni(gen) - 0.5, m.z() + uni(gen) - 0.5);
        }
        const std::vector<char> vBefore(occupancy(c.vCells));
        VRCD vKept, vRemoved;
        numThinned += c.decider().prunePrioq(c.vRCDPoint, c.vCells, vKept, vRemoved, false, false) > 0;
        const std::vector<char> vAfter(occupancy(vKept));
        ASSERT_EQ(countComponents(vAfter, false), countComponents(vBefore, false)) << "trial " << trial;
        // A split is possible (see the corner case above); a component never vanishes.
        ASSERT_GE(countComponents(vAfter, true), countComponents(vBefore, true)) << "trial " << trial;
    }
    EXPECT_GT(numThinned, 200);
}
