// Patch-level repair of the cell mesh: surfaces that span the same opening, closed bubbles,
// small flaps cut off at the border, and the orientation of whole patches.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Top.h"
#include "helpers/cellMeshFixtures.h"
#include "helpers/checks.h"
#include "helpers/extractionFixtures.h"
#include "helpers/topFixtures.h"

using namespace qorvel_test;
using VELTH_QORVEL::Top;

namespace
{

// Three sheets over one rim quad in the layer z = 5: a pyramid above (4 triangles), a flat
// sheet (2) and a pyramid below (4), made in this order; with fins, every rim edge also carries
// a single triangle outside.
struct Sheets
{
    std::vector<CTriangle*> top, middle, bottom, fins;
};

Sheets makeSheets(CellMeshFixture& f, bool withFins)
{
    const VCD r[4] = {f.vertex(4, 4, 5), f.vertex(11, 3, 5), f.vertex(12, 10, 5), f.vertex(3, 11, 5)};
    const VCD top(f.vertex(7, 7, 8)), bottom(f.vertex(8, 6, 2));
    Sheets s;
    for (int i = 0; i < 4; ++i) s.top.push_back(f.tri(top, r[i], r[(i + 1) % 4]));
    s.middle = {f.tri(r[0], r[1], r[2]), f.tri(r[0], r[2], r[3])};
    for (int i = 0; i < 4; ++i) s.bottom.push_back(f.tri(bottom, r[(i + 1) % 4], r[i]));
    if (withFins) {
        const VCD apex[4] = {f.vertex(7, 0, 6), f.vertex(15, 7, 6), f.vertex(7, 15, 6), f.vertex(0, 7, 6)};
        for (int i = 0; i < 4; ++i) s.fins.push_back(f.tri(r[i], r[(i + 1) % 4], apex[i]));
    }
    return s;
}

// A closed tetrahedron on four fresh cells starting at x0.
std::vector<CTriangle*> makeTetrahedron(CellMeshFixture& f, unsigned x0)
{
    const VCD a(f.vertex(x0, 12, 12)), b(f.vertex(x0 + 2, 12, 12)), c(f.vertex(x0, 14, 12)), d(f.vertex(x0, 12, 14));
    return {f.tri(a, c, b), f.tri(a, b, d), f.tri(a, d, c), f.tri(b, c, d)};
}

std::vector<CPatch*> meshPatches(CellMeshFixture& f)
{
    std::vector<CPatch*> v;
    std::map<VCD, CPatch*> mCCDPatch;
    std::vector<CEdge*> vMulti;
    f.mesh().createPatches(nullptr, v, mCCDPatch, vMulti);
    return v;
}

CPatch* patchOf(const CTriangle* t)
{
    return t->getPatch();
}

// A hand-made patch of n copies of one triangle of area 0.5 (or of area 0 when flat).
CPatch* makeCopiesPatch(CellMeshFixture& f, std::vector<std::unique_ptr<CPatch>>& owner, unsigned n, unsigned z,
                        bool flat)
{
    const VCD a(f.vertex(1, 1, z, Point3(0, 0, z))), b(f.vertex(2, 1, z, Point3(1, 0, z)));
    const VCD c(f.vertex(3, 1, z, flat ? Point3(2, 0, z) : Point3(0, 1, z)));
    owner.emplace_back(new CPatch(&f.mesh(), &f.calc));
    for (unsigned i = 0; i < n; ++i) owner.back()->add(f.tri(a, b, c));
    return owner.back().get();
}

// Fans of m triangles over one closed rim of m vertices, each around an apex of its own: the rim
// edges carry one triangle per fan.
std::vector<std::vector<CTriangle*>> makeFans(CellMeshFixture& f, unsigned m, unsigned numFans)
{
    std::vector<VCD> vRim;
    for (unsigned i = 0; i < m; ++i) vRim.push_back(f.vertex(i % 16, 1 + i / 16, 5));
    std::vector<std::vector<CTriangle*>> vFans(numFans);
    for (unsigned k = 0; k < numFans; ++k) {
        const VCD apex(f.vertex(k, 15, 9));
        for (unsigned i = 0; i < m; ++i) vFans[k].push_back(f.tri(apex, vRim[i], vRim[(i + 1) % m]));
    }
    return vFans;
}

} // namespace

TEST(TopPatchPairs, PatchesOverOneRimArePairedInSortOrder)
{
    ProgressScope progress("RepairTest");
    CellMeshFixture f;
    const Sheets s(makeSheets(f, false));
    const std::vector<CTriangle*> tetra(makeTetrahedron(f, 12));
    const Strip strip(makeStrip(f));

    std::vector<CPatch*> vPatches(meshPatches(f));
    ASSERT_EQ(vPatches.size(), 5u);
    std::vector<std::pair<CPatch*, CPatch*>> vPairs;
    std::vector<CPatch*> vClosed, vSingle;
    Top(&f.mesh(), &f.calc).getPatchPairs(vPatches, vPairs, vClosed, vSingle);

    CPatch* pTop(patchOf(s.top[0]));
    CPatch* pMiddle(patchOf(s.middle[0]));
    CPatch* pBottom(patchOf(s.bottom[0]));
    // Equal boundaries stay in creation order, so the middle sheet ends one pair and starts the next.
    const std::vector<std::pair<CPatch*, CPatch*>> expectedPairs{{pTop, pMiddle}, {pMiddle, pBottom}};
    EXPECT_EQ(vPairs, expectedPairs);
    EXPECT_EQ(vClosed, std::vector<CPatch*>{patchOf(tetra[0])});
    ASSERT_EQ(vSingle.size(), 2u);
    EXPECT_TRUE(std::count(vSingle.begin(), vSingle.end(), pBottom) == 1);
    EXPECT_TRUE(std::count(vSingle.begin(), vSingle.end(), patchOf(strip.faces[0])) == 1);
    EXPECT_EQ(vPatches.front(), patchOf(tetra[0])); // the empty boundary sorts first
    EXPECT_EQ(pTop->vPatchBoundaryCE.size(), 4u);
}

TEST(TopPatchPairs, BoundariesThatStartAlikeAreComparedWhole)
{
    ProgressScope progress("RepairTest");
    CellMeshFixture f;
    // Three fans over one rim of six vertices, made in this order: a closed fan, an open one that
    // leaves out the last rim segment, another closed fan; a fin on the last segment keeps the
    // closed fans apart. All three boundaries start with the same five rim edges, and the open
    // fan's ends with its own two spokes.
    std::vector<VCD> vRim;
    for (unsigned i = 0; i < 6; ++i) vRim.push_back(f.vertex(2 + i, 2 + 3 * (i % 2), 5));
    auto fan = [&f, &vRim](unsigned k, unsigned numSegments) {
        const VCD apex(f.vertex(2 + k, 12, 9));
        std::vector<CTriangle*> v;
        for (unsigned i = 0; i < numSegments; ++i) v.push_back(f.tri(apex, vRim[i], vRim[(i + 1) % 6]));
        return v;
    };
    const std::vector<CTriangle*> first(fan(0, 6)), open(fan(1, 5)), second(fan(2, 6));
    CTriangle* fin(f.tri(vRim[5], vRim[0], f.vertex(14, 14, 14)));

    std::vector<CPatch*> vPatches;
    f.mesh().createPatches(nullptr, vPatches);
    ASSERT_EQ(vPatches.size(), 4u);
    std::vector<std::pair<CPatch*, CPatch*>> vPairs;
    std::vector<CPatch*> vClosed, vSingle;
    Top(&f.mesh(), &f.calc).getPatchPairs(vPatches, vPairs, vClosed, vSingle);

    const std::vector<std::pair<CPatch*, CPatch*>> expectedPairs{{patchOf(first[0]), patchOf(second[0])}};
    EXPECT_EQ(vPairs, expectedPairs);
    // The last of a group is listed as single too; the open fan's longer boundary sorts after.
    EXPECT_EQ(vSingle, (std::vector<CPatch*>{patchOf(second[0]), patchOf(open[0]), patchOf(fin)}));
    EXPECT_EQ(patchOf(open[0])->vPatchBoundaryCE.size(), 7u);
}

TEST(TopPatchPairs, LargePairCoveringMuchOfTheMeshStays)
{
    struct Case
    {
        unsigned n1, n2;
        double share; // of the pair's area in the mesh area; 0 passes a mesh area of 0
        bool flat;
        bool solved;
        int killed; // 1 first, 2 second, 0 none
    };
    const std::vector<Case> cases{
        {5, 30, 0.2, false, false, 0},  {5, 30, 0.05, false, true, 1}, {30, 5, 0.05, false, true, 2},
        {21, 21, 0.2, false, false, 0}, {10, 10, 50.0, false, true, 2}, {25, 25, 0.0, true, true, 2},
    };
    for (const Case& c : cases) {
        CellMeshFixture f;
        std::vector<std::unique_ptr<CPatch>> owner;
        CPatch* p1(makeCopiesPatch(f, owner, c.n1, 1, c.flat));
        CPatch* p2(makeCopiesPatch(f, owner, c.n2, 2, c.flat));
        const double pairArea(p1->getArea() + p2->getArea());
        const double meshArea(c.share > 0.0 ? pairArea / c.share : 0.0);
        EXPECT_EQ(Top(&f.mesh(), &f.calc).solveOnePatchPair(p1, p2, meshArea), c.solved) << c.n1 << "/" << c.n2;
        EXPECT_EQ(p1->isAlive(), c.killed != 1) << c.n1 << "/" << c.n2;
        EXPECT_EQ(p2->isAlive(), c.killed != 2) << c.n1 << "/" << c.n2;
    }
}

TEST(TopPatchPairs, DeadPatchOfAnEarlierPairIsChosenAgain)
{
    CellMeshFixture f;
    std::vector<std::unique_ptr<CPatch>> owner;
    CPatch* a(makeCopiesPatch(f, owner, 10, 1, false));
    CPatch* b(makeCopiesPatch(f, owner, 5, 2, false));
    CPatch* c(makeCopiesPatch(f, owner, 10, 3, false));
    Top top(&f.mesh(), &f.calc);
    EXPECT_TRUE(top.solveOnePatchPair(a, b, 1.0));
    EXPECT_TRUE(top.solveOnePatchPair(b, c, 1.0));
    EXPECT_TRUE(a->isAlive());
    EXPECT_FALSE(b->isAlive());
    EXPECT_TRUE(c->isAlive());
    EXPECT_EQ(c->getSize(), 10u);
}

TEST(TopPatchPairs, RoundsRemoveSurplusSheetsUntilNothingChanges)
{
    ProgressScope progress("RepairTest");
    Progress* pStage(progress.stage("TP_pps"));
    CellMeshFixture f;
    const Sheets s(makeSheets(f, true));
    Top top(&f.mesh(), &f.calc);

    // Round 1: the middle sheet goes (the pair with it and the bottom picks it again).
    EXPECT_TRUE(top.patchPairSolving(true));
    EXPECT_EQ(countAlive(s.middle), 0u);
    EXPECT_EQ(countAlive(s.top) + countAlive(s.bottom), 8u);
    EXPECT_EQ(pStage->getNumSteps(), 100u);
    EXPECT_EQ(pStage->getNumDone(), 100u);
    // Round 2: top and bottom, equal in size, now pair up and the second goes.
    EXPECT_TRUE(top.patchPairSolving(true));
    EXPECT_EQ(countAlive(s.top), 4u);
    EXPECT_EQ(countAlive(s.bottom), 0u);
    // Round 3: nothing left to pair.
    EXPECT_FALSE(top.patchPairSolving(true));
    EXPECT_EQ(countAlive(s.top) + countAlive(s.fins), 8u);
    EXPECT_EQ(pStage->getNumDone(), pStage->getNumSteps());
}

TEST(TopClosedPatches, IsolatedSmallBubbleIsKilledOthersAreSplit)
{
    struct Case
    {
        const char* name;
        bool fin;
        bool pillow;
        bool changed;
    };
    const std::vector<Case> cases{
        {"isolated tetrahedron", false, false, false},
        {"tetrahedron with a fin", true, false, true},
        {"thin pillow with a fin", true, true, true},
    };
    for (const Case& c : cases) {
        CellMeshFixture f;
        std::vector<CTriangle*> vBubble;
        if (c.pillow) {
            const Pillow p(makePillow(f, 0.2));
            vBubble = p.topFaces;
            vBubble.insert(vBubble.end(), p.bottomFaces.begin(), p.bottomFaces.end());
        } else {
            vBubble = makeTetrahedron(f, 3);
            if (c.fin) f.tri(vBubble[0]->c0, vBubble[0]->c1, f.vertex(9, 1, 1));
        }
        meshPatches(f);
        std::vector<CPatch*> vClosed{patchOf(vBubble[0])};
        ASSERT_TRUE(vClosed[0]->isClosed()) << c.name;
        EXPECT_EQ(Top(&f.mesh(), &f.calc).simplifyClosedPatches(vClosed, false), c.changed) << c.name;
        const size_t alive(countAlive(vBubble));
        if (c.changed) {
            EXPECT_GT(alive, 0u) << c.name;
            EXPECT_LT(alive, vBubble.size()) << c.name;
        } else {
            EXPECT_EQ(alive, 0u) << c.name;
            EXPECT_FALSE(vClosed[0]->isAlive()) << c.name;
        }
    }
}

TEST(TopEnclosedPatches, SmallPatchesGoWhereNoEdgeIsLeftWithOneTriangle)
{
    {
        // Smallest first: the middle sheet leaves two sheets on the rim and goes; then top and
        // bottom would each leave one.
        CellMeshFixture f;
        const Sheets s(makeSheets(f, false));
        EXPECT_TRUE(Top(&f.mesh(), &f.calc).killEnclosedPatches());
        EXPECT_EQ(countAlive(s.middle), 0u);
        EXPECT_EQ(countAlive(s.top) + countAlive(s.bottom), 8u);
    }
    {
        // Fins come first (one triangle each; their free edges are left empty), then the middle
        // sheet, then the top, which now leaves the bottom alone on the rim.
        CellMeshFixture f;
        const Sheets s(makeSheets(f, true));
        EXPECT_TRUE(Top(&f.mesh(), &f.calc).killEnclosedPatches());
        EXPECT_EQ(countAlive(s.fins) + countAlive(s.middle), 0u);
        EXPECT_EQ(countAlive(s.top) + countAlive(s.bottom), 8u);
        const SurfaceStats after(surfaceStats(f.mesh()));
        EXPECT_TRUE(after.closedManifold());
    }
    for (unsigned m : {20u, 21u}) {
        // Three sheets of m triangles: the first made goes when it is small enough.
        CellMeshFixture f;
        const std::vector<std::vector<CTriangle*>> vFans(makeFans(f, m, 3));
        EXPECT_EQ(Top(&f.mesh(), &f.calc).killEnclosedPatches(), m <= Top::MAX_ENCLOSED_PATCH) << m;
        EXPECT_EQ(countAlive(vFans[0]), m <= Top::MAX_ENCLOSED_PATCH ? 0u : m) << m;
        EXPECT_EQ(countAlive(vFans[1]) + countAlive(vFans[2]), 2 * m) << m;
    }
    {
        // Three fans over one rim, one rim edge also carrying a closed tetrahedron. The first fan
        // goes; then neither other fan may go, for each would leave the last one alone on most of
        // the rim, though the tetrahedron keeps two on its edge; the tetrahedron goes.
        CellMeshFixture f;
        const std::vector<std::vector<CTriangle*>> vFans(makeFans(f, 4, 3));
        hangTetrahedron(f, vFans[0][0]->c1, vFans[0][0]->c2, f.vertex(12, 12, 12), f.vertex(13, 12, 14));
        EXPECT_TRUE(Top(&f.mesh(), &f.calc).killEnclosedPatches());
        EXPECT_EQ(countAlive(vFans[0]), 0u);
        EXPECT_EQ(countAlive(vFans[1]) + countAlive(vFans[2]), 8u);
        EXPECT_EQ(countAlive(f.mesh().getAllTriangles()), 8u);
    }
    {
        // Pieces that touch nothing else are left to the border and bubble passes.
        CellMeshFixture f;
        const Strip strip(makeStrip(f));
        const std::vector<CTriangle*> tetra(makeTetrahedron(f, 12));
        EXPECT_FALSE(Top(&f.mesh(), &f.calc).killEnclosedPatches());
        EXPECT_EQ(countAlive(strip.faces) + countAlive(tetra), 8u);
    }
}

TEST(TopTinyBorderPatches, SmallOrMostlyBorderRegionsGo)
{
    struct Case
    {
        unsigned n, numBorder;
        size_t limit;
        bool killed;
    };
    const std::vector<Case> cases{
        {3, 1, 40, true},    // at most 6 triangles
        {30, 7, 40, true},   // 7/30 > 0.2
        {30, 6, 40, false},  // 6/30 is not above 0.2
        {20, 2, 40, true},   // at most 24 triangles and two border edges
        {20, 1, 40, false},  //
        {30, 7, 29, false},  // the region exceeds the limit
        {3, 1, 0, false},    // a limit of 0 never kills
    };
    for (const Case& c : cases) {
        CellMeshFixture f;
        const std::vector<CTriangle*> vFan(makeHungFan(f, c.n, c.numBorder));
        const size_t numBefore(f.mesh().getAllTriangles().size());
        Top(&f.mesh(), &f.calc).killTinyBorderPatches(c.limit);
        EXPECT_EQ(countAlive(vFan), c.killed ? 0u : c.n) << c.n << " " << c.numBorder << " " << c.limit;
        // The closed pieces the fan hangs on are never touched.
        EXPECT_EQ(countAlive(f.mesh().getAllTriangles()), numBefore - (c.killed ? c.n : 0));
    }
}

TEST(TopOrientPatches, EachSurfaceTakesItsFirstTrianglesOrientation)
{
    CellMeshFixture f;
    const Octahedron o(makeOctahedron(f));
    const std::vector<CTriangle*> tetra(makeTetrahedron(f, 12));
    const Strip strip(makeStrip(f));
    for (CTriangle* t : {o.faces[0], o.faces[3], o.faces[6], tetra[1], strip.faces[0], strip.faces[3]}) t->flipNNV();
    CTriangle* pDead(f.tri(o.px, o.py, f.vertex(1, 14, 14)));
    pDead->kill(&f.mesh());

    std::vector<CTriangle*> vAll(f.mesh().getAllTriangles());
    const VCD firstCorners[3] = {vAll[0]->c1, tetra[0]->c1, strip.faces[0]->c1};
    std::vector<CPatch*> vPatches;
    Top(&f.mesh(), &f.calc).createPatchesOrient(vAll, vPatches);

    ASSERT_EQ(vPatches.size(), 3u);
    EXPECT_EQ(vPatches[0]->getSize(), 8u);
    EXPECT_EQ(vPatches[1]->getSize(), 4u);
    EXPECT_EQ(vPatches[2]->getSize(), 4u);
    EXPECT_EQ(vAll[0]->c1, firstCorners[0]);
    EXPECT_EQ(tetra[0]->c1, firstCorners[1]);
    EXPECT_EQ(strip.faces[0]->c1, firstCorners[2]);
    EXPECT_TRUE(consistentlyOriented(f.mesh()));
    EXPECT_EQ(o.faces[5]->getPatch(), vPatches[0]);
    EXPECT_EQ(pDead->getPatch(), nullptr);

    expectBug("vPatches.empty()", [&] { Top(&f.mesh(), &f.calc).createPatchesOrient(vAll, vPatches); });

    for (CPatch* p : vPatches) delete p;
    EXPECT_EQ(o.faces[5]->getPatch(), nullptr);
}

TEST(TopOrientPatches, InteriorWaveRunsBeforeBorderTriangles)
{
    // An octahedron without one face, flooded from a triangle at the opening: triangles at the
    // border wait until every triangle with two triangles on each edge has been reached.
    CellMeshFixture f;
    const Octahedron o(makeOctahedron(f));
    o.faces[0]->kill(&f.mesh());
    std::vector<CTriangle*> vGiven;
    for (CTriangle* t : o.faces)
        if (t->bAlive && t->hasBorder()) vGiven.push_back(t);
    std::vector<CTriangle*> vAtOpening(vGiven);
    for (CTriangle* t : o.faces)
        if (t->bAlive && !t->hasBorder()) vGiven.push_back(t);
    ASSERT_EQ(vAtOpening.size(), 3u);

    std::vector<CPatch*> vPatches;
    Top(&f.mesh(), &f.calc).createPatchesOrient(vGiven, vPatches);
    ASSERT_EQ(vPatches.size(), 1u);
    const std::vector<CTriangle*>& vOrder(vPatches[0]->vPatchCT);
    ASSERT_EQ(vOrder.size(), 7u);
    EXPECT_EQ(vOrder[0], vAtOpening[0]);
    for (size_t i = 1; i < vOrder.size(); ++i) EXPECT_EQ(vOrder[i]->hasBorder(), i >= 5) << i;
    EXPECT_TRUE(consistentlyOriented(f.mesh()));
    delete vPatches[0];
}
