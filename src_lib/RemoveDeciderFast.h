// RemoveDeciderFast: thinning of a cell set, cheapest cells first, that never opens a gap.
//
// A cell goes only when two 2^26-bit tables, indexed by the occupancy of its 26 neighbours, say
// that its removal opens no gap in the set (and, unless allowed, that it is no border cell), so
// every removal test is one configuration read and one or two bit lookups. The tables follow
// from two connectivity rules on the 3x3x3 neighbourhood; they are computed once per process,
// in parallel, and shared read-only by all deciders.
//
// The rules guard the empty side: no cavity appears and no two empty regions merge. They do not
// guard the cells' own connectivity, so a cell linked to the rest only through a corner of the
// removed cell can be cut off.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Calc.h"
#include "Point3.h"
#include "RCDStore.h"
#include "velth_tools/QuadHeap.h"

namespace VELTH_QORVEL
{

typedef std::vector<std::pair<RCD, Point3>> VRCDPoint;
typedef std::vector<std::pair<RCD, int>> VRCDCard;

// Cells by ascending weight; equal weights come out in insertion order.
//
// The queue is consumed in random spatial order, so each level of a deep heap costs a cache
// miss. A push that is not below the last queued run entry (every push of the presorted first
// fill) is appended to a plain run consumed from its front; the rest go to a 4-ary heap.
class CellPrioq
{
public:
    void push(double weight, RCD rcd)
    {
        const Entry e{weight, serial++, rcd};
        if (runFront == vRun.size() || !(weight < vRun.back().weight)) {
            vRun.push_back(e);
        } else {
            heap.push(e);
        }
    }
    void reserve(size_t n) { vRun.reserve(n); }
    bool empty() const { return runFront == vRun.size() && heap.empty(); }
    size_t size() const { return vRun.size() - runFront + heap.size(); }
    // The lowest entry, removed from the queue.
    std::pair<double, RCD> pop()
    {
        if (heap.empty() || (runFront < vRun.size() && vRun[runFront] < heap.top())) {
            const Entry e(vRun[runFront++]);
            if (runFront == vRun.size()) {
                vRun.clear();
                runFront = 0;
            }
            return {e.weight, e.rcd};
        }
        const Entry top(heap.top());
        heap.pop();
        return {top.weight, top.rcd};
    }

private:
    struct Entry
    {
        double weight;
        uint64_t serial;
        RCD rcd;
        bool operator<(const Entry& o) const { return weight < o.weight || (weight == o.weight && serial < o.serial); }
    };
    // The heap's top is its greatest entry: the lowest comes out first.
    struct Later
    {
        bool operator()(const Entry& a, const Entry& b) const { return b < a; }
    };

    std::vector<Entry> vRun;
    size_t runFront{0};
    VELTH_TOOLS::QuadHeap<Entry, Later> heap;
    uint64_t serial{0};
};

class RemoveDeciderFast
{
public:
    // Number of table bits: one per configuration of the 26 neighbours, plus an unused last bit.
    static constexpr uint64_t TABLE_BITS = 67108865;

    // The cells must outlive the decider unchanged (read again while nothing has been killed).
    RemoveDeciderFast(VRCD& vRCD, const Calc* pCalc);
    ~RemoveDeciderFast();
    RemoveDeciderFast(const RemoveDeciderFast&) = delete;
    RemoveDeciderFast& operator=(const RemoveDeciderFast&) = delete;

    // With a cardinality list (sorted by RCD, not owned), a cell's weight is its count there;
    // null restores the weights from the cell points.
    void set(const VRCDCard* pvCard2RCD_srt);

    void kill(RCD rcd);
    void unkill(RCD rcd);

    // Table index of a 27-bit configuration: the centre bit 13 dropped.
    static uint32_t convertToAltBitmap(uint64_t cfg)
    {
        return static_cast<uint32_t>(((cfg >> 14) << 13) | (cfg & 0x1fff));
    }
    // Table index of an alive cell's configuration.
    uint32_t getBitmap_altVersion(RCD rcd) const;
    bool isBorder(RCD rcd) const { return tableBit(pBorderTable, getBitmap_altVersion(rcd)); }
    bool isGap(RCD rcd) const { return tableBit(pGapTable, getBitmap_altVersion(rcd)); }
    // The alive 26 neighbours; vNeigs must come empty.
    void getNeigs(RCD rcd, VRCD& vNeigs) const;
    double getWeight(const VRCDPoint& vRCDPoint, RCD rcd) const;

    // Every alive cell goes to border when it has a border configuration, else to area.
    void detectAreaAndBorder(VRCD& area, VRCD& border);
    // Removes border components of at most 40 cells where that turns no other cell into a border
    // cell; returns the number of cells removed (appended to vRemoved).
    int prePruneSmallBorderCCs(VRCD& vRemoved);
    int tryRemoveBorderCC(VRCD& component, VRCD& vRemoved);
    void createPrioq(const VRCD& cells, const VRCDPoint& vRCDPoint, CellPrioq& prioq);
    // The thinning. vCandidates sorted ascending, all in the store; vRCDPoint (or the
    // cardinality list) holds every candidate. vKept gets the surviving candidates, vRemoved the
    // removed cells (sorted with whatever it held). Returns the number removed.
    int prunePrioq(const VRCDPoint& vRCDPoint, const VRCD& vCandidates, VRCD& vKept, VRCD& vRemoved,
                   bool bAllowBorder, bool bPrePrune);

    RCDStore& getStore() { return store; }
    int getNumKilled() const { return numKilled; }

    // Word w of a table lies at pTable[TABLE_STRIDE * w]: the two tables are interleaved word by
    // word, so that both bits of one configuration share a cache line.
    static constexpr size_t TABLE_STRIDE = 2;
    static constexpr size_t TABLE_WORDS = TABLE_BITS / 64 + 1;
    // The shared tables, built on first use.
    static const uint64_t* getGapTable();
    static const uint64_t* getBorderTable();
    static bool tableBit(const uint64_t* pTable, uint32_t index)
    {
        return (pTable[TABLE_STRIDE * (index >> 6)] >> (index & 63)) & 1;
    }
    // A fresh computation of both tables from the rules, on the calling thread's level pool, into
    // TABLE_STRIDE * TABLE_WORDS words: the gap table from word 0, the border table from word 1.
    static void computeTables(std::vector<uint64_t>& vTables);

private:
    // Hash index of a cell-point list for the weight lookups of one prunePrioq call.
    struct PointIndex;

    double sideLen;
    VRCD& pvRCD;
    const Calc* pCalc;
    const uint64_t* pBorderTable;
    const uint64_t* pGapTable;
    RCDStore store;
    int numKilled;
    const VRCDCard* pvCard2RCD_srt;
    std::unique_ptr<PointIndex> pPointIndex;
};

} // namespace VELTH_QORVEL
