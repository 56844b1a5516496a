#include "Voro.h"

#include <algorithm>
#include <cfloat>
#include <iterator>

#include "Progress.h"
#include "RemoveDecider.h"
#include "sortMT.h"
#include "tools.h"
#include "transformMT.h"

namespace VELTH_QORVEL
{

namespace
{
// The four cells of one face of the block: the face's two triangles are deferred so that its
// diagonal can follow the edges the neighbouring blocks made.
bool isSingleFaceConfig(int config)
{
    return config == 15 || config == 51 || config == 102 || config == 153 || config == 204 || config == 240;
}

struct Func_ltFirst
{
    bool operator()(const std::pair<VCD, CCD>& a, const std::pair<VCD, CCD>& b) const
    {
        return a.first < b.first;
    }
};

// Creates (a, b, c) unless the edge pCE (which holds two of the corners) carries it already.
void createUnlessOnEdge(CMesh* pMesh, const CEdge* pCE, VCD a, VCD b, VCD c, VCD v, int config)
{
    if (pCE != NULL && pCE->hasAdjT(a, b, c)) return;
    pMesh->createT(a, b, c, v, config);
}
} // namespace

Voro::Voro(Calc* pCalc, std::map<CCD, Bundle*>& mCCDBundle, std::vector<CCD>& vZeroCCD, TRIMODE mode)
    : pCalc(pCalc), mCCDBundle(mCCDBundle), vZeroCCD(vZeroCCD), pCMesh(NULL), casx(mode, false)
{
    vCCD.reserve(mCCDBundle.size());
    for (const auto& entry : mCCDBundle) vCCD.push_back(entry.first);
    setVCD2CCD();
}

Voro::~Voro() = default;

int Voro::getConfig(VCD v, const std::vector<CCD>& vCells) const
{
    // Corner bit by the axes on which a cell agrees with v (x 4, y 2, z 1): v is the block's
    // highest cell, so agreeing on an axis means the upper half of the block on that axis.
    static const int aCornerBit[8] = {8, 1, 128, 16, 4, 2, 64, 32};
    int config(0);
    for (CCD b : vCells) {
        const int agree((((b ^ v) & CCD_MASK_X) == 0 ? 4 : 0) | (((b ^ v) & CCD_MASK_Y) == 0 ? 2 : 0) |
                        (((b ^ v) & CCD_MASK_Z) == 0 ? 1 : 0));
        config += aCornerBit[agree];
    }
    return config;
}

void Voro::setVCD2CCD()
{
    // Laid out by vertex slot, one run per slot: each run follows the cell order and is nearly
    // sorted already, which roughly halves the sort against the cell-by-cell layout. The slots
    // are those of Calc::completeArrayPlus.
    static const bool aStep[8][3] = {{false, false, false}, {true, false, false}, {true, false, true},
                                     {false, false, true},  {false, true, false}, {true, true, false},
                                     {true, true, true},    {false, true, true}};
    vStaticVCD2CCD.reserve(vStaticVCD2CCD.size() + 8 * vCCD.size());
    for (const bool* pStep : aStep) {
        for (CCD c : vCCD) {
            const CCD x(c & CCD_MASK_X), y(c & CCD_MASK_Y), z(c & CCD_MASK_Z);
            const VCD v((pStep[0] ? pCalc->incSparse(x, 4) : x) | (pStep[1] ? pCalc->incSparse(y, 2) : y) |
                        (pStep[2] ? pCalc->incSparse(z, 1) : z));
            vStaticVCD2CCD.emplace_back(v, c);
        }
    }
    sortMT(vStaticVCD2CCD.begin(), vStaticVCD2CCD.end());
}

void Voro::fatExtractTriangles()
{
    if (pCMesh == NULL) pCMesh = new CMesh(this, pCalc, mCCDBundle, vZeroCCD);
    else pCMesh->reset();
    // A closed surface on n cells has about 2n triangles and 3n edges.
    pCMesh->reserve(2 * vCCD.size(), 3 * vCCD.size(), vCCD.size());

    Progress* pRoot(ThreadSingleton<Progress>::getInstance());
    Progress* pFtx(pRoot->getChildProgressSetTodo("VO_ftx", vStaticVCD2CCD.size()));
    // A repeated extraction finds its stage complete: from then on every step would report an
    // unchanged fraction (taking the tree's locks each time), so only the first one is counted.
    const bool bStageFull(pFtx->getNumDone() == pFtx->getNumSteps());
    bool bCounted(false);

    // The blocks' configurations and table triangles are independent of each other: they are
    // looked up in parallel, per run of consecutive blocks, and the runs are then consumed in
    // block order, so the mesh sees the same createT calls in the same order as a serial walk.
    std::vector<BlockRun> vRuns;
    cutBlockRuns(vRuns);
    forEachMT(vRuns, [this](BlockRun& run) { tableTrianglesOfRun(run); });

    std::vector<uint64_t> vAmbiguousT;
    for (BlockRun& run : vRuns) {
        for (size_t k = 0; k < run.numBlocks; ++k) {
            if (!bStageFull || !bCounted) pFtx->incProgressByOne();
            bCounted = true;
        }
        const std::vector<uint64_t>& vRec(run.vRecords);
        // At millions of cells the mesh's tables are far larger than the caches: the table slots
        // of the triangles AHEAD records on are loaded while this record's are made.
        const size_t AHEAD(4);
        size_t rAhead(0);
        auto prefetchRecord = [this, &vRec](size_t at) {
            const size_t numAhead(vRec[at + 2]);
            if (!isSingleFaceConfig(static_cast<int>(vRec[at + 1]))) {
                for (size_t k = 0; k < numAhead; k += 3) {
                    pCMesh->prefetchTriangle(vRec[at + 3 + k], vRec[at + 4 + k], vRec[at + 5 + k]);
                }
            }
            return at + 3 + numAhead;
        };
        for (size_t j = 0; j < AHEAD && rAhead < vRec.size(); ++j) rAhead = prefetchRecord(rAhead);
        size_t r(0);
        while (r < vRec.size()) {
            if (rAhead < vRec.size()) rAhead = prefetchRecord(rAhead);
            const VCD v(vRec[r]);
            const int config(static_cast<int>(vRec[r + 1]));
            const size_t numVCD(vRec[r + 2]);
            const uint64_t* pTriVCD(&vRec[r + 3]);
            r += 3 + numVCD;
            if (isSingleFaceConfig(config)) {
                QASSERT(numVCD==6);
                vAmbiguousT.insert(vAmbiguousT.end(), pTriVCD, pTriVCD + 6);
                vAmbiguousT.push_back(v);
                vAmbiguousT.push_back(static_cast<uint64_t>(config));
                continue;
            }
            // Neighbouring blocks produce the same triangle; the first vertex in code order makes it.
            for (size_t k = 0; k < numVCD; k += 3) {
                createUnlessOnEdge(pCMesh, pCMesh->getEdge(pTriVCD[k], pTriVCD[k + 1]), pTriVCD[k], pTriVCD[k + 1],
                                   pTriVCD[k + 2], v, config);
            }
        }
        std::vector<uint64_t>().swap(run.vRecords);
    }
    pFtx->setDone(true);

    Progress* pAmb(pRoot->getChildProgressSetTodo("VO_amb", 2));
    solveAmbiguousT(vAmbiguousT);
    pAmb->incProgressByOne();
    pCMesh->killDups();
    pAmb->incProgressByOne();
    pAmb->setDone(true);
}

void Voro::cutBlockRuns(std::vector<BlockRun>& vRuns) const
{
    const size_t numPairs(vStaticVCD2CCD.size());
    const size_t numThreads(hardwareThreads());
    const size_t target(numThreads <= 1 ? numPairs : std::max<size_t>(4096, numPairs / (8 * numThreads)));
    size_t first(0);
    while (first < numPairs) {
        size_t last(std::min(numPairs, first + std::max<size_t>(target, 1)));
        // A run ends at a block boundary.
        while (last < numPairs && vStaticVCD2CCD[last].first == vStaticVCD2CCD[last - 1].first) ++last;
        BlockRun run;
        run.first = first;
        run.last = last;
        run.numBlocks = 0;
        vRuns.push_back(run);
        first = last;
    }
}

void Voro::tableTrianglesOfRun(BlockRun& run) const
{
    std::vector<CCD> vCells;
    vCells.reserve(8);
    std::vector<CCD> vTriVCD;
    vTriVCD.reserve(36);
    CCD aBlock[8];
    size_t i(run.first);
    while (i < run.last) {
        const VCD v(vStaticVCD2CCD[i].first);
        vCells.clear();
        for (; i < run.last && vStaticVCD2CCD[i].first == v; ++i) vCells.push_back(vStaticVCD2CCD[i].second);
        ++run.numBlocks;
        if (vCells.size() < 3 || vCells.size() > 7) continue;

        const int config(getConfig(v, vCells));
        aBlock[5] = v;
        pCalc->completeArraySym(aBlock);
        vTriVCD.clear();
        casx.getTriangles(config, aBlock, vTriVCD, TUT);
        run.vRecords.push_back(v);
        run.vRecords.push_back(static_cast<uint64_t>(config));
        run.vRecords.push_back(vTriVCD.size());
        run.vRecords.insert(run.vRecords.end(), vTriVCD.begin(), vTriVCD.end());
    }
}

void Voro::solveAmbiguousT(std::vector<uint64_t>& vAmbiguousT)
{
    QASSERT(vAmbiguousT.size()%8==0);
    for (size_t i = 0; i < vAmbiguousT.size(); i += 8) {
        const uint64_t* pEntry(&vAmbiguousT[i]);
        VCD v0(pEntry[0]), v1(pEntry[1]), v2(pEntry[2]);
        const VCD v(pEntry[6]);
        const int config(static_cast<int>(pEntry[7]));

        // v3: the corner of the second triangle that the first one lacks.
        VCD v3(0);
        bool bFound(false);
        for (int k = 3; k < 6 && !bFound; ++k) {
            if (pEntry[k] != v0 && pEntry[k] != v1 && pEntry[k] != v2) {
                v3 = pEntry[k];
                bFound = true;
            }
        }
        QASSERT(bFound);

        // v0 goes across the face from v3, so that v1-v2 is the table's diagonal and v0-v3 the
        // other one.
        if (pCalc->getNeigType(v3, v0) != NT_EDGE) std::swap(v0, v1);
        if (pCalc->getNeigType(v3, v0) != NT_EDGE) std::swap(v0, v2);
        QASSERT(pCalc->getNeigType(v3,v0)==NT_EDGE);

        // The table's diagonal only where a neighbouring block made it an edge already; the other
        // diagonal otherwise, so that both sides of a flat layer agree.
        const CEdge* pTableDiag(pCMesh->getEdge(v1, v2));
        if (pTableDiag != NULL) {
            createUnlessOnEdge(pCMesh, pTableDiag, v0, v1, v2, v, config);
            createUnlessOnEdge(pCMesh, pTableDiag, v2, v1, v3, v, config);
            continue;
        }
        const CEdge* pOtherDiag(pCMesh->getEdge(v3, v0));
        createUnlessOnEdge(pCMesh, pOtherDiag, v0, v1, v3, v, config);
        // The first triangle may have just made the edge; the second looks it up anew.
        createUnlessOnEdge(pCMesh, pCMesh->getEdge(v3, v0), v0, v3, v2, v, config);
    }
}

CMesh* Voro::meshAgain(std::vector<VCD>& vVCD)
{
    std::vector<CCD> vExtraCCD, vRemoveCandidates;
    createExtraCCDs_borderFix(vVCD, vExtraCCD, vRemoveCandidates);
    // Both lists are sorted without repeats, so a merge replaces a sort of all cells.
    std::vector<CCD> vMerged;
    vMerged.reserve(vCCD.size() + vExtraCCD.size());
    std::set_union(vCCD.begin(), vCCD.end(), vExtraCCD.begin(), vExtraCCD.end(), std::back_inserter(vMerged));
    vCCD.swap(vMerged);
    // The removal judges cells by vCCD alone, so the pair list is rebuilt once, after it.
    removeRemovable(vRemoveCandidates, vExtraCCD);
    vStaticVCD2CCD.clear();
    setVCD2CCD();
    fatExtractTriangles();

    for (CCD c : vExtraCCD) {
        // A cell that an earlier refinement added and removed keeps its bundle.
        if (!pCMesh->hasBundle(c)) pCMesh->addBundle(c, DBL_MAX, DBL_MAX, DBL_MAX);
    }
    pCMesh->integrateAdditionalBundles();
    pCMesh->averageBundles();
    return pCMesh;
}

void Voro::createExtraCCDs_borderFix(const std::vector<VCD>& vVCD, std::vector<CCD>& vExtraCCD,
                                     std::vector<CCD>& vRemoveCandidates)
{
    std::vector<CCD> vCells;
    vCells.reserve(8);
    CCD aBlock[8];
    for (VCD v : vVCD) {
        auto q_it(std::lower_bound(vStaticVCD2CCD.begin(), vStaticVCD2CCD.end(), std::make_pair(v, CCD(0)),
                                   Func_ltFirst()));
        QASSERT(q_it!=vStaticVCD2CCD.end());
        vCells.clear();
        for (; q_it != vStaticVCD2CCD.end() && q_it->first == v; ++q_it) vCells.push_back(q_it->second);
        if (vCells.size() < 3 || vCells.size() > 7) continue;

        const int config(getConfig(v, vCells));
        aBlock[5] = v;
        pCalc->completeArraySym(aBlock);
        const int extraCbs(casx.getExtraCbs(config)), removeCbs(casx.getRemoveCbs(config));
        for (int c = 0; c < 8; ++c) {
            if ((extraCbs >> c) & 1) vExtraCCD.push_back(aBlock[c]);
            if ((removeCbs >> c) & 1) vRemoveCandidates.push_back(aBlock[c]);
        }
    }
    oneInstance(vExtraCCD);
    oneInstance(vRemoveCandidates);
}

void Voro::removeRemovable(std::vector<CCD>& vRemoveCandidates, std::vector<CCD>& vExtraCCD)
{
    sortMT(vExtraCCD.begin(), vExtraCCD.end());
    sortMT(vRemoveCandidates.begin(), vRemoveCandidates.end());
    // A cell added in this call stays, whoever offers it.
    std::vector<CCD> vCandidates;
    vCandidates.reserve(vRemoveCandidates.size());
    std::set_difference(vRemoveCandidates.begin(), vRemoveCandidates.end(), vExtraCCD.begin(), vExtraCCD.end(),
                        std::back_inserter(vCandidates));
    vRemoveCandidates.swap(vCandidates);
    if (vRemoveCandidates.empty()) return;

    RemoveDecider decider(vCCD, pCalc);
    // Doomed cells count as absent, so a candidate refused in one pass may go in a later one;
    // ascending order decides between conflicting removals.
    size_t numDoomed(0);
    do {
        numDoomed = 0;
        for (CCD c : vRemoveCandidates) {
            if (decider.isDoomed(c) || !decider.isRemovable(c)) continue;
            decider.registerDoomed(c);
            ++numDoomed;
        }
    } while (numDoomed > 0);

    // Removed cells keep their bundles in the map.
    vCCD.erase(std::remove_if(vCCD.begin(), vCCD.end(), [&decider](CCD c) { return decider.isDoomed(c); }),
               vCCD.end());
}

} // namespace VELTH_QORVEL
