/*
 * Builds octrees from hand-picked and random point sets, then checks their structure and their
 * cube and widening queries. Most tests stage the addresses of points in a vector, finish the
 * tree, and compare its answers with expected counts or with a brute-force pass over the leaves.
 * Because items point back into that vector, an address identifies a point even when several share
 * coordinates. A tree is queried only after its single finish(), an order that the last test
 * checks from both sides.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <thread>
#include <vector>

#include "helpers/checks.h"
#include "tools.h"
#include "velth_octree/Octree.h"
#include "velth_tools/GSS_HC3.h"

using VELTH_LOCATE3::Bbox3;
using VELTH_OCTREE::OctItem;
using VELTH_OCTREE::OctNode;
using VELTH_OCTREE::Octree;
using P3 = std::array<double, 3>;

namespace
{

// The tree receives the address of each vector element, so vPoints must outlive the tree's use and
// must not be resized afterwards. Taking p by reference matters: a loop copy would stage the
// address of a temporary. This also calls finish(), so a tree can be filled this way only once.
void fill(Octree& tree, std::vector<P3>& vPoints)
{
    for (P3& p : vPoints) tree.addObject(&p, p[0], p[1], p[2]);
    tree.finish();
}

// A node without children counts as a leaf. An inner node keeps null entries for its unused child
// slots, so these are skipped before recursing.
void collectLeaves(const OctNode* pNode, std::vector<const OctNode*>& vLeaves)
{
    if (pNode->getChildren().empty()) {
        vLeaves.push_back(pNode);
        return;
    }
    for (const OctNode* pChild : pNode->getChildren())
        if (pChild != nullptr) collectLeaves(pChild, vLeaves);
}

// Takes its argument by value, so the caller's vector keeps its order. Sorting by address lets two
// results be compared regardless of order while duplicates still count.
std::vector<OctItem*> sorted(std::vector<OctItem*> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<OctItem*> query(const Octree& tree, double x, double y, double z, double r)
{
    // The query appends to its output, so a fresh vector gives the result of this query alone.
    std::vector<OctItem*> out;
    tree.getApproxSphereIntersectors(x, y, z, r, out);
    return out;
}

// Uniform points, optionally with part of them piled on a few spots, optionally flat in z.
std::vector<P3> randomCloud(int n, int numPiled, bool flat, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0, 10);
    std::vector<P3> vSpots(10);
    for (P3& s : vSpots) s = {u(gen), u(gen), flat ? 0 : u(gen)};
    std::vector<P3> v;
    // The first numPiled points go round the ten spots in turn: 2000 piled points put 200 on each
    // spot. The shuffle afterwards mixes them with the others, so piles are not staged as one
    // block.
    for (int i = 0; i < n; ++i)
        v.push_back(i < numPiled ? vSpots[i % vSpots.size()] : P3{u(gen), u(gen), flat ? 0 : u(gen)});
    std::shuffle(v.begin(), v.end(), gen);
    return v;
}

// Checks the shape of a built tree and returns the number of items in it.
size_t checkSubtree(const OctNode* pNode, Bbox3& tightBox)
{
    // The box is rebuilt from the items upwards. It can be compared exactly with the stored one
    // because it only selects minima and maxima of the same doubles, with no rounding arithmetic.
    Bbox3 box;
    size_t numItems(0);
    if (pNode->getChildren().empty()) {
        for (const OctItem* pItem : pNode->getItems()) box.add(pItem->x, pItem->y, pItem->z);
        numItems = pNode->getItems().size();
    } else {
        EXPECT_EQ(pNode->getChildren().size(), 8u);
        EXPECT_TRUE(pNode->getItems().empty());
        int numChildren(0);
        for (const OctNode* pChild : pNode->getChildren()) {
            if (pChild == nullptr) continue;
            ++numChildren;
            Bbox3 childBox;
            numItems += checkSubtree(pChild, childBox);
            // Two opposite corners are enough to extend the parent's box over the whole child box.
            box.add(childBox.xmin(), childBox.ymin(), childBox.zmin());
            box.add(childBox.xmax(), childBox.ymax(), childBox.zmax());
        }
        // A node with a single child would have split without separating anything.
        EXPECT_GE(numChildren, 2);
    }
    EXPECT_EQ(pNode->getBox(), box);
    tightBox = box;
    return numItems;
}

} // namespace

TEST(Bbox3, EmptyBoxMeetsNothingAndGrowsToItsPoints)
{
    Bbox3 box;
    EXPECT_TRUE(box.isEmpty());
    EXPECT_FALSE(box.meetsCube(0, 0, 0, 1e300));
    box.add(1, 2, 3);
    box.add(-1, 5, 3);
    EXPECT_FALSE(box.isEmpty());
    // The constructor takes the three minima, then the three maxima. This box has no thickness in
    // z (3 to 3) and still counts as non-empty.
    EXPECT_EQ(box, Bbox3(-1, 2, 3, 1, 5, 3));
    // The last argument is half the cube's edge: around (2, 6, 4) it spans 1 to 3, 5 to 7 and 3 to
    // 5. Touching counts as meeting; with 0.999 the x range starts at 1.001, just past the box.
    EXPECT_TRUE(box.meetsCube(2, 6, 4, 1));  // touches at the corner (1, 5, 3)
    EXPECT_FALSE(box.meetsCube(2, 6, 4, 0.999));
}

TEST(Octree, EmptyTreeAnswersNothing)
{
    Octree tree;
    tree.finish();
    ASSERT_NE(tree.getRoot(), nullptr);
    EXPECT_TRUE(tree.getRoot()->getItems().empty());
    EXPECT_TRUE(tree.getRoot()->getChildren().empty());
    EXPECT_TRUE(query(tree, 0, 0, 0, 1e300).empty());
    std::vector<OctItem*> out;
    // The radius is both input and output. Nothing can be found here, so it widens from 0 to the
    // limit of 10 and stays there.
    double r(0);
    tree.getNApproxSphereIntersectors(1, 0, 0, 0, r, 10, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(r, 10);
}

TEST(Octree, FourItemsFormOneLeafReturnedWhole)
{
    std::vector<P3> vPoints{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Octree tree;
    fill(tree, vPoints);
    EXPECT_TRUE(tree.getRoot()->getChildren().empty());
    EXPECT_EQ(tree.getRoot()->getItems().size(), 4u);

    struct Case
    {
        double x, y, z, r;
        size_t count;
    };
    // Counts are all or nothing because the leaf's box is tested, not its points. In the last case
    // the cube's x range is -0.9 to -0.1, which stops short of the box at 0.
    const Case cases[] = {
        {0.9, 0.9, 0.9, 0.05, 4}, // inside the box, far from every point
        {1.5, 0.5, 0.5, 0.5, 4},  // touches the face x = 1
        {2, 2, 2, 0.5, 0},
        {-0.5, 0.5, 0.5, 0.4, 0},
    };
    for (const Case& c : cases) {
        const std::vector<OctItem*> out(query(tree, c.x, c.y, c.z, c.r));
        EXPECT_EQ(out.size(), c.count) << c.x << " " << c.y << " " << c.z << " " << c.r;
    }
}

TEST(Octree, QueriesAppendToTheirOutput)
{
    std::vector<P3> vPoints{{0, 0, 0}, {1, 1, 1}};
    Octree tree;
    fill(tree, vPoints);
    // Three null entries stand for earlier results: with the two items found, the size must become
    // 5 and the front must be untouched.
    std::vector<OctItem*> out(3, nullptr);
    tree.getApproxSphereIntersectors(0, 0, 0, 1, out);
    EXPECT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], nullptr);
}

// Equal keys keep staging order, and a leaf keeps the order of its items.
TEST(Octree, FewItemsKeepHilbertOrder)
{
    std::vector<P3> vPoints{{1, 0, 0}, {0, 0, 0}, {0.5, 0.5, 0.5}, {0, 0, 0}};
    Octree tree;
    fill(tree, vPoints);
    VELTH_TOOLS::GSS_HC3 gen(0, 0, 0, 1, 1, 1, 27);
    std::vector<int> vExpected{0, 1, 2, 3};
    std::stable_sort(vExpected.begin(), vExpected.end(), [&](int a, int b) {
        return gen.iReset(vPoints[a][0], vPoints[a][1], vPoints[a][2]) <
               gen.iReset(vPoints[b][0], vPoints[b][1], vPoints[b][2]);
    });
    // Fixing the order literally guards the expectation itself. Points 1 and 3 are both the
    // origin, so their keys are equal and only the stable sort keeps 1 before 3.
    ASSERT_EQ(vExpected, (std::vector<int>{1, 3, 2, 0}));
    const std::vector<OctItem*>& vItems(tree.getRoot()->getItems());
    ASSERT_EQ(vItems.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(vItems[i]->object, &vPoints[vExpected[i]]) << i;
}

TEST(Octree, CoincidentPointsStayInOneLeaf)
{
    // Both counts exceed the four items that distinct points may share in a leaf, but coincident
    // points cannot be separated by splitting.
    for (int n : {10, 500}) {
        std::vector<P3> vPoints(n, P3{3, -2, 7});
        Octree tree;
        fill(tree, vPoints);
        EXPECT_TRUE(tree.getRoot()->getChildren().empty()) << n;
        EXPECT_EQ(tree.getRoot()->getItems().size(), size_t(n));
        // With radius 0 the cube shrinks to the point itself, which still touches the leaf's
        // equally degenerate box.
        EXPECT_EQ(query(tree, 3, -2, 7, 0).size(), size_t(n));
    }
}

TEST(Octree, TreeHoldsEveryObjectOnceInTightBoxes)
{
    struct Case
    {
        int n, numPiled;
        bool flat;
    };
    // Five distinct points are the fewest that force a split; the flat cloud gives every box zero
    // thickness in z.
    for (const Case& c : {Case{5, 0, false}, Case{3000, 0, false}, Case{3000, 2000, false}, Case{2000, 0, true}}) {
        std::vector<P3> vPoints(randomCloud(c.n, c.numPiled, c.flat, 7));
        Octree tree;
        fill(tree, vPoints);
        Bbox3 box;
        EXPECT_EQ(checkSubtree(tree.getRoot(), box), size_t(c.n));

        std::vector<const OctNode*> vLeaves;
        collectLeaves(tree.getRoot(), vLeaves);
        std::vector<const void*> vObjects;
        for (const OctNode* pLeaf : vLeaves) {
            // Piles may keep a few other points in their leaf; distinct points never exceed four.
            if (c.numPiled == 0) {
                EXPECT_LE(pLeaf->getItems().size(), 4u);
            }
            for (const OctItem* pItem : pLeaf->getItems()) {
                const P3& p(*static_cast<const P3*>(pItem->object));
                EXPECT_EQ(p, (P3{pItem->x, pItem->y, pItem->z}));
                vObjects.push_back(pItem->object);
            }
        }
        std::sort(vObjects.begin(), vObjects.end());
        // After sorting, std::unique returns the end only if no address repeats. Together with the
        // count below, this shows that each object is present exactly once.
        EXPECT_EQ(std::unique(vObjects.begin(), vObjects.end()), vObjects.end());
        EXPECT_EQ(vObjects.size(), size_t(c.n));
    }
}

// A query returns exactly the leaves whose boxes meet the cube, and so every point within r.
TEST(Octree, QueriesReturnWholeLeavesAroundEveryNearPoint)
{
    struct Case
    {
        int n, numPiled;
        bool flat;
    };
    for (const Case& c : {Case{3000, 0, false}, Case{3000, 2500, false}, Case{1500, 0, true}}) {
        std::vector<P3> vPoints(randomCloud(c.n, c.numPiled, c.flat, 11));
        Octree tree;
        fill(tree, vPoints);
        std::vector<const OctNode*> vLeaves;
        collectLeaves(tree.getRoot(), vLeaves);

        std::mt19937 gen(5);
        // Centres range one unit beyond the cloud's 0 to 10, so some cubes hang over its edge or
        // miss it. For flat clouds z stays within -1 to 1, near the plane of the points.
        std::uniform_real_distribution<double> u(-1, 11), ur(0, 2);
        for (int q = 0; q < 200; ++q) {
            const double x(u(gen)), y(u(gen)), z(c.flat ? ur(gen) - 1 : u(gen)), r(ur(gen));
            const std::vector<OctItem*> out(query(tree, x, y, z, r));

            std::vector<OctItem*> vExpected;
            for (const OctNode* pLeaf : vLeaves)
                if (pLeaf->getBox().meetsCube(x, y, z, r))
                    vExpected.insert(vExpected.end(), pLeaf->getItems().begin(), pLeaf->getItems().end());
            ASSERT_EQ(sorted(out), sorted(vExpected)) << "query " << q;

            // This second check does not rely on leaf boxes. The sphere of radius r fits inside
            // the cube of half-edge r, so a point within r must be in a returned leaf; the reverse
            // need not hold.
            std::vector<const void*> vFound;
            for (const OctItem* pItem : out) vFound.push_back(pItem->object);
            std::sort(vFound.begin(), vFound.end());
            for (const P3& p : vPoints) {
                const double d2((p[0] - x) * (p[0] - x) + (p[1] - y) * (p[1] - y) + (p[2] - z) * (p[2] - z));
                if (d2 <= r * r) {
                    ASSERT_TRUE(std::binary_search(vFound.begin(), vFound.end(), &p)) << "query " << q;
                }
            }
        }
    }
}

// Integer coordinates keep the touching cubes exact.
TEST(Octree, CubeTouchingOneFaceOfALeafReturnsIt)
{
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> u(0, 63);
    std::vector<P3> vPoints(400);
    for (P3& p : vPoints) p = {double(u(gen)), double(u(gen)), double(u(gen))};
    Octree tree;
    fill(tree, vPoints);
    std::vector<const OctNode*> vLeaves;
    collectLeaves(tree.getRoot(), vLeaves);
    // The root has at most eight children, so more than eight leaves means that some lie deeper
    // than its direct children.
    ASSERT_GT(vLeaves.size(), 8u);

    for (const OctNode* pLeaf : vLeaves) {
        const Bbox3& b(pLeaf->getBox());
        const double cx((b.xmin() + b.xmax()) / 2), cy((b.ymin() + b.ymax()) / 2), cz((b.zmin() + b.zmax()) / 2);
        // Each centre lies one unit outside a face, and the half-edge is 1, so the cube only
        // touches that face: for xmax = 10 it spans 11 - 1 = 10 to 12. Neighbouring leaves may be
        // hit too, so only containment is checked.
        const P3 centres[6] = {{b.xmin() - 1, cy, cz}, {b.xmax() + 1, cy, cz}, {cx, b.ymin() - 1, cz},
                               {cx, b.ymax() + 1, cz}, {cx, cy, b.zmin() - 1}, {cx, cy, b.zmax() + 1}};
        for (const P3& c : centres) {
            const std::vector<OctItem*> out(sorted(query(tree, c[0], c[1], c[2], 1)));
            for (OctItem* pItem : pLeaf->getItems())
                ASSERT_TRUE(std::binary_search(out.begin(), out.end(), pItem))
                    << "cube at " << c[0] << " " << c[1] << " " << c[2];
        }
    }
}

TEST(Octree, WideningStopsAtTheFirstRadiusThatFindsEnough)
{
    struct Case
    {
        double distance; // of the only point from the query centre, along x
        double rStart, rMax;
        double rEnd;
        size_t count;
    };
    // The expected radii from a start of 0 follow 2, 4, 8 and then the limit 10: a point at 3 is
    // missed at 2 and found at 4. A start of 6 would double to 12 and is held at 10.
    const Case cases[] = {
        {1, 0, 10, 2, 1},  {2, 0, 10, 2, 1},    {3, 0, 10, 4, 1}, {7, 0, 10, 8, 1},
        {9.5, 0, 10, 10, 1}, {20, 0, 10, 10, 0}, {1, 5, 10, 5, 1}, {9, 6, 10, 10, 1},
        {20, 12, 10, 12, 0}, // a start beyond rMax is queried once and kept
    };
    for (const Case& c : cases) {
        std::vector<P3> vPoints{{c.distance, 0, 0}};
        Octree tree;
        fill(tree, vPoints);
        std::vector<OctItem*> out;
        double r(c.rStart);
        tree.getNApproxSphereIntersectors(1, 0, 0, 0, r, c.rMax, out);
        EXPECT_EQ(r, c.rEnd) << c.distance << " from " << c.rStart;
        EXPECT_EQ(out.size(), c.count) << c.distance << " from " << c.rStart;
    }
}

// The results of the narrower queries are dropped: only the last query's leaves remain.
TEST(Octree, WideningKeepsOnlyTheLastQuery)
{
    // The median x is 50: the near point gets a leaf of its own.
    std::vector<P3> vPoints{{50, 0, 0}, {1, 0, 0}, {51, 0, 0}, {52, 0, 0}, {50, 0, 0}};
    Octree tree;
    fill(tree, vPoints);
    // Without a split, the first cube reaching x = 1 would return all five points and the widening
    // would end early.
    ASSERT_FALSE(tree.getRoot()->getChildren().empty());
    std::vector<OctItem*> out;
    double r(0);
    tree.getNApproxSphereIntersectors(2, 0, 0, 0, r, 100, out);
    // Radii 20 and 40 reach only the point at 1, which is one short of the two wanted; 80 reaches
    // all five. Had the narrower results been kept, the size would be 1 + 1 + 5 = 7.
    EXPECT_EQ(r, 80);
    EXPECT_EQ(out.size(), 5u);
}

TEST(Octree, ConcurrentQueriesAgreeWithSerialOnes)
{
    std::vector<P3> vPoints(randomCloud(5000, 1000, false, 17));
    Octree tree;
    fill(tree, vPoints);
    const int numThreads(4), numQueries(300);
    // Seeding with t makes the serial and the threaded run of the same index ask identical
    // queries, so their results can be compared item by item, order included.
    auto run = [&](int t, std::vector<std::vector<OctItem*>>& results) {
        std::mt19937 gen(t);
        std::uniform_real_distribution<double> u(0, 10);
        for (int q = 0; q < numQueries; ++q) {
            double r(0);
            std::vector<OctItem*> out;
            const double x(u(gen)), y(u(gen)), z(u(gen));
            tree.getNApproxSphereIntersectors(20, x, y, z, r, 5, out);
            results.push_back(out);
        }
    };
    // Both outer vectors get their full size before any thread starts, so each thread appends to
    // its own element and the references passed with std::ref stay valid.
    std::vector<std::vector<std::vector<OctItem*>>> vSerial(numThreads), vParallel(numThreads);
    for (int t = 0; t < numThreads; ++t) run(t, vSerial[t]);
    std::vector<std::thread> vThreads;
    for (int t = 0; t < numThreads; ++t) vThreads.emplace_back(run, t, std::ref(vParallel[t]));
    for (std::thread& th : vThreads) th.join();
    EXPECT_EQ(vParallel, vSerial);
}

TEST(Octree, QueryBeforeFinishAndSecondFinishAreBugs)
{
    Octree tree;
    // The expected text contains __null, which is how GCC and Clang expand NULL. The root exists
    // only after finish(), so a query before it and a second finish() fail on opposite conditions.
    qorvel_test::expectBug("pRoot!=__null", [&] { query(tree, 0, 0, 0, 1); });
    tree.finish();
    qorvel_test::expectBug("pRoot==__null", [&] { tree.finish(); });
}
