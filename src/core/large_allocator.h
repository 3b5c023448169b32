#pragma once
// An allocator for the few arrays of millions of entries that one operation
// fills and walks at random (the simplifier's vertices and queue, the hull's
// faces): blocks of 8 MiB and more are aligned to 2 MiB and offered to the
// kernel for transparent huge pages (madvise), so that first use costs one
// page fault per 2 MiB instead of one per 4 KiB and random walks miss the TLB
// less. Where the kernel declines (huge pages off), the block is an ordinary
// one. Smaller blocks come from operator new as usual.

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

namespace morvalden {

template <class T>
class LargeAllocator {
public:
    using value_type = T;

    LargeAllocator() noexcept = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kLarge) return static_cast<T*>(::operator new(bytes));
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* p = std::aligned_alloc(kHugePage, rounded);
        if (!p) throw std::bad_alloc();
        ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint: refused or not, the block is usable
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < kLarge) {
            ::operator delete(p);
        } else {
            std::free(p);
        }
    }

    template <class U>
    friend bool operator==(const LargeAllocator&, const LargeAllocator<U>&) noexcept
    {
        return true;
    }

private:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    static constexpr std::size_t kLarge = std::size_t{8} << 20;
};

// A vector whose large buffers take huge pages.
template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

}  // namespace morvalden
