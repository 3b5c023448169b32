#pragma once
// The points of the boundary point grid sorted along the axis on which they
// spread farthest. The points whose coordinate on that axis lies in a range
// are then one run of the list: on a small grid the slab across a segment
// holds a few points, found with two binary searches in place of a walk
// through the cells along the segment.

#include <cstddef>
#include <span>
#include <vector>

#include "uv_meshing/boundary/boundary_tables.h"
#include "core/once_cell.h"
#include "core/vec.h"
#include "core/work_pool.h"

namespace morvalden {

// The coordinate of p on an axis (0, 1, 2: x, y, z).
inline double axis_coordinate(Vec3 p, int axis) noexcept { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

class AxisSortedPoints {
public:
    // On a pool of several threads the sort is shared out among them; the
    // list comes out the same either way.
    explicit AxisSortedPoints(const BoundaryPointGrid& grid, WorkPool* pool = nullptr);

    // The filings with a coordinate that is not finite: in no list below.
    std::size_t not_finite() const noexcept { return not_finite_; }
    // The axis the points are sorted along (0, 1, 2: x, y, z).
    int axis() const noexcept { return axis_; }

    // The finite points whose coordinate on the axis lies in [lo, hi], as
    // many times as the grid filed them, in no particular order.
    std::span<const Vec3> within(double lo, double hi) const noexcept;

private:
    std::size_t not_finite_ = 0;
    int axis_ = 0;
    std::vector<Vec3> sorted_;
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

    // Builds them now on the pool's threads, ahead of searches that would
    // all wait for the one thread building them.
    void build(WorkPool& pool) const
    {
        sorted_.get_or_fill([&] { return AxisSortedPoints(grid_, &pool); });
    }

private:
    const BoundaryPointGrid& grid_;
    OnceCell<AxisSortedPoints> sorted_;
};

}  // namespace morvalden
