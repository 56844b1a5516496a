// Voro: extraction of the cell mesh from the occupied cells of the grid.
//
// Every grid vertex sees a 2x2x2 block of cells; the case tables turn the block's occupancy into
// triangles between occupied cells. The blocks are found by sorting (grid vertex, cell) pairs once,
// so no lookup is needed per vertex; duplicates shared by neighbouring blocks are avoided through
// the mesh's edge lookup. The refinement (meshAgain) fills and thins the cell set around chosen
// vertices and extracts again into the same mesh.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "Bundle.h"
#include "CMesh.h"
#include "Calc.h"
#include "Casx.h"

namespace VELTH_QORVEL
{

class Voro
{
public:
    // The map and the zero-cell list belong to the caller and must outlive the Voro and its mesh.
    // Every cell must lie at indices 1 .. 2^numLevels - 2 so that its blocks stay on the grid.
    Voro(Calc* pCalc, std::map<CCD, Bundle*>& mCCDBundle, std::vector<CCD>& vZeroCCD, TRIMODE mode);
    ~Voro();
    Voro(const Voro&) = delete;
    Voro& operator=(const Voro&) = delete;

    // The mesh of the last extraction; null before the first. Whoever takes it owns it: the Voro
    // never deletes it.
    CMesh* getCMesh() const
    {
        return pCMesh;
    }
    // Occupancy configuration of the block around grid vertex v, given cells of that block, each
    // once.
    int getConfig(VCD v, const std::vector<CCD>& vCells) const;
    // Appends the eight (grid vertex, cell) pairs of every cell of vCCD and sorts the list.
    void setVCD2CCD();
    // Extracts every triangle into the mesh (created on the first call, emptied on later ones).
    void fatExtractTriangles();
    // Creates the triangles of the single-face blocks deferred by the extraction: eight entries
    // per face (the table's two triangles, the grid vertex, the configuration).
    void solveAmbiguousT(std::vector<uint64_t>& vAmbiguousT);

    // Refinement around the given grid vertices, then a new extraction; returns the same mesh.
    CMesh* meshAgain(std::vector<VCD>& vVCD);
    // Cells to add and cells offered for removal around the given grid vertices; both lists end
    // sorted and unique.
    void createExtraCCDs_borderFix(const std::vector<VCD>& vVCD, std::vector<CCD>& vExtraCCD,
                                   std::vector<CCD>& vRemoveCandidates);
    // Drops from vCCD the candidates that may go without changing the topology of the cell set;
    // the candidate list keeps only the candidates that are not extra cells.
    void removeRemovable(std::vector<CCD>& vRemoveCandidates, std::vector<CCD>& vExtraCCD);

    const std::vector<CCD>& getCCDs() const
    {
        return vCCD;
    }
    const std::vector<std::pair<VCD, CCD>>& getVCD2CCD() const
    {
        return vStaticVCD2CCD;
    }

private:
    // Consecutive blocks of vStaticVCD2CCD [first, last) and, per block of three to seven cells,
    // the record (v, config, number of corner codes, the table triangles' corner codes).
    struct BlockRun
    {
        size_t first;
        size_t last;
        size_t numBlocks;
        std::vector<uint64_t> vRecords;
    };
    void cutBlockRuns(std::vector<BlockRun>& vRuns) const;
    void tableTrianglesOfRun(BlockRun& run) const;

    Calc* pCalc;
    std::map<CCD, Bundle*>& mCCDBundle;
    std::vector<CCD>& vZeroCCD;
    CMesh* pCMesh;
    // Sorted without repeats at all times: it starts as the map's keys and only merges and
    // order-keeping erases change it.
    std::vector<CCD> vCCD;
    std::vector<std::pair<VCD, CCD>> vStaticVCD2CCD;
    Casx casx;
};

} // namespace VELTH_QORVEL
