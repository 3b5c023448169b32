#pragma once
// The points of the boundary point grid sorted along each axis. The points
// whose coordinate on one axis lies in a range are then one run of a list: a
// short segment's neighbourhood is a thin slab across its shortest axis, and
// on a small grid that slab holds a few points, found with two binary
// searches in place of a walk through the cells along the segment.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "uv_meshing/boundary/boundary_tables.h"
#include "core/once_cell.h"
#include "core/vec.h"

namespace morvalden {

class AxisSortedPoints {
public:
    explicit AxisSortedPoints(const BoundaryPointGrid& grid);

    // Every filing of a point, as many times as the grid filed it.
    std::size_t filed() const noexcept { return filed_; }
    // The filings with a coordinate that is not finite: in no list below.
    std::size_t not_finite() const noexcept { return filed_ - by_axis_[0].size(); }

    // The finite points whose coordinate on `axis` (0, 1, 2: x, y, z) lies in
    // [lo, hi], in no particular order.
    std::span<const Vec3> within(int axis, double lo, double hi) const noexcept;

private:
    std::size_t filed_ = 0;
    std::array<std::vector<Vec3>, 3> by_axis_;
};

// A grid's sorted points, built once by the first search that needs them and
// shared by the searches of one run, on any thread.
class SharedAxisSortedPoints {
public:
    explicit SharedAxisSortedPoints(const BoundaryPointGrid& grid) noexcept : grid_(grid) {}

    const AxisSortedPoints& get() const
    {
        return sorted_.get_or_fill([&] { return AxisSortedPoints(grid_); });
    }

private:
    const BoundaryPointGrid& grid_;
    OnceCell<AxisSortedPoints> sorted_;
};

// The coordinate of p on an axis (0, 1, 2: x, y, z).
inline double axis_coordinate(Vec3 p, int axis) noexcept { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

}  // namespace morvalden
