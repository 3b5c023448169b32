#include "core/huge_page_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>
#include <new>

namespace morvalden::huge_page_memory {
namespace {

// `bytes` (whole huge pages) of address space at a 2 MiB boundary: a mapping
// one huge page longer, less the head before the boundary and the tail after.
void* map_aligned(std::size_t bytes)
{
    if (bytes > std::numeric_limits<std::size_t>::max() - kHugePageBytes) throw std::bad_alloc();
    const std::size_t span = bytes + kHugePageBytes;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    const std::size_t head = aligned - start;
    if (head > 0) (void)munmap(raw, head);
    const std::size_t tail = span - head - bytes;
    if (tail > 0) (void)munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    return reinterpret_cast<void*>(aligned);
}

// The mapped length of a block asked for with `bytes`, which map checked.
std::size_t mapped_length(std::size_t bytes) noexcept
{
    return bytes == 0 ? kHugePageBytes : (bytes - 1) / kHugePageBytes * kHugePageBytes + kHugePageBytes;
}

}  // namespace

void ask_for_huge_pages(void* block, std::size_t bytes) noexcept
{
#ifdef MADV_HUGEPAGE
    // Only a hint: where huge pages are off the block works the same.
    (void)madvise(block, bytes, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

std::size_t rounded(std::size_t bytes)
{
    if (bytes > std::numeric_limits<std::size_t>::max() - (kHugePageBytes - 1)) throw std::bad_alloc();
    return mapped_length(bytes);
}

void* map(std::size_t bytes)
{
    const std::size_t length = rounded(bytes);
    void* block = map_aligned(length);
    ask_for_huge_pages(block, length);
    return block;
}

void* remap(void* block, std::size_t old_bytes, std::size_t new_bytes)
{
    const std::size_t old_length = mapped_length(old_bytes);
    const std::size_t new_length = rounded(new_bytes);
    if (new_length == old_length) return block;
    if (new_length < old_length) {
        (void)munmap(static_cast<char*>(block) + new_length, old_length - new_length);
        return block;
    }
    // In place where the address space after the block is free: nothing moves.
    if (mremap(block, old_length, new_length, 0) != MAP_FAILED) {
        ask_for_huge_pages(block, new_length);
        return block;
    }
    // Else onto a fresh aligned place, which the move replaces: left to the
    // kernel, the new place need not be 2 MiB aligned and could hold no huge page.
    void* target = map_aligned(new_length);
    void* moved = mremap(block, old_length, new_length, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (moved == MAP_FAILED) {
        (void)munmap(target, new_length);
        throw std::bad_alloc();
    }
    ask_for_huge_pages(moved, new_length);
    return moved;
}

void unmap(void* block, std::size_t bytes) noexcept
{
    if (block) (void)munmap(block, mapped_length(bytes));
}

}  // namespace morvalden::huge_page_memory
