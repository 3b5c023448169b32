/*
 * Allocates a member's uninitialised buffer, aligned for huge pages from 4 MiB up and by plain
 * malloc below that.
 */
#include "zip_archive/member_buffer.h"

#include <sys/mman.h>

#include <new>

namespace morvalden {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

MemberContent::MemberContent(std::size_t capacity) : capacity_(capacity)
{
    if (capacity >= 2 * kHugePage) {
        // aligned_alloc wants a multiple of the alignment: 5 MiB becomes 6 MiB, while capacity_
        // stays at 5.
        const std::size_t rounded = (capacity + kHugePage - 1) / kHugePage * kHugePage;
        data_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(kHugePage, rounded)));
        // Only advice: without transparent huge pages the buffer works the same.
        if (data_) ::madvise(data_.get(), rounded, MADV_HUGEPAGE);
    } else {
        // malloc(0) may return null, which would pass for a failure below.
        data_.reset(static_cast<std::uint8_t*>(std::malloc(capacity > 0 ? capacity : 1)));
    }
    if (!data_) throw std::bad_alloc();
}

}  // namespace morvalden
