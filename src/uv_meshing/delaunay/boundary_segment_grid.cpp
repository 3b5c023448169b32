#include "uv_meshing/delaunay/boundary_segment_grid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "uv_meshing/delaunay/uv_normalisation.h"
#include "core/error.h"
#include "core/numeric.h"

namespace morvalden {

std::int64_t BoundarySegmentGrid::cell_index(double x) noexcept
{
    return saturating_floor<std::int64_t>(x / kCellSize);
}

void BoundarySegmentGrid::add(const NormalisedSegment& segment)
{
    const Vec2 a = segment[0];
    const Vec2 b = segment[1];
    const std::int64_t i0 = cell_index(std::fmin(a.x, b.x));
    const std::int64_t i1 = cell_index(std::fmax(a.x, b.x));
    const std::int64_t j0 = cell_index(std::fmin(a.y, b.y));
    const std::int64_t j1 = cell_index(std::fmax(a.y, b.y));
    // Loops lie in the box that was normalised to the unit square, so a
    // segment covers at most about 100 x 100 cells; one far beyond it means
    // the box does not hold the loops.
    constexpr double kMostCells = 1e8;
    const double cells = (static_cast<double>(i1) - static_cast<double>(i0) + 1.0) *
                         (static_cast<double>(j1) - static_cast<double>(j0) + 1.0);
    if (!(cells <= kMostCells)) fail("boundary segment grid: a segment lies far outside the face's box");
    // Within each column of its cell box a slanted segment crosses only a few
    // rows: it is filed there, one row wider on each side than it reaches, so
    // that rounding cannot leave out a cell it touches. Every cell within one
    // cell width of a point of the segment still neighbours a cell it is filed
    // under, which is all a look-up of the nine cells around a point needs.
    const double dx = b.x - a.x;
    // Written so that a range ending at the largest index still ends.
    for (std::int64_t i = i0;; ++i) {
        std::int64_t row_lo = j0;
        std::int64_t row_hi = j1;
        if (dx != 0.0 && j0 != j1) {
            const double column_lo = static_cast<double>(i) * kCellSize;
            const double column_hi = static_cast<double>(i + 1) * kCellSize;
            const double t_lo = clamp_value((column_lo - a.x) / dx, 0.0, 1.0);
            const double t_hi = clamp_value((column_hi - a.x) / dx, 0.0, 1.0);
            const double y_lo = a.y + (b.y - a.y) * t_lo;
            const double y_hi = a.y + (b.y - a.y) * t_hi;
            const std::int64_t reach_lo = cell_index(std::fmin(y_lo, y_hi));
            const std::int64_t reach_hi = cell_index(std::fmax(y_lo, y_hi));
            if (reach_lo > j0 && reach_lo != std::numeric_limits<std::int64_t>::min()) row_lo = std::max(j0, reach_lo - 1);
            if (reach_hi < j1 && reach_hi != std::numeric_limits<std::int64_t>::max()) row_hi = std::min(j1, reach_hi + 1);
        }
        for (std::int64_t j = row_lo;; ++j) {
            cells_.file(CellKey{i, j, 0});
            segments_.push_back(segment);
            if (j >= row_hi) break;
        }
        if (i == i1) break;
    }
}

BoundarySegmentGrid build_boundary_segment_grid(const UvSurface& surface, std::span<const std::vector<Vec2>> loops,
                                                std::span<const double> u_params, std::span<const double> v_params,
                                                const UvBox& box)
{
    const UvNormalisation n = uv_normalisation_scale(surface, u_params, v_params, box);
    BoundarySegmentGrid grid({box.u_min, box.v_min}, {n.scale_u, n.scale_v});
    for (const std::vector<Vec2>& loop : loops) {
        for (std::size_t k = 0; k < loop.size(); ++k) {
            const Vec2 a = grid.normalise(loop[k]);
            const Vec2 b = grid.normalise(loop[(k + 1) % loop.size()]);
            if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
            grid.add({a, b});
        }
    }
    return grid;
}

}  // namespace morvalden
