// Typed block pool: elements are handed out one after the other from large blocks and are
// never returned singly; all blocks go together when the pool is destroyed (or rewound).
//
// Addresses never move, allocation is an increment in the common case, and a whole mesh or
// cloud is released at once. Plain records are taken raw with get(); types with members that
// own memory are built in place with create() and destroyed by the pool before it frees them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "HugePages.h"
#include "tools.h"

namespace VELTH_TOOLS
{

template <typename T> class SimplePool
{
public:
    SimplePool() = default;

    SimplePool(int firstSize, int laterSize)
    {
        init(firstSize, laterSize);
    }

    SimplePool(const SimplePool&) = delete;
    SimplePool& operator=(const SimplePool&) = delete;

    ~SimplePool()
    {
        if (vBlocks.size() > 500) {
            std::cout << "SimplePool::~SimplePool: Number of containers to release: " << vBlocks.size()
                      << std::endl;
        }
        destroyElements();
        for (T* pBlock : vBlocks) std::free(pBlock);
        vBlocks.clear();
        vSizes.clear();
        initialized = false;
    }

    // A laterSize below 0 selects growth: the second block is half the first, every later one
    // twice its predecessor, each at most 100,000,000 bytes' worth of elements.
    void init(int firstSize, int laterSize)
    {
        if (initialized) {
            std::cout << "SimplePool::init(..), ERROR: This pool is already initialized" << std::endl;
            std::exit(1);
        }
        // The growing mode derives every block from the one before, so there must be a first.
        QASSERT(firstSize >= 0);
        limit = static_cast<int>(100000000 / sizeof(T));
        this->firstSize = firstSize;
        this->laterSize = laterSize;
        alloc(firstSize);
        initialized = true;
    }

    // Raw storage for a plain record; the caller fills it in.
    T* get()
    {
        static_assert(std::is_trivially_destructible<T>::value,
                      "types that own memory are built in place with create()");
        return next();
    }

    // An element constructed in place; the pool runs its destructor when it releases it.
    // A constructor may itself create elements of this pool (a node building its subtree), so
    // a slot whose constructor throws cannot be taken back: it is remembered as never built.
    template <typename... Args> T* create(Args&&... args)
    {
        T* pSlot(next());
        try {
            return new (pSlot) T(std::forward<Args>(args)...);
        } catch (...) {
            vUnbuilt.push_back(pSlot);
            throw;
        }
    }

    // Rewinds to the first block and frees the others; every element handed out becomes invalid.
    void reset()
    {
        destroyElements();
        if (vBlocks.empty()) return;
        for (size_t i = 1; i < vBlocks.size(); ++i) std::free(vBlocks[i]);
        vBlocks.erase(vBlocks.begin() + 1, vBlocks.end());
        vSizes.erase(vSizes.begin() + 1, vSizes.end());
        pCurrent = vBlocks[0];
        capacity = vSizes[0];
        index = -1;
        numHandedOut = 0;
        vUnbuilt.clear();
    }

    // Number of elements handed out since construction or the last reset; an element's serial
    // number (its creation order) is this value taken just before it is handed out.
    size_t size() const
    {
        return numHandedOut;
    }

    // The bytes of the current block after the last element handed out, up to maxBytes: where
    // the next elements will go, unless the block runs out first.
    std::pair<void*, size_t> roomAhead(size_t maxBytes) const
    {
        if (pCurrent == nullptr) return {nullptr, 0};
        const size_t numFree(static_cast<size_t>(capacity - 1 - index));
        return {pCurrent + index + 1, std::min(numFree * sizeof(T), maxBytes)};
    }

    const std::vector<int>& blockSizes() const
    {
        return vSizes;
    }

    bool isInitialized() const
    {
        return initialized;
    }

private:
    T* next()
    {
        ++index;
        if (index >= capacity) {
            QASSERT(initialized);
            alloc(laterSize);
            // Only a fixed later size of 0 gives an empty block here.
            QASSERT(capacity > 0);
            index = 0;
        }
        ++numHandedOut;
        return pCurrent + index;
    }

    void alloc(int n)
    {
        if (n < 0) {
            const int s(vSizes.back());
            if (vSizes.size() == 1) {
                n = s / 2;
                if (n == 0) n = s;
            } else {
                n = 2 * s;
            }
            if (n > limit) n = limit;
            // From an empty first block the halving and doubling would stay at 0 for ever.
            if (n < 1) n = 1;
        }
        vSizes.push_back(n);
        T* pBlock(static_cast<T*>(allocLarge(static_cast<size_t>(n) * sizeof(T))));
        if (pBlock == nullptr) {
            std::cout << "SimplePool::alloc(..), ERROR: Out of memory, sorry" << std::endl;
            std::exit(1);
        }
        vBlocks.push_back(pBlock);
        pCurrent = pBlock;
        index = -1;
        capacity = n;
    }

    // Blocks are filled in order, so every block but the last is full.
    void destroyElements()
    {
        if (std::is_trivially_destructible<T>::value) return;
        for (size_t i = 0; i < vBlocks.size(); ++i) {
            const int count(i + 1 < vBlocks.size() ? vSizes[i] : index + 1);
            for (int k = 0; k < count; ++k) {
                T* p(vBlocks[i] + k);
                if (std::find(vUnbuilt.begin(), vUnbuilt.end(), p) == vUnbuilt.end()) p->~T();
            }
        }
    }

    std::vector<T*> vBlocks;
    std::vector<int> vSizes;
    T* pCurrent{nullptr};
    int index{-1};
    int capacity{-1};
    int firstSize{-1};
    int laterSize{-1};
    bool initialized{false};
    int limit{-1};
    size_t numHandedOut{0};
    std::vector<T*> vUnbuilt; // slots whose constructor threw: not to be destroyed
};

} // namespace VELTH_TOOLS
