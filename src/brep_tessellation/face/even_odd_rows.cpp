#include "brep_tessellation/face/even_odd_rows.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "uv_meshing/delaunay/loop_crossing_index.h"

namespace morvalden {

EvenOddRows::EvenOddRows(std::span<const Vec2> polygon, std::span<const double> rows)
{
    start_.reserve(rows.size() + 1);
    // Each row meets only the edges spanning its height, found through the
    // index rather than by a pass over every edge per row.
    const LoopCrossingIndex index(polygon);
    for (const double y : rows) {
        start_.push_back(crossings_.size());
        index.for_each_spanning(y, [&](const LoopCrossingIndex::Edge& e) {
            const double x = LoopCrossingIndex::crossing(e, y);
            // A NaN crossing is never greater than a point's x, so it never counts.
            if (!std::isnan(x)) crossings_.push_back(x);
        });
        std::sort(crossings_.begin() + static_cast<std::ptrdiff_t>(start_.back()), crossings_.end());
    }
    start_.push_back(crossings_.size());
}

bool EvenOddRows::contains(std::size_t row, double x) const
{
    check_index(row, start_.size() - 1, "even-odd row");
    const auto first = crossings_.begin() + static_cast<std::ptrdiff_t>(start_[row]);
    const auto last = crossings_.begin() + static_cast<std::ptrdiff_t>(start_[row + 1]);
    // The crossings greater than x lie after the last one not greater.
    const auto beyond = std::upper_bound(first, last, x);
    return ((last - beyond) & 1) != 0;
}

}  // namespace morvalden
