#include "brep_tessellation/face/axis_sorted_points.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include "core/bounds.h"
#include "core/error.h"
#include "core/numeric.h"
#include "core/point_hash.h"

namespace morvalden {

namespace {

// A column is this many grid cells wide along the axis: a box across a
// segment reaches two cells and more beyond the segment's ends, so it meets
// a few columns; narrower ones cost a search each for the longer segments of
// the corpus models, wider ones read more points outside the box.
constexpr double kColumnCells = 4.0;
// At most one column for this many points: each column a box meets costs a
// search.
constexpr std::size_t kPointsPerColumn = 8;
// From this many points on the columns are sorted with the list; fewer are
// sorted when a search first asks for them.
constexpr std::size_t kFewestColumned = 4096;
// Fewer points are read slab by slab: columns would cost more than they save.
constexpr std::size_t kFewestColumnBounds = 256;

// A finite double's place in the order of <, as an unsigned integer: equal
// values but the two zeros map to one key, and -0 goes just before +0.
std::uint64_t order_key(double x) noexcept
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}

struct Keyed {
    std::uint64_t key;
    std::uint32_t index;
};

// Sorts [first, last) by the coordinate on an axis, the axis told once, not
// at every comparison.
template <class It>
void sort_on_axis(It first, It last, int axis)
{
    switch (axis) {
    case 0: return std::sort(first, last, [](Vec3 p, Vec3 q) { return p.x < q.x; });
    case 1: return std::sort(first, last, [](Vec3 p, Vec3 q) { return p.y < q.y; });
    default: return std::sort(first, last, [](Vec3 p, Vec3 q) { return p.z < q.z; });
    }
}

// Sorts [first, last) by the coordinate on an axis, points of one coordinate
// by that on the third axis (the search for near points skips along it) and
// then by their bits, so that the copies of a point come together.
template <int Axis, int Third>
void sort_column(Vec3* first, Vec3* last)
{
    std::sort(first, last, [](Vec3 p, Vec3 q) {
        const double a = axis_coordinate(p, Axis);
        const double b = axis_coordinate(q, Axis);
        if (a != b) return a < b;
        const double c = axis_coordinate(p, Third);
        const double d = axis_coordinate(q, Third);
        return c < d || (c == d && point_key(p) < point_key(q));
    });
}

// Sorts a column as sort_column does and drops the copies of its points;
// returns its new end.
Vec3* sort_column_once(Vec3* first, Vec3* last, int axis, int third)
{
    switch (axis * 3 + third) {
    case 1: sort_column<0, 1>(first, last); break;
    case 2: sort_column<0, 2>(first, last); break;
    case 3: sort_column<1, 0>(first, last); break;
    case 5: sort_column<1, 2>(first, last); break;
    case 6: sort_column<2, 0>(first, last); break;
    default: sort_column<2, 1>(first, last); break;
    }
    return std::unique(first, last, [](Vec3 p, Vec3 q) { return point_key(p) == point_key(q); });
}

// Runs f(0) ... f(count - 1), on the pool's threads when there is one.
template <class F>
void each(WorkPool* pool, std::size_t count, F&& f)
{
    if (pool) {
        pool->for_each_index(count, f);
    } else {
        for (std::size_t k = 0; k < count; ++k) f(k);
    }
}

}  // namespace

void sort_points_by_x_y_z(std::vector<Vec3>& points)
{
    const std::size_t n = points.size();
    if (n > std::numeric_limits<std::uint32_t>::max()) {
        std::sort(points.begin(), points.end(),
                  [](Vec3 p, Vec3 q) { return std::tie(p.x, p.y, p.z) < std::tie(q.x, q.y, q.z); });
        return;
    }
    // Sorted by x alone as integer keys, both zeros at one key as < has them,
    // then each run of one x by y and z: most runs hold one point, and a
    // comparison of keys costs less than one of three coordinates, nor does
    // it move whole points. The runs compare y and z as std::tie does for
    // finite values, without its three-way comparisons.
    std::vector<Keyed> a(n);
    for (std::size_t k = 0; k < n; ++k) a[k] = {order_key(points[k].x + 0.0), static_cast<std::uint32_t>(k)};
    std::sort(a.begin(), a.end(), [](const Keyed& p, const Keyed& q) { return p.key < q.key; });
    std::vector<Vec3> sorted(n);
    for (std::size_t k = 0; k < n; ++k) sorted[k] = points[a[k].index];
    for (std::size_t k = 0; k < n;) {
        std::size_t end = k + 1;
        while (end < n && a[end].key == a[k].key) ++end;
        if (end - k > 1)
            std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(k), sorted.begin() + static_cast<std::ptrdiff_t>(end),
                      [](Vec3 p, Vec3 q) { return p.y < q.y || (p.y == q.y && p.z < q.z); });
        k = end;
    }
    points = std::move(sorted);
}

AxisSortedPoints::AxisSortedPoints(const BoundaryPointGrid& grid, WorkPool* pool)
{
    place(grid, pool, true);
}

AxisSortedPoints::AxisSortedPoints(const BoundaryPointGrid& grid, const AxisSortedPoints& before,
                                   std::span<const Vec3> changed, WorkPool* pool)
{
    place(grid, pool, false);
    if (column_count_ == 0) return;
    if (const Columns* earlier = before.columns_->get(); earlier && same_plan(before)) {
        columns_->try_set(columns_keeping(*earlier, changed));
    } else if (sorted_.size() >= kFewestColumned) {
        columns_->try_set(fill_columns(pool && pool->threads() >= 2 ? pool : nullptr));
    }
}

void AxisSortedPoints::place(const BoundaryPointGrid& grid, WorkPool* pool, bool fill)
{
    // Taken in filing order: which order the list starts in changes no run
    // of it as a set of points.
    Box3 box;
    sorted_.reserve(grid.points().size());
    for (const Vec3& p : grid.points()) {
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) {
            sorted_.push_back(p);
            box.add(p);
        } else {
            ++not_finite_;
        }
    }
    if (sorted_.empty()) return;
    const Vec3 extent = box.max - box.min;
    axis_ = extent.y > extent.x ? 1 : 0;
    if (extent.z > axis_coordinate(extent, axis_)) axis_ = 2;
    const int other = axis_ == 0 ? 1 : 0;
    const int third = 3 - axis_ - other;
    second_axis_ = axis_coordinate(extent, third) > axis_coordinate(extent, other) ? third : other;
    if (sorted_.size() < kFewestColumnBounds) {
        // Points equal on the axis (the two zeros among them) come in either
        // order: a slab holds the same points whatever their order.
        sort_on_axis(sorted_.begin(), sorted_.end(), axis_);
        return;
    }
    if (pool && pool->threads() < 2) pool = nullptr;
    plan_columns(grid.cell_size(), axis_coordinate(box.min, axis_), axis_coordinate(box.max, axis_), pool, fill);
}

void AxisSortedPoints::plan_columns(double cell_size, double lowest, double highest, WorkPool* pool, bool fill)
{
    const std::size_t n = sorted_.size();
    column_origin_ = lowest;
    const double span = highest - column_origin_;
    const std::size_t most = n / kPointsPerColumn + 1;
    double width = kColumnCells * cell_size;
    if (!(width > 0.0) || !(span / width < static_cast<double>(most))) width = span / static_cast<double>(most);
    // No usable width (one coordinate, or a span past the doubles): one column.
    column_count_ = 1;
    if (width > 0.0 && std::isfinite(width)) {
        column_width_ = width;
        column_count_ = std::min(most, saturating_cast<std::size_t>(span / width) + 1);
    }
    last_column_ = static_cast<double>(column_count_ - 1);

    // The points grouped by column, in filing order within each: a count and
    // a pass in place of a sort along the axis, which no search needs, as
    // each reads whole columns or their runs along the second axis.
    std::vector<std::size_t> column(n);
    column_first_.assign(column_count_ + 1, 0);
    for (std::size_t k = 0; k < n; ++k) {
        column[k] = column_of(axis_coordinate(sorted_[k], axis_));
        ++column_first_[column[k] + 1];
    }
    for (std::size_t c = 0; c < column_count_; ++c) column_first_[c + 1] += column_first_[c];
    std::vector<std::size_t> next(column_first_.begin(), column_first_.end() - 1);
    std::vector<Vec3> grouped(n);
    for (std::size_t k = 0; k < n; ++k) grouped[next[column[k]]++] = sorted_[k];
    sorted_ = std::move(grouped);
    if (fill && n >= kFewestColumned) columns_->try_set(fill_columns(pool));
}

bool AxisSortedPoints::same_plan(const AxisSortedPoints& other) const noexcept
{
    return sorted_.size() == other.sorted_.size() && axis_ == other.axis_ && second_axis_ == other.second_axis_ &&
           column_count_ == other.column_count_ &&
           std::bit_cast<std::uint64_t>(column_origin_) == std::bit_cast<std::uint64_t>(other.column_origin_) &&
           std::bit_cast<std::uint64_t>(column_width_) == std::bit_cast<std::uint64_t>(other.column_width_);
}

AxisSortedPoints::Columns AxisSortedPoints::columns_keeping(const Columns& before, std::span<const Vec3> changed) const
{
    // Under one plan a column holds the same filings, in filing order, in
    // both lists unless one of them moved into it or out of it: its sorted
    // run is then the same too. A coordinate that is not finite is in no
    // column.
    const std::size_t count = column_count_;
    std::vector<std::uint8_t> dirty(count, 0);
    for (const Vec3& p : changed) {
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
            dirty[column_of(axis_coordinate(p, axis_))] = 1;
    }
    Columns out;
    out.points.resize(sorted_.size());
    out.first.assign(count + 1, 0);
    Vec3* const points = out.points.data();
    std::size_t end = 0;
    for (std::size_t c = 0; c < count; ++c) {
        // A kept column holds no more points than its filings.
        if (dirty[c] || before.first[c + 1] - before.first[c] > column_first_[c + 1] - column_first_[c]) {
            std::copy(sorted_.begin() + static_cast<std::ptrdiff_t>(column_first_[c]),
                      sorted_.begin() + static_cast<std::ptrdiff_t>(column_first_[c + 1]), points + end);
            end = static_cast<std::size_t>(
                sort_column_once(points + end, points + end + (column_first_[c + 1] - column_first_[c]), second_axis_,
                                 third_axis()) -
                points);
        } else {
            end = static_cast<std::size_t>(std::copy(before.points.begin() + static_cast<std::ptrdiff_t>(before.first[c]),
                                                     before.points.begin() + static_cast<std::ptrdiff_t>(before.first[c + 1]),
                                                     points + end) -
                                           points);
        }
        out.first[c + 1] = end;
    }
    out.points.resize(end);
    return out;
}

AxisSortedPoints::Columns AxisSortedPoints::fill_columns(WorkPool* pool) const
{
    const std::size_t count = column_count_;
    Columns out;
    out.points = sorted_;
    const int axis = second_axis_;
    // Each column sorted and its copies dropped in place, then the columns
    // closed up: the order is a total one on sets of bits, so the lists do
    // not depend on the threads.
    std::vector<std::size_t> kept(count);
    const std::size_t parts = pool ? std::min<std::size_t>(pool->threads(), count) : 1;
    each(pool, parts, [&](std::size_t r) {
        const std::size_t end = count / parts * (r + 1) + std::min(r + 1, count % parts);
        for (std::size_t c = count / parts * r + std::min(r, count % parts); c < end; ++c) {
            Vec3* const first = out.points.data() + column_first_[c];
            kept[c] = static_cast<std::size_t>(
                sort_column_once(first, out.points.data() + column_first_[c + 1], axis, third_axis()) - first);
        }
    });
    out.first.assign(count + 1, 0);
    for (std::size_t c = 0; c < count; ++c) {
        const auto from = out.points.begin() + static_cast<std::ptrdiff_t>(column_first_[c]);
        if (out.first[c] != column_first_[c])
            std::copy(from, from + static_cast<std::ptrdiff_t>(kept[c]),
                      out.points.begin() + static_cast<std::ptrdiff_t>(out.first[c]));
        out.first[c + 1] = out.first[c] + kept[c];
    }
    out.points.resize(out.first[count]);
    return out;
}

std::optional<std::vector<PointKey>> AxisSortedPoints::keys_near_another(double within) const
{
    if (column_count_ == 0 || !(within >= kSmallestNearDistance) || !std::isfinite(within)) return std::nullopt;
    // The second and third axes told once, not at every point.
    switch (second_axis_ * 3 + third_axis()) {
    case 1: return keys_near_on<0, 1>(within);
    case 2: return keys_near_on<0, 2>(within);
    case 3: return keys_near_on<1, 0>(within);
    case 5: return keys_near_on<1, 2>(within);
    case 6: return keys_near_on<2, 0>(within);
    default: return keys_near_on<2, 1>(within);
    }
}

template <int Second, int Third>
std::optional<std::vector<PointKey>> AxisSortedPoints::keys_near_on(double within) const
{
    const Columns& columns = filled_columns();
    const std::vector<Vec3>& points = columns.points;
    const std::size_t n = points.size();
    // Two points within the distance differ by at most about that on each
    // axis (no square of a difference of this size underflows); twice it
    // leaves room for rounding. Rounding never falls as its argument grows,
    // so a bound worked out from a point's coordinate holds every point
    // within the reach of it.
    const double reach = 2.0 * within;
    // Where the run of points of one coordinate on the second axis ends: the
    // run goes up along the third axis, so past one beyond the reach above a
    // point on it, the rest of the run is too (a plane across the second axis
    // puts a column's points on one coordinate).
    std::vector<std::size_t> run_end(n);
    for (std::size_t c = 0; c < column_count_; ++c) {
        for (std::size_t k = columns.first[c + 1]; k-- > columns.first[c];) {
            run_end[k] = k + 1 < columns.first[c + 1] &&
                                 axis_coordinate(points[k + 1], Second) == axis_coordinate(points[k], Second)
                             ? run_end[k + 1]
                             : k + 1;
        }
    }
    std::vector<std::uint8_t> marked(n, 0);
    std::size_t comparisons = 8 * n + 64;
    // Compares point k with the points of [j, end) while they lie within the
    // reach above it on the second axis; false when the comparisons run out.
    const auto compare_from = [&](std::size_t k, std::size_t j, std::size_t end, double hi2, double hi3) {
        const Vec3 p = points[k];
        while (j < end && axis_coordinate(points[j], Second) <= hi2) {
            if (comparisons-- == 0) return false;
            const Vec3 q = points[j];
            if (axis_coordinate(q, Third) > hi3) {
                j = run_end[j];
                continue;
            }
            // The points of a column are distinct, as are those of two.
            if (distance(p, q) <= within) {
                marked[k] = 1;
                marked[j] = 1;
            }
            ++j;
        }
        return true;
    };
    for (std::size_t c = 0; c < column_count_; ++c) {
        for (std::size_t k = columns.first[c]; k < columns.first[c + 1]; ++k) {
            const Vec3 p = points[k];
            const double hi2 = axis_coordinate(p, Second) + reach;
            const double hi3 = axis_coordinate(p, Third) + reach;
            // Its own column after it (the points before it compared with it
            // already), then the columns after its own within the reach.
            if (!compare_from(k, k + 1, columns.first[c + 1], hi2, hi3)) return std::nullopt;
            const std::size_t last = column_of(axis_coordinate(p, axis_) + reach);
            for (std::size_t next = c + 1; next <= last; ++next) {
                const Vec3* const begin = points.data() + columns.first[next];
                const Vec3* const from = first_not_below<Second>(begin, points.data() + columns.first[next + 1],
                                                                 axis_coordinate(p, Second) - reach);
                if (!compare_from(k, static_cast<std::size_t>(from - points.data()), columns.first[next + 1], hi2, hi3))
                    return std::nullopt;
            }
        }
    }
    std::vector<PointKey> near;
    for (std::size_t k = 0; k < n; ++k) {
        if (marked[k]) near.push_back(point_key(points[k]));
    }
    std::sort(near.begin(), near.end());
    return near;
}

template <int Axis>
std::span<const Vec3> AxisSortedPoints::within_on(double lo, double hi) const noexcept
{
    const auto at = [](Vec3 p) { return Axis == 0 ? p.x : Axis == 1 ? p.y : p.z; };
    const auto first = std::lower_bound(sorted_.begin(), sorted_.end(), lo, [&](Vec3 p, double x) { return at(p) < x; });
    const auto last = std::upper_bound(first, sorted_.end(), hi, [&](double x, Vec3 p) { return x < at(p); });
    return {sorted_.data() + (first - sorted_.begin()), static_cast<std::size_t>(last - first)};
}

void AxisSortedPoints::mark_boxes_holding_others(std::span<const std::pair<Vec3, Vec3>> ends, double grow,
                                                 std::span<std::uint8_t> holds) const
{
    if (holds.size() != ends.size()) fail("sorted points: box and flag lists differ in length");
    if (column_count_ == 0) {
        for (std::size_t k = 0; k < ends.size(); ++k) {
            const std::pair<Vec3, Vec3> box = segment_box(ends[k].first, ends[k].second, grow);
            const Vec3 lo = box.first;
            const Vec3 hi = box.second;
            const PointKey key_a = point_key(ends[k].first);
            const PointKey key_b = point_key(ends[k].second);
            const std::span<const Vec3> points = slab(axis_coordinate(lo, axis_), axis_coordinate(hi, axis_));
            holds[k] = std::any_of(points.begin(), points.end(), [&](const Vec3& p) {
                if (!(p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z))
                    return false;
                const PointKey key = point_key(p);
                return key != key_a && key != key_b;
            });
        }
        return;
    }
    // The axes told once for every box.
    const Columns& columns = filled_columns();
    switch (axis_ * 3 + second_axis_) {
    case 1: return mark_column_boxes<0, 1>(columns, ends, grow, holds);
    case 2: return mark_column_boxes<0, 2>(columns, ends, grow, holds);
    case 3: return mark_column_boxes<1, 0>(columns, ends, grow, holds);
    case 5: return mark_column_boxes<1, 2>(columns, ends, grow, holds);
    case 6: return mark_column_boxes<2, 0>(columns, ends, grow, holds);
    default: return mark_column_boxes<2, 1>(columns, ends, grow, holds);
    }
}

// Flattened: a call to find a column or a column's run spills every bound
// the walk keeps in registers, which cost more than the call's own work.
template <int Axis, int Second>
[[gnu::flatten]] void AxisSortedPoints::mark_column_boxes(const Columns& columns,
                                                         std::span<const std::pair<Vec3, Vec3>> ends, double grow,
                                                         std::span<std::uint8_t> holds) const
{
    constexpr int Third = 3 - Axis - Second;
    const Vec3* const points = columns.points.data();
    const std::size_t* const first = columns.first.data();
    for (std::size_t k = 0; k < ends.size(); ++k) {
        const Vec3& a = ends[k].first;
        const Vec3& b = ends[k].second;
        const auto [lo, hi] = segment_box(a, b, grow);
        const double lo1 = axis_coordinate(lo, Axis);
        const double hi1 = axis_coordinate(hi, Axis);
        const double lo2 = axis_coordinate(lo, Second);
        const double hi2 = axis_coordinate(hi, Second);
        const double lo3 = axis_coordinate(lo, Third);
        const double hi3 = axis_coordinate(hi, Third);
        const PointKey key_a = point_key(a);
        const PointKey key_b = point_key(b);
        bool found = false;
        if (lo1 <= hi1 && lo2 <= hi2) {
            const std::size_t last = column_of(hi1);
            std::size_t c = column_of(lo1);
            const Vec3* p = points + first[c];
            for (; c <= last && !found; ++c) {
                const Vec3* const end = points + first[c + 1];
                // The column's run from lo2 to hi2 on the second axis: the
                // walk tests the other two.
                if (p != end && axis_coordinate(end[-1], Second) >= lo2) {
                    if (axis_coordinate(*p, Second) < lo2) p = first_not_below<Second>(p + 1, end - 1, lo2);
                    for (; p != end && axis_coordinate(*p, Second) <= hi2; ++p) {
                        const double x1 = axis_coordinate(*p, Axis);
                        const double x3 = axis_coordinate(*p, Third);
                        if (x1 >= lo1 && x1 <= hi1 && x3 >= lo3 && x3 <= hi3) {
                            const PointKey key = point_key(*p);
                            if (key != key_a && key != key_b) {
                                found = true;
                                break;
                            }
                        }
                    }
                }
                p = end;
            }
        }
        holds[k] = found ? 1 : 0;
    }
}

std::span<const Vec3> AxisSortedPoints::slab(double lo, double hi) const noexcept
{
    if (!(lo <= hi)) return {};
    if (!column_first_.empty()) {
        // Which column holds x never falls as x grows: points of the columns
        // before lo's lie below lo, those after hi's above hi.
        const std::size_t first = column_first_[column_of(lo)];
        return {sorted_.data() + first, column_first_[column_of(hi) + 1] - first};
    }
    switch (axis_) {
    case 0: return within_on<0>(lo, hi);
    case 1: return within_on<1>(lo, hi);
    default: return within_on<2>(lo, hi);
    }
}

}  // namespace morvalden
