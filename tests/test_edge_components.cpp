// Edge components and edge degrees within a triangle set, on edges of a real cell mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "edgeComponents.h"
#include "helpers/cellMeshFixtures.h"
#include "helpers/checks.h"
#include "tools.h"

using namespace qorvel_test;
using VELTH_QORVEL::createCC;
using VELTH_QORVEL::getEdgesWithDegree;

TEST(EdgeComponents, NoEdgesNoComponents)
{
    std::vector<std::vector<CEdge*>> components;
    // An empty edge list is valid input and gives no component at all, not one empty component.
    createCC({}, components);
    EXPECT_TRUE(components.empty());
}

TEST(EdgeComponents, ComponentsInOrderOfTheirSmallestVertex)
{
    CellMeshFixture f;
    // Edges made in the order C, B, A, so that creation order differs from vertex order.
    f.tri(7, 9, 20);
    f.tri(3, 2, 21);
    // This triangle meets the previous one only at vertex 2, which is enough to put A and B in one
    // component.
    f.tri(1, 2, 22);
    CEdge* A(f.mesh().getEdge(1, 2));
    CEdge* B(f.mesh().getEdge(2, 3));
    CEdge* C(f.mesh().getEdge(7, 9));
    std::vector<std::vector<CEdge*>> components;
    // The input order matches neither expected order: A and B come first because they reach vertex
    // 1 while C starts at 7, and B precedes A as the older edge.
    createCC({C, A, B}, components);
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[0], (std::vector<CEdge*>{B, A})); // sorted by creation
    EXPECT_EQ(components[1], std::vector<CEdge*>{C});
}

TEST(EdgeComponents, ClosedLoopIsOneComponent)
{
    CellMeshFixture f;
    Strip s(makeStrip(f));
    std::vector<CEdge*> border;
    f.mesh().getDegN(1, border);
    std::vector<std::vector<CEdge*>> components;
    createCC(border, components);
    ASSERT_EQ(components.size(), 1u);
    // createCC returns a component in serial order, so the border needs the same order before the
    // two vectors can be compared.
    std::sort(border.begin(), border.end(), VELTH_QORVEL::Func_ltSerial());
    EXPECT_EQ(components[0], border);
    (void)s;
}

TEST(EdgeComponents, ManyEdgesAcrossWorkerChunks)
{
    VELTH_QORVEL::setHardwareThreadsForTesting(4);
    CellMeshFixture f;
    // Two long chains of triangles: their edges form two components.
    for (VCD v = 0; v < 600; ++v) f.tri(10 + v, 11 + v, 2000 + v);
    // Consecutive triangles share a vertex but no edge, so each chain has 600 * 3 = 1800 edges.
    for (VCD v = 0; v < 600; ++v) f.tri(5000 + v, 5001 + v, 7000 + v);
    std::vector<CEdge*> all;
    f.mesh().getCEdges(all);
    std::vector<std::vector<CEdge*>> components;
    createCC(all, components);
    // The reset comes before the first ASSERT, which leaves the test on failure and would carry
    // the setting into later tests.
    VELTH_QORVEL::setHardwareThreadsForTesting(0);
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[0].size() + components[1].size(), all.size());
    for (CEdge* e : components[0]) EXPECT_LT(e->v0, 5000u);
}

TEST(EdgeComponents, RepeatedEdgeFailsTheCount)
{
    CellMeshFixture f;
    f.tri(1, 2, 3);
    CEdge* A(f.mesh().getEdge(1, 2));
    std::vector<std::vector<CEdge*>> components;
    // The edges passed in must be distinct; here two entries name one edge.
    expectBug("num==vCE.size()", [&] { createCC({A, A}, components); });
}

TEST(EdgeDegrees, CountsWithinTheGivenTriangles)
{
    CellMeshFixture f;
    // Up to six triangles around the edge 1-2.
    std::vector<CTriangle*> fan{f.tri(1, 2, 3), f.tri(2, 1, 4), f.tri(1, 2, 5),
                                f.tri(2, 1, 6), f.tri(1, 2, 7), f.tri(2, 1, 8)};
    CEdge* e(f.mesh().getEdge(1, 2));
    struct Case
    {
        size_t numTriangles;
        int code;
        // With n triangles the shared edge has degree n and the 2n outer edges degree 1.
        size_t expectedSize;
        bool hasShared;
    };
    // A positive code asks for exactly that degree. In these cases -1 takes odd degrees (6 + 1 = 7
    // edges for three triangles), -2 takes 2, 4 and 6, -3 takes 3 and above, -4 takes 4 and 6 but
    // not 3 or 5, and 0 and -5 take nothing.
    const std::vector<Case> cases{
        {2, 1, 4, false}, {2, 2, 1, true},  {2, -1, 4, false}, {2, -2, 1, true},  {2, -3, 0, false},
        {3, 3, 1, true},  {3, -1, 7, true}, {3, -3, 1, true},  {3, -4, 0, false}, {4, 4, 1, true},
        {4, -2, 1, true}, {4, -3, 1, true}, {4, -4, 1, true},  {4, 0, 0, false},  {4, -5, 0, false},
        {5, 5, 1, true},  {5, -1, 11, true}, {5, -3, 1, true}, {5, -4, 0, false}, {6, -2, 1, true},
        {6, -4, 1, true},
    };
    for (const Case& c : cases) {
        std::vector<CTriangle*> tris(fan.begin(), fan.begin() + c.numTriangles);
        std::vector<CEdge*> out;
        getEdgesWithDegree(c.code, tris, out);
        EXPECT_EQ(out.size(), c.expectedSize) << c.numTriangles << " " << c.code;
        EXPECT_EQ(std::find(out.begin(), out.end(), e) != out.end(), c.hasShared) << c.numTriangles << " " << c.code;
        // Strictly rising serials also rule out duplicates.
        for (size_t i = 1; i < out.size(); ++i) EXPECT_LT(out[i - 1]->serial, out[i]->serial);
    }

    // A dead triangle does not count: of four, three remain around the edge.
    fan.resize(4);
    fan[3]->kill(&f.mesh());
    std::vector<CEdge*> out;
    getEdgesWithDegree(3, fan, out);
    EXPECT_EQ(out, std::vector<CEdge*>{e});
    // What the output held counts once more.
    getEdgesWithDegree(4, fan, out);
    // Three living triangles plus the entry left in out make 4, and the result replaces that
    // entry.
    EXPECT_EQ(out, std::vector<CEdge*>{e});
}
