// Feature chains: linking feature and border edges into lines and handing them back in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "FeatureMgr.h"
#include "sortMT.h"

using namespace VELTH_QORVEL;

namespace
{

const double PI(3.14159265358979323846);
const double BORDER(9999.0);

// The vertices of a test live in one vector, as the intake's corners do.
class Lines
{
public:
    explicit Lines(const std::vector<Point3>& points) : vPoints(points) {}

    // value, index of one end, index of the other end
    void add(double value, int a, int b) { vEntries.emplace_back(value, std::make_pair(&vPoints[a], &vPoints[b])); }

    // As the caller hands them over: ascending by value, then by the two vertices.
    std::vector<FeatureEntry> sortedEntries() const
    {
        std::vector<FeatureEntry> v(vEntries);
        std::sort(v.begin(), v.end());
        return v;
    }

    int index(const Point3* p) const { return static_cast<int>(p - vPoints.data()); }

    // Each chain as its vertex indices from front to back.
    std::vector<std::vector<int>> walks(const FeatureMgr& mgr) const
    {
        std::vector<std::vector<int>> result;
        for (const FeatureChain* pChain : mgr.getChains()) {
            std::vector<int> walk{index(pChain->getEdgeList().front()->pSrc)};
            for (const FeatureEdge* pEdge : pChain->getEdgeList()) {
                EXPECT_EQ(index(pEdge->pSrc), walk.back()) << "edges of a chain follow each other";
                walk.push_back(index(pEdge->pTrg));
            }
            result.push_back(walk);
        }
        return result;
    }

private:
    std::vector<Point3> vPoints;
    std::vector<FeatureEntry> vEntries;
};

Point3 polar(double degrees, double radius = 1.0)
{
    return Point3(radius * std::cos(degrees * PI / 180.0), radius * std::sin(degrees * PI / 180.0), 0.0);
}

// The walk as a set of undirected edges, to compare chains regardless of their direction.
std::set<std::pair<int, int>> edgeSet(const std::vector<int>& walk)
{
    std::set<std::pair<int, int>> s;
    for (size_t i = 1; i < walk.size(); ++i) s.insert(std::minmax(walk[i - 1], walk[i]));
    return s;
}

std::multiset<std::set<std::pair<int, int>>> chainSets(const std::vector<std::vector<int>>& walks)
{
    std::multiset<std::set<std::pair<int, int>>> s;
    for (const auto& walk : walks) s.insert(edgeSet(walk));
    return s;
}

} // namespace

TEST(FeatureMgr, ClosedPolygonOfBorderEdgesBecomesOneLoop)
{
    std::vector<Point3> octagon;
    for (int i = 0; i < 8; ++i) octagon.push_back(polar(45.0 * i));
    Lines lines(octagon);
    for (int i = 0; i < 8; ++i) lines.add(BORDER, i, (i + 1) % 8);
    const std::vector<FeatureEntry> entries(lines.sortedEntries());
    FeatureMgr mgr(entries);

    const auto walks(lines.walks(mgr));
    ASSERT_EQ(walks.size(), 1u);
    EXPECT_EQ(walks[0].size(), 9u);
    EXPECT_EQ(walks[0].front(), walks[0].back()) << "the loop closes at its front vertex";
    EXPECT_EQ(mgr.getChains()[0]->getAngle(), BORDER);
}

// Vertex 0 is the meeting point; the chain arrives from vertex 1 along +x.
TEST(FeatureMgr, ChainsEndAtCornersAndBetweenClasses)
{
    struct Case
    {
        const char* name;
        std::vector<Point3> points;
        std::vector<std::tuple<double, int, int>> edges;
        std::multiset<std::set<std::pair<int, int>>> expectedChains;
    };
    const std::vector<Case> cases{
        {"straightest of three continues, the third stays apart",
         {Point3(0, 0, 0), Point3(-1, 0, 0), polar(10), polar(90)},
         {{30, 1, 0}, {20, 0, 2}, {25, 0, 3}},
         {{{0, 1}, {0, 2}}, {{0, 3}}}},
        {"a right angle ends the chain on both sides",
         {Point3(0, 0, 0), Point3(-1, 0, 0), Point3(0, 1, 0)},
         {{30, 1, 0}, {30, 0, 2}},
         {{{0, 1}}, {{0, 2}}}},
        {"a border edge never continues a feature edge",
         {Point3(0, 0, 0), Point3(-1, 0, 0), Point3(1, 0, 0)},
         {{30, 1, 0}, {BORDER, 0, 2}},
         {{{0, 1}}, {{0, 2}}}},
        {"a turn just above 60 degrees ends the chain",
         {Point3(0, 0, 0), Point3(-1, 0, 0), polar(61)},
         {{30, 1, 0}, {30, 0, 2}},
         {{{0, 1}}, {{0, 2}}}},
        {"turns up to 60 degrees continue",
         {Point3(0, 0, 0), Point3(-1, 0, 0), polar(59), polar(59) + Vector3(1, 0, 0)},
         {{30, 1, 0}, {30, 0, 2}, {30, 2, 3}},
         {{{0, 1}, {0, 2}, {2, 3}}}},
        // Edge 0-2 is seeded first and takes the straight 0-4 at vertex 0; the edge arriving
        // from 1 finds its best continuation taken and ends, although 0-3 would qualify.
        {"a taken best continuation ends the chain",
         {Point3(0, 0, 0), Point3(-1, 0, 0), polar(20), polar(-50), polar(205)},
         {{50, 0, 2}, {45, 0, 4}, {40, 1, 0}, {30, 0, 3}},
         {{{0, 2}, {0, 4}}, {{0, 1}}, {{0, 3}}}},
    };
    for (const Case& c : cases) {
        Lines lines(c.points);
        for (const auto& e : c.edges) lines.add(std::get<0>(e), std::get<1>(e), std::get<2>(e));
        const std::vector<FeatureEntry> entries(lines.sortedEntries());
        FeatureMgr mgr(entries);
        EXPECT_EQ(chainSets(lines.walks(mgr)), c.expectedChains) << c.name;
    }
}

// Two continuations at +30 and -30 degrees turn by exactly the same angle: the one that came
// earlier in the input (lower value) wins.
TEST(FeatureMgr, EqualTurnsGoToTheEarlierEntry)
{
    const std::vector<Point3> points{Point3(0, 0, 0), Point3(-1, 0, 0), polar(30), polar(-30)};
    for (int winner : {2, 3}) {
        const int loser(winner == 2 ? 3 : 2);
        Lines lines(points);
        lines.add(90, 1, 0);
        lines.add(20, 0, winner);
        lines.add(25, 0, loser);
        const std::vector<FeatureEntry> entries(lines.sortedEntries());
        FeatureMgr mgr(entries);
        const std::multiset<std::set<std::pair<int, int>>> expected{{{0, 1}, {0, winner}}, {{0, loser}}};
        EXPECT_EQ(chainSets(lines.walks(mgr)), expected) << "winner " << winner;
    }
}

TEST(FeatureMgr, OrderedPairsComeChainByChainByAscendingMean)
{
    // A straight border line 0-1-2, a straight feature line 3-4-5 (mean 40) and a single
    // feature edge 6-7 far away from both.
    const std::vector<Point3> points{Point3(0, 0, 0), Point3(1, 0, 0), Point3(2, 0, 0), Point3(0, 5, 0),
                                     Point3(1, 5, 0), Point3(2, 5, 0), Point3(0, 9, 0), Point3(0, 9, 1)};
    Lines lines(points);
    lines.add(BORDER, 1, 0);
    lines.add(BORDER, 1, 2);
    lines.add(30, 3, 4);
    lines.add(50, 4, 5);
    lines.add(20, 6, 7);
    const std::vector<FeatureEntry> entries(lines.sortedEntries());
    FeatureMgr mgr(entries);

    std::vector<FeatureEntry> out;
    mgr.getOrderedPairs(out);
    ASSERT_EQ(out.size(), entries.size());

    std::vector<double> values;
    for (const FeatureEntry& e : out) values.push_back(e.first);
    const std::vector<double> middle{values[1], values[2]};
    EXPECT_EQ(values[0], 20.0) << "a single edge is a chain with its own value as mean";
    EXPECT_TRUE(middle == std::vector<double>({30.0, 50.0}) || middle == std::vector<double>({50.0, 30.0}));
    EXPECT_EQ(values[3], BORDER);
    EXPECT_EQ(values[4], BORDER);
    // Oriented along their chains: each edge ends where the next one of its chain starts.
    EXPECT_EQ(out[1].second.second, out[2].second.first);
    EXPECT_EQ(out[3].second.second, out[4].second.first);

    // Every input edge once, possibly reversed.
    std::set<std::pair<Point3*, Point3*>> in, got;
    for (const FeatureEntry& e : entries) in.insert(std::minmax(e.second.first, e.second.second));
    for (const FeatureEntry& e : out) got.insert(std::minmax(e.second.first, e.second.second));
    EXPECT_EQ(in, got);

    const std::vector<FeatureChain*>& chains(mgr.getChains());
    ASSERT_EQ(chains.size(), 3u);
    EXPECT_EQ(chains[1]->getAngle(), 40.0);
}

TEST(FeatureMgr, EmptyInputGivesNothing)
{
    const std::vector<FeatureEntry> entries;
    FeatureMgr mgr(entries);
    std::vector<FeatureEntry> out;
    mgr.getOrderedPairs(out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(mgr.getChains().empty());
}
