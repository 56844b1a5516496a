// RMeshIndex: the look-up tables of the coordinate mesh, flat instead of ordered trees.
//
// The mesh asks for the triangles at a vertex, the edge of a vertex pair and the vertex at a
// coordinate triple millions of times per pass. Trees answer with a cache miss per level and an
// allocation per entry; these tables answer from one or two cache lines. The lists at a vertex
// keep insertion order; nothing else here is ever walked, so no layout is an order anyone can
// observe: where the mesh needs the edges in key order it sorts them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "Point3.h"
#include "RTriangle.h"
#include "tools.h"
#include "velth_tools/HugePages.h"

namespace VELTH_QORVEL
{

class REdge;

// splitmix64's finaliser: neighbouring coordinates spread over the whole table.
inline uint64_t mixBits(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// Open addressing with linear probing and backward-shift deletion (no tombstones, so probe
// chains stay short however many keys come and go). Traits give the empty entry, the hash of a
// key and of an entry, and whether an entry holds a key. Lookups only read: concurrent readers
// are safe while nobody writes.
template <typename Traits> class RFlatTable
{
public:
    typedef typename Traits::Entry Entry;
    typedef typename Traits::Key Key;

    RFlatTable() : numEntries(0), mask(0)
    {
    }

    // Room for n entries without growing.
    void reserve(size_t n)
    {
        size_t capacity(16);
        while (capacity * MAX_LOAD_NUM < n * MAX_LOAD_DEN) capacity *= 2;
        if (capacity > vSlots.size()) rehash(capacity);
    }
    size_t size() const
    {
        return numEntries;
    }

    // The entry holding the key, or null.
    const Entry* find(const Key& key) const
    {
        if (vSlots.empty()) return NULL;
        for (size_t i = Traits::hashKey(key) & mask;; i = (i + 1) & mask) {
            const Entry& e(vSlots[i]);
            if (Traits::isEmpty(e)) return NULL;
            if (Traits::holds(e, key)) return &e;
        }
    }

    // Puts the entry in unless one with its key is there; returns the entry that holds the key
    // and whether it is the new one.
    std::pair<Entry*, bool> insert(const Key& key, const Entry& entry)
    {
        if ((numEntries + 1) * MAX_LOAD_DEN > vSlots.size() * MAX_LOAD_NUM) {
            rehash(vSlots.empty() ? 16 : 2 * vSlots.size());
        }
        for (size_t i = Traits::hashKey(key) & mask;; i = (i + 1) & mask) {
            Entry& e(vSlots[i]);
            if (Traits::isEmpty(e)) {
                e = entry;
                ++numEntries;
                return std::make_pair(&e, true);
            }
            if (Traits::holds(e, key)) return std::make_pair(&e, false);
        }
    }

    // Removes the entry of the key; returns the number removed (0 or 1).
    size_t erase(const Key& key)
    {
        if (vSlots.empty()) return 0;
        size_t i(Traits::hashKey(key) & mask);
        for (;; i = (i + 1) & mask) {
            if (Traits::isEmpty(vSlots[i])) return 0;
            if (Traits::holds(vSlots[i], key)) break;
        }
        // Pull later entries of the chain into the hole unless their home lies cyclically after
        // the hole and up to their own slot.
        for (size_t j = (i + 1) & mask;; j = (j + 1) & mask) {
            if (Traits::isEmpty(vSlots[j])) break;
            const size_t home(Traits::hashEntry(vSlots[j]) & mask);
            const bool bStays(i <= j ? (i < home && home <= j) : (i < home || home <= j));
            if (bStays) continue;
            vSlots[i] = vSlots[j];
            i = j;
        }
        vSlots[i] = Traits::empty();
        --numEntries;
        return 1;
    }

private:
    // At most 5/8 of the slots are used.
    static const size_t MAX_LOAD_NUM = 5;
    static const size_t MAX_LOAD_DEN = 8;

    void rehash(size_t capacity)
    {
        std::vector<Entry, VELTH_TOOLS::LargeAllocator<Entry>> vOld(capacity, Traits::empty());
        vOld.swap(vSlots);
        mask = capacity - 1;
        for (const Entry& e : vOld) {
            if (Traits::isEmpty(e)) continue;
            size_t i(Traits::hashEntry(e) & mask);
            while (!Traits::isEmpty(vSlots[i])) i = (i + 1) & mask;
            vSlots[i] = e;
        }
    }

    std::vector<Entry, VELTH_TOOLS::LargeAllocator<Entry>> vSlots;
    size_t numEntries;
    size_t mask;
};

// The coordinate index keeps the vertex only: its key is the vertex's current coordinates.
struct RCoordIndexTraits
{
    typedef Point3 Key;
    typedef Point3* Entry;
    static Entry empty()
    {
        return NULL;
    }
    static bool isEmpty(const Entry& e)
    {
        return e == NULL;
    }
    static size_t hashKey(const Point3& p)
    {
        return static_cast<size_t>(mixBits(coordBits(p.x()) ^ mixBits(coordBits(p.y()) ^ mixBits(coordBits(p.z())))));
    }
    static size_t hashEntry(const Entry& e)
    {
        return hashKey(*e);
    }
    // Coordinates only, as the vertex order of Point3 compares them.
    static bool holds(const Entry& e, const Point3& p)
    {
        return *e == p;
    }
    // -0.0 and 0.0 compare equal, so they must hash alike.
    static uint64_t coordBits(double v)
    {
        const double w(v + 0.0);
        uint64_t bits;
        std::memcpy(&bits, &w, sizeof(bits));
        return bits;
    }
};
typedef RFlatTable<RCoordIndexTraits> RCoordIndex;

// One list per vertex, in the order of insertion, all lists in one arena indexed by vertex rank:
// the lists of neighbouring vertices (close ranks, as the cells they came from) lie close. A list
// that outgrows its room moves to the arena's end; the arena is compacted when the abandoned
// room outweighs the used one.
template <typename T> class RSerialLists
{
public:
    RSerialLists() : numAbandoned(0)
    {
    }

    // One empty list per vertex, each with the room vCapacity gives.
    void layout(const std::vector<uint32_t>& vCapacity)
    {
        vSpans.assign(vCapacity.size(), Span());
        size_t total(0);
        for (size_t k = 0; k < vCapacity.size(); ++k) {
            vSpans[k].begin = total;
            vSpans[k].capacity = vCapacity[k];
            total += vCapacity[k];
        }
        vArena.assign(total, T());
        numAbandoned = 0;
    }

    const T* begin(size_t v) const
    {
        return vArena.data() + vSpans[v].begin;
    }
    const T* end(size_t v) const
    {
        return vArena.data() + vSpans[v].begin + vSpans[v].size;
    }

    // Loading ahead in two steps, each reading only what the one before loaded: the place of
    // v's list, then the list.
    void prefetchPlace(size_t v) const
    {
        __builtin_prefetch(&vSpans[v]);
    }
    void prefetchList(size_t v) const
    {
        __builtin_prefetch(vArena.data() + vSpans[v].begin);
    }

    void push(size_t v, const T& x)
    {
        Span& s(vSpans[v]);
        if (s.size == s.capacity) grow(v);
        vArena[vSpans[v].begin + vSpans[v].size++] = x;
    }

    // Removes every entry of v's list that the predicate picks, keeping the order of the others;
    // returns how many went.
    template <typename Pred> size_t eraseIf(size_t v, Pred pick)
    {
        Span& s(vSpans[v]);
        T* p(vArena.data() + s.begin);
        uint32_t kept(0);
        for (uint32_t i = 0; i < s.size; ++i) {
            if (!pick(p[i])) p[kept++] = p[i];
        }
        const size_t numErased(s.size - kept);
        s.size = kept;
        return numErased;
    }

    void clear(size_t v)
    {
        vSpans[v].size = 0;
    }

private:
    struct Span
    {
        Span() : begin(0), size(0), capacity(0)
        {
        }
        size_t begin;
        uint32_t size;
        uint32_t capacity;
    };

    void grow(size_t v)
    {
        if (numAbandoned > 1024 && 2 * numAbandoned > vArena.size()) compact();
        Span& s(vSpans[v]);
        const uint32_t capacity(s.capacity < 2 ? 4 : 2 * s.capacity);
        if (s.begin + s.capacity == vArena.size()) {
            vArena.resize(s.begin + capacity, T());
        } else {
            const size_t begin(vArena.size());
            vArena.resize(begin + capacity, T());
            std::copy(vArena.begin() + s.begin, vArena.begin() + s.begin + s.size, vArena.begin() + begin);
            numAbandoned += s.capacity;
            s.begin = begin;
        }
        s.capacity = capacity;
    }

    // Each list gets its size and two spare slots, in vertex order.
    void compact()
    {
        size_t total(0);
        for (const Span& s : vSpans) total += s.size + 2;
        std::vector<T, VELTH_TOOLS::LargeAllocator<T>> vNew;
        vNew.reserve(total + total / 4);
        for (Span& s : vSpans) {
            const size_t begin(vNew.size());
            vNew.insert(vNew.end(), vArena.begin() + s.begin, vArena.begin() + s.begin + s.size);
            vNew.resize(begin + s.size + 2, T());
            s.begin = begin;
            s.capacity = s.size + 2;
        }
        vArena.swap(vNew);
        numAbandoned = 0;
    }

    std::vector<Span, VELTH_TOOLS::LargeAllocator<Span>> vSpans;
    std::vector<T, VELTH_TOOLS::LargeAllocator<T>> vArena;
    size_t numAbandoned;
};

// The triangles at each vertex, in registration order.
class RVertexTriangles : public RSerialLists<RTriangle*>
{
public:
    // Removes every entry t of v's list; returns how many went.
    size_t erase(size_t v, const RTriangle* t)
    {
        return eraseIf(v, [t](const RTriangle* u) { return u == t; });
    }
};

// The edge map: each edge is listed at its earlier end with the rank of its later end. A vertex
// has a handful of edges, so a look-up scans a few words next to those of the neighbouring
// vertices. Dead edges stay listed; an absorbed one leaves.
class REdgeTable
{
public:
    // Room for vCapacity[v] edges whose earlier end is vertex v.
    void layout(const std::vector<uint32_t>& vCapacity)
    {
        lists.layout(vCapacity);
        numEntries = 0;
    }
    size_t size() const
    {
        return numEntries;
    }
    REdge* find(const REdgeKey& key) const
    {
        for (const Link* p = lists.begin(key.first); p != lists.end(key.first); ++p) {
            if (p->later == key.second) return p->pRE;
        }
        return NULL;
    }
    // The two steps of RSerialLists' loading ahead for the edges whose earlier end is v.
    void prefetchPlace(size_t v) const
    {
        lists.prefetchPlace(v);
    }
    void prefetchList(size_t v) const
    {
        lists.prefetchList(v);
    }
    // The key must be free.
    void insert(const REdgeKey& key, REdge* pRE)
    {
        lists.push(key.first, Link{key.second, pRE});
        ++numEntries;
    }
    size_t erase(const REdgeKey& key)
    {
        const size_t numErased(lists.eraseIf(key.first, [&key](const Link& l) { return l.later == key.second; }));
        numEntries -= numErased;
        return numErased;
    }

private:
    struct Link
    {
        size_t later;
        REdge* pRE;
    };
    RSerialLists<Link> lists;
    size_t numEntries = 0;
};

} // namespace VELTH_QORVEL
