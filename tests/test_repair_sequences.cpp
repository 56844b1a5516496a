// The repair sequences on extracted meshes: the refinement pass, the stages the reconstruct
// sequence reports into, the melt sequence, and the surface that extraction plus repair make of
// noisy sphere shells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Progress.h"
#include "Top.h"
#include "tools.h"
#include "helpers/capture.h"
#include "helpers/extractionFixtures.h"
#include "helpers/threads.h"
#include "helpers/topFixtures.h"

using namespace qorvel_test;
using VELTH_QORVEL::Top;

namespace
{

// Logs, at every report of the root, which of the watched stages changed their counters since
// the report before. The root keeps the subscriber for the rest of the program, so the one
// instance is static and stops watching when the log goes out of scope.
class StageRecorder : public VELTH_QORVEL::ProgressBase
{
public:
    void update(const std::string&, double) override
    {
        std::vector<std::string> vChanged;
        for (Watched& w : vWatched) {
            const std::pair<uint64_t, uint64_t> now(w.pStage->getNumSteps(), w.pStage->getNumDone());
            if (now != w.last) vChanged.push_back(w.key);
            w.last = now;
        }
        if (!vChanged.empty()) vLog.push_back(vChanged);
    }

    struct Watched
    {
        std::string key;
        Progress* pStage;
        std::pair<uint64_t, uint64_t> last;
    };
    std::vector<Watched> vWatched;
    std::vector<std::vector<std::string>> vLog;
};

StageRecorder& recorder()
{
    static StageRecorder r;
    return r;
}

class StageLog
{
public:
    StageLog(ProgressScope& progress, const std::vector<std::string>& keys)
    {
        StageRecorder& r(recorder());
        r.vWatched.clear();
        r.vLog.clear();
        for (const std::string& key : keys) {
            Progress* p(progress.stage(key));
            r.vWatched.push_back({key, p, std::make_pair(p->getNumSteps(), p->getNumDone())});
        }
        VELTH_QORVEL::subscribe(&r);
    }
    ~StageLog()
    {
        recorder().vWatched.clear();
    }

    Progress* stage(const std::string& key) const
    {
        for (const StageRecorder::Watched& w : recorder().vWatched)
            if (w.key == key) return w.pStage;
        return nullptr;
    }

    // Index of the first (or last) report in which the stage changed; -1 if it never did.
    int first(const std::string& key) const
    {
        for (size_t i = 0; i < recorder().vLog.size(); ++i)
            if (changedAt(i, key)) return static_cast<int>(i);
        return -1;
    }
    int last(const std::string& key) const
    {
        for (size_t i = recorder().vLog.size(); i-- > 0;)
            if (changedAt(i, key)) return static_cast<int>(i);
        return -1;
    }

private:
    static bool changedAt(size_t i, const std::string& key)
    {
        const std::vector<std::string>& v(recorder().vLog[i]);
        return std::find(v.begin(), v.end(), key) != v.end();
    }
};

void addCells(ExtractionFixture& f, const std::vector<std::tuple<unsigned, unsigned, unsigned>>& vCells)
{
    for (const auto& c : vCells) f.cell(std::get<0>(c), std::get<1>(c), std::get<2>(c));
}

// The cells a sphere of radius 6 passes through, without the cell at its top: the surface has
// a hole there.
void holedShell(ExtractionFixture& f)
{
    for (const auto& c : noisyShell(1, 6.0, 0, 0))
        if (c != std::make_tuple(32u, 32u, 38u)) f.cell(std::get<0>(c), std::get<1>(c), std::get<2>(c));
}

// A layer of cells in which two diagonal cells of one block move up a layer, so that the block's
// cells form a tetrahedron (configuration 90); UP_AND_DOWN also copies them down a layer (a
// stack of closed cells between the sheet's triangles).
enum SheetVariant { PLAIN, UP, UP_AND_DOWN };

void foamySheet(ExtractionFixture& f, SheetVariant v)
{
    for (unsigned x = 20; x < 36; ++x) {
        for (unsigned y = 20; y < 36; ++y) {
            const bool bMoved((x == 28 && y == 27) || (x == 27 && y == 28));
            if (!bMoved || v == PLAIN) f.cell(x, y, 30);
            if (bMoved && v != PLAIN) f.cell(x, y, 31);
            if (bMoved && v == UP_AND_DOWN) f.cell(x, y, 29);
        }
    }
}

} // namespace

TEST(TopRefinement, ClosedMeshIsExtractedAgainUnchanged)
{
    ExtractionFixture f;
    f.block(20, 20, 20, 3, 3, 3);
    f.extract();
    const std::vector<std::tuple<VCD, VCD, VCD>> before(aliveCorners(f.mesh()));
    const std::vector<CCD> cellsBefore(f.voro().getCCDs());
    ProgressScope progress("RepairTest");
    Progress* pFtx(progress.stage("VO_ftx"));
    Progress* pCbcpl(progress.stage("TP_cbcpl"));

    captureStdout([&] { Top(&f.mesh(), &f.calc).cbsComplete(&f.voro()); });
    EXPECT_GT(pFtx->getNumSteps(), 1u); // the extraction ran again
    EXPECT_EQ(f.voro().getCCDs(), cellsBefore);
    EXPECT_EQ(aliveCorners(f.mesh()), before);
    EXPECT_EQ(pCbcpl->getNumSteps(), 7u);
    EXPECT_EQ(pCbcpl->getNumDone(), 7u);
}

TEST(TopRefinement, RefinesAtTheGridVerticesOfBorderTriangles)
{
    // The same cells refined by the pass and by asking the refinement for the trouble spots.
    ExtractionFixture byPass, direct;
    holedShell(byPass);
    holedShell(direct);
    byPass.extract();
    direct.extract();
    ASSERT_GT(surfaceStats(byPass.mesh()).edgesByDegree[1], 0u);
    std::vector<VCD> vVCD(troubleVertices(direct.mesh(), direct.calc));
    const size_t numCells(byPass.voro().getCCDs().size());
    ProgressScope progress("RepairTest");
    captureStdout([&] {
        Top(&byPass.mesh(), &byPass.calc).cbsComplete(&byPass.voro());
        direct.voro().meshAgain(vVCD);
    });
    EXPECT_GT(byPass.voro().getCCDs().size(), numCells);
    EXPECT_EQ(byPass.voro().getCCDs(), direct.voro().getCCDs());
}

TEST(TopSequences, ReconstructReportsIntoItsStagesInOrder)
{
    // A closed block: no border, one closed patch that cannot be split, so every patch loop
    // makes one call and every stage still runs to its end.
    ExtractionFixture f;
    f.block(20, 20, 20, 3, 3, 3);
    f.extract();
    ProgressScope progress("RepairTest");
    const StageLog log(progress, {"TP_unif", "TP_pps", "TP_cbcpl", "VO_ftx", "TP_itr", "TP_fin"});
    captureStdout([&] { Top(&f.mesh(), &f.calc).finalizeReconstructedMesh(&f.voro()); });

    const std::vector<std::pair<std::string, uint64_t>> expectedSteps{
        {"TP_unif", 2}, {"TP_cbcpl", 7}, {"TP_itr", 3}, {"TP_fin", 1}, {"TP_pps", 310}};
    for (const auto& keySteps : expectedSteps) {
        const Progress* p(log.stage(keySteps.first));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getNumSteps(), keySteps.second) << keySteps.first;
        EXPECT_EQ(p->getNumDone(), p->getNumSteps()) << keySteps.first;
    }
    EXPECT_LT(log.first("TP_unif"), log.first("TP_pps"));
    EXPECT_LT(log.first("TP_pps"), log.first("TP_cbcpl"));
    EXPECT_LT(log.first("TP_cbcpl"), log.first("VO_ftx"));
    EXPECT_LT(log.first("VO_ftx"), log.first("TP_itr"));
    EXPECT_LT(log.first("TP_itr"), log.first("TP_fin"));
    // The second patch loop declares its stage again after the border stage, the third one
    // inside the last stage, after the large border flaps went.
    EXPECT_GT(log.last("TP_pps"), log.first("TP_itr"));
    EXPECT_GE(log.last("TP_pps"), log.first("TP_fin"));
    EXPECT_TRUE(surfaceStats(f.mesh()).closedManifold());
    EXPECT_TRUE(consistentlyOriented(f.mesh()));
}

TEST(TopSequences, MeltSeparatesCoincidentVerticesAndRefinesTwice)
{
    ExtractionFixture f;
    addCells(f, noisyShell(3, 8.0, 20, 20));
    // Two cells whose representatives coincide, as triangle corners of a soup may.
    const CCD a(f.cell(32, 32, 24)), b(f.cell(33, 32, 24));
    f.mCCDBundle.at(b)->pVtx->set(*f.mCCDBundle.at(a)->pVtx);
    f.extract();
    ProgressScope progress("RepairTest");
    Progress* pCbcpl(progress.stage("TP_cbcpl"));
    Progress* pUnif(progress.stage("TP_unif"));
    std::srand(5);
    captureStdout([&] { Top(&f.mesh(), &f.calc).finalizeOneMelted(&f.voro()); });

    std::set<Point3> sPositions;
    for (const auto& ccdBundle : f.mCCDBundle) sPositions.insert(*ccdBundle.second->pVtx);
    EXPECT_EQ(sPositions.size(), f.mCCDBundle.size());
    EXPECT_EQ(pCbcpl->getNumSteps(), 14u);
    // The melt sequence has no stages of its own.
    EXPECT_EQ(pUnif->getNumSteps(), 1u);
    EXPECT_EQ(pUnif->getNumDone(), 0u);
}

TEST(TopSequences, NoisyShellsBecomeTwoManifoldAndConsistentlyOriented)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        ExtractionFixture f;
        addCells(f, noisyShell(seed, 12.0, 40, 40));
        f.extract();
        ASSERT_GT(surfaceStats(f.mesh()).edgesAbove2(), 0u);
        ProgressScope progress("RepairTest");
        std::srand(seed);
        captureStdout([&] { Top(&f.mesh(), &f.calc).finalizeReconstructedMesh(&f.voro()); });
        const SurfaceStats s(surfaceStats(f.mesh()));
        EXPECT_GT(s.numTriangles, 4000u) << seed;
        EXPECT_EQ(s.edgesAbove2(), 0u) << seed;
        EXPECT_TRUE(consistentlyOriented(f.mesh())) << seed;
    }
}

TEST(TopSequences, ClosedFoamInsideASheetGoes)
{
    // The repaired sheet is the plain one again.
    SurfaceStats plain;
    for (SheetVariant v : {PLAIN, UP, UP_AND_DOWN}) {
        ExtractionFixture f;
        foamySheet(f, v);
        f.extract();
        if (v != PLAIN) {
            std::vector<CTriangle*> vT;
            f.mesh().getAliveTriangles(vT);
            EXPECT_TRUE(std::any_of(vT.begin(), vT.end(), [](const CTriangle* t) { return t->blockConfig == 90; }));
            EXPECT_GT(surfaceStats(f.mesh()).edgesAbove2(), 0u) << v;
        }
        ProgressScope progress("RepairTest");
        captureStdout([&] { Top(&f.mesh(), &f.calc).finalizeReconstructedMesh(&f.voro()); });
        const SurfaceStats s(surfaceStats(f.mesh()));
        if (v == PLAIN) plain = s;
        EXPECT_EQ(s.edgesAbove2(), 0u) << v;
        EXPECT_EQ(s.numPinchedVertices, 0u) << v;
        EXPECT_EQ(s.edgesOfDegree(1), plain.edgesOfDegree(1)) << v;
        EXPECT_EQ(s.euler(), plain.euler()) << v;
    }
}

TEST(TopSequences, MeltRemovesClosedFoamInsideASheet)
{
    // The same sheets as above through the melt sequence, which keeps attached bubbles in its
    // patch loop: the small enclosed patches must go all the same.
    for (SheetVariant v : {UP, UP_AND_DOWN}) {
        ExtractionFixture f;
        foamySheet(f, v);
        f.extract();
        ASSERT_GT(surfaceStats(f.mesh()).edgesAbove2(), 0u) << v;
        ProgressScope progress("RepairTest");
        std::srand(3);
        captureStdout([&] { Top(&f.mesh(), &f.calc).finalizeOneMelted(&f.voro()); });
        const SurfaceStats s(surfaceStats(f.mesh()));
        EXPECT_EQ(s.edgesAbove2(), 0u) << v;
        EXPECT_EQ(s.numPinchedVertices, 0u) << v;
    }
}

TEST(TopSequences, ShellsWithFreeRemovalsLoseTheirFoam)
{
    // Free removals leave cavities and doubled sheets; a cavity thicker than the split allows may
    // stay, so the test asks for the drop the repair must reach rather than for none.
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        ExtractionFixture f;
        addCells(f, noisyShell(seed, 12.0, 40, 40, true));
        f.extract();
        const SurfaceStats before(surfaceStats(f.mesh()));
        ProgressScope progress("RepairTest");
        std::srand(seed);
        captureStdout([&] { Top(&f.mesh(), &f.calc).finalizeReconstructedMesh(&f.voro()); });
        const SurfaceStats after(surfaceStats(f.mesh()));
        EXPECT_GT(after.numTriangles, 5000u) << seed;
        EXPECT_LE(20 * after.edgesAbove2(), before.edgesAbove2()) << seed;
        EXPECT_LE(after.edgesOfDegree(1), before.edgesOfDegree(1)) << seed;
        EXPECT_TRUE(consistentlyOriented(f.mesh())) << seed;
    }
}

TEST(TopSequences, SameCellsGiveTheSameMesh)
{
    // One run sorts on the calling thread only, the other on the pools.
    std::vector<std::tuple<VCD, VCD, VCD>> vRuns[2];
    for (int i = 0; i < 2; ++i) {
        std::vector<std::tuple<VCD, VCD, VCD>>& run(vRuns[i]);
        const qorvel_test::PinThreads pin(i == 0 ? 1 : 8);
        ExtractionFixture f;
        addCells(f, noisyShell(4, 12.0, 60, 60));
        f.extract();
        ProgressScope progress("RepairTest");
        std::srand(11);
        captureStdout([&] { Top(&f.mesh(), &f.calc).finalizeReconstructedMesh(&f.voro()); });
        run = aliveCorners(f.mesh());
    }
    EXPECT_FALSE(vRuns[0].empty());
    EXPECT_EQ(vRuns[0], vRuns[1]);
}
