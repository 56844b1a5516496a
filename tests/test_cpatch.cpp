// Triangle patches: how the mesh cuts itself into patches, their boundaries, closedness and
// orientation, and the split of thin closed patches with its candidate edges.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ConEdge.h"
#include "helpers/capture.h"
#include "helpers/cellMeshFixtures.h"
#include "helpers/checks.h"

using namespace qorvel_test;
using VELTH_QORVEL::ConEdge;
using VELTH_QORVEL::CTriangleSet;

namespace
{

// Builds small hand-made meshes through a fixture and checks how their triangles are grouped into
// patches and how a patch then behaves. The first tests let the mesh build the patches and compare
// the list, the corner map and the non-manifold edges it hands back. Later ones mostly fill a
// CPatch by hand with add(), so that dead, flipped or missing triangles can be placed exactly,
// then check boundary, closedness, orientation and splitting. Triangles point back to their patch,
// and killing or flipping one changes what the patch reports next, so the order of steps inside a
// test matters.
struct Patches
{
    // A later build on the same mesh empties these patches, so the pointers describe the mesh just
    // until createPatches runs again.
    std::vector<CPatch*> list;
    // Holds the corner opposite a non-manifold edge, mapped to the patch of the triangle it
    // belongs to. With triangles (1,2,3), (2,1,4) and (1,2,5) on edge 1-2, the keys are 3, 4 and
    // 5, while 1 and 2 are absent.
    std::map<VCD, CPatch*> cornerPatch;
    // Edges where more than two triangles meet, in serial order.
    std::vector<CEdge*> multiEdges;
};

// The containers start out empty, so whatever they hold afterwards comes from this one build. A
// null stopEdges means that no extra edges block the growth of a patch.
Patches createPatches(CellMeshFixture& f, std::set<CEdge*>* stopEdges = nullptr)
{
    Patches p;
    f.mesh().createPatches(stopEdges, p.list, p.cornerPatch, p.multiEdges);
    return p;
}

// Whether every pair of faces sharing an edge with two alive triangles is consistently oriented.
bool consistentlyOriented(const std::vector<CTriangle*>& faces)
{
    for (CTriangle* t : faces) {
        for (int i = 0; i < 3; ++i) {
            // The neighbour comes from the mesh and not from the list, so a list that covers part
            // of a surface is also compared with the triangles next to it. Border and non-manifold
            // edges yield null and put no demand on orientation.
            CTriangle* u(t->getCEdge(i)->getUniqueOtherTriangle(t));
            if (u != nullptr && t->needFlip(u)) return false;
        }
    }
    return true;
}

} // namespace

TEST(CMeshPatches, MeshWithoutAliveTrianglesHasNoPatches)
{
    CellMeshFixture f;
    CTriangle* t(f.tri(1, 2, 3));
    CEdge* e(t->pCE01);
    t->kill(&f.mesh());
    Patches p;
    // The outputs are filled beforehand to show that a build which finds nothing leaves earlier
    // content in place instead of clearing it. The edge pointer was taken before the kill for this
    // purpose.
    p.multiEdges.push_back(e);
    p.cornerPatch[7] = nullptr;
    f.mesh().createPatches(nullptr, p.list, p.cornerPatch, p.multiEdges);
    EXPECT_TRUE(p.list.empty());
    EXPECT_EQ(p.multiEdges, std::vector<CEdge*>{e});
    EXPECT_EQ(p.cornerPatch.size(), 1u);
    EXPECT_EQ(t->getPatch(), nullptr);
}

// Three triangles on edge 1-2 leave no unique neighbour to grow into, so each becomes a patch of
// its own. The patches are listed in the order in which their triangles were made.
TEST(CMeshPatches, NonManifoldEdgeSeparatesPatches)
{
    CellMeshFixture f;
    CTriangle* t0(f.tri(1, 2, 3));
    CTriangle* t1(f.tri(2, 1, 4));
    CTriangle* t2(f.tri(1, 2, 5));
    Patches p(createPatches(f));
    ASSERT_EQ(p.list.size(), 3u);
    EXPECT_EQ(p.multiEdges, std::vector<CEdge*>{f.mesh().getEdge(1, 2)});
    EXPECT_EQ(t0->getPatch(), p.list[0]);
    EXPECT_EQ(t1->getPatch(), p.list[1]);
    EXPECT_EQ(t2->getPatch(), p.list[2]);
    EXPECT_EQ(p.cornerPatch, (std::map<VCD, CPatch*>{{3, p.list[0]}, {4, p.list[1]}, {5, p.list[2]}}));
    EXPECT_EQ(f.mesh().getPatches(), p.list);
}

TEST(CMeshPatches, TriangleRingedByNonManifoldEdgesStandsAlone)
{
    CellMeshFixture f;
    CTriangle* t(f.tri(1, 2, 3));
    int apex(10);
    // Each pass adds two fins to one side of the centre triangle, which lifts that edge to three
    // triangles. The running apex gives each fin its own tip, so fins share no other edge: 3 * 2
    // fins plus the centre make 7 patches.
    for (auto e : std::vector<std::pair<VCD, VCD>>{{1, 2}, {2, 3}, {3, 1}}) {
        f.tri(e.second, e.first, apex++);
        f.tri(e.first, e.second, apex++);
    }
    Patches p(createPatches(f));
    EXPECT_EQ(p.list.size(), 7u);
    EXPECT_EQ(t->getPatch()->getSize(), 1u);
    EXPECT_EQ(p.multiEdges.size(), 3u);
    EXPECT_TRUE(sortedBySerial(p.multiEdges));
}

TEST(CMeshPatches, ClosedSurfaceAndFinMeetAtANonManifoldEdge)
{
    CellMeshFixture f;
    Octahedron o(makeOctahedron(f));
    const VCD finApex(f.vertex(12, 12, 8));
    CTriangle* fin(f.tri(o.px, o.py, finApex));
    Patches p(createPatches(f));
    ASSERT_EQ(p.list.size(), 2u);
    CPatch* octa(p.list[0]);
    // The two faces at the shared edge are not joined across it, but they still reach each other
    // around the rest of the surface, so all eight end up in one patch.
    EXPECT_EQ(octa->getSize(), 8u);
    for (CTriangle* t : o.faces) EXPECT_EQ(t->getPatch(), octa);
    EXPECT_EQ(fin->getPatch(), p.list[1]);
    EXPECT_TRUE(octa->isClosed());
    EXPECT_FALSE(p.list[1]->isClosed());
    EXPECT_EQ(p.multiEdges, std::vector<CEdge*>{f.mesh().getEdge(o.px, o.py)});
    // The keys are the third corners of the three triangles on the shared edge. The octahedron's
    // remaining corners lie on no such triangle and are left out.
    EXPECT_EQ(p.cornerPatch, (std::map<VCD, CPatch*>{{o.pz, octa}, {o.nz, octa}, {finApex, p.list[1]}}));

    // The edge shared with the fin has three triangles in the mesh but two within this patch. The
    // boundary goes by the count within the patch, so it stays empty.
    octa->setOuterBoundary();
    EXPECT_TRUE(octa->vPatchBoundaryCE.empty());
}

// A patch as large as a scan's main surface has its boundary found in parallel pieces; the
// result must be the one edge list a count over its triangles gives, in serial order.
TEST(CMeshPatches, BoundaryOfALargeSheetIsItsRimAndTheRimOfItsHole)
{
    CellMeshFixture f(8);
    const unsigned n(100);
    std::vector<std::vector<VCD>> grid(n + 1, std::vector<VCD>(n + 1));
    for (unsigned x = 0; x <= n; ++x)
        for (unsigned y = 0; y <= n; ++y) grid[x][y] = f.vertex(x + 10, y + 10, 20);
    std::vector<CTriangle*> sheet;
    for (unsigned x = 0; x < n; ++x) {
        for (unsigned y = 0; y < n; ++y) {
            // Leaving out one cell opens a hole with four rim edges. The sheet then has 2 * 100 *
            // 100 - 2 = 19998 triangles, still above the size asserted below after one is killed.
            if (x == 50 && y == 50) continue;
            sheet.push_back(f.tri(grid[x][y], grid[x + 1][y], grid[x + 1][y + 1]));
            sheet.push_back(f.tri(grid[x][y], grid[x + 1][y + 1], grid[x][y + 1]));
        }
    }
    // A fin on an inner diagonal gives it three triangles, two of them in the sheet's patch.
    CTriangle* fin(f.tri(grid[20][20], grid[21][21], f.vertex(30, 30, 21)));
    // This is the second triangle of corner cell (0, 0). It has one edge on the outer rim and two
    // inner ones, and its death must remove the first from the boundary and add the other two.
    sheet[1]->kill(&f.mesh());
    Patches p(createPatches(f));
    CPatch* pSheet(sheet[0]->getPatch());
    ASSERT_NE(pSheet, nullptr);
    ASSERT_GE(pSheet->getSize(), 16384u);

    // An independent count of alive members per edge; an edge seen once is a boundary edge. The
    // fin's diagonal is seen twice here, as the fin is not part of the sheet, and so does not
    // count.
    std::map<CEdge*, int> numInSheet;
    for (CTriangle* t : sheet) {
        if (t->bAlive && t->getPatch() == pSheet)
            for (int k = 0; k < 3; ++k) ++numInSheet[t->getCEdge(k)];
    }
    std::vector<CEdge*> expected;
    for (const auto& entry : numInSheet) {
        if (entry.second == 1) expected.push_back(entry.first);
    }
    // The map iterates by pointer value, which says nothing about serial order, so the list must
    // be sorted before it can be compared.
    VELTH_QORVEL::sortUniqueBySerial(expected);
    // The outer rim but the killed corner triangle's edge, that triangle's two inner edges and the
    // rim of the hole.
    EXPECT_EQ(expected.size(), 4u * n - 1u + 2u + 4u);

    pSheet->setOuterBoundary();
    EXPECT_EQ(pSheet->vPatchBoundaryCE, expected);
    CPatch* pFin(fin->getPatch());
    pFin->setOuterBoundary();
    EXPECT_EQ(pFin->vPatchBoundaryCE.size(), 3u);
    EXPECT_TRUE(sortedBySerial(pFin->vPatchBoundaryCE));

    // A plain build marks the triangles on seams, and the count skips the others while nothing
    // has changed: the same boundaries.
    std::vector<CPatch*> vPlain;
    // This build replaces the patches behind pSheet and pFin, so from here on the patches are
    // fetched anew through their triangles.
    f.mesh().createPatches(nullptr, vPlain);
    ASSERT_TRUE(f.mesh().patchesCurrent());
    sheet[0]->getPatch()->setOuterBoundary();
    EXPECT_EQ(sheet[0]->getPatch()->vPatchBoundaryCE, expected);
    fin->getPatch()->setOuterBoundary();
    EXPECT_EQ(fin->getPatch()->vPatchBoundaryCE.size(), 3u);

    // A kill after the build opens edges of triangles marked off the seams: the marks no longer
    // hold, and the three edges of the new hole join the boundary.
    CTriangle* pInner(sheet[2 * (30 * n + 30)]);
    ASSERT_TRUE(pInner->bAlive);
    ASSERT_FALSE(pInner->bSeam);
    pInner->kill(&f.mesh());
    sheet[0]->getPatch()->setOuterBoundary();
    // The three neighbours of the dead triangle each now hold one edge alone: 405 + 3 = 408.
    EXPECT_EQ(sheet[0]->getPatch()->vPatchBoundaryCE.size(), expected.size() + 3u);
}

TEST(CMeshPatches, StopEdgesAreNotCrossed)
{
    CellMeshFixture f;
    Strip s(makeStrip(f));
    Patches whole(createPatches(f));
    ASSERT_EQ(whole.list.size(), 1u);
    EXPECT_FALSE(whole.list[0]->isClosed());

    // The edge between the second and third face has two triangles and would normally be crossed.
    // Listing it as a stop edge cuts the strip of four into two and two.
    std::set<CEdge*> stop{f.mesh().getEdge(s.b1, s.t1)};
    Patches cut(createPatches(f, &stop));
    ASSERT_EQ(cut.list.size(), 2u);
    EXPECT_EQ(cut.list[0]->getSize(), 2u);
    EXPECT_EQ(cut.list[1]->getSize(), 2u);
    EXPECT_EQ(s.faces[1]->getPatch(), cut.list[0]);
    EXPECT_EQ(s.faces[2]->getPatch(), cut.list[1]);
}

// The first patch is read again after the second build, so its object has to stay readable,
// emptied of triangles. Serials go on rising across builds, which tells a new patch from an old
// one.
TEST(CMeshPatches, RebuildingReleasesTheEarlierPatches)
{
    CellMeshFixture f;
    Octahedron o(makeOctahedron(f));
    Patches first(createPatches(f));
    Patches second(createPatches(f));
    ASSERT_EQ(second.list.size(), 1u);
    EXPECT_NE(second.list[0], first.list[0]);
    EXPECT_EQ(first.list[0]->getSize(), 0u);
    EXPECT_GT(second.list[0]->serial, first.list[0]->serial);
    for (CTriangle* t : o.faces) EXPECT_EQ(t->getPatch(), second.list[0]);
}

TEST(CPatchBasics, AddSizeAreaAndKill)
{
    CellMeshFixture f;
    Strip s(makeStrip(f));
    CPatch patch(&f.mesh(), &f.calc);
    EXPECT_TRUE(patch.isAlive());
    EXPECT_DOUBLE_EQ(patch.getArea(), 0.0);
    for (CTriangle* t : s.faces) EXPECT_EQ(patch.add(t), t);
    EXPECT_EQ(s.faces[0]->getPatch(), &patch);
    EXPECT_EQ(patch.getSize(), 4u);
    EXPECT_DOUBLE_EQ(patch.getArea(), 8.0);
    s.faces[3]->kill(&f.mesh());
    // Killing a triangle does not take it off the patch's list, so the size still counts it, while
    // the area drops by that triangle's 2.
    EXPECT_EQ(patch.getSize(), 4u);
    EXPECT_DOUBLE_EQ(patch.getArea(), 6.0);

    patch.setOuterBoundary();
    // Three alive triangles in a row have 9 sides; the 2 shared edges take up 4 of them, which
    // leaves 5 boundary edges.
    EXPECT_EQ(patch.vPatchBoundaryCE.size(), 5u);
    EXPECT_TRUE(sortedBySerial(patch.vPatchBoundaryCE));

    patch.killPatchAndMembers();
    EXPECT_FALSE(patch.isAlive());
    EXPECT_EQ(patch.getSize(), 0u);
    EXPECT_TRUE(patch.vPatchBoundaryCE.empty());
    EXPECT_EQ(countAlive(s.faces), 0u);
    expectBug("isAlive()", [&] { patch.setOuterBoundary(); });
}

TEST(CPatchBasics, DestructorReleasesOnlyItsOwnTriangles)
{
    CellMeshFixture f;
    CTriangle* t0(f.tri(1, 2, 3));
    CTriangle* t1(f.tri(2, 1, 4));
    CPatch other(&f.mesh(), &f.calc);
    {
        CPatch patch(&f.mesh(), &f.calc);
        patch.add(t0);
        patch.add(t1);
        // t1 has now been added to two patches, and the last add decides its back pointer. When
        // the inner patch goes out of scope it must clear t0's pointer but leave t1's, which no
        // longer refers to it.
        other.add(t1);
    }
    EXPECT_EQ(t0->getPatch(), nullptr);
    EXPECT_EQ(t1->getPatch(), &other);
}

TEST(CPatchBasics, EdgeAndCornerListsMergeWithEarlierContent)
{
    CellMeshFixture f;
    CTriangle* t0(f.tri(5, 2, 3));
    CTriangle* t1(f.tri(2, 5, 4));
    CTriangle* outside(f.tri(7, 8, 9));
    CPatch patch(&f.mesh(), &f.calc);
    patch.add(t0);
    patch.add(t1);
    t1->kill(&f.mesh());

    // One edge is foreign to the patch and one belongs to it. The call must keep the first and not
    // list the second twice: three edges of t0 plus the foreign one make 4.
    std::vector<CEdge*> vCE{outside->pCE01, t0->pCE12};
    patch.getAllCE(vCE);
    EXPECT_EQ(vCE.size(), 4u); // the dead triangle's edges are left out
    EXPECT_TRUE(sortedBySerial(vCE));

    std::vector<VCD> vVCD{9, 3};
    patch.getAllVCD(vVCD);
    EXPECT_EQ(vVCD, (std::vector<VCD>{2, 3, 4, 5, 9})); // dead triangles count here
}

// Three faces fall short of the minimum size. Seven pass it but leave three edges with one member,
// and killing a face of the full set opens the same kind of gap even though the size is still
// eight.
TEST(CPatchClosed, NeedsFourTrianglesAndTwoMembersOnEveryEdge)
{
    CellMeshFixture f;
    Octahedron o(makeOctahedron(f));
    CPatch three(&f.mesh(), &f.calc);
    for (int i = 0; i < 3; ++i) three.add(o.faces[i]);
    EXPECT_FALSE(three.isClosed());

    CPatch all(&f.mesh(), &f.calc);
    for (CTriangle* t : o.faces) all.add(t);
    EXPECT_TRUE(all.isClosed());

    // Seven faces: the edges of the missing one carry a single member.
    CPatch seven(&f.mesh(), &f.calc);
    for (int i = 0; i < 7; ++i) seven.add(o.faces[i]);
    EXPECT_FALSE(seven.isClosed());

    o.faces[0]->kill(&f.mesh());
    EXPECT_FALSE(all.isClosed()); // border edges now
}

// The faces are added by hand because a mesh build does not step across an edge with three
// triangles. Closedness asks for at least two members on an edge, not exactly two.
TEST(CPatchClosed, EdgeWithMoreThanTwoMembersKeepsAPatchClosed)
{
    CellMeshFixture f;
    TripleSpine s(makeTripleSpine(f, false, false, false));
    CPatch patch(&f.mesh(), &f.calc);
    for (CTriangle* t : s.listed) patch.add(t);
    EXPECT_TRUE(patch.isClosed());
}

// Four dead triangles reach the minimum size, and no alive edge is left that could lack a second
// member. A closed patch therefore need not contain any alive triangle.
TEST(CPatchClosed, PatchOfDeadTrianglesCountsAsClosed)
{
    CellMeshFixture f;
    CPatch patch(&f.mesh(), &f.calc);
    for (VCD a = 10; a < 14; ++a) {
        CTriangle* t(f.tri(a, a + 100, a + 200));
        patch.add(t);
        t->kill(&f.mesh());
    }
    EXPECT_TRUE(patch.isClosed());
}

TEST(CPatchOrientation, TopCornerIsTheHighestCellLayer)
{
    struct Case
    {
        std::vector<VCD> corners; // in threes
        VCD top;
    };
    // The value that stands for no top corner. It comes back for an empty patch and also when all
    // corners lie in layer 0, so a corner in that layer does not count as a top.
    const VCD all1(0xFFFFFFFFFFFFFFFFULL);
    const std::vector<Case> cases{
        {{cellCode(1, 1, 2), cellCode(5, 5, 7), cellCode(3, 3, 3)}, cellCode(5, 5, 7)},
        // Equal layers: the smaller code wins.
        {{cellCode(9, 1, 7), cellCode(1, 9, 7), cellCode(3, 3, 3)}, cellCode(1, 9, 7)},
        {{cellCode(1, 1, 0), cellCode(5, 5, 0), cellCode(3, 3, 0)}, all1},
    };
    for (const Case& c : cases) {
        CellMeshFixture f;
        CPatch patch(&f.mesh(), &f.calc);
        EXPECT_EQ(patch.getMaxZCCD(), all1);
        patch.add(f.tri(c.corners[0], c.corners[1], c.corners[2]));
        EXPECT_EQ(patch.getMaxZCCD(), c.top);
    }
}

TEST(CPatchOrientation, OrientPatchTurnsTheSurfaceOutward)
{
    CellMeshFixture f;
    Octahedron o(makeOctahedron(f));
    // The triangles are copied by value before they are flipped, so that corner order and edge
    // pointers can be compared afterwards.
    const std::vector<CTriangle> original([&] {
        std::vector<CTriangle> v;
        for (CTriangle* t : o.faces) v.push_back(*t);
        return v;
    }());
    CPatch patch(&f.mesh(), &f.calc);
    for (CTriangle* t : o.faces) {
        t->flipNNV();
        patch.add(t);
    }
    EXPECT_LT(patch.computeOrientedVolume(), 0.0);
    patch.orientPatch();
    for (size_t i = 0; i < o.faces.size(); ++i) {
        EXPECT_EQ(o.faces[i]->c1, original[i].c1);
        EXPECT_EQ(o.faces[i]->pCE01, original[i].pCE01);
    }
    EXPECT_GT(patch.computeOrientedVolume(), 0.0);
    // A second call on a surface that already faces outward must leave it alone, not toggle it
    // back.
    patch.orientPatch();
    EXPECT_GT(patch.computeOrientedVolume(), 0.0);
}

TEST(CPatchOrientation, FlatBottomLayerCannotBeOriented)
{
    CellMeshFixture f;
    CTriangle* t(f.tri(f.vertex(1, 1, 0), f.vertex(3, 1, 0), f.vertex(1, 3, 0)));
    // The corners as given run counterclockwise seen from above. Flipping the triangle makes it
    // face down, so a reorientation that went through would turn it up and change c1; an unchanged
    // c1 shows that nothing was flipped.
    t->flipNNV();
    const VCD c1(t->c1);
    CPatch patch(&f.mesh(), &f.calc);
    patch.add(t);
    const std::string out(captureStdout([&] { patch.orientPatch(); }));
    EXPECT_NE(out.find("void VELTH_QORVEL::CPatch::orientPatch():"), std::string::npos) << out;
    EXPECT_NE(out.find(", WARNING: reorientation failed"), std::string::npos) << out;
    EXPECT_EQ(t->c1, c1);
}

TEST(CPatchOrientation, VerticalTopLeavesOrientationAsItIs)
{
    CellMeshFixture f;
    // A wall in the plane y = 4: every normal at the top vertex is horizontal.
    const VCD a(f.vertex(2, 4, 2)), b(f.vertex(6, 4, 2)), c(f.vertex(4, 4, 6));
    CTriangle* t(f.tri(a, b, c));
    CPatch patch(&f.mesh(), &f.calc);
    patch.add(t);
    const std::string out(captureStdout([&] { patch.orientPatch(); }));
    EXPECT_EQ(out, "");
    EXPECT_EQ(t->c1, b);
    // The flip swaps c1 and c2. Trying both windings shows that the orientation is really left
    // alone, rather than happening to be right already.
    t->flipNNV();
    patch.orientPatch();
    EXPECT_EQ(t->c1, c);
}

TEST(CPatchOrientation, IntraOrientationMakesTheSurfaceConsistentAndOutward)
{
    CellMeshFixture f;
    Octahedron o(makeOctahedron(f));
    CPatch patch(&f.mesh(), &f.calc);
    for (CTriangle* t : o.faces) patch.add(t);
    for (int i : {0, 3, 5, 6}) o.faces[i]->flipNNV();
    EXPECT_FALSE(consistentlyOriented(o.faces));
    patch.intraOrientation();
    EXPECT_TRUE(consistentlyOriented(o.faces));
    EXPECT_GT(patch.computeOrientedVolume(), 0.0);
    // The walk over neighbours marks triangles as visited and has to reset the marks, or a later
    // walk would skip them.
    for (CTriangle* t : o.faces) EXPECT_FALSE(t->bVisited);

    // Flipping the seed's side gives the same result.
    for (CTriangle* t : o.faces) t->flipNNV();
    // Face 2 is flipped twice and so still faces outward while the other seven face inward.
    // Aligning them all to one of the seven gives a consistent but inside-out surface, which must
    // then be turned as a whole.
    o.faces[2]->flipNNV();
    patch.intraOrientation();
    EXPECT_TRUE(consistentlyOriented(o.faces));
    EXPECT_GT(patch.computeOrientedVolume(), 0.0);
}

TEST(CPatchOrientation, EmptyPatchOnlyWarns)
{
    CellMeshFixture f;
    CPatch patch(&f.mesh(), &f.calc);
    const std::string out(captureStdout([&] { patch.intraOrientation(); }));
    EXPECT_NE(out.find("reorientation failed"), std::string::npos) << out;
    EXPECT_EQ(patch.computeOrientedVolume(), 0.0);
}

// ---------------------------------------------------------------------------------------------
// Candidate edges of the split

TEST(ConEdgeAngle, MeasuredAsIfConsistentlyOriented)
{
    CellMeshFixture f;
    // Two triangles folded along a-b; their normals (0, -1, 0) and (0, 1, -2)/sqrt(5) enclose
    // acos(-1/sqrt(5)) when both run consistently.
    const VCD a(f.vertex(4, 4, 4)), b(f.vertex(8, 4, 4)), up(f.vertex(6, 4, 8)), side(f.vertex(6, 8, 6));
    CTriangle* t0(f.tri(a, b, up));
    CTriangle* t1(f.tri(b, a, side));
    CEdge* e(f.mesh().getEdge(a, b));
    // An edge with exactly two triangles takes both as members without looking at the patch set,
    // so an empty set is enough here.
    const CTriangleSet none;
    ConEdge consistent(&f.mesh(), e, none);
    EXPECT_TRUE(consistent.bSameSide);
    EXPECT_EQ(consistent.deg, 2);
    EXPECT_EQ(consistent.vMemT, (std::vector<CTriangle*>{t0, t1}));
    const double expected(116.56505117707799);
    EXPECT_NEAR(consistent.angle, expected, 1e-9);
    // The raw normal of t1 is now (0, -1, 2)/sqrt(5), which would enclose about 63.4 degrees with
    // the other one. The constructor has to allow for the opposite winding to arrive at the same
    // 116.6.
    t1->flipNNV();
    EXPECT_NEAR(ConEdge(&f.mesh(), e, none).angle, expected, 1e-9);

    // A normal that is missing gives 90.
    f.position(side).set(f.position(a).x() + 2.0, f.position(a).y(), f.position(a).z());
    EXPECT_EQ(ConEdge(&f.mesh(), e, none).angle, 90.0);
}

TEST(ConEdgeAngle, NonManifoldEdgeCountsOnlyPatchMembers)
{
    CellMeshFixture f;
    Pillow p(makePillow(f, 0.3));
    CEdge* e(f.mesh().getEdge(p.r[0], p.r[1]));
    CTriangleSet sPatchT(p.topFaces.begin(), p.topFaces.end());
    sPatchT.insert(p.bottomFaces.begin(), p.bottomFaces.end());

    ConEdge two(&f.mesh(), e, sPatchT);
    EXPECT_FALSE(two.bSameSide);
    // deg counts all triangles on the edge, the fin included, while vMemT holds those in the given
    // set. The angle is taken between the two members.
    EXPECT_EQ(two.deg, 3);
    EXPECT_EQ(two.vMemT, (std::vector<CTriangle*>{p.topFaces[0], p.bottomFaces[0]}));
    // Top and bottom face apart: the two sheets touch at a sharp rim, a small angle here.
    EXPECT_GT(two.angle, 5.0);
    EXPECT_LT(two.angle, 20.0);

    sPatchT.insert(p.fin);
    ConEdge three(&f.mesh(), e, sPatchT);
    // Three members have no single angle between them. The value lies above 180, the largest angle
    // two normals can enclose, so it cannot be mistaken for a measured one.
    EXPECT_EQ(three.angle, 181.0);
    EXPECT_TRUE(three.bSameSide);
    EXPECT_EQ(three.vMemT.size(), 3u);

    const CTriangleSet one{p.fin};
    // Non-manifold edges need at least two members in the set, and here the fin is the sole one.
    // The edge in the next check has just one triangle, so it already fails on its degree.
    expectBug("vMemT.size()>=2", [&] { ConEdge(&f.mesh(), e, one); });
    expectBug("deg>1", [&] { ConEdge(&f.mesh(), f.mesh().getEdge(p.r[1], p.finApex), one); });
}

// ---------------------------------------------------------------------------------------------
// Closed-patch split

TEST(CPatchSplit, SizeAndThicknessDecideWhetherToSplit)
{
    struct Case
    {
        size_t numListed;
        double h;
        bool split;
    };
    // Pillow thickness (volume over half the area, in cells): h 0.3 -> 0.20, 0.9 -> 0.58, 3 -> 1.54.
    const std::vector<Case> cases{
        {8, 3.0, true},    {19, 3.0, true},   {20, 3.0, false},  {20, 0.9, true},
        {99, 0.9, true},   {100, 0.9, false}, {100, 0.3, true},
    };
    for (const Case& c : cases) {
        CellMeshFixture f;
        Pillow p(makePillow(f, c.h));
        CPatch patch(&f.mesh(), &f.calc);
        for (CTriangle* t : p.topFaces) patch.add(t);
        for (CTriangle* t : p.bottomFaces) patch.add(t);
        // Dead entries count for the size only.
        const VCD d0(f.vertex(1, 1, 0)), d1(f.vertex(2, 1, 0)), d2(f.vertex(1, 2, 0));
        // Each filler is killed before the next is made, so the same three corners can be used
        // again and the alive surface stays the eight pillow faces.
        while (patch.getSize() < c.numListed) {
            CTriangle* t(f.tri(d0, d1, d2));
            t->kill(&f.mesh());
            patch.add(t);
        }
        EXPECT_EQ(patch.splitClosedPatchKill(false), c.split) << c.numListed << " " << c.h;
        // Equal sides: the one grown from the second seed (the bottom) goes.
        EXPECT_EQ(countAlive(p.topFaces), 4u);
        EXPECT_EQ(countAlive(p.bottomFaces), c.split ? 0u : 4u);
        EXPECT_TRUE(p.fin->bAlive);
    }
}

TEST(CPatchSplit, ClosedPatchFromTheMeshIsSplitAtItsFin)
{
    CellMeshFixture f;
    Pillow p(makePillow(f, 0.3));
    Patches patches(createPatches(f));
    ASSERT_EQ(patches.list.size(), 2u);
    CPatch* bubble(patches.list[0]);
    ASSERT_TRUE(bubble->isClosed());
    // The patch is split although attached parts are to be kept: the fin sits on the seam between
    // both sides and does not count as contact for either.
    EXPECT_TRUE(bubble->splitClosedPatchKill(true));
    EXPECT_EQ(countAlive(p.bottomFaces), 0u);
    EXPECT_EQ(countAlive(p.topFaces), 4u);
    // The surviving side keeps its outward orientation.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(hasCyclicCorners(p.topFaces[i], p.top, p.r[i], p.r[(i + 1) % 4]));
    EXPECT_TRUE(bubble->isAlive());
    // The killed side stays on the list, so the size does not tell how much of the patch survives.
    EXPECT_EQ(bubble->getSize(), 8u);
}

// No edge of the octahedron has more than two triangles, so the split finds no place to start and
// returns false. The patch is oriented all the same, so callers must expect flipped triangles even
// after a false result.
TEST(CPatchSplit, WithoutSeedNothingIsKilledButTheSurfaceIsOriented)
{
    CellMeshFixture f;
    Octahedron o(makeOctahedron(f));
    CPatch patch(&f.mesh(), &f.calc);
    for (CTriangle* t : o.faces) patch.add(t);
    for (int i : {1, 2, 7}) o.faces[i]->flipNNV();
    EXPECT_FALSE(patch.splitClosedPatchKill(false));
    EXPECT_EQ(countAlive(o.faces), 8u);
    EXPECT_TRUE(consistentlyOriented(o.faces));
    EXPECT_GT(patch.computeOrientedVolume(), 0.0);
}

TEST(CPatchSplit, EmptyPatchIsNotSplit)
{
    CellMeshFixture f;
    CPatch patch(&f.mesh(), &f.calc);
    // The output is captured to keep warnings about the empty patch out of the test log; its text
    // is not checked.
    captureStdout([&] { EXPECT_FALSE(patch.splitClosedPatchKill(false)); });
}

TEST(CPatchSplit, FlatSidedBubbleLosesOneWholeSheet)
{
    // Coplanar triangles give many candidates with the same angle; none may be lost, or parts
    // of both sheets survive and leave the surface open.
    for (unsigned n : {3u, 4u, 5u}) {
        CellMeshFixture f;
        const FlatBubble b(makeFlatBubble(f, n, 0.3, false, false, false));
        CPatch patch(&f.mesh(), &f.calc);
        for (CTriangle* t : b.top) patch.add(t);
        for (CTriangle* t : b.bottom) patch.add(t);
        EXPECT_TRUE(patch.splitClosedPatchKill(false)) << n;
        EXPECT_EQ(countAlive(b.top), b.top.size()) << n;
        EXPECT_EQ(countAlive(b.bottom), 0u) << n;
        // What is left is the top sheet with the fin on its rim.
        std::vector<CEdge*> vEdges;
        f.mesh().getCEdges(vEdges);
        size_t numBorder(0), numNonManifold(0);
        for (const CEdge* e : vEdges) {
            numBorder += e->getDegree() == 1 ? 1 : 0;
            numNonManifold += e->getDegree() > 2 ? 1 : 0;
        }
        EXPECT_EQ(numNonManifold, 0u) << n;
        // The top sheet's rim has 4n edges. The one carrying the fin has two triangles and is no
        // border, while the fin adds its own two free edges: for n = 4 that is 16 - 1 + 2 = 17.
        EXPECT_EQ(numBorder, 4 * n - 1 + 2) << n;
    }
}

// Contact with outside triangles outweighs the seed order. With the bottom made first and no fins
// the top is killed, but a fin on the top turns this round and the bottom goes. If both sheets
// have contact, keepAttached decides between no split and falling back to the seed order.
TEST(CPatchSplit, ContactWithTheOutsideDecidesWhichSideGoes)
{
    enum Killed { TOP, BOTTOM, NONE };
    struct Case
    {
        bool topFin, bottomFin, bottomFirst, keepAttached;
        Killed killed;
    };
    // Both sheets always meet the seam fin, which stays attached whichever goes: no contact.
    // The first seed is on the sheet made first; equal sizes kill the second seed's sheet.
    const std::vector<Case> cases{
        {false, false, false, true, BOTTOM}, // no contact: split even when keeping attached ones
        {false, false, true, false, TOP},
        {true, false, true, true, BOTTOM}, // the top carries a fin: the bottom goes
        {false, true, false, true, TOP},
        {false, true, false, false, TOP},
        {true, true, false, true, NONE}, // both carry one: kept when asked to
        {true, true, false, false, BOTTOM},
        {true, true, true, false, TOP},
    };
    for (const Case& c : cases) {
        CellMeshFixture f;
        const FlatBubble b(makeFlatBubble(f, 4, 0.3, c.topFin, c.bottomFin, c.bottomFirst));
        CPatch patch(&f.mesh(), &f.calc);
        // The sheet that was made first is also added first, so the order in the patch matches the
        // order of creation.
        for (CTriangle* t : c.bottomFirst ? b.bottom : b.top) patch.add(t);
        for (CTriangle* t : c.bottomFirst ? b.top : b.bottom) patch.add(t);
        const std::string label(std::to_string(c.topFin) + std::to_string(c.bottomFin) + std::to_string(c.bottomFirst) +
                                std::to_string(c.keepAttached));
        EXPECT_EQ(patch.splitClosedPatchKill(c.keepAttached), c.killed != NONE) << label;
        EXPECT_EQ(countAlive(b.top), c.killed == TOP ? 0u : b.top.size()) << label;
        EXPECT_EQ(countAlive(b.bottom), c.killed == BOTTOM ? 0u : b.bottom.size()) << label;
        for (const CTriangle* fin : {b.seamFin, b.topFin, b.bottomFin}) {
            // A fin that was not asked for is null. Those that exist must survive in all cases,
            // since the split may kill members of the patch but nothing attached to it.
            EXPECT_TRUE(fin == nullptr || fin->bAlive) << label;
        }
    }
}
