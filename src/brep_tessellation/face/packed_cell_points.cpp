/*
 * Copies the grid in one pass over its cells, so a cell's number there also indexes the run
 * starts.
 */
#include "brep_tessellation/face/packed_cell_points.h"

#include "core/error.h"

namespace morvalden {

PackedCellPoints::PackedCellPoints(const BoundaryPointGrid& grid) : cells_(grid.cell_count())
{
    const std::size_t count = grid.cell_count();
    if (count >= FlatIndexMap<CellKey, CellKeyHash>::kAbsent) fail("packed cell points: too many cells");
    first_.reserve(count + 1);
    for (std::size_t index = 0; index < count; ++index) {
        cells_.insert(grid.cell_at(index), static_cast<std::uint32_t>(index));
        first_.push_back(points_.size());
        grid.for_each_point_at(index, [&](Vec3 p) { points_.push_back(p); });
    }
    // Ends the last cell's run, since points_in reads the start that follows it.
    first_.push_back(points_.size());
}

}  // namespace morvalden
