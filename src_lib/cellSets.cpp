#include "cellSets.h"

#include <algorithm>
#include <atomic>

#include "sortMT.h"
#include "transformMT.h"

namespace VELTH_QORVEL
{

namespace
{

constexpr uint64_t STEP_X(uint64_t(1) << 42);
constexpr uint64_t STEP_Y(uint64_t(1) << 21);
constexpr uint64_t STEP_Z(1);

// Offsets of the corners, z fastest, then y, then x. Adding them to a cell code never carries
// across fields once checkCornerRange has passed.
constexpr uint64_t CORNER_OFFSETS[8] = {0,
                                        STEP_Z,
                                        STEP_Y,
                                        STEP_Y + STEP_Z,
                                        STEP_X,
                                        STEP_X + STEP_Z,
                                        STEP_X + STEP_Y,
                                        STEP_X + STEP_Y + STEP_Z};

// A corner at index 2^21 has no code of its own; it would carry into the next field.
inline void checkCornerRange(RCD rcd)
{
    QASSERT(rcdX(rcd)<RCD_FIELD && rcdY(rcd)<RCD_FIELD && rcdZ(rcd)<RCD_FIELD);
}

inline RCD cornerBase(RCD rcd)
{
    return rcd & ~(uint64_t(1) << 63);
}

// Six face neighbours in the order -z, +z, -y, +y, -x, +x.
struct FaceNeighbours
{
    void operator()(RCD rcd, std::vector<RCD>::iterator out) const
    {
        const uint64_t x(rcdX(rcd)), y(rcdY(rcd)), z(rcdZ(rcd));
        // A step off either end of a field would borrow from or carry into the next axis.
        QASSERT(x>0 && y>0 && z>0 && x<RCD_FIELD && y<RCD_FIELD && z<RCD_FIELD);
        out[0] = rcd - STEP_Z;
        out[1] = rcd + STEP_Z;
        out[2] = rcd - STEP_Y;
        out[3] = rcd + STEP_Y;
        out[4] = rcd - STEP_X;
        out[5] = rcd + STEP_X;
    }
};

// The next shell of face neighbours: everything adjacent to front that is neither in front nor
// in the shell before it. Face adjacency changes the distance to the input by at most one, so
// this yields exactly the cells one step further out.
void nextShell(const std::vector<RCD>& front, const std::vector<RCD>& before, std::vector<RCD>& next)
{
    transformNMT(front, next, 6, FaceNeighbours());
    oneInstanceMT(next);
    removeVec(next, front);
    removeVec(next, before);
}

} // namespace

void getRCC8(std::vector<RCD>& cells, bool unique, std::vector<RCD>& out)
{
    out.reserve(out.size() + 8 * cells.size());
    for (RCD rcd : cells) {
        checkCornerRange(rcd);
        const RCD base(cornerBase(rcd));
        for (uint64_t offset : CORNER_OFFSETS) out.push_back(base + offset);
    }
    if (unique) oneInstanceMT(out);
}

void inflateRCD(std::vector<RCD>& cells, int layers, bool includeInput, std::vector<RCD>& out)
{
    // The input is the first front and the second shell's "before"; kept apart from the
    // rotating buffers so that it is still there to add or remove at the end.
    std::vector<RCD> vInput(cells);
    oneInstanceMT(vInput);
    std::vector<RCD> vBefore, vFront, vNext;
    for (int layer = 0; layer < layers; ++layer) {
        const std::vector<RCD>& front(layer == 0 ? vInput : vFront);
        const std::vector<RCD>& before(layer == 1 ? vInput : vBefore);
        if (front.empty()) break;
        nextShell(front, before, vNext);
        out.insert(out.end(), vNext.begin(), vNext.end());
        vBefore.swap(vFront);
        vFront.swap(vNext);
    }
    if (includeInput) out.insert(out.end(), vInput.begin(), vInput.end());
    oneInstanceMT(out);
    if (!includeInput) removeVec(out, vInput);
}

// The shells are disjoint, so their sizes add up to the grown set; only three shells are held.
void countInflatedRCD(const std::vector<RCD>& cells, int layers, uint64_t limit, std::vector<uint64_t>& vTotals)
{
    vTotals.clear();
    std::vector<RCD> vInput(cells);
    oneInstanceMT(vInput);
    uint64_t total(vInput.size());
    vTotals.push_back(total);
    std::vector<RCD> vBefore, vFront, vNext;
    for (int layer = 0; layer < layers && total <= limit; ++layer) {
        const std::vector<RCD>& front(layer == 0 ? vInput : vFront);
        const std::vector<RCD>& before(layer == 1 ? vInput : vBefore);
        if (!front.empty()) nextShell(front, before, vNext);
        total += vNext.size();
        vTotals.push_back(total);
        vBefore.swap(vFront);
        vFront.swap(vNext);
        vNext.clear();
    }
}

void getRCC2RCD(std::vector<RCD>& cells, std::vector<std::pair<RCD, RCD>>& out)
{
    out.reserve(out.size() + 8 * cells.size());
    for (RCD rcd : cells) {
        checkCornerRange(rcd);
        const RCD base(cornerBase(rcd));
        for (uint64_t offset : CORNER_OFFSETS) out.emplace_back(base + offset, rcd);
    }
    sortByFirstMT(out);
}

void createCC_RCD(std::vector<RCD>& cells, std::vector<std::vector<RCD>>& components)
{
    const size_t n(cells.size());
    QASSERT(n < (size_t(1) << 32) / 8);
    // (corner code, cell index) for the 8 corners of every cell, sorted: cells share a corner
    // exactly when their pairs are neighbours in one run.
    std::vector<std::pair<RCD, uint32_t>> vCornerCell(8 * n);
    forEachRangeMT(n, [&cells, &vCornerCell](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            checkCornerRange(cells[i]);
            // The flag bit would name a cell whose own code is none of its corners.
            QASSERT(cornerBase(cells[i]) == cells[i]);
            for (size_t k = 0; k < 8; ++k) {
                vCornerCell[8 * i + k] = std::make_pair(cells[i] + CORNER_OFFSETS[k], static_cast<uint32_t>(i));
            }
        }
    });
    sortMT(vCornerCell.begin(), vCornerCell.end());

    // Union-find over cell indices in parallel. A root is only ever linked below a smaller
    // index, so each component's root is its first cell, and the components come out in the
    // order of their first cells whatever the threads did.
    std::vector<std::atomic<uint32_t>> vParent(n);
    forEachRangeMT(n, [&vParent](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) vParent[i].store(static_cast<uint32_t>(i), std::memory_order_relaxed);
    });
    auto find = [&vParent](uint32_t x) {
        for (;;) {
            uint32_t p(vParent[x].load(std::memory_order_relaxed));
            if (p == x) return x;
            const uint32_t g(vParent[p].load(std::memory_order_relaxed));
            // Halving: x skips to its grandparent, which is still in its tree.
            if (g != p) vParent[x].compare_exchange_weak(p, g, std::memory_order_relaxed);
            x = g;
        }
    };
    forEachRangeMT(vCornerCell.size(), [&vCornerCell, &vParent, &find](size_t begin, size_t end) {
        for (size_t q = std::max<size_t>(begin, 1); q < end; ++q) {
            if (vCornerCell[q].first != vCornerCell[q - 1].first) continue;
            uint32_t a(vCornerCell[q - 1].second), b(vCornerCell[q].second);
            for (;;) {
                a = find(a);
                b = find(b);
                if (a == b) break;
                if (a < b) std::swap(a, b);
                // Links a only while it is still a root.
                uint32_t expected(a);
                if (vParent[a].compare_exchange_strong(expected, b, std::memory_order_relaxed)) break;
            }
        }
    });
    std::vector<std::pair<uint32_t, RCD>> vRootCell(n);
    forEachRangeMT(n, [&cells, &vRootCell, &find](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) vRootCell[i] = std::make_pair(find(static_cast<uint32_t>(i)), cells[i]);
    });
    sortMT(vRootCell.begin(), vRootCell.end());
    const std::vector<size_t> vRunStart(runStarts(vRootCell));
    for (size_t run = 0; run + 1 < vRunStart.size(); ++run) {
        components.emplace_back();
        std::vector<RCD>& vComponent(components.back());
        vComponent.reserve(vRunStart[run + 1] - vRunStart[run]);
        // Sorted by code within the root; a cell listed twice is taken once.
        for (size_t i = vRunStart[run]; i < vRunStart[run + 1]; ++i) {
            const RCD rcd(vRootCell[i].second);
            if (vComponent.empty() || vComponent.back() != rcd) vComponent.push_back(rcd);
        }
    }
}

} // namespace VELTH_QORVEL
