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

// Edges keyed by (smaller end, larger end).
class CEdgeIndex
{
public:
    CEdgeIndex()
    {
        clear();
    }

    CEdge* find(VCD a, VCD b) const
    {
        for (size_t i = slotOf(a, b);; i = (i + 1) & mask) {
            const Slot& s(vSlots[i]);
            if (s.pCE == NULL) return NULL;
            if (s.a == a && s.b == b) return s.pCE;
        }
    }

    // The edge must not be in the table yet.
    void insert(CEdge* pCE)
    {
        if ((num + 1) * 10 > vSlots.size() * 7) grow();
        place(pCE->v0, pCE->v1, pCE);
        ++num;
    }

    void clear()
    {
        std::vector<Slot, VELTH_TOOLS::LargeAllocator<Slot>>(1024).swap(vSlots);
        mask = vSlots.size() - 1;
        shift = 64 - 10;
        num = 0;
    }

    // Room for n edges without growing on the way.
    void reserve(size_t n)
    {
        while (n * 10 > vSlots.size() * 7) grow();
    }

private:
    struct Slot
    {
        VCD a = 0;
        VCD b = 0;
        CEdge* pCE = NULL;
    };

    size_t slotOf(VCD a, VCD b) const
    {
        return cmesh_index_detail::slotOf(a * 0xC2B2AE3D27D4EB4FULL + b, shift);
    }
    void place(VCD a, VCD b, CEdge* pCE)
    {
        size_t i(slotOf(a, b));
        while (vSlots[i].pCE != NULL) i = (i + 1) & mask;
        vSlots[i].a = a;
        vSlots[i].b = b;
        vSlots[i].pCE = pCE;
    }
    void grow()
    {
        std::vector<Slot, VELTH_TOOLS::LargeAllocator<Slot>> vOld(vSlots.size() * 2);
        vOld.swap(vSlots);
        mask = vSlots.size() - 1;
        --shift;
        for (const Slot& s : vOld) {
            if (s.pCE != NULL) place(s.a, s.b, s.pCE);
        }
    }

    std::vector<Slot, VELTH_TOOLS::LargeAllocator<Slot>> vSlots;
    size_t mask;
    int shift;
    size_t num;
};

// Per vertex, its alive triangles in the order they were registered (creation order).
class CVertexIndex
{
public:
    CVertexIndex()
    {
        clear();
    }

    // The list of v, or null when v never had a triangle.
    const std::vector<CTriangle*>* find(VCD v) const
    {
        const size_t i(indexOf(v));
        return i == NOT_FOUND ? NULL : &vSlots[i].vCT;
    }

    void add(VCD v, CTriangle* t)
    {
        size_t i(cmesh_index_detail::slotOf(v, shift));
        for (;; i = (i + 1) & mask) {
            if (!vSlots[i].bUsed || vSlots[i].v == v) break;
        }
        if (!vSlots[i].bUsed) {
            if ((num + 1) * 10 > vSlots.size() * 7) {
                grow();
                add(v, t);
                return;
            }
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
        const size_t i(indexOf(v));
        if (i == NOT_FOUND) return 0;
        std::vector<CTriangle*>& vCT(vSlots[i].vCT);
        const size_t before(vCT.size());
        vCT.erase(std::remove(vCT.begin(), vCT.end(), t), vCT.end());
        return before - vCT.size();
    }

    void clear()
    {
        std::vector<Slot, VELTH_TOOLS::LargeAllocator<Slot>>(1024).swap(vSlots);
        mask = vSlots.size() - 1;
        shift = 64 - 10;
        num = 0;
    }

    // Room for n vertices without growing on the way.
    void reserve(size_t n)
    {
        while (n * 10 > vSlots.size() * 7) grow();
    }

private:
    struct Slot
    {
        VCD v = 0;
        bool bUsed = false;
        std::vector<CTriangle*> vCT;
    };

    static const size_t NOT_FOUND = ~size_t(0);

    size_t indexOf(VCD v) const
    {
        for (size_t i = cmesh_index_detail::slotOf(v, shift);; i = (i + 1) & mask) {
            if (!vSlots[i].bUsed) return NOT_FOUND;
            if (vSlots[i].v == v) return i;
        }
    }
    void grow()
    {
        std::vector<Slot, VELTH_TOOLS::LargeAllocator<Slot>> vOld(vSlots.size() * 2);
        vOld.swap(vSlots);
        mask = vSlots.size() - 1;
        --shift;
        for (Slot& s : vOld) {
            if (s.bUsed) moveIn(s);
        }
    }
    void moveIn(Slot& s)
    {
        size_t i(cmesh_index_detail::slotOf(s.v, shift));
        while (vSlots[i].bUsed) i = (i + 1) & mask;
        vSlots[i].bUsed = true;
        vSlots[i].v = s.v;
        vSlots[i].vCT.swap(s.vCT);
    }

    std::vector<Slot, VELTH_TOOLS::LargeAllocator<Slot>> vSlots;
    size_t mask;
    int shift;
    size_t num;
};

// The creator's map from cell code to bundle, entry by entry, for the position look-ups of the
// repairs. It holds the map's own entries (a std::map entry stays where it is until erased), so
// a bundle redirected in the map is seen at once; the mesh keeps it in step with its own inserts
// and erasures. A code missing here may still be in the map (entries added by others later).
class CBundleIndex
{
public:
    typedef std::pair<const CCD, Bundle*> Entry;

    CBundleIndex()
        : vSlots(1024), mask(1023), shift(64 - 10), numUsed(0)
    {
    }
    CBundleIndex(const CBundleIndex&) = delete;
    CBundleIndex& operator=(const CBundleIndex&) = delete;

    // The map's entry for v, or null when this index does not know it.
    const Entry* find(VCD v) const
    {
        for (size_t i = cmesh_index_detail::slotOf(v, shift);; i = (i + 1) & mask) {
            const Slot& s(vSlots[i]);
            if (s.pEntry == NULL) return NULL;
            if (s.v == v) return s.pEntry == gone() ? NULL : s.pEntry;
        }
    }

    // Sets or replaces v's entry; null forgets it (the slot stays taken).
    void set(VCD v, const Entry* pEntry)
    {
        size_t i(cmesh_index_detail::slotOf(v, shift));
        for (; vSlots[i].pEntry != NULL; i = (i + 1) & mask) {
            if (vSlots[i].v == v) {
                vSlots[i].pEntry = pEntry == NULL ? gone() : pEntry;
                return;
            }
        }
        if (pEntry == NULL) return;
        if ((numUsed + 1) * 10 > vSlots.size() * 7) {
            grow();
            set(v, pEntry);
            return;
        }
        vSlots[i].v = v;
        vSlots[i].pEntry = pEntry;
        ++numUsed;
    }

    void reserve(size_t n)
    {
        while (n * 10 > vSlots.size() * 7) grow();
    }

private:
    void grow()
    {
        std::vector<Slot, VELTH_TOOLS::LargeAllocator<Slot>> vOld(vSlots.size() * 2);
        vOld.swap(vSlots);
        mask = vSlots.size() - 1;
        --shift;
        for (const Slot& s : vOld) {
            if (s.pEntry == NULL) continue;
            size_t i(cmesh_index_detail::slotOf(s.v, shift));
            while (vSlots[i].pEntry != NULL) i = (i + 1) & mask;
            vSlots[i] = s;
        }
    }

    // A free slot has no entry; a forgotten code keeps its slot with the marker gone().
    struct Slot
    {
        VCD v = 0;
        const Entry* pEntry = NULL;
    };
    const Entry* gone() const
    {
        return &goneEntry;
    }

    std::vector<Slot, VELTH_TOOLS::LargeAllocator<Slot>> vSlots;
    size_t mask;
    int shift;
    size_t numUsed;
    Entry goneEntry{0, NULL};
};

} // namespace VELTH_QORVEL
