/*
 * Checks operations on sets of packed cell codes: listing cell corners, growing a set layer by
 * layer, counting that growth, and splitting a set into connected components. The helpers pack and
 * unpack x, y and z, draw seeded random cells and compute slow reference answers straight from the
 * definitions, and the tests compare the library's output with these. Growth and component tests
 * are repeated under several thread counts, since the result must not depend on them. Refusal
 * tests place cells at the limits of the index fields, where a step to a neighbour would spill
 * into the next field.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>

#include "cellSets.h"
#include "helpers/checks.h"
#include "helpers/threads.h"

using namespace VELTH_QORVEL;
using qorvel_test::expectCheckFails;
using qorvel_test::PinThreads;

namespace
{

// Packs z into bits 0 to 20, y into bits 21 to 41 and x above them, so codes sort by x, then y,
// then z. Nothing is masked: a negative or too large index would run into the neighbouring field.
RCD rcdOf(int64_t x, int64_t y, int64_t z)
{
    return (uint64_t(x) << 42) | (uint64_t(y) << 21) | uint64_t(z);
}

// Undoes rcdOf for indices that fit their fields. x is not masked, so a stray top bit of the code
// would show up in it.
void indicesOf(RCD r, int64_t& x, int64_t& y, int64_t& z)
{
    x = int64_t(r >> 42);
    y = int64_t((r >> 21) & 0x1fffff);
    z = int64_t(r & 0x1fffff);
}

// Random cells in a small cube at (base, base, base), so that sets touch and repeat.
std::vector<RCD> randomCells(size_t n, int64_t width, unsigned seed, int64_t base = 1000)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int64_t> dist(0, width - 1);
    std::vector<RCD> v(n);
    // With the default base the indices start at 1000, so neighbours a few layers away stay far
    // from zero and from the field limit.
    for (RCD& r : v) r = rcdOf(base + dist(gen), base + dist(gen), base + dist(gen));
    return v;
}

// Every cell at city-block distance minDist..maxDist of the set, by brute force.
std::vector<RCD> ballByDistance(const std::vector<RCD>& cells, int minDist, int maxDist)
{
    // The set drops cells reached from several inputs and keeps the codes sorted, so the returned
    // vector is sorted and free of repeats, as the library's output is expected to be.
    std::set<RCD> result;
    for (RCD c : cells) {
        int64_t x, y, z;
        indicesOf(c, x, y, z);
        for (int64_t dx = -maxDist; dx <= maxDist; ++dx)
            for (int64_t dy = -maxDist; dy <= maxDist; ++dy)
                for (int64_t dz = -maxDist; dz <= maxDist; ++dz)
                    if (std::abs(dx) + std::abs(dy) + std::abs(dz) <= maxDist)
                        result.insert(rcdOf(x + dx, y + dy, z + dz));
    }
    std::vector<RCD> v;
    for (RCD r : result) {
        int64_t x, y, z, best(1 << 30);
        indicesOf(r, x, y, z);
        for (RCD c : cells) {
            int64_t cx, cy, cz;
            indicesOf(c, cx, cy, cz);
            best = std::min(best, std::abs(x - cx) + std::abs(y - cy) + std::abs(z - cz));
        }
        // best is the distance to the nearest input cell, not to the one that produced r. With
        // minDist 1 an input cell therefore drops out even when another input cell reaches it.
        if (best >= minDist) v.push_back(r);
    }
    return v;
}

// Components under 26-adjacency by union-find, ordered by their first cell in the input.
std::vector<std::vector<RCD>> componentsByUnionFind(const std::vector<RCD>& cells)
{
    std::vector<size_t> parent(cells.size());
    std::iota(parent.begin(), parent.end(), 0);
    // Follows parents up to the representative and stores it on the way back, which keeps later
    // lookups short.
    std::function<size_t(size_t)> root = [&](size_t i) { return parent[i] == i ? i : parent[i] = root(parent[i]); };
    std::map<RCD, size_t> mFirst;
    // emplace keeps the first index of a repeated code. Later copies still join that entry,
    // because the neighbour loop includes the zero offset.
    for (size_t i = 0; i < cells.size(); ++i) mFirst.emplace(cells[i], i);
    for (size_t i = 0; i < cells.size(); ++i) {
        int64_t x, y, z;
        indicesOf(cells[i], x, y, z);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    auto it(mFirst.find(rcdOf(x + dx, y + dy, z + dz)));
                    if (it != mFirst.end()) parent[root(i)] = root(it->second);
                }
    }
    std::vector<std::vector<RCD>> out;
    std::map<size_t, size_t> mRoot2Out;
    for (size_t i = 0; i < cells.size(); ++i) {
        // The input is walked in order, so a component gets its output position when its first
        // cell turns up. emplace leaves the position alone for the cells that follow.
        auto ins(mRoot2Out.emplace(root(i), out.size()));
        if (ins.second) out.emplace_back();
        out[ins.first->second].push_back(cells[i]);
    }
    for (auto& comp : out) {
        std::sort(comp.begin(), comp.end());
        comp.erase(std::unique(comp.begin(), comp.end()), comp.end());
    }
    return out;
}

} // namespace

TEST(CellSets, CornersOfACellRunZFastestThenYThenX)
{
    std::vector<RCD> cells{rcdOf(5, 5, 5)};
    // The 7 already in out must survive: without the unique flag the corners are appended.
    std::vector<RCD> out{7};
    getRCC8(cells, false, out);
    EXPECT_EQ(out, (std::vector<RCD>{7, rcdOf(5, 5, 5), rcdOf(5, 5, 6), rcdOf(5, 6, 5), rcdOf(5, 6, 6), rcdOf(6, 5, 5),
                                     rcdOf(6, 5, 6), rcdOf(6, 6, 5), rcdOf(6, 6, 6)}));

    std::vector<RCD> two{rcdOf(6, 5, 5), rcdOf(5, 5, 5)}, unique;
    getRCC8(two, true, unique);
    // The two cells are neighbours in x and share a face, so 4 of their 16 corners coincide and 12
    // remain.
    EXPECT_EQ(unique.size(), 12u);
    EXPECT_TRUE(std::is_sorted(unique.begin(), unique.end()));
    EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end());
}

TEST(CellSets, CornerToCellPairsAreSortedByCornerAndListEveryCellCorner)
{
    std::vector<RCD> cells{rcdOf(6, 5, 5), rcdOf(5, 5, 5)};
    std::vector<std::pair<RCD, RCD>> pairs;
    getRCC2RCD(cells, pairs);
    // Pairs are not merged: a shared corner is listed once for each of its cells, hence 2 * 8 = 16
    // pairs over 12 corners. The four corners with two cells lie in the plane x = 6.
    ASSERT_EQ(pairs.size(), 16u);
    EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));
    std::map<RCD, std::set<RCD>> mCorner2Cells;
    for (const auto& p : pairs) mCorner2Cells[p.first].insert(p.second);
    EXPECT_EQ(mCorner2Cells.size(), 12u);
    int numShared(0);
    for (const auto& e : mCorner2Cells) numShared += e.second.size() == 2;
    EXPECT_EQ(numShared, 4);
    for (int64_t y : {5, 6})
        for (int64_t z : {5, 6}) EXPECT_EQ(mCorner2Cells[rcdOf(6, y, z)].size(), 2u);
}

TEST(CellSets, CornersBeyondTheFieldWidthFail)
{
    // Each bad cell has one index at 0x1fffff, so its far corner would need 0x200000 on that axis.
    // The valid cell in front shows that later entries are checked too.
    for (RCD cell : {rcdOf(0x1fffff, 3, 3), rcdOf(3, 0x1fffff, 3), rcdOf(3, 3, 0x1fffff)}) {
        std::vector<RCD> cells{rcdOf(4, 4, 4), cell}, out;
        std::vector<std::pair<RCD, RCD>> pairs;
        const char* condition("rcdX(rcd)<RCD_FIELD && rcdY(rcd)<RCD_FIELD && rcdZ(rcd)<RCD_FIELD");
        expectCheckFails([&] { getRCC8(cells, false, out); }, condition);
        expectCheckFails([&] { getRCC2RCD(cells, pairs); }, condition);
    }
}

TEST(CellSets, InflatingASingleCellGivesCityBlockBalls)
{
    struct Case
    {
        int layers;
        bool bIncludeInput;
        size_t size;
    };
    // One cell has 6 cells at distance 1, 18 at distance 2 and 38 at distance 3, which gives 7, 25
    // and 63 with the cell itself. A negative layer count behaves like 0.
    const Case cases[] = {{1, true, 7}, {1, false, 6}, {2, true, 25}, {2, false, 24}, {3, true, 63},
                          {0, true, 1}, {0, false, 0}, {-2, true, 1}};
    for (const Case& c : cases) {
        std::vector<RCD> cells{rcdOf(5, 5, 5)}, out;
        inflateRCD(cells, c.layers, c.bIncludeInput, out);
        EXPECT_EQ(out.size(), c.size) << c.layers << " " << c.bIncludeInput;
        // The clamp is needed because ballByDistance loops from -maxDist to maxDist and would find
        // nothing, not even the cell itself, for a negative distance.
        EXPECT_EQ(out, ballByDistance(cells, c.bIncludeInput ? 0 : 1, std::max(c.layers, 0)));
    }
}

TEST(CellSets, InflateEqualsDistanceBallForAnyInputOrderAndThreadCount)
{
    for (unsigned threads : {1u, 3u, 8u}) {
        PinThreads pin(threads);
        for (unsigned seed : {1u, 2u}) {
            // Repeats, both parities and holes, in random order.
            std::vector<RCD> cells(randomCells(60, 6, seed));
            cells.push_back(cells.front());
            const std::vector<RCD> input(cells);
            for (int layers : {1, 2, 3}) {
                for (bool bInclude : {true, false}) {
                    std::vector<RCD> out;
                    inflateRCD(cells, layers, bInclude, out);
                    // The input must come back in its original order with its repeat still in
                    // place.
                    ASSERT_EQ(cells, input);
                    ASSERT_EQ(out, ballByDistance(cells, bInclude ? 0 : 1, layers))
                        << threads << " " << seed << " " << layers << " " << bInclude;
                }
            }
        }
    }
}

TEST(CellSets, InflateMergesPreviousOutputAndLargeSetsStayExact)
{
    std::vector<RCD> cells(randomCells(20000, 60, 9));
    // One old entry lies far from the cube, the other is an input cell, so the merge and the final
    // removal of input cells can be told apart.
    std::vector<RCD> out{rcdOf(1, 1, 1), cells[3]};
    inflateRCD(cells, 2, false, out);
    std::vector<RCD> sortedCells(cells);
    std::sort(sortedCells.begin(), sortedCells.end());
    // Previous contents join the result, but input cells are taken out again.
    EXPECT_TRUE(std::binary_search(out.begin(), out.end(), rcdOf(1, 1, 1)));
    EXPECT_FALSE(std::binary_search(out.begin(), out.end(), cells[3]));
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    EXPECT_EQ(std::adjacent_find(out.begin(), out.end()), out.end());
    for (RCD r : out) {
        if (r == rcdOf(1, 1, 1)) continue;
        ASSERT_FALSE(std::binary_search(sortedCells.begin(), sortedCells.end(), r));
        int64_t x, y, z;
        indicesOf(r, x, y, z);
        // The cells lie in 1000 to 1059, so two layers reach 998 to 1061 and no further.
        ASSERT_TRUE(x >= 998 && x < 1062 && y >= 998 && y < 1062 && z >= 998 && z < 1062);
    }
    // Every face neighbour of an input cell that is not itself an input cell is there.
    for (RCD c : cells) {
        // Adding 1, 1 << 21 or 1 << 42 steps one cell in z, y or x. That works on the packed code
        // because indices near 1000 neither carry nor borrow.
        for (RCD n : {c - 1, c + 1, c - (RCD(1) << 21), c + (RCD(1) << 21), c - (RCD(1) << 42), c + (RCD(1) << 42)}) {
            if (std::binary_search(sortedCells.begin(), sortedCells.end(), n)) continue;
            ASSERT_TRUE(std::binary_search(out.begin(), out.end(), n));
        }
    }
}

TEST(CellSets, CountOfGrownCellsMatchesInflateAndStopsPastTheLimit)
{
    for (unsigned seed : {3u, 4u}) {
        std::vector<RCD> cells(randomCells(80, 8, seed));
        cells.push_back(cells.front());
        std::vector<uint64_t> vTotals;
        // Entry i is the size after i layers, input included, so four layers give five totals. The
        // repeated cell counts once.
        countInflatedRCD(cells, 4, UINT64_MAX, vTotals);
        ASSERT_EQ(vTotals.size(), 5u) << seed;
        for (int layers = 0; layers <= 4; ++layers) {
            std::vector<RCD> out;
            inflateRCD(cells, layers, true, out);
            EXPECT_EQ(vTotals[layers], out.size()) << seed << " " << layers;
        }
    }
    // One cell grows 1, 7, 25, 63, 129: a limit of 25 lets the count reach 63 and stop there.
    struct Case
    {
        uint64_t limit;
        std::vector<uint64_t> totals;
    };
    // Counting stops after the first total above the limit, and that total is kept: 25 exceeds 24
    // and ends the list, and with limit 0 the starting 1 already does.
    const Case cases[] = {{UINT64_MAX, {1, 7, 25, 63, 129}}, {25, {1, 7, 25, 63}}, {24, {1, 7, 25}}, {0, {1}}};
    for (const Case& c : cases) {
        // The 99 must disappear, as earlier contents are replaced here and not extended.
        std::vector<uint64_t> vTotals{99};
        countInflatedRCD({rcdOf(5, 5, 5)}, 4, c.limit, vTotals);
        EXPECT_EQ(vTotals, c.totals) << c.limit;
    }
}

TEST(CellSets, InflateRefusesCellsWhoseNeighboursLeaveTheField)
{
    const char* condition("x>0 && y>0 && z>0 && x<RCD_FIELD && y<RCD_FIELD && z<RCD_FIELD");
    for (RCD edge : {rcdOf(0, 5, 5), rcdOf(5, 5, 0), rcdOf(5, 0x1fffff, 5)}) {
        std::vector<RCD> cells{rcdOf(5, 5, 5), edge}, out;
        expectCheckFails([&] { inflateRCD(cells, 1, true, out); }, condition);
    }
    // A cell one step off the border is fine for one layer but not for two.
    std::vector<RCD> cells{rcdOf(1, 5, 5)}, out;
    inflateRCD(cells, 1, true, out);
    EXPECT_EQ(out.size(), 7u);
    // The first layer reaches x = 0, and a second one would have to step from there to x = -1.
    expectCheckFails([&] { inflateRCD(cells, 2, true, out); }, condition);
}

TEST(CellSets, ComponentsJoinCellsThatShareACorner)
{
    struct Case
    {
        std::vector<RCD> cells;
        std::vector<std::vector<RCD>> components;
    };
    // a and b touch only at the corner (6,6,6), which is enough to join them. d is two steps from
    // a in x, so the two have no corner in common.
    const RCD a(rcdOf(5, 5, 5)), b(rcdOf(6, 6, 6)), c(rcdOf(9, 9, 9)), d(rcdOf(7, 5, 5));
    const Case cases[] = {
        {{a, b, c}, {{a, b}, {c}}},
        {{c, a, b}, {{c}, {a, b}}},
        {{a, d}, {{a}, {d}}},
        {{b, a, b, a}, {{a, b}}},
        {{}, {}},
    };
    for (const Case& cs : cases) {
        std::vector<RCD> cells(cs.cells);
        std::vector<std::vector<RCD>> out;
        createCC_RCD(cells, out);
        EXPECT_EQ(out, cs.components);
        // Components are sorted and stripped of repeats in the output only; the input keeps its
        // order.
        EXPECT_EQ(cells, cs.cells);
    }
}

TEST(CellSets, ComponentsMatchUnionFindOnRandomSets)
{
    for (unsigned threads : {1u, 8u}) {
        PinThreads pin(threads);
        for (unsigned seed : {3u, 4u, 5u}) {
            // Seed 5 gives a large set of 30000 draws from a cube 80 wide, the others 400 draws
            // from a cube 20 wide.
            std::vector<RCD> cells(randomCells(seed == 5 ? 30000 : 400, seed == 5 ? 80 : 20, seed));
            std::vector<std::vector<RCD>> out;
            createCC_RCD(cells, out);
            ASSERT_EQ(out, componentsByUnionFind(cells)) << threads << " " << seed;
        }
    }
}

TEST(CellSets, ComponentsKeepChainsJoinedOnlyThroughSingleCornersWhateverTheRangesOfTheThreads)
{
    // Diagonal walks: each step goes +1 in x and +-1 in y and z, so consecutive cells share one
    // corner and nothing else, and every link of a walk is its only bridge. Their sorted
    // corner-cell pairs put such a shared corner across many a boundary of the parallel ranges;
    // the thread counts vary where those boundaries fall.
    std::mt19937 gen(11);
    std::uniform_int_distribution<int64_t> start(0, 3000), coin(0, 1);
    std::vector<RCD> cells;
    for (int walk = 0; walk < 2000; ++walk) {
        int64_t x(1000 + start(gen)), y(1000 + start(gen)), z(1000 + start(gen));
        for (int step = 0; step < 10; ++step) {
            cells.push_back(rcdOf(x, y, z));
            ++x;
            y += coin(gen) ? 1 : -1;
            z += coin(gen) ? 1 : -1;
        }
    }
    const std::vector<std::vector<RCD>> expected(componentsByUnionFind(cells));
    // Each walk is connected in itself, so 2000 components is the most there can be. More than
    // 1900 shows that few walks ran into each other and gained a second link.
    ASSERT_GT(expected.size(), 1900u);
    for (unsigned threads : {2u, 3u, 8u, 13u, 32u}) {
        PinThreads pin(threads);
        std::vector<std::vector<RCD>> out;
        createCC_RCD(cells, out);
        EXPECT_EQ(out.size(), expected.size()) << threads << " threads";
        EXPECT_TRUE(out == expected) << threads << " threads";
    }
}

TEST(CellSets, ComponentsRefuseACodeWithTheTopBitSet)
{
    // Bit 63 lies above the 21 bits an index may use, so this code does not name a proper cell
    // although its lower bits do.
    std::vector<RCD> cells{rcdOf(5, 5, 5), rcdOf(6, 6, 6) | (RCD(1) << 63)};
    std::vector<std::vector<RCD>> out;
    expectCheckFails([&] { createCC_RCD(cells, out); }, "cornerBase(cells[i]) == cells[i]");
}
