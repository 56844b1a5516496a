/*
 * Keeps corners in a vector in creation order, beside a list of (code, index) pairs sorted by code
 * that leads from a lattice code to a corner by bisection or merge walk. An index is the corner's
 * position in the vector, and the sorted list and the neighbour slots both name corners by it.
 * Corners arrive singly or in bulk on an empty store, with the same links either way. Neighbour
 * slots are packed from the front and end at the first -1, which the neighbour walks rely on.
 */
#include "VCornerStore.h"

#include <algorithm>
#include <cfloat>
#include <climits>

#include "Facet.h"
#include "sortMT.h"
#include "transformMT.h"
#include "tools.h"

namespace VELTH_QORVEL
{

VCornerStore::VCornerStore(Calc* calc_) : calc(calc_)
{
    pool.init(100, -1);
}

VCornerStore::~VCornerStore() = default;

int32_t VCornerStore::findIndex(uint64_t rcc) const
{
    // Store indices are never negative, so INT32_MIN sorts before any pair with the same code and
    // the search lands on that code's entry, or on the next larger code if it has none.
    auto it(std::lower_bound(mRCC2Index.begin(), mRCC2Index.end(), CodeIndex(rcc, INT32_MIN)));
    return it != mRCC2Index.end() && it->first == rcc ? it->second : -1;
}

VCorner* VCornerStore::getCorner(uint64_t rcc) const
{
    const int32_t i(findIndex(rcc));
    return i < 0 ? nullptr : vCorners[i];
}

void VCornerStore::getCorners(const std::vector<uint64_t>& vSortedRCC, std::vector<VCorner*>& out) const
{
    getCorners(vSortedRCC.data(), vSortedRCC.data() + vSortedRCC.size(), out);
}

void VCornerStore::getCorners(const uint64_t* first, const uint64_t* last, std::vector<VCorner*>& out) const
{
    const size_t n(static_cast<size_t>(last - first));
    out.assign(n, nullptr);
    // The iterator stays put after a match, so repeated codes work: with 5 and 9 stored, the query
    // 5, 5, 7, 9 gives corner, corner, null, corner. It never goes back, so a descending query
    // would miss codes already passed.
    auto it(mRCC2Index.begin());
    for (size_t i = 0; i < n; ++i) {
        QASSERT(i==0 || first[i-1]<=first[i]);
        while (it != mRCC2Index.end() && it->first < first[i]) ++it;
        if (it != mRCC2Index.end() && it->first == first[i]) out[i] = vCorners[it->second];
    }
}

VCorner* VCornerStore::addCorner(uint64_t rcc)
{
    QASSERT(vCorners.size()<static_cast<size_t>(INT_MAX));
    VCorner* pCorner(pool.get());
    // Taken before the push, so the index equals the corner's position in vCorners.
    initCorner(pCorner, rcc, static_cast<int32_t>(vCorners.size()));
    vCorners.push_back(pCorner);
    return pCorner;
}

void VCornerStore::initCorner(VCorner* pCorner, uint64_t rcc, int32_t index)
{
    pCorner->pBestSurfaceCorner = nullptr;
    pCorner->pScanPoint = nullptr;
    pCorner->ownRCC = rcc;
    for (int32_t& n : pCorner->aNeigIndex) n = -1;
    pCorner->val = FLT_MAX;
    pCorner->marchState = MS_INIT;
    pCorner->vec = Vector3(0.0, 0.0, 0.0);
    pCorner->cp = CP_UNSET;
    pCorner->bOnZeroEdge = false;
    pCorner->signedVal = 0.0f;
    pCorner->index = index;
}

VCorner* VCornerStore::createCorner(uint64_t rcc)
{
    // One bisection serves the duplicate check and the insertion; addCorner leaves mRCC2Index
    // alone, so itPos is still valid at the insert.
    auto itPos(std::lower_bound(mRCC2Index.begin(), mRCC2Index.end(), CodeIndex(rcc, INT32_MIN)));
    const bool bNewCode(itPos == mRCC2Index.end() || itPos->first != rcc);
    QASSERT(bNewCode);
    VCorner* pCorner(addCorner(rcc));
    const int32_t storageIndex(pCorner->index);
    mRCC2Index.insert(itPos, CodeIndex(rcc, storageIndex));

    RCD aNeigRCC[6];
    axisNeighbours(rcc, aNeigRCC);
    const uint64_t aField[3] = {rcdX(rcc), rcdY(rcc), rcdZ(rcc)};
    int numLinked(0);
    for (int k = 0; k < 6; ++k) {
        // A step off the 21-bit field would name a point of another axis; such a neighbour
        // cannot exist.
        const uint64_t field(aField[k / 2]);
        if ((k % 2 == 0 && field == 0) || (k % 2 == 1 && field == RCD_FIELD)) continue;
        const int32_t n(findIndex(aNeigRCC[k]));
        if (n < 0) continue;
        pCorner->aNeigIndex[numLinked++] = n;
        VCorner* pNeig(vCorners[n]);
        bool bRegistered(false);
        // Links are made from both ends: the neighbour takes the new corner in its first free
        // slot. Six slots suffice because a lattice point has at most six axis neighbours.
        for (int32_t& slot : pNeig->aNeigIndex) {
            if (slot < 0) {
                slot = storageIndex;
                bRegistered = true;
                break;
            }
        }
        QASSERT(bRegistered);
    }
    return pCorner;
}

void VCornerStore::createCorners(const std::vector<uint64_t>& vRCC)
{
    QASSERT(vCorners.empty());
    const size_t n(vRCC.size());
    QASSERT(n<static_cast<size_t>(INT_MAX));
    // The pool hands out the slots in creation order; filling them is independent per corner.
    vCorners.resize(n);
    for (size_t i = 0; i < n; ++i) vCorners[i] = pool.get();
    mRCC2Index.resize(n);
    std::vector<std::pair<size_t, size_t>> vRanges;
    getStartStop(n, static_cast<int>(hardwareThreads()), false, vRanges);
    forEachMT(vRanges, [&](std::pair<size_t, size_t>& range) {
        for (size_t i = range.first; i < range.second; ++i) {
            initCorner(vCorners[i], vRCC[i], static_cast<int32_t>(i));
            mRCC2Index[i] = CodeIndex(vRCC[i], static_cast<int32_t>(i));
        }
    });
    sortMT(mRCC2Index.begin(), mRCC2Index.end());
    // Sorting has put equal codes side by side, so comparing adjacent entries finds any duplicate.
    for (size_t i = 1; i < n; ++i) {
        const bool bNewCode(mRCC2Index[i - 1].first != mRCC2Index[i].first);
        QASSERT(bNewCode);
    }

    // First every corner's slot k holds its neighbour in direction k (-x, +x, -y, +y, -z, +z);
    // the codes are sorted, and the targets of one axis grow with them, so one forward scan per
    // axis finds every pair. The axes write different slots, so they run side by side.
    const uint64_t aStep[3] = {uint64_t(1) << 42, uint64_t(1) << 21, 1};
    std::vector<int> vAxes{0, 1, 2};
    forEachMT(vAxes, [&](int& axis) {
        size_t j(0);
        for (size_t i = 0; i < n; ++i) {
            const uint64_t rcc(mRCC2Index[i].first);
            const uint64_t field(axis == 0 ? rcdX(rcc) : axis == 1 ? rcdY(rcc) : rcdZ(rcc));
            // At the top of the field the step would carry into another axis' bits or past them,
            // so such a corner has no upper neighbour.
            if (field == RCD_FIELD) continue;
            const uint64_t target(rcc + aStep[axis]);
            while (j < n && mRCC2Index[j].first < target) ++j;
            if (j == n || mRCC2Index[j].first != target) continue;
            const int32_t lower(mRCC2Index[i].second), upper(mRCC2Index[j].second);
            vCorners[lower]->aNeigIndex[2 * axis + 1] = upper;
            vCorners[upper]->aNeigIndex[2 * axis] = lower;
        }
    });

    // Then the order createCorner gives: neighbours created earlier in axis order, later ones in
    // creation order.
    forEachMT(vCorners, [](VCorner* pCorner) {
        const int32_t self(pCorner->index);
        int32_t aAxis[6];
        // A copy, because the slots are rewritten in place. For corner 5 with axis slots 7, 2, -1,
        // 6, 3, -1 the first loop keeps 2, 3, the second adds 7, 6, and the sort leaves 2, 3, 6,
        // 7, -1, -1.
        std::copy(pCorner->aNeigIndex, pCorner->aNeigIndex + 6, aAxis);
        int32_t* pSlots(pCorner->aNeigIndex);
        int numLinked(0);
        for (int k = 0; k < 6; ++k) {
            if (aAxis[k] >= 0 && aAxis[k] < self) pSlots[numLinked++] = aAxis[k];
        }
        const int firstLater(numLinked);
        for (int k = 0; k < 6; ++k) {
            if (aAxis[k] > self) pSlots[numLinked++] = aAxis[k];
        }
        std::sort(pSlots + firstLater, pSlots + numLinked);
        for (int k = numLinked; k < 6; ++k) pSlots[k] = -1;
    });
}

void VCornerStore::getCodeRanks(std::vector<uint32_t>& vRank) const
{
    vRank.assign(mRCC2Index.size(), 0);
    // Inverts the sorted list: codes 9, 4, 7 in creation order sort to indices 1, 2, 0, so the
    // ranks become 2, 0, 1.
    for (size_t p = 0; p < mRCC2Index.size(); ++p) vRank[mRCC2Index[p].second] = static_cast<uint32_t>(p);
}

void VCornerStore::getNeigs(VCorner* pCorner, std::vector<VCorner*>& out) const
{
    for (int32_t n : pCorner->aNeigIndex) {
        if (n < 0) break;
        out.push_back(vCorners[n]);
    }
}

void VCornerStore::getNeigsWithMS(VCorner* pCorner, std::vector<VCorner*>& out, int marchState) const
{
    for (int32_t n : pCorner->aNeigIndex) {
        if (n < 0) break;
        if (vCorners[n]->marchState == marchState) out.push_back(vCorners[n]);
    }
}

} // namespace VELTH_QORVEL
