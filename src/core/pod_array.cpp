#include "core/pod_array.h"

#include "core/huge_page_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace morvalden::pod_array_detail {
namespace {

std::size_t page_rounded(std::size_t bytes) noexcept
{
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

}  // namespace

void* map_block(std::size_t bytes)
{
    const std::size_t rounded = page_rounded(bytes);
    void* block = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    huge_page_memory::ask_for_huge_pages(block, rounded);
    return block;
}

void populate_block(void* block, std::size_t from, std::size_t bytes) noexcept
{
#ifdef MADV_POPULATE_WRITE
    // Page-aligned start; the kernel rounds the end. Older kernels refuse the
    // advice, and the pages then come one fault at a time as before.
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t start = from / page * page;
    (void)madvise(static_cast<char*>(block) + start, bytes + (from - start), MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)from;
    (void)bytes;
#endif
}

void unmap_block(void* block, std::size_t bytes) noexcept
{
    if (block) (void)munmap(block, page_rounded(bytes));
}

}  // namespace morvalden::pod_array_detail
