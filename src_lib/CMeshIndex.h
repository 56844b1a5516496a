// The cell mesh's look-up tables: its edges by their two ends, and the alive triangles at each
// vertex. Both are open-addressing hash tables (linear probing) that only grow until cleared:
// the mesh never removes an edge or a vertex before a reset. Nothing walks them in table order,
// so the hashing decides no result.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Bundle.h"
#include "CEdge.h"
#include "CTriangle.h"
#include "velth_tools/HugePages.h"

namespace VELTH_QORVEL
{

namespace cmesh_index_detail
{
// Cell codes interleave the axes bit by bit, so the low bits alone would cluster: the high bits
// of a multiplicative mix pick the slot.
inline size_t slotOf(uint64_t key, int shift)
{
    key ^= key >> 31;
    key *= 0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(key >> shift);
}
} // namespace cmesh_index_detail

// The slots the three tables share: a power of two of them, at most seven in ten used, probed
// linearly from the home slotOf gives. A Slot tells whether it is used and gives the hash of its
// key (used()/hash()).
template <typename Slot> class CSlotTable
{
public:
    void clear()
    {
        SlotVector(1024).swap(vSlots);
        mask = vSlots.size() - 1;
        shift = 64 - 10;
        num = 0;
    }

    // Room for n keys without growing on the way.
    void reserve(size_t n)
    {
        while (n * 10 > vSlots.size() * 7) grow();
    }

    // Loads the home slot of hash ahead of a look-up or insert.
    void prefetchHome(uint64_t hash) const
    {
        __builtin_prefetch(&vSlots[cmesh_index_detail::slotOf(hash, shift)]);
    }

protected:
    typedef std::vector<Slot, VELTH_TOOLS::LargeAllocator<Slot>> SlotVector;

    CSlotTable()
    {
        clear();
    }

    // The first slot from the home of hash on that is free or that holds picks.
    template <typename Holds> size_t probe(uint64_t hash, Holds holds) const
    {
        for (size_t i = cmesh_index_detail::slotOf(hash, shift);; i = (i + 1) & mask) {
            if (!vSlots[i].used() || holds(vSlots[i])) return i;
        }
    }
    // Before a key takes a free slot: false when the table grew for it, so that the slot must be
    // looked for again.
    bool hasRoomForOne()
    {
        if ((num + 1) * 10 <= vSlots.size() * 7) return true;
        grow();
        return false;
    }

    SlotVector vSlots;
    size_t num;

private:
    void grow()
    {
        SlotVector vOld(vSlots.size() * 2);
        vOld.swap(vSlots);
        mask = vSlots.size() - 1;
        --shift;
        for (Slot& s : vOld) {
            if (s.used()) vSlots[probe(s.hash(), [](const Slot&) { return false; })] = std::move(s);
        }
    }

    size_t mask;
    int shift;
};

struct CEdgeSlot
{
    VCD a = 0;
    VCD b = 0;
    CEdge* pCE = NULL;

    bool used() const
    {
        return pCE != NULL;
    }
    uint64_t hash() const
    {
        return hashOf(a, b);
    }
    static uint64_t hashOf(VCD a, VCD b)
    {
        return a * 0xC2B2AE3D27D4EB4FULL + b;
    }
};

// Edges keyed by (smaller end, larger end).
class CEdgeIndex : public CSlotTable<CEdgeSlot>
{
public:
    CEdge* find(VCD a, VCD b) const
    {
        return vSlots[probe(CEdgeSlot::hashOf(a, b), [a, b](const CEdgeSlot& s) { return s.a == a && s.b == b; })].pCE;
    }

    void prefetch(VCD a, VCD b) const
    {
        prefetchHome(CEdgeSlot::hashOf(a, b));
    }

    // The edge must not be in the table yet.
    void insert(CEdge* pCE)
    {
        hasRoomForOne();
        CEdgeSlot& s(vSlots[probe(CEdgeSlot::hashOf(pCE->v0, pCE->v1), [](const CEdgeSlot&) { return false; })]);
        s.a = pCE->v0;
        s.b = pCE->v1;
        s.pCE = pCE;
        ++num;
    }
};

struct CVertexSlot
{
    VCD v = 0;
    bool bUsed = false;
    std::vector<CTriangle*> vCT;

    bool used() const
    {
        return bUsed;
    }
    uint64_t hash() const
    {
        return v;
    }
};

// Per vertex, its alive triangles in the order they were registered (creation order).
class CVertexIndex : public CSlotTable<CVertexSlot>
{
public:
    // The list of v, or null when v never had a triangle.
    const std::vector<CTriangle*>* find(VCD v) const
    {
        const CVertexSlot& s(vSlots[indexOf(v)]);
        return s.bUsed ? &s.vCT : NULL;
    }

    void prefetch(VCD v) const
    {
        prefetchHome(v);
    }

    void add(VCD v, CTriangle* t)
    {
        size_t i(indexOf(v));
        if (!vSlots[i].bUsed) {
            if (!hasRoomForOne()) i = indexOf(v);
            vSlots[i].bUsed = true;
            vSlots[i].v = v;
            // A vertex of the extraction has about six triangles: one allocation, not four.
            vSlots[i].vCT.reserve(8);
            ++num;
        }
        vSlots[i].vCT.push_back(t);
    }

    // Removes every entry t from v's list, keeping the order of the others; returns how many went.
    size_t remove(VCD v, const CTriangle* t)
    {
        CVertexSlot& s(vSlots[indexOf(v)]);
        if (!s.bUsed) return 0;
        const size_t before(s.vCT.size());
        s.vCT.erase(std::remove(s.vCT.begin(), s.vCT.end(), t), s.vCT.end());
        return before - s.vCT.size();
    }

private:
    // v's slot, or the free one where it would go.
    size_t indexOf(VCD v) const
    {
        return probe(v, [v](const CVertexSlot& s) { return s.v == v; });
    }
};

// A free slot has no entry; a forgotten code keeps its slot with the marker gone().
struct CBundleSlot
{
    VCD v = 0;
    const std::pair<const CCD, Bundle*>* pEntry = NULL;

    bool used() const
    {
        return pEntry != NULL;
    }
    uint64_t hash() const
    {
        return v;
    }
};

// The creator's map from cell code to bundle, entry by entry, for the position look-ups of the
// repairs. It holds the map's own entries (a std::map entry stays where it is until erased), so
// a bundle redirected in the map is seen at once; the mesh keeps it in step with its own inserts
// and erasures. A code missing here may still be in the map (entries added by others later).
class CBundleIndex : public CSlotTable<CBundleSlot>
{
public:
    typedef std::pair<const CCD, Bundle*> Entry;

    CBundleIndex() = default;
    CBundleIndex(const CBundleIndex&) = delete;
    CBundleIndex& operator=(const CBundleIndex&) = delete;

    // The map's entry for v, or null when this index does not know it.
    const Entry* find(VCD v) const
    {
        const Entry* pEntry(vSlots[indexOf(v)].pEntry);
        return pEntry == gone() ? NULL : pEntry;
    }

    // Sets or replaces v's entry; null forgets it (the slot stays taken).
    void set(VCD v, const Entry* pEntry)
    {
        size_t i(indexOf(v));
        if (vSlots[i].used()) {
            vSlots[i].pEntry = pEntry == NULL ? gone() : pEntry;
            return;
        }
        if (pEntry == NULL) return;
        if (!hasRoomForOne()) i = indexOf(v);
        vSlots[i].v = v;
        vSlots[i].pEntry = pEntry;
        ++num;
    }

private:
    // v's slot, or the free one where it would go.
    size_t indexOf(VCD v) const
    {
        return probe(v, [v](const CBundleSlot& s) { return s.v == v; });
    }
    const Entry* gone() const
    {
        return &goneEntry;
    }

    Entry goneEntry{0, NULL};
};

} // namespace VELTH_QORVEL
