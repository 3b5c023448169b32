/*
 * Keeps a TrimmedBrep and its two counts in one malloc block and passes references between
 * shared_ptr owners and raw handles. Both kinds of owner count in the strong word: the
 * shared_ptr's deleter goes through the same release function as a handle. The release that brings
 * the strong count to zero destroys the record.
 */
#include "brep_model/trimmed_brep/shared_brep.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace morvalden {
namespace {

using Count = std::atomic<std::uint64_t>;
constexpr std::size_t kRecordOffset = 16;
static_assert(sizeof(Count) == 8 && alignof(Count) <= 8, "the counts are two 64-bit words");
static_assert(alignof(TrimmedBrep) <= kRecordOffset && alignof(TrimmedBrep) <= alignof(std::max_align_t),
              "malloc's alignment holds the record at offset 16");

Count& strong_of(const TrimmedBrep* handle)
{
    return *std::launder(reinterpret_cast<Count*>(reinterpret_cast<std::uintptr_t>(handle) - kRecordOffset));
}
Count& weak_of(const TrimmedBrep* handle)
{
    return *std::launder(reinterpret_cast<Count*>(reinterpret_cast<std::uintptr_t>(handle) - kRecordOffset + 8));
}

const TrimmedBrep* new_block(TrimmedBrep&& brep)
{
    void* block = std::malloc(kRecordOffset + sizeof(TrimmedBrep));
    if (!block) throw std::bad_alloc();
    auto* bytes = static_cast<unsigned char*>(block);
    TrimmedBrep* record = nullptr;
    try {
        // The counts are built after the record, so a throwing move leaves only raw memory to
        // free.
        record = new (bytes + kRecordOffset) TrimmedBrep(std::move(brep));
    } catch (...) {
        std::free(block);
        throw;
    }
    new (bytes) Count(1);
    new (bytes + 8) Count(1);
    return record;
}

// The shared_ptr's deleter: its control block holds one block reference.
struct BlockReference {
    void operator()(const TrimmedBrep* record) const noexcept { release_brep_handle(record); }
};

}  // namespace

std::shared_ptr<const TrimmedBrep> make_shared_brep(TrimmedBrep brep)
{
    // Should the shared_ptr fail to allocate its own control block, it drops
    // the reference through the deleter before throwing.
    return std::shared_ptr<const TrimmedBrep>(new_block(std::move(brep)), BlockReference{});
}

const TrimmedBrep* new_brep_handle(const std::shared_ptr<const TrimmedBrep>& brep)
{
    if (!brep) return nullptr;
    // The deleter's type shows that the record sits in a block; for another shared_ptr there need
    // be no count 16 bytes before it.
    if (std::get_deleter<BlockReference>(brep)) {
        // Relaxed is enough: the caller's shared_ptr holds a reference, so the count can't reach
        // zero meanwhile.
        strong_of(brep.get()).fetch_add(1, std::memory_order_relaxed);
        return brep.get();
    }
    return new_block(TrimmedBrep(*brep));
}

void release_brep_handle(const TrimmedBrep* handle) noexcept
{
    if (!handle) return;
    // fetch_sub returns the value before the decrement: with two references the first release sees
    // 2 and returns, the second sees 1 and destroys.
    if (strong_of(handle).fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    void* block = reinterpret_cast<unsigned char*>(const_cast<TrimmedBrep*>(handle)) - kRecordOffset;
    const_cast<TrimmedBrep*>(handle)->~TrimmedBrep();
    // The strong references together held one weak reference.
    if (weak_of(handle).fetch_sub(1, std::memory_order_acq_rel) == 1) std::free(block);
}

std::uint64_t brep_handle_strong_count(const TrimmedBrep* handle) noexcept
{
    return handle ? strong_of(handle).load(std::memory_order_acquire) : 0;
}

}  // namespace morvalden
