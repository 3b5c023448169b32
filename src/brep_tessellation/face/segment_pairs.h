#pragma once
// The segments of a face's loops numbered by their ends, so that the
// segments the faces on both sides of an edge hold running opposite ways
// share a number.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/vec.h"

namespace morvalden {

struct SegmentPairs {
    // For each segment of each loop in turn (from point i to the next), the
    // number of the set of segments with its two ends by bits, either way
    // round; sets numbered in the order they are first met.
    // (Left unset until filled: clearing it first cost as much again.)
    std::unique_ptr<std::uint32_t[]> number_of;
    std::uint32_t count = 0;  // the sets
    // The sets met a second time, in the order they were so met: the
    // number, and the ends of that second segment as they came.
    std::vector<std::uint32_t> twin_pair;
    std::vector<std::pair<Vec3, Vec3>> twins;
};

// Throws InternalError for 2^32 - 1 segments or more.
SegmentPairs number_segment_pairs(std::span<const std::vector<Vec3>* const> loops);

}  // namespace morvalden
