// RCDStore: a sparse set of grid cells as dense 64x64x64 bitmap blocks (RCDMatrix).
//
// Only blocks holding a cell exist, and each block is linked to its up to 26 neighbour blocks,
// so the occupancy of a cell's whole 3x3x3 neighbourhood is a handful of bit tests even where it
// crosses block borders. The thinning clears and sets single bits; the set of blocks is fixed
// once the store is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "Calc.h"
#include "velth_tools/SimplePool.h"

namespace VELTH_QORVEL
{

typedef std::vector<RCD> VRCD;
// Local address of a cell inside its block: x + 64 y + 4096 z (0 .. 262,143).
typedef size_t ADDR;

// Upper part: each 21-bit index with its low 6 bits cleared, i.e. the RCD of the block's lowest
// cell and the block's key. Local part: the low 6 bits of each index, still at RCD positions.
constexpr uint64_t RCD_UPPER_MASK = 0xffff03fff81fffc0ULL;
constexpr uint64_t RCD_LOCAL_MASK = 0x0000fc0007e0003fULL;

// Neighbour positions n = (dx+1) + 3(dy+1) + 9(dz+1) of a 27-bit configuration.
constexpr int POS_CENTRE = 13;

class RCDMatrix
{
public:
    static constexpr ADDR NUM_ADDR = 262144;

    static ADDR getAddr(uint64_t x, uint64_t y, uint64_t z) { return x + 64 * y + 4096 * z; }
    static void addressToXYZ(ADDR address, uint64_t& x, uint64_t& y, uint64_t& z)
    {
        x = address & 63;
        y = (address >> 6) & 63;
        z = address >> 12;
    }
    static ADDR rcdToAddr(RCD rcd) { return ((rcd >> 42) & 63) + 64 * ((rcd >> 21) & 63) + 4096 * (rcd & 63); }

    // Empty block with the given key and no linked neighbours; the pool hands out raw storage.
    void init(uint64_t upper);

    // Clears the bitmap, then sets the cell of every pair's local part in [start, end) and widens
    // the address range that getAllMatrixRCD scans. Pairs are (upper part, local part).
    void store(const std::vector<std::pair<uint64_t, uint64_t>>& vPairs, size_t start, size_t end);
    void setNeigMtx(int offx, int offy, int offz, RCDMatrix* pNeig);
    const RCDMatrix* getNeigMtx(int offx, int offy, int offz) const { return aNeigMtx[offx + 1][offy + 1][offz + 1]; }

    bool isAlive(ADDR address) const { return (bits[address >> 6] >> (address & 63)) & 1; }
    void setAlive(ADDR address) { bits[address >> 6] |= uint64_t(1) << (address & 63); }
    void clearAlive(ADDR address) { bits[address >> 6] &= ~(uint64_t(1) << (address & 63)); }

    // -1 for a dead cell (cfg untouched); else cfg gets bit n for every alive position n of the
    // 3x3x3 neighbourhood and the result is their number, the cell itself included.
    int getConfiguration(ADDR address, unsigned int& cfg) const;
    // Alive cells by ascending address between the lowest and highest address ever stored.
    void getAllMatrixRCD(VRCD& out) const;
    // Alive ones among the 26 neighbours, by ascending position.
    void getNeigRCD26(ADDR address, VRCD& out) const;
    // Number of alive face neighbours; with out, their RCDs in the order x-1, x+1, y-1, y+1,
    // z-1, z+1. The centre's own state does not matter to either.
    int getNeigs6(ADDR address, VRCD* out) const;

    uint64_t getUpperPart() const { return upperPart; }
    uint64_t getMinAddr() const { return minAddr; }
    uint64_t getMaxAddr() const { return maxAddr; }

private:
    // The block holding local coordinates (x, y, z), each in -1..64, or null where that block
    // does not exist; the coordinates become local to the returned block.
    const RCDMatrix* locate(int& x, int& y, int& z) const;
    bool aliveAt(int x, int y, int z) const
    {
        const RCDMatrix* pM(locate(x, y, z));
        return pM != nullptr && pM->isAlive(getAddr(x, y, z));
    }
    // Appends the cell at (x, y, z) relative to this block if it is alive; returns whether it was.
    bool appendIfAlive(int x, int y, int z, VRCD& out) const
    {
        const RCDMatrix* pM(locate(x, y, z));
        if (pM == nullptr || !pM->isAlive(getAddr(x, y, z))) return false;
        out.push_back(pM->upperPart | makeRCD(x, y, z));
        return true;
    }

    // Bit x of word y + 64 z: one word is one row along x.
    uint64_t bits[NUM_ADDR / 64];
    uint64_t upperPart;
    uint64_t minAddr;
    uint64_t maxAddr;
    RCDMatrix* aNeigMtx[3][3][3];
};

class RCDStore
{
public:
    // Builds the store over the cells (repeats allowed; the vector is not changed).
    RCDStore(const Calc* pCalc, const VRCD& vCells);
    ~RCDStore() = default;
    RCDStore(const RCDStore&) = delete;
    RCDStore& operator=(const RCDStore&) = delete;

    // The block holding the cell; fails for a cell outside every block. Each thread caches the
    // last block it found, so runs of lookups in one block skip the map.
    RCDMatrix* getRCDMatrix(RCD rcd) const;
    // Upper part of the block dx, dy, dz block steps away (offsets -1, 0, 1; unsigned arithmetic
    // that wraps at the index range and never matches a block there on grids below 21 levels).
    static uint64_t getUpperNeigPart(RCD rcd, int dx, int dy, int dz);
    // All alive cells, blocks in ascending key order, each block by ascending local address.
    void getAllRCD(VRCD& out) const;

    bool isAlive(RCD rcd) const { return getRCDMatrix(rcd)->isAlive(RCDMatrix::rcdToAddr(rcd)); }
    int getStoreLabel() const { return storeLabel; }
    const Calc* getCalc() const { return pCalc; }
    size_t getNumMatrices() const { return mRCD2RCDMatrix.size(); }

private:
    void constructStore(const VRCD& vCells);
    // Labels are never reused, so a thread's block cache can never serve an earlier store.
    static int getLabel();

    std::map<uint64_t, RCDMatrix*> mRCD2RCDMatrix;
    const Calc* pCalc;
    VELTH_TOOLS::SimplePool<RCDMatrix> matrixPool;
    int storeLabel;
};

} // namespace VELTH_QORVEL
