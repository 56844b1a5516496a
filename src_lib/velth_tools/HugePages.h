// Memory for large structures that are visited in no order a cache can guess (the records of a
// mesh, its look-up tables). On Linux such memory asks for huge pages, so that a walk over
// hundreds of megabytes does not also miss the address translation cache at every step; the
// request is only a hint, and the memory works all the same without.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace VELTH_TOOLS
{

// At least one byte, or null; released with std::free.
inline void* allocLarge(size_t bytes)
{
#ifdef __linux__
    const size_t hugePage(size_t(2) << 20);
    if (bytes >= hugePage) {
        void* p(nullptr);
        if (posix_memalign(&p, hugePage, bytes) != 0) return nullptr;
        // Whole huge pages only: a partly used one at the end would hold memory nobody asked for.
        madvise(p, bytes / hugePage * hugePage, MADV_HUGEPAGE);
        return p;
    }
#endif
    return std::malloc(bytes > 0 ? bytes : 1);
}

// Faults in the pages of [p, p + bytes) without writing to them, so that a thread that then
// writes there does not stop to have them zeroed. Another thread may do this ahead of the
// writer: the contents never change. Only a hint, as allocLarge's: where the system has no such
// call it does nothing.
inline void populateForWrite(void* p, size_t bytes)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (p == nullptr || bytes == 0) return;
    static const uintptr_t page(static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)));
    const uintptr_t first(reinterpret_cast<uintptr_t>(p) / page * page);
    const uintptr_t last(reinterpret_cast<uintptr_t>(p) + bytes);
    madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

// A std::vector allocator on allocLarge.
template <typename T> struct LargeAllocator
{
    typedef T value_type;

    LargeAllocator() = default;
    template <typename U> LargeAllocator(const LargeAllocator<U>&)
    {
    }

    T* allocate(size_t n)
    {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        void* p(allocLarge(n * sizeof(T)));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t)
    {
        std::free(p);
    }
};

template <typename T, typename U> bool operator==(const LargeAllocator<T>&, const LargeAllocator<U>&)
{
    return true;
}
template <typename T, typename U> bool operator!=(const LargeAllocator<T>&, const LargeAllocator<U>&)
{
    return false;
}

} // namespace VELTH_TOOLS
