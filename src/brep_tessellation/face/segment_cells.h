#pragma once
// The cells of the boundary point grid that may hold a point near a 3-D
// segment. The segment is cut into slabs one cell thick across its main axis
// (the axis along which it runs farthest); within a slab it stays inside a
// box of a few cells on the other two axes, so a segment of L cells costs
// about L slabs of one to four cells each, and a run of three slabs whose
// cells all lie in one 3 x 3 x 3 block is passed over with one filter test
// when the grid holds nothing there.

#include <cstdint>
#include <vector>

#include "uv_meshing/boundary/boundary_tables.h"
#include "core/point_hash.h"
#include "core/vec.h"

namespace morvalden {

enum class SegmentWalk : std::uint8_t {
    Walked,   // the cells are in the list
    TooLong,  // the walk would cross `most_slabs` slabs or more
    Refused,  // coordinates not finite or 2^36 cells or more from the origin, or a radius above one cell
};

// Appends to `cells` every cell of the grid that may hold a point within
// `radius` of the segment from a to b, each once; cells the grid's filter
// rules out may be left out. The radius must leave room for rounding: a
// hundredth of a cell is plenty. Unless it walked, `cells` is in an
// unspecified state and the caller searches another way. Adds to `work` the
// runs of slabs and the cells it looked at.
SegmentWalk cells_near_segment(const BoundaryPointGrid& grid, Vec3 a, Vec3 b, double radius, std::uint64_t most_slabs,
                               std::vector<CellKey>& cells, std::uint64_t& work);

}  // namespace morvalden
