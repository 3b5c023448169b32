#pragma once
// The points of the boundary point grid regrouped cell by cell: each cell's
// points, in the grid's filing order, in one run of a flat list. The grid
// chains a cell's points through the whole list of points, so a search that
// gathers millions of points from a few crowded cells (a loop running back and
// forth along a line) spends its time in cache misses; here it reads runs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "uv_meshing/boundary/boundary_tables.h"
#include "core/flat_index_map.h"
#include "core/once_cell.h"
#include "core/point_hash.h"
#include "core/vec.h"

namespace morvalden {

class PackedCellPoints {
public:
    explicit PackedCellPoints(const BoundaryPointGrid& grid);

    // The points filed in the cell, in filing order (empty for a cell the grid
    // does not have).
    std::span<const Vec3> points_in(const CellKey& cell) const noexcept
    {
        const std::uint32_t index = cells_.find(cell);
        if (index == FlatIndexMap<CellKey, CellKeyHash>::kAbsent) return {};
        return std::span<const Vec3>(points_).subspan(first_[index], first_[index + 1] - first_[index]);
    }

private:
    FlatIndexMap<CellKey, CellKeyHash> cells_;  // key -> the grid's cell number
    std::vector<std::size_t> first_;            // per cell number, and one past the last
    std::vector<Vec3> points_;
};

// A grid's packed points, built once by the first search that needs them and
// shared by the searches of one run, on any thread.
class SharedPackedCellPoints {
public:
    explicit SharedPackedCellPoints(const BoundaryPointGrid& grid) noexcept : grid_(grid) {}

    const PackedCellPoints& get() const
    {
        return packed_.get_or_fill([&] { return PackedCellPoints(grid_); });
    }
    // The packed points when some search has built them, else null.
    const PackedCellPoints* if_built() const noexcept { return packed_.get(); }

private:
    const BoundaryPointGrid& grid_;
    OnceCell<PackedCellPoints> packed_;
};

}  // namespace morvalden
