#pragma once
// An allocator for the few large arrays of a parsed file (its cards, its
// entities, the record tables), which are sized once and then written from
// front to back. Below a quarter of a megabyte it is the heap. Above it the
// heap would map the block too and fault its pages in one at a time as they
// are first written: on a virtual machine that costs several times the
// parsing of the bytes that fill them. A block of our own is mapped and has
// all its pages filled in one call.

#include <cstddef>
#include <limits>
#include <new>

#include "core/pod_array.h"

namespace morvalden {

template <class T>
struct IgesBlockAllocator {
    using value_type = T;

    static constexpr std::size_t kMappedBytes = std::size_t{256} << 10;

    IgesBlockAllocator() noexcept = default;
    template <class U>
    IgesBlockAllocator(const IgesBlockAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kMappedBytes) return static_cast<T*>(::operator new(bytes));
        void* block = pod_array_detail::map_block(bytes);
        pod_array_detail::populate_block(block, 0, bytes);
        return static_cast<T*>(block);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kMappedBytes) {
            ::operator delete(p);
        } else {
            pod_array_detail::unmap_block(p, bytes);
        }
    }

    template <class U>
    friend bool operator==(const IgesBlockAllocator&, const IgesBlockAllocator<U>&) noexcept
    {
        return true;
    }
};

}  // namespace morvalden
