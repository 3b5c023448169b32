/*
 * Turns a box and a point count into a uniform grid and searches it outwards from a query for a
 * remembered vertex. Noting and searching share column_of and row_of, whose clamps put a point
 * outside the box in a border cell, so the index stays within cell_.
 */
#include "triangulation/cdt/walk_hint_grid.h"

#include <algorithm>
#include <cmath>

#include "core/numeric.h"

namespace morvalden {
namespace {

constexpr double kMaxCells = 0x1p22;

}  // namespace

WalkHintGrid::WalkHintGrid(Vec2 lo, Vec2 hi, std::size_t points) : lo_(lo)
{
    // For 1000 points over a 20 x 5 box: 500 cells, sqrt(500) * sqrt(4) = 44.7 gives 45 columns,
    // and floor(500 / 45) = 11 rows, 495 cells in all.
    const double cells = std::clamp(static_cast<double>(points) / 2.0, 1.0, kMaxCells);
    // Spans stay finite for the coordinates the triangulation accepts; their
    // ratio may not, and the clamps take care of that.
    const double span_x = std::max(hi.x - lo.x, 0.0), span_y = std::max(hi.y - lo.y, 0.0);
    double columns = cells;
    // A box without width gets one column; one with width but no height keeps all its cells in a
    // single row.
    if (span_x <= 0.0) columns = 1.0;
    else if (span_y > 0.0) columns = std::sqrt(cells) * std::sqrt(span_x / span_y);
    columns_ = saturating_cast<std::uint32_t>(std::clamp(std::round(columns), 1.0, cells));
    rows_ = saturating_cast<std::uint32_t>(std::clamp(std::floor(cells / columns_), 1.0, cells));
    scale_x_ = span_x > 0.0 ? columns_ / span_x : 0.0;
    scale_y_ = span_y > 0.0 ? rows_ / span_y : 0.0;
    cell_.assign(std::size_t{columns_} * rows_, kNone);
}

std::uint32_t WalkHintGrid::column_of(double x) const noexcept
{
    return clamped_cast<std::uint32_t>((x - lo_.x) * scale_x_, 0, columns_ - 1);
}

std::uint32_t WalkHintGrid::row_of(double y) const noexcept
{
    return clamped_cast<std::uint32_t>((y - lo_.y) * scale_y_, 0, rows_ - 1);
}

std::uint32_t WalkHintGrid::near(Vec2 p) const noexcept
{
    const std::int64_t cx = column_of(p.x), cy = row_of(p.y);
    for (std::int64_t ring = 0; ring <= 2; ++ring) {
        for (std::int64_t y = cy - ring; y <= cy + ring; ++y) {
            if (y < 0 || y >= rows_) continue;
            for (std::int64_t x = cx - ring; x <= cx + ring; ++x) {
                if (x < 0 || x >= columns_) continue;
                // Skips the inside of the ring, which the smaller rings have already searched.
                if (std::max(std::abs(x - cx), std::abs(y - cy)) != ring) continue;
                const std::uint32_t v = cell_[static_cast<std::size_t>(y) * columns_ + static_cast<std::size_t>(x)];
                if (v != kNone) return v;
            }
        }
    }
    return kNone;
}

}  // namespace morvalden
