/*
 * Groups the input cells by block key, gives each group a bitmap block and then links neighbouring
 * blocks, so that later queries step across block borders by pointer instead of by map lookup. A
 * query first gets its block from the store's map or the thread's cached last hit, then tests bits
 * in that block or, through locate, in a linked one. The block order must be init, store, link:
 * store widens a range that init sets up, and linking needs every block to exist.
 */
#include "RCDStore.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "sortMT.h"

namespace VELTH_QORVEL
{

// The address range starts inverted (minimum above maximum), which marks an empty block until
// store narrows it to real cells. The links must be null because setNeigMtx refuses to overwrite
// one.
void RCDMatrix::init(uint64_t upper)
{
    std::memset(bits, 0, sizeof(bits));
    upperPart = upper;
    minAddr = NUM_ADDR;
    maxAddr = 0;
    for (auto& plane : aNeigMtx)
        for (auto& row : plane)
            for (RCDMatrix*& p : row) p = nullptr;
}

void RCDMatrix::store(const std::vector<std::pair<uint64_t, uint64_t>>& vPairs, size_t start, size_t end)
{
    std::memset(bits, 0, sizeof(bits));
    for (size_t i = start; i < end; ++i) {
        const ADDR address(rcdToAddr(vPairs[i].second));
        setAlive(address);
        maxAddr = std::max<uint64_t>(maxAddr, address);
        minAddr = std::min<uint64_t>(minAddr, address);
    }
}

void RCDMatrix::setNeigMtx(int offx, int offy, int offz, RCDMatrix* pNeig)
{
    QASSERT(aNeigMtx[offx+1][offy+1][offz+1]==NULL);
    aNeigMtx[offx + 1][offy + 1][offz + 1] = pNeig;
}

// Only a single step outside is handled: -1 becomes 63 and 64 becomes 0, whatever the real
// distance. For example (64, 5, -1) turns into (0, 5, 63) in the block at offset (1, 0, -1). The
// coordinates are rewritten even when the result is null, so callers must test the pointer before
// using them.
const RCDMatrix* RCDMatrix::locate(int& x, int& y, int& z) const
{
    int off[3] = {0, 0, 0};
    int* c[3] = {&x, &y, &z};
    for (int k = 0; k < 3; ++k) {
        if (*c[k] < 0) {
            off[k] = -1;
            *c[k] = 63;
        } else if (*c[k] > 63) {
            off[k] = 1;
            *c[k] = 0;
        }
    }
    // OR rather than a sum, since offsets of -1 and 1 would cancel out.
    if ((off[0] | off[1] | off[2]) == 0) return this;
    return aNeigMtx[off[0] + 1][off[1] + 1][off[2] + 1];
}

int RCDMatrix::getConfiguration(ADDR address, unsigned int& cfg) const
{
    if (!isAlive(address)) return -1;
    uint64_t ux, uy, uz;
    addressToXYZ(address, ux, uy, uz);
    const int x(static_cast<int>(ux)), y(static_cast<int>(uy)), z(static_cast<int>(uz));
    unsigned int result(0);
    // From 1 to 62 on each axis, no neighbour leaves the block, so links need not be followed.
    if (x >= 1 && x <= 62 && y >= 1 && y <= 62 && z >= 1 && z <= 62) {
        // Inside the block every row of three positions is three adjacent bits of one word.
        for (int dz = -1; dz <= 1; ++dz) {
            for (int dy = -1; dy <= 1; ++dy) {
                // The shift brings x-1, x, x+1 down to bits 0 to 2. The row dy = 0, dz = 0 then
                // moves up by 3 * (1 + 3) = 12, which puts the cell itself at bit 13, POS_CENTRE.
                const uint64_t row((bits[(y + dy) + 64 * (z + dz)] >> (x - 1)) & 7);
                result |= static_cast<unsigned int>(row) << (3 * ((dy + 1) + 3 * (dz + 1)));
            }
        }
    } else {
        int n(0);
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx, ++n)
                    if (aliveAt(x + dx, y + dy, z + dz)) result |= 1u << n;
    }
    cfg = result;
    return __builtin_popcount(result);
}

void RCDMatrix::getAllMatrixRCD(VRCD& out) const
{
    // True only for a block in which nothing was stored.
    if (minAddr > maxAddr) return;
    const uint64_t firstWord(minAddr >> 6), lastWord(maxAddr >> 6);
    for (uint64_t w = firstWord; w <= lastWord; ++w) {
        uint64_t word(bits[w]);
        if (w == firstWord) word &= ~uint64_t(0) << (minAddr & 63);
        // With a last bit of 63 the shift would be by 64, which is undefined; the whole word is
        // wanted then anyway.
        if (w == lastWord && (maxAddr & 63) != 63) word &= (uint64_t(1) << ((maxAddr & 63) + 1)) - 1;
        while (word != 0) {
            const ADDR address((w << 6) | static_cast<ADDR>(__builtin_ctzll(word)));
            // Drops the lowest set bit, so the loop runs once per alive cell and never calls ctz
            // on zero.
            word &= word - 1;
            uint64_t x, y, z;
            addressToXYZ(address, x, y, z);
            out.push_back(upperPart | makeRCD(x, y, z));
        }
    }
}

void RCDMatrix::getNeigRCD26(ADDR address, VRCD& out) const
{
    uint64_t ux, uy, uz;
    addressToXYZ(address, ux, uy, uz);
    const int x(static_cast<int>(ux)), y(static_cast<int>(uy)), z(static_cast<int>(uz));
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx != 0 || dy != 0 || dz != 0) appendIfAlive(x + dx, y + dy, z + dz, out);
}

int RCDMatrix::getNeigs6(ADDR address, VRCD* out) const
{
    static const int aOffsets[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    uint64_t ux, uy, uz;
    addressToXYZ(address, ux, uy, uz);
    const int x(static_cast<int>(ux)), y(static_cast<int>(uy)), z(static_cast<int>(uz));
    int num(0);
    for (const auto& o : aOffsets) {
        const int nx(x + o[0]), ny(y + o[1]), nz(z + o[2]);
        if (out != nullptr ? appendIfAlive(nx, ny, nz, *out) : aliveAt(nx, ny, nz)) ++num;
    }
    return num;
}

RCDStore::RCDStore(const Calc* pCalc, const VRCD& vCells) : pCalc(pCalc), storeLabel(getLabel())
{
    constructStore(vCells);
}

int RCDStore::getLabel()
{
    // The first store gets label 0, so no label equals the -99 that a thread's cache starts with.
    static std::atomic<int> label(-1);
    return ++label;
}

void RCDStore::constructStore(const VRCD& vCells)
{
    const size_t n(vCells.size());
    const int firstSize(static_cast<int>(std::max<size_t>(2, n / 4096)));
    // Integer division gives 0 for a first size below 100, which is passed on as -1. A million
    // cells give 244 and 4.
    const int laterSize(firstSize / 50);
    matrixPool.init(firstSize, laterSize == 0 ? -1 : laterSize);

    std::vector<std::pair<uint64_t, uint64_t>> vPairs;
    vPairs.reserve(n);
    for (RCD rcd : vCells) vPairs.emplace_back(rcd & RCD_UPPER_MASK, rcd & RCD_LOCAL_MASK);
    sortByFirstMT(vPairs);

    // Each run of equal keys becomes one block. This depends on the sort: a key that came up in
    // two runs would keep only its first block in the map, and the cells of the second would be
    // lost. Repeated cells just set the same bit again.
    for (size_t g = 0; g < n;) {
        size_t t(g + 1);
        while (t < n && vPairs[t].first == vPairs[g].first) ++t;
        RCDMatrix* pMtx(matrixPool.get());
        pMtx->init(vPairs[g].first);
        mRCD2RCDMatrix.emplace(vPairs[g].first, pMtx);
        pMtx->store(vPairs, g, t);
        g = t;
    }

    // A second pass, because a neighbour with a higher key does not exist yet while the first one
    // runs. Each block sets only its own links; the opposite direction is set when the neighbour's
    // turn comes.
    for (auto& entry : mRCD2RCDMatrix) {
        RCDMatrix* pBaseRCDMatrix(entry.second);
        QASSERT(pBaseRCDMatrix!=NULL);
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dz = -1; dz <= 1; ++dz) {
                    if (dx == 0 && dy == 0 && dz == 0) continue;
                    auto q_it(mRCD2RCDMatrix.find(getUpperNeigPart(entry.first, dx, dy, dz)));
                    if (q_it != mRCD2RCDMatrix.end()) pBaseRCDMatrix->setNeigMtx(dx, dy, dz, q_it->second);
                }
            }
        }
    }
}

uint64_t RCDStore::getUpperNeigPart(RCD rcd, int dx, int dy, int dz)
{
    // One block step is 64 cells: bit 6 of each field (2^48, 2^27, 2^6).
    uint64_t a(rcd);
    if (dx == 1) a += uint64_t(1) << 48;
    if (dx == -1) a -= uint64_t(1) << 48;
    a &= RCD_UPPER_MASK;
    // A carry out of the y field lands in the local bits of x, which the mask clears, so it cannot
    // reach the x block index.
    if (dy == 1) a = (a + (uint64_t(1) << 27)) & RCD_UPPER_MASK;
    if (dy == -1) a = (a - (uint64_t(1) << 27)) & RCD_UPPER_MASK;
    if (dz == 1) a = (a + 64) & RCD_UPPER_MASK;
    if (dz == -1) a = (a - 64) & RCD_UPPER_MASK;
    return a;
}

RCDMatrix* RCDStore::getRCDMatrix(RCD rcd) const
{
    // The cache is the calling thread's own, so resetting it needs no lock.
    thread_local uint64_t lastUpperPart(~uint64_t(0));
    thread_local RCDMatrix* pLastMtx(nullptr);
    thread_local int labelOfCachedStore(-99);
    // The cached variables are shared by all stores a thread uses, so a change of store must drop
    // the block found in the previous one.
    if (labelOfCachedStore != storeLabel) {
        labelOfCachedStore = storeLabel;
        // All ones has local bits set, so it never equals a masked key and the first lookup always
        // goes to the map.
        lastUpperPart = ~uint64_t(0);
        pLastMtx = nullptr;
    }
    const uint64_t upper(rcd & RCD_UPPER_MASK);
    if (upper == lastUpperPart) return pLastMtx;
    auto q_it(mRCD2RCDMatrix.find(upper));
    // Checked before the cache is written, so a failed lookup leaves the previous entry intact.
    QASSERT(q_it!=mRCD2RCDMatrix.end());
    lastUpperPart = upper;
    pLastMtx = q_it->second;
    return pLastMtx;
}

void RCDStore::getAllRCD(VRCD& out) const
{
    for (const auto& entry : mRCD2RCDMatrix) entry.second->getAllMatrixRCD(out);
}

} // namespace VELTH_QORVEL
