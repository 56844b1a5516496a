// The cell mesh's hashed look-ups and the patch flood on meshes large enough to make the tables
// grow and the parallel passes split their work: the orders they hand out must be those of the
// ordered containers and the plain stack flood they stand in for.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "helpers/cellMeshFixtures.h"

using namespace qorvel_test;

namespace
{

// A sheet of n x n vertices cut into two triangles per square, the diagonals alternating; when
// rough, with a fin of extra triangles on every seventh row edge (three or more per edge there)
// and every fifth triangle killed; made in a shuffled square order so that creation and key
// order differ.
struct BigSheet
{
    BigSheet(CellMeshFixture& f, unsigned n, bool bRough = true)
    {
        std::vector<std::pair<unsigned, unsigned>> vSquares;
        for (unsigned x = 0; x + 1 < n; ++x) {
            for (unsigned y = 0; y + 1 < n; ++y) vSquares.emplace_back((x * 37 + y * 11) % (n - 1), y);
        }
        std::set<std::pair<unsigned, unsigned>> sSeen;
        for (const auto& sq : vSquares) {
            if (!sSeen.insert(sq).second) continue;
            const unsigned x(sq.first), y(sq.second);
            const VCD a(cellCode(x, y, 1)), b(cellCode(x + 1, y, 1)), c(cellCode(x + 1, y + 1, 1)),
                d(cellCode(x, y + 1, 1));
            if ((x + y) % 2 == 0) {
                f.mesh().createT(a, b, c, 0, 0);
                f.mesh().createT(a, c, d, 0, 0);
            } else {
                f.mesh().createT(a, b, d, 0, 0);
                f.mesh().createT(b, c, d, 0, 0);
            }
            if (bRough && y % 7 == 3) f.mesh().createT(a, b, cellCode(x, y, 2), 0, 0);
        }
        if (!bRough) return;
        const std::vector<CTriangle*> vAll(f.mesh().getAllTriangles());
        for (size_t i = 0; i < vAll.size(); i += 5) vAll[i]->kill(&f.mesh());
    }
};

// The flood as a plain stack walk over the triangles and edges, seeds in list order.
std::vector<std::vector<CTriangle*>> referencePatches(const CMesh& mesh, const std::set<CEdge*>* pStop)
{
    std::set<const CTriangle*> sVisited;
    std::vector<std::vector<CTriangle*>> vPatches;
    for (CTriangle* pSeed : mesh.getAllTriangles()) {
        if (!pSeed->isAlive() || sVisited.count(pSeed)) continue;
        vPatches.emplace_back();
        std::vector<CTriangle*> vStack(1, pSeed);
        sVisited.insert(pSeed);
        while (!vStack.empty()) {
            CTriangle* t(vStack.back());
            vStack.pop_back();
            vPatches.back().push_back(t);
            for (int i = 0; i < 3; ++i) {
                CEdge* pCE(t->getCEdge(i));
                if (pCE->getDegree() != 2 || (pStop != nullptr && pStop->count(pCE))) continue;
                for (CTriangle* u : pCE->vCT) {
                    if (u->isAlive() && sVisited.insert(u).second) vStack.push_back(u);
                }
            }
        }
    }
    return vPatches;
}

} // namespace

TEST(CMeshIndex, IncidentTrianglesKeepCreationOrderThroughGrowthAndKills)
{
    CellMeshFixture f;
    BigSheet sheet(f, 70);
    // Expected: per vertex, its alive triangles by serial.
    std::vector<CTriangle*> vAll(f.mesh().getAllTriangles());
    std::sort(vAll.begin(), vAll.end(), [](const CTriangle* a, const CTriangle* b) { return a->serial < b->serial; });
    std::map<VCD, std::vector<CTriangle*>> mExpected;
    for (CTriangle* t : vAll) {
        if (!t->isAlive()) continue;
        for (int i = 0; i < 3; ++i) mExpected[t->getCorner(i)].push_back(t);
    }
    ASSERT_GT(mExpected.size(), 4000u);
    for (const auto& entry : mExpected) {
        std::vector<CTriangle*> vIncT;
        f.mesh().getIncidentT(entry.first, vIncT);
        ASSERT_EQ(vIncT, entry.second) << "vertex " << entry.first;
    }
    std::vector<CTriangle*> vNone;
    f.mesh().getIncidentT(cellCode(200, 200, 9), vNone);
    EXPECT_TRUE(vNone.empty());
}

TEST(CMeshIndex, EdgesAreFoundBothWaysAndListedInKeyOrder)
{
    CellMeshFixture f;
    BigSheet sheet(f, 70);
    const std::vector<CEdge*>& vAllCE(f.mesh().getAllEdges());
    ASSERT_GT(vAllCE.size(), 10000u);
    for (CEdge* pCE : vAllCE) {
        ASSERT_EQ(f.mesh().getEdge(pCE->v0, pCE->v1), pCE);
        ASSERT_EQ(f.mesh().getEdge(pCE->v1, pCE->v0), pCE);
    }
    EXPECT_EQ(f.mesh().getEdge(cellCode(0, 0, 1), cellCode(5, 5, 1)), nullptr);

    auto byKey = [](const CEdge* a, const CEdge* b) { return std::make_pair(a->v0, a->v1) < std::make_pair(b->v0, b->v1); };
    // What the output held before stays in front, untouched.
    std::vector<CEdge*> vCE(1, vAllCE.back());
    f.mesh().getCEdges(vCE);
    ASSERT_EQ(vCE.size(), vAllCE.size() + 1);
    EXPECT_EQ(vCE[0], vAllCE.back());
    EXPECT_TRUE(std::is_sorted(vCE.begin() + 1, vCE.end(), byKey));

    const struct
    {
        int code;
        bool (*take)(int);
    } aCases[] = {{1, [](int d) { return d == 1; }},
                  {2, [](int d) { return d == 2; }},
                  {-1, [](int d) { return d >= 3; }},
                  {-5, [](int d) { return d == 1 || d >= 3; }},
                  {-99, [](int d) { return d >= 1; }}};
    for (const auto& c : aCases) {
        std::vector<CEdge*> vExpected;
        for (size_t k = 1; k < vCE.size(); ++k) {
            if (c.take(vCE[k]->getDegree())) vExpected.push_back(vCE[k]);
        }
        std::vector<CEdge*> vDeg;
        f.mesh().getDegN(c.code, vDeg);
        EXPECT_FALSE(vDeg.empty()) << c.code;
        EXPECT_EQ(vDeg, vExpected) << c.code;
    }
}

TEST(CMeshIndex, PatchesAreThoseOfTheStackFloodOnALargeMesh)
{
    // The rough sheet falls into many patches; the smooth one is a single patch as long as a main
    // surface (over 65536 triangles), whose list is filled in pieces. Stops cut both further.
    const struct
    {
        unsigned n;
        bool bRough;
    } aSheets[] = {{70, true}, {190, false}};
    for (const auto& sheetCase : aSheets) {
        CellMeshFixture f;
        BigSheet sheet(f, sheetCase.n, sheetCase.bRough);
        std::set<CEdge*> sStop;
        for (CEdge* pCE : f.mesh().getAllEdges()) {
            if (pCE->getDegree() == 2 && pCE->serial % 13 == 0) sStop.insert(pCE);
        }
        std::set<CEdge*>* const aStops[2] = {nullptr, &sStop};
        for (std::set<CEdge*>* pStop : aStops) {
            SCOPED_TRACE("sheet " + std::to_string(sheetCase.n) + (pStop != nullptr ? ", with stops" : ""));
            const std::vector<std::vector<CTriangle*>> vExpected(referencePatches(f.mesh(), pStop));
            std::vector<CPatch*> vPatches;
            f.mesh().createPatches(pStop, vPatches);
            ASSERT_EQ(vPatches.size(), vExpected.size());
            if (sheetCase.bRough || pStop != nullptr) {
                ASSERT_GT(vPatches.size(), 1u);
            } else {
                ASSERT_GT(vPatches[0]->getSize(), 65536u);
            }
            for (size_t p = 0; p < vPatches.size(); ++p) {
                ASSERT_EQ(vPatches[p]->vPatchCT, vExpected[p]) << "patch " << p;
                for (CTriangle* t : vPatches[p]->vPatchCT) ASSERT_EQ(t->getPatch(), vPatches[p]);
                if (p > 0) {
                    EXPECT_LT(vPatches[p - 1]->serial, vPatches[p]->serial);
                }
            }
            for (CTriangle* t : f.mesh().getAllTriangles()) {
                EXPECT_EQ(t->bVisited, t->isAlive());
                if (!t->isAlive()) {
                    EXPECT_EQ(t->getPatch(), nullptr);
                }
            }
        }
    }
}

TEST(CMeshIndex, ABuildGivesTheLastPatchesAgainOnlyWhileNothingChanged)
{
    // Each change comes after a plain build; the next plain build must list what the stack
    // flood lists now, every listed triangle naming its patch.
    struct Case
    {
        const char* name;
        void (*change)(CellMeshFixture& f, CTriangle* pSeed);
        bool bFloodChanges;
    };
    const Case aCases[] = {
        {"nothing", [](CellMeshFixture&, CTriangle*) {}, false},
        {"turn", [](CellMeshFixture&, CTriangle* pSeed) { pSeed->flipNNV(); }, true},
        {"kill", [](CellMeshFixture& f, CTriangle* pSeed) { pSeed->kill(&f.mesh()); }, true},
        {"new triangle",
         [](CellMeshFixture& f, CTriangle* pSeed) {
             f.mesh().createT(pSeed->getCorner(0), pSeed->getCorner(1), cellCode(300, 300, 5), 0, 0);
         },
         true},
        {"patch made elsewhere",
         [](CellMeshFixture& f, CTriangle* pSeed) {
             CPatch other(&f.mesh(), &f.calc);
             other.add(pSeed);
         },
         false},
        {"build with stop edges",
         [](CellMeshFixture& f, CTriangle* pSeed) {
             std::set<CEdge*> sStop{pSeed->getCEdge(1), pSeed->getCEdge(2)};
             std::vector<CPatch*> vStopped;
             f.mesh().createPatches(&sStop, vStopped);
         },
         false},
    };
    for (const Case& c : aCases) {
        CellMeshFixture f;
        BigSheet sheet(f, 40);
        std::vector<CPatch*> vFirst;
        f.mesh().createPatches(nullptr, vFirst);
        const std::vector<std::vector<CTriangle*>> vBefore(referencePatches(f.mesh(), nullptr));
        // The seed of the largest patch: the flood leaves it through its two later edges first.
        const CPatch* pLargest(*std::max_element(vFirst.begin(), vFirst.end(), [](const CPatch* a, const CPatch* b) {
            return a->getSize() < b->getSize();
        }));
        CTriangle* pSeed(pLargest->vPatchCT[0]);
        ASSERT_EQ(pSeed->getCEdge(1)->getDegree(), 2);
        ASSERT_EQ(pSeed->getCEdge(2)->getDegree(), 2);

        // A walk of some pass between the builds.
        for (CTriangle* t : f.mesh().getAllTriangles()) t->bVisited = false;
        c.change(f, pSeed);
        const std::vector<std::vector<CTriangle*>> vExpected(referencePatches(f.mesh(), nullptr));
        ASSERT_EQ(vExpected != vBefore, c.bFloodChanges) << c.name;
        std::vector<CPatch*> vPatches;
        f.mesh().createPatches(nullptr, vPatches);
        ASSERT_EQ(vPatches.size(), vExpected.size()) << c.name;
        for (size_t p = 0; p < vPatches.size(); ++p) {
            ASSERT_EQ(vPatches[p]->vPatchCT, vExpected[p]) << c.name << ", patch " << p;
            for (CTriangle* t : vPatches[p]->vPatchCT) ASSERT_EQ(t->getPatch(), vPatches[p]) << c.name;
        }
        for (CTriangle* t : f.mesh().getAllTriangles()) ASSERT_EQ(t->bVisited, t->isAlive()) << c.name;
        if (std::string(c.name) == "nothing") {
            EXPECT_EQ(vPatches, vFirst);
        }
    }
}
