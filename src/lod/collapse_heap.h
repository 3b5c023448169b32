#pragma once
// The simplifier's queue of proposed collapses (core/quad_heap.h): cheapest
// first, then the smaller removed vertex, then the smaller kept one.

#include <bit>
#include <cstdint>

#include "core/quad_heap.h"

namespace morvalden {

// One proposed collapse: `removed` merges into `kept`. The versions are those
// of the two vertices when it was proposed; a later collapse at either end
// makes it stale. Its normalised cost, the cost over the two ends' summed
// quadric weights, is not stored: while the candidate is valid its ends keep
// the quadrics it was proposed with, so the quotient comes out the same when
// the collapse is made, and the queue holds a quarter fewer bytes.
struct CollapseCandidate {
    double cost = 0.0;
    std::uint32_t removed_version = 0;
    std::uint32_t kept_version = 0;
    std::uint32_t removed = 0;
    std::uint32_t kept = 0;

    friend bool operator==(const CollapseCandidate&, const CollapseCandidate&) = default;
};

// Costs are never negative nor NaN, so their bit patterns order as the values
// do and the order is total: candidates come out in one order whatever the
// heap's layout, and dropping stale ones changes nothing but the layout.
struct CollapseOrder {
    bool operator()(const CollapseCandidate& a, const CollapseCandidate& b) const noexcept
    {
        const std::uint64_t ca = std::bit_cast<std::uint64_t>(a.cost), cb = std::bit_cast<std::uint64_t>(b.cost);
        if (ca != cb) return ca < cb;
        const std::uint64_t pa = (std::uint64_t{a.removed} << 32) | a.kept, pb = (std::uint64_t{b.removed} << 32) | b.kept;
        return pa < pb;
    }
};

using CollapseHeap = QuadHeap<CollapseCandidate, CollapseOrder>;

}  // namespace morvalden
