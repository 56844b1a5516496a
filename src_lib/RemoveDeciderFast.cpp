#include "RemoveDeciderFast.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>

#include "cellSets.h"
#include "sortMT.h"
#include "thread_pool.h"
#include "transformMT.h"

namespace VELTH_QORVEL
{

namespace
{

// Neighbourhood positions n = x + 3y + 9z with x, y, z = offset + 1, as 27-bit masks.
constexpr uint32_t ALL27 = 0x7ffffff;
constexpr uint32_t CENTRE = uint32_t(1) << POS_CENTRE;
constexpr uint32_t X_LOW = 0x1249249;  // x == 0
constexpr uint32_t X_HIGH = X_LOW << 2; // x == 2
constexpr uint32_t Y_LOW = 0x1c0e07;    // y == 0
constexpr uint32_t Y_HIGH = Y_LOW << 6; // y == 2
constexpr uint32_t FACES = (1u << 4) | (1u << 10) | (1u << 12) | (1u << 14) | (1u << 16) | (1u << 22);
constexpr uint32_t EDGES = (1u << 1) | (1u << 3) | (1u << 5) | (1u << 7) | (1u << 9) | (1u << 11) | (1u << 15) |
                           (1u << 17) | (1u << 19) | (1u << 21) | (1u << 23) | (1u << 25);
constexpr uint32_t FACES_EDGES = FACES | EDGES;
constexpr int NUM_FACE_EDGE = 18;

// One step of 6-adjacency on all positions of s at once; the masks keep x and y steps from
// wrapping into the next row.
inline uint32_t grow6(uint32_t s)
{
    return s | ((s & ~X_HIGH) << 1) | ((s & ~X_LOW) >> 1) | ((s & ~Y_HIGH) << 3) | ((s & ~Y_LOW) >> 3) |
           ((s << 9) & ALL27) | (s >> 9);
}

// The positions of `allowed` reachable from seed by 6-steps inside `allowed`.
inline uint32_t fill6(uint32_t seed, uint32_t allowed)
{
    uint32_t reached(seed);
    for (;;) {
        const uint32_t next(grow6(reached) & allowed);
        if (next == reached) return reached;
        reached = next;
    }
}

// The 27-bit configuration (centre bit clear) of a table index.
inline uint32_t indexToCfg(uint32_t index)
{
    return (index & 0x1fff) | ((index >> 13) << 14);
}

// Both rules look at faces and edges first, so the table build works on the 2^18 face/edge
// states and falls back to a fill over all positions only where corners can decide the border
// bit. A state packs bit k = alive state of the k-th face/edge position in ascending order.
constexpr uint32_t INFO_GAP = uint32_t(1) << 31;
constexpr uint32_t INFO_ORPHANS = uint32_t(1) << 30;

// Gap bit, or else the empty positions reached from the empty faces through empty faces and
// edges, flagged when empty edges remain unreached (only corners can still connect those).
uint32_t faceEdgeInfo(uint32_t state, const int* aPos)
{
    uint32_t alive(0);
    for (int k = 0; k < NUM_FACE_EDGE; ++k)
        if ((state >> k) & 1) alive |= uint32_t(1) << aPos[k];
    const uint32_t empty(~alive & FACES_EDGES);
    const uint32_t emptyFaces(empty & FACES);
    if (emptyFaces == 0) return INFO_GAP;
    const uint32_t reached(fill6(emptyFaces & (~emptyFaces + 1), empty));
    if ((emptyFaces & ~reached) != 0) return INFO_GAP;
    return reached | ((empty & EDGES & ~reached) != 0 ? INFO_ORPHANS : 0);
}

// Runs func(0) .. func(numChunks-1) on the calling thread's level pool, the caller taking chunks
// too. The caller waits for the chunks rather than for the queued tasks, so it finishes even
// when every worker of the pool is itself blocked on the one-time table build.
template <typename F> void runChunksWithCaller(size_t numChunks, const F& func)
{
    struct State
    {
        explicit State(const F& f) : func(f) {}
        F func;
        std::atomic<size_t> next{0};
        std::atomic<size_t> numDone{0};
        std::mutex mtx;
        std::condition_variable cv;
    };
    auto pState(std::make_shared<State>(func));
    auto work = [pState, numChunks](int) {
        for (size_t c = pState->next.fetch_add(1); c < numChunks; c = pState->next.fetch_add(1)) {
            pState->func(c);
            if (pState->numDone.fetch_add(1) + 1 == numChunks) {
                std::lock_guard<std::mutex> lock(pState->mtx);
                pState->cv.notify_all();
            }
        }
    };
    const size_t numHelpers(std::min<size_t>(hardwareThreads() - 1, numChunks));
    // A helper that could not be queued leaves its chunks to the caller, who reports the failure
    // only once the queued helpers are done with func and what it refers to.
    std::exception_ptr pPushFailure;
    if (numHelpers > 0) {
        thread_pool* pPool(thread_pool::getLevelPool(false));
        // A late task finds no chunk left and touches nothing but the shared state it holds.
        try {
            for (size_t i = 0; i < numHelpers; ++i) pPool->push(work);
        } catch (...) {
            pPushFailure = std::current_exception();
        }
    }
    work(0);
    {
        std::unique_lock<std::mutex> lock(pState->mtx);
        pState->cv.wait(lock, [&] { return pState->numDone.load() == numChunks; });
    }
    if (pPushFailure) std::rethrow_exception(pPushFailure);
}

struct SharedTables
{
    SharedTables() { RemoveDeciderFast::computeTables(vTables); }
    std::vector<uint64_t> vTables;
};

const SharedTables& sharedTables()
{
    static const SharedTables tables;
    return tables;
}

// Distance from p to the centre of the cell. The hashed and the searched weight lookups share
// it, so both give bit-identical weights.
inline double distToCellCentre(const Calc& calc, RCD rcd, const Point3& p)
{
    const Point3 centre(calc.getMidPoint_RCD(rcd));
    return std::sqrt((p.x() - centre.x()) * (p.x() - centre.x()) + (p.y() - centre.y()) * (p.y() - centre.y()) +
                     (p.z() - centre.z()) * (p.z() - centre.z()));
}

} // namespace

// Open addressing from RCD to the distance term of the cell's first pair. Thinning visits cells
// in weight order, which is spatially random: a binary search in a list of a million pairs
// misses the cache at nearly every step, a probe here about once.
struct RemoveDeciderFast::PointIndex
{
    PointIndex(const VRCDPoint& vRCDPoint, const Calc& calc, double sideLen) : pList(&vRCDPoint)
    {
        size_t capacity(16);
        while (capacity < vRCDPoint.size() + vRCDPoint.size() / 2) capacity *= 2;
        mask = capacity - 1;
        shift = 64;
        for (size_t c = capacity; c > 1; c >>= 1) --shift;
        vSlots.assign(capacity, Slot{EMPTY, 0.0});
        for (size_t i = 0; i < vRCDPoint.size(); ++i) {
            const RCD rcd(vRCDPoint[i].first);
            // The list is sorted: the first pair of a run is the one the binary search finds.
            if (i > 0 && vRCDPoint[i - 1].first == rcd) continue;
            const double dist(distToCellCentre(calc, rcd, vRCDPoint[i].second));
            size_t slot(hash(rcd));
            while (vSlots[slot].rcd != EMPTY) slot = (slot + 1) & mask;
            vSlots[slot] = Slot{rcd, dist / sideLen};
        }
    }

    // dist / sideLen of the cell, false when the list does not hold it.
    bool find(RCD rcd, double& relDist) const
    {
        for (size_t slot = hash(rcd);; slot = (slot + 1) & mask) {
            if (vSlots[slot].rcd == rcd) {
                relDist = vSlots[slot].relDist;
                return true;
            }
            if (vSlots[slot].rcd == EMPTY) return false;
        }
    }

    size_t hash(RCD rcd) const { return static_cast<size_t>((rcd * 0x9e3779b97f4a7c15ULL) >> shift); }

    // Bit 63 is never set in a cell code.
    static constexpr RCD EMPTY = ~RCD(0);
    struct Slot
    {
        RCD rcd;
        double relDist;
    };
    const VRCDPoint* pList;
    std::vector<Slot> vSlots;
    size_t mask;
    int shift;
};

void RemoveDeciderFast::computeTables(std::vector<uint64_t>& vTables)
{
    vTables.assign(TABLE_STRIDE * TABLE_WORDS, 0);

    int aPos[NUM_FACE_EDGE];
    int numPos(0);
    for (int n = 0; n < 27; ++n)
        if ((FACES_EDGES >> n) & 1) aPos[numPos++] = n;

    // Face/edge state of the low and of the high 13 index bits, so that a state is two lookups.
    std::vector<uint32_t> vLowState(8192), vHighState(8192);
    for (uint32_t v = 0; v < 8192; ++v) {
        const uint32_t lowCfg(indexToCfg(v)), highCfg(indexToCfg(v << 13));
        uint32_t lowState(0), highState(0);
        for (int k = 0; k < NUM_FACE_EDGE; ++k) {
            if ((lowCfg >> aPos[k]) & 1) lowState |= uint32_t(1) << k;
            if ((highCfg >> aPos[k]) & 1) highState |= uint32_t(1) << k;
        }
        vLowState[v] = lowState;
        vHighState[v] = highState;
    }

    const uint32_t numStates(uint32_t(1) << NUM_FACE_EDGE);
    std::vector<uint32_t> vInfo(numStates);
    const uint32_t statesPerChunk(4096);
    runChunksWithCaller(numStates / statesPerChunk, [&](size_t c) {
        const uint32_t first(static_cast<uint32_t>(c) * statesPerChunk);
        for (uint32_t s = first; s < first + statesPerChunk; ++s) vInfo[s] = faceEdgeInfo(s, aPos);
    });

    // Word w holds indices 64w .. 64w+63: its high 13 index bits are w >> 7 for all of them.
    const uint32_t numFullWords(static_cast<uint32_t>(TABLE_BITS / 64));
    const uint32_t wordsPerChunk(1024);
    runChunksWithCaller(numFullWords / wordsPerChunk, [&](size_t c) {
        const uint32_t firstWord(static_cast<uint32_t>(c) * wordsPerChunk);
        for (uint32_t w = firstWord; w < firstWord + wordsPerChunk; ++w) {
            const uint32_t highState(vHighState[w >> 7]);
            uint64_t gapWord(0), borderWord(0);
            for (uint32_t k = 0; k < 64; ++k) {
                const uint32_t index(w * 64 + k);
                const uint32_t info(vInfo[highState | vLowState[index & 0x1fff]]);
                if (info & INFO_GAP) {
                    gapWord |= uint64_t(1) << k;
                } else if ((info & INFO_ORPHANS) == 0) {
                    borderWord |= uint64_t(1) << k;
                } else {
                    const uint32_t empty(~indexToCfg(index) & ALL27 & ~CENTRE);
                    const uint32_t reached(fill6(info & ALL27, empty));
                    if ((empty & EDGES & ~reached) == 0) borderWord |= uint64_t(1) << k;
                }
            }
            vTables[TABLE_STRIDE * w] = gapWord;
            vTables[TABLE_STRIDE * w + 1] = borderWord;
        }
    });
}

const uint64_t* RemoveDeciderFast::getGapTable()
{
    return sharedTables().vTables.data();
}

const uint64_t* RemoveDeciderFast::getBorderTable()
{
    return sharedTables().vTables.data() + 1;
}

RemoveDeciderFast::RemoveDeciderFast(VRCD& vRCD, const Calc* pCalc)
    : sideLen(pCalc->getSideLen()), pvRCD(vRCD), pCalc(pCalc), pBorderTable(getBorderTable()),
      pGapTable(getGapTable()), store(pCalc, vRCD), numKilled(0), pvCard2RCD_srt(nullptr)
{
}

RemoveDeciderFast::~RemoveDeciderFast() = default;

void RemoveDeciderFast::set(const VRCDCard* pvCard2RCD_srt)
{
    this->pvCard2RCD_srt = pvCard2RCD_srt;
}

void RemoveDeciderFast::kill(RCD rcd)
{
    store.getRCDMatrix(rcd)->clearAlive(RCDMatrix::rcdToAddr(rcd));
    ++numKilled;
}

void RemoveDeciderFast::unkill(RCD rcd)
{
    store.getRCDMatrix(rcd)->setAlive(RCDMatrix::rcdToAddr(rcd));
    --numKilled;
}

uint32_t RemoveDeciderFast::getBitmap_altVersion(RCD rcd) const
{
    unsigned int cfg(0);
    const int numAlive(store.getRCDMatrix(rcd)->getConfiguration(RCDMatrix::rcdToAddr(rcd), cfg));
    // A dead cell has no configuration.
    QASSERT(numAlive>0);
    return convertToAltBitmap(cfg);
}

void RemoveDeciderFast::getNeigs(RCD rcd, VRCD& vNeigs) const
{
    QASSERT(vNeigs.empty());
    store.getRCDMatrix(rcd)->getNeigRCD26(RCDMatrix::rcdToAddr(rcd), vNeigs);
}

double RemoveDeciderFast::getWeight(const VRCDPoint& vRCDPoint, RCD rcd) const
{
    if (pvCard2RCD_srt != nullptr) {
        auto q_it(std::lower_bound(pvCard2RCD_srt->begin(), pvCard2RCD_srt->end(), rcd,
                                   [](const std::pair<RCD, int>& e, RCD r) { return e.first < r; }));
        QASSERT(q_it!=pvCard2RCD_srt->end());
        QASSERT(q_it->first==rcd);
        return static_cast<double>(q_it->second);
    }
    const int faces(store.getRCDMatrix(rcd)->getNeigs6(RCDMatrix::rcdToAddr(rcd), nullptr));
    double relDist(0.0);
    // A shift of one cell side, in cell units: in the coordinate unit it would round the
    // weights differently in every unit and reorder near ties.
    if (pPointIndex != nullptr && pPointIndex->pList == &vRCDPoint && pPointIndex->find(rcd, relDist))
        return faces + 1.0 - relDist;
    auto q_it(std::lower_bound(vRCDPoint.begin(), vRCDPoint.end(), rcd,
                               [](const std::pair<RCD, Point3>& e, RCD r) { return e.first < r; }));
    QASSERT(q_it!=vRCDPoint.end() && q_it->first==rcd);
    return faces + 1.0 - distToCellCentre(*pCalc, rcd, q_it->second) / sideLen;
}

void RemoveDeciderFast::detectAreaAndBorder(VRCD& area, VRCD& border)
{
    VRCD vAlive;
    if (numKilled != 0) store.getAllRCD(vAlive);
    const VRCD& vCells(numKilled == 0 ? pvRCD : vAlive);
    std::vector<char> vIsBorder;
    vIsBorder.reserve(vCells.size());
    transformMT(vCells, vIsBorder, [this](RCD rcd) { return static_cast<char>(isBorder(rcd)); });
    area.reserve(area.size() + vCells.size());
    border.reserve(border.size() + vCells.size() / 10);
    for (size_t i = 0; i < vCells.size(); ++i) (vIsBorder[i] ? border : area).push_back(vCells[i]);
}

int RemoveDeciderFast::prePruneSmallBorderCCs(VRCD& vRemoved)
{
    VRCD vArea, vBorder;
    detectAreaAndBorder(vArea, vBorder);
    std::vector<VRCD> vComponents;
    createCC_RCD(vBorder, vComponents);
    int numRemoved(0);
    for (VRCD& component : vComponents)
        if (component.size() <= 40) numRemoved += tryRemoveBorderCC(component, vRemoved);
    return numRemoved;
}

int RemoveDeciderFast::tryRemoveBorderCC(VRCD& component, VRCD& vRemoved)
{
    VRCD vNeigs, vCellNeigs;
    for (RCD rcd : component) {
        vCellNeigs.clear();
        getNeigs(rcd, vCellNeigs);
        vNeigs.insert(vNeigs.end(), vCellNeigs.begin(), vCellNeigs.end());
    }
    oneInstance(vNeigs);
    sortMT(component.begin(), component.end());
    VRCD vOutside;
    std::set_difference(vNeigs.begin(), vNeigs.end(), component.begin(), component.end(),
                        std::back_inserter(vOutside));

    VRCD vNonBorder;
    for (RCD rcd : vOutside)
        if (!isBorder(rcd)) vNonBorder.push_back(rcd);

    // The component may go only if no cell around it would become a border cell.
    for (RCD rcd : component) kill(rcd);
    const size_t numNewBorder(std::count_if(vNonBorder.begin(), vNonBorder.end(), [this](RCD r) { return isBorder(r); }));
    for (RCD rcd : component) unkill(rcd);
    if (numNewBorder != 0) return 0;

    int numRemoved(0);
    for (RCD rcd : component) {
        if (tableBit(pGapTable, getBitmap_altVersion(rcd))) continue;
        kill(rcd);
        vRemoved.push_back(rcd);
        ++numRemoved;
    }
    return numRemoved;
}

void RemoveDeciderFast::createPrioq(const VRCD& cells, const VRCDPoint& vRCDPoint, CellPrioq& prioq)
{
    std::vector<std::pair<double, RCD>> vWeightRCD;
    vWeightRCD.reserve(cells.size());
    auto weigh = [this, &vRCDPoint](RCD rcd) { return std::make_pair(getWeight(vRCDPoint, rcd), rcd); };
    // The late passes are small; queueing them on the pool would cost more than it saves.
    if (cells.size() < 256) {
        for (RCD rcd : cells) vWeightRCD.push_back(weigh(rcd));
    } else {
        transformMT(cells, vWeightRCD, weigh);
    }
    sortMT(vWeightRCD.begin(), vWeightRCD.end());
    prioq.reserve(vWeightRCD.size());
    for (const auto& wr : vWeightRCD) prioq.push(wr.first, wr.second);
}

int RemoveDeciderFast::prunePrioq(const VRCDPoint& vRCDPoint, const VRCD& vCandidates, VRCD& vKept, VRCD& vRemoved,
                                  bool bAllowBorder, bool bPrePrune)
{
    int result(0);
    if (bPrePrune) result = prePruneSmallBorderCCs(vRemoved);
    const bool bAllCandidates(vRCDPoint.size() == vCandidates.size());
    if (pvCard2RCD_srt == nullptr && vRCDPoint.size() >= 4096) pPointIndex.reset(new PointIndex(vRCDPoint, *pCalc, sideLen));

    VRCD vPass(vCandidates), vFaceNeigs, vRemovedInPass, vInCandidates;
    for (;;) {
        CellPrioq prioq;
        createPrioq(vPass, vRCDPoint, prioq);
        vPass.clear();
        vRemovedInPass.clear();
        int count(0);
        while (!prioq.empty()) {
            // Stale entries (dead cells, outdated weights) stay queued and are skipped here.
            const RCD rcd(prioq.pop().second);
            RCDMatrix* pMtx(store.getRCDMatrix(rcd));
            const ADDR address(RCDMatrix::rcdToAddr(rcd));
            unsigned int cfg(0);
            if (pMtx->getConfiguration(address, cfg) < 0) continue;
            const uint32_t index(convertToAltBitmap(cfg));
            if (!bAllowBorder && tableBit(pBorderTable, index)) continue;
            if (tableBit(pGapTable, index)) continue;

            kill(rcd);
            vRemovedInPass.push_back(rcd);
            ++count;
            vFaceNeigs.clear();
            pMtx->getNeigs6(address, &vFaceNeigs);
            for (RCD face : vFaceNeigs) {
                if (!bAllCandidates && !std::binary_search(vCandidates.begin(), vCandidates.end(), face)) continue;
                prioq.push(getWeight(vRCDPoint, face), face);
            }
            pMtx->getNeigRCD26(address, vPass);
        }

        // The next pass reconsiders the surviving candidates around this pass's removals.
        oneInstance(vPass);
        vInCandidates.clear();
        std::set_intersection(vPass.begin(), vPass.end(), vCandidates.begin(), vCandidates.end(),
                              std::back_inserter(vInCandidates));
        vPass.swap(vInCandidates);
        sortMT(vRemovedInPass.begin(), vRemovedInPass.end());
        removeVec(vPass, vRemovedInPass);
        vRemoved.insert(vRemoved.end(), vRemovedInPass.begin(), vRemovedInPass.end());
        result += count;
        if (count == 0) break;
    }

    pPointIndex.reset();
    sortMT(vRemoved.begin(), vRemoved.end());
    vKept.clear();
    std::set_difference(vCandidates.begin(), vCandidates.end(), vRemoved.begin(), vRemoved.end(),
                        std::back_inserter(vKept));
    return result;
}

} // namespace VELTH_QORVEL
