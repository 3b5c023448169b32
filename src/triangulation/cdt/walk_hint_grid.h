#pragma once
// A coarse grid over the points of one bulk insertion that remembers, per
// cell, the last vertex placed in it: a start for the point-location walk
// near any point, whatever the order the points come in. Cells are about
// square in the plane, however long and thin the points' box is.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/vec.h"

namespace morvalden {

class WalkHintGrid {
public:
    static constexpr std::uint32_t kNone = 0xffffffffu;

    // A grid over the box lo-hi with about one cell per two of `points`.
    WalkHintGrid(Vec2 lo, Vec2 hi, std::size_t points);

    void note(Vec2 p, std::uint32_t v) noexcept { cell_[cell_of(p)] = v; }

    // The vertex last noted in p's cell or, when that is empty, in the nearest
    // cell of the two rings around it; kNone when all of those are empty.
    std::uint32_t near(Vec2 p) const noexcept;

private:
    std::uint32_t column_of(double x) const noexcept;
    std::uint32_t row_of(double y) const noexcept;
    std::size_t cell_of(Vec2 p) const noexcept { return std::size_t{row_of(p.y)} * columns_ + column_of(p.x); }

    Vec2 lo_;
    double scale_x_ = 0.0, scale_y_ = 0.0;
    std::uint32_t columns_ = 1, rows_ = 1;
    std::vector<std::uint32_t> cell_;
};

}  // namespace morvalden
