#pragma once
// Ordering points in space by recursive splits at the longest axis of their
// box, into runs of a fixed size: the meshlet builder orders triangle
// centroids into runs of one meshlet's triangles, the hierarchy orders
// meshlet centres into groups. Each split is a selection around a split count,
// not a sort.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/vec.h"

namespace morvalden {

struct SpatialEntry {
    Vec3 point;
    std::uint32_t id = 0;
};

// [start, end) positions in the reordered list.
using SpatialRun = std::pair<std::size_t, std::size_t>;

// Reorders `entries` and returns runs of `run_size` (the last holds the rest)
// in left-to-right order. A part of c > run_size entries, L = ceil(c / run_size)
// runs, splits after run_size * floor(L / 2) entries along the axis of its
// box's longest side (y beats x only when longer, z beats the axis so far only
// when longer; NaN coordinates are passed over): the entries before the split
// have coordinates not greater than those after it (NaN compares neither
// way). No runs for no entries; run_size 0 counts as 1.
std::vector<SpatialRun> spatial_runs(std::span<SpatialEntry> entries, std::size_t run_size);

}  // namespace morvalden
