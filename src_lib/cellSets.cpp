#include "cellSets.h"

#include <algorithm>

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
    // Pairs whose cell has been taken are overwritten with this mark, so every pair is walked once.
    const RCD CONSUMED(~uint64_t(0));
    std::vector<std::pair<RCD, RCD>> vRCC2RCD;
    getRCC2RCD(cells, vRCC2RCD);
    auto firstPair = [&vRCC2RCD](RCD rcc) {
        return std::lower_bound(vRCC2RCD.begin(), vRCC2RCD.end(), rcc,
                                [](const std::pair<RCD, RCD>& p, RCD key) { return p.first < key; });
    };

    std::vector<RCD> vStack;
    for (RCD seed : cells) {
        // A cell's own code is its first corner. Once any cell of a component is taken, all
        // pairs at that corner are consumed, so a consumed own corner means a visited cell; no
        // separate visited set is needed.
        auto s_it(firstPair(seed));
        if (s_it != vRCC2RCD.end() && s_it->first == seed && s_it->second == CONSUMED) continue;

        components.emplace_back();
        std::vector<RCD>& vComponent(components.back());
        vStack.assign(1, seed);
        while (!vStack.empty()) {
            const RCD c(vStack.back());
            vStack.pop_back();
            vComponent.push_back(c);
            for (uint64_t offset : CORNER_OFFSETS) {
                const RCD rcc(offset == 0 ? c : cornerBase(c) + offset);
                auto q_it(firstPair(rcc));
                QASSERT(q_it!=vRCC2RCD.end() && q_it->first==rcc);
                for (; q_it != vRCC2RCD.end() && q_it->first == rcc; ++q_it) {
                    if (q_it->second != c && q_it->second != CONSUMED) vStack.push_back(q_it->second);
                    q_it->second = CONSUMED;
                }
            }
        }
        // A cell reached over several corners was appended once per corner.
        oneInstanceMT(vComponent);
    }
}

} // namespace VELTH_QORVEL
