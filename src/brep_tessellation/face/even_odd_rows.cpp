#include "brep_tessellation/face/even_odd_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/error.h"
#include "uv_meshing/delaunay/loop_crossing_index.h"

namespace morvalden {
namespace {

// Rows in ascending order without NaN, as the grid lists come.
bool rows_ascending(std::span<const double> rows) noexcept
{
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (std::isnan(rows[k]) || (k > 0 && rows[k] < rows[k - 1])) return false;
    }
    return true;
}

constexpr std::size_t kNoRow = std::numeric_limits<std::size_t>::max();

}  // namespace

EvenOddRows::EvenOddRows(std::span<const Vec2> polygon, std::span<const double> rows)
{
    if (rows_ascending(rows)) {
        by_walk(polygon, rows);
        return;
    }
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

// An edge spans the rows y with min(cur.y, prev.y) <= y < max(cur.y, prev.y):
// over ascending rows, those from the first row not below one end up to the
// first not below the other. That row is found for each loop point by
// stepping from its predecessor's, which lies near it along a loop; an edge
// with a NaN end spans nothing that counts. Each row's crossings are those
// the index gives, sorted the same.
void EvenOddRows::by_walk(std::span<const Vec2> polygon, std::span<const double> rows)
{
    const std::size_t n = polygon.size(), m = rows.size();
    std::vector<std::size_t> first_at_or_above(n, kNoRow);
    std::size_t r = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double y = polygon[k].y;
        if (std::isnan(y)) continue;
        while (r > 0 && rows[r - 1] >= y) --r;
        while (r < m && rows[r] < y) ++r;
        first_at_or_above[k] = r;
    }
    // Counted per row first, then written in place. Row r is counted at
    // r + 2, so that after the sums start_[r + 1] is where row r starts and
    // serves as its cursor, and ends as where it ends; the extra entry goes.
    start_.assign(m + 2, 0);
    const auto for_each_edge = [&](auto&& f) {
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t prev = k == 0 ? n - 1 : k - 1;
            const std::size_t a = first_at_or_above[k], b = first_at_or_above[prev];
            if (a == kNoRow || b == kNoRow || a == b) continue;
            f(k, prev, std::min(a, b), std::max(a, b));
        }
    };
    for_each_edge([&](std::size_t, std::size_t, std::size_t lo, std::size_t hi) {
        for (std::size_t row = lo; row < hi; ++row) ++start_[row + 2];
    });
    for (std::size_t row = 0; row < m; ++row) start_[row + 2] += start_[row + 1];
    crossings_.resize(start_[m + 1]);
    for_each_edge([&](std::size_t k, std::size_t prev, std::size_t lo, std::size_t hi) {
        const LoopCrossingIndex::Edge e{polygon[k], polygon[prev]};
        for (std::size_t row = lo; row < hi; ++row)
            crossings_[start_[row + 1]++] = LoopCrossingIndex::crossing(e, rows[row]);
    });
    start_.pop_back();
    // A NaN crossing is never greater than a point's x, so it never counts:
    // each row keeps the others, moved down over those left out.
    std::size_t kept = 0;
    for (std::size_t row = 0; row < m; ++row) {
        const std::size_t begin = start_[row], end = start_[row + 1];
        start_[row] = kept;
        for (std::size_t k = begin; k < end; ++k) {
            if (!std::isnan(crossings_[k])) crossings_[kept++] = crossings_[k];
        }
        std::sort(crossings_.begin() + static_cast<std::ptrdiff_t>(start_[row]),
                  crossings_.begin() + static_cast<std::ptrdiff_t>(kept));
    }
    start_[m] = kept;
    crossings_.resize(kept);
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

bool EvenOddRows::Walk::contains(std::size_t row, double x)
{
    check_index(row, place_.size(), "even-odd row");
    const double* const crossings = rows_.crossings_.data();
    const std::size_t begin = rows_.start_[row], end = rows_.start_[row + 1];
    std::size_t at = place_[row];
    while (at < end && crossings[at] <= x) ++at;
    if (std::isnan(x) || (at > begin && !(crossings[at - 1] <= x))) {
        at = static_cast<std::size_t>(std::upper_bound(crossings + begin, crossings + end, x) - crossings);
    }
    place_[row] = at;
    return ((end - at) & 1) != 0;
}

}  // namespace morvalden
