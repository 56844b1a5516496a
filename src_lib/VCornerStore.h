// VCorner and VCornerStore: the lattice points of the grow steps and the store that owns them.
//
// Corners are pooled plain records, created once in the Morton order of their lattice points
// and never freed singly. They name their axis neighbours by 32-bit store indices, so the walks
// of the march and the smoothing never go back to the code lookup.
#pragma once

#include <cstdint>
#include <vector>

#include "Calc.h"
#include "Point3.h"
#include "Vector3.h"
#include "velth_tools/SimplePool.h"

namespace VELTH_QORVEL
{

enum MarchState
{
    MS_INIT = 0,
    MS_ACCEPTED = 1,
    MS_MARCHED = 2
};

enum CornerPlace
{
    CP_AREA = 0,
    CP_BORDER = 1,
    CP_DEGENERATE = 2,
    CP_UNSET = 3
};

struct VCorner
{
    int getMarchState() const { return marchState; }

    VCorner* pBestSurfaceCorner;
    Point3* pScanPoint;
    uint64_t ownRCC;
    int32_t aNeigIndex[6];
    float val;
    int32_t marchState;
    Vector3 vec;
    int32_t cp;
    bool bOnZeroEdge;
    float signedVal;
    // Position in the store: creation order. Everything that would order corners by address
    // orders them by this instead, so no result depends on where the pool's blocks lie.
    int32_t index;
};

class VCornerStore
{
public:
    explicit VCornerStore(Calc* calc);
    ~VCornerStore();
    VCornerStore(const VCornerStore&) = delete;
    VCornerStore& operator=(const VCornerStore&) = delete;

    // A new corner for a code not yet in the store, linked both ways with the axis neighbours
    // that exist already. Each call shifts the code index once: for many corners at a time
    // there is createCorners.
    VCorner* createCorner(uint64_t rcc);
    // createCorner for every code, in this order, on an empty store; the links come from three
    // merges over the sorted codes instead of six lookups per corner, with the same result.
    void createCorners(const std::vector<uint64_t>& vRCC);

    // The corner of the code, or null.
    VCorner* getCorner(uint64_t rcc) const;
    // The corners of ascending codes (null where a code has none), found in one merge walk;
    // for a whole list or for the codes in [first, last).
    void getCorners(const std::vector<uint64_t>& vSortedRCC, std::vector<VCorner*>& out) const;
    void getCorners(const uint64_t* first, const uint64_t* last, std::vector<VCorner*>& out) const;

    // vRank[store index] = the position of the corner's code among all codes, ascending.
    void getCodeRanks(std::vector<uint32_t>& vRank) const;

    // Appends the existing axis neighbours (all, or those in the given march state).
    void getNeigs(VCorner* pCorner, std::vector<VCorner*>& out) const;
    void getNeigsWithMS(VCorner* pCorner, std::vector<VCorner*>& out, int marchState) const;

    // All corners in creation order; a corner's store index is its position here.
    std::vector<VCorner*>& getCorners() { return vCorners; }
    const std::vector<VCorner*>& getCorners() const { return vCorners; }
    size_t size() const { return vCorners.size(); }

private:
    typedef std::pair<uint64_t, int32_t> CodeIndex;

    // A new unlinked corner with the next store index; the code index is the caller's.
    VCorner* addCorner(uint64_t rcc);
    // Every field of a fresh corner, with its store index, unlinked.
    static void initCorner(VCorner* pCorner, uint64_t rcc, int32_t index);
    int32_t findIndex(uint64_t rcc) const;

    Calc* calc;
    VELTH_TOOLS::SimplePool<VCorner> pool;
    // (corner code, store index), ascending: the code lookup. A flat sorted list rather than a
    // tree or a hash: built by one sort, searched by bisection, and walked in step with the
    // sorted code lists of the callers.
    std::vector<CodeIndex> mRCC2Index;
    std::vector<VCorner*> vCorners;
};

} // namespace VELTH_QORVEL
