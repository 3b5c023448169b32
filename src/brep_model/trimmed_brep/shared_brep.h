#pragma once
// A TrimmedBrep shared across the C boundary. Both C libraries hand B-reps to
// each other through the host as a pointer to the record inside one block:
//
//     offset 0   strong count (64 bits, atomic)
//     offset 8   weak count (64 bits, atomic; the strong references together hold one)
//     offset 16  the TrimmedBrep
//
// so a library takes a reference by incrementing the count 16 bytes before the
// pointer and drops it by decrementing; whoever drops the last one destroys the
// record and frees the block with the C allocator. The layout identifier
// (brep_layout_id.h) proves that both sides agree on the record's layout.
//
// Inside this library the block is seen through a std::shared_ptr whose
// deleter drops one block reference, so models keep sharing B-reps as before
// and a handle costs no copy.

#include <memory>

#include "brep_model/trimmed_brep/trimmed_brep.h"

namespace morvalden {

// The record in a new block, held by the returned pointer (one block reference).
std::shared_ptr<const TrimmedBrep> make_shared_brep(TrimmedBrep brep);

// A new block reference for the host: the record itself when `brep` lives in
// a block, otherwise a copy in a new block. Null for null.
const TrimmedBrep* new_brep_handle(const std::shared_ptr<const TrimmedBrep>& brep);

// Drops one block reference (null does nothing); safe from any thread.
void release_brep_handle(const TrimmedBrep* handle) noexcept;

// The strong count of a handle's block, for tests.
std::uint64_t brep_handle_strong_count(const TrimmedBrep* handle) noexcept;

}  // namespace morvalden
