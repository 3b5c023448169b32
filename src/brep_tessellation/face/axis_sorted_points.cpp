#include "brep_tessellation/face/axis_sorted_points.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <span>
#include <tuple>
#include <utility>

#include "core/bounds.h"
#include "core/numeric.h"

namespace morvalden {

namespace {

// Fewer points go through a comparison sort, on one thread or on a pool:
// sorted where they lie, they take fewer steps than the radix sort's passes and
// copies through two lists of keys (the grids of the corpus models hold up to
// several thousand points), and allocate nothing.
constexpr std::size_t kFewestRadixSorted = 16384;
// A pool's thread sorts a run of at least this many points: below it, the
// radix sort's tables of counts cost more than it saves.
constexpr std::size_t kFewestRadixSortedPerRun = 2048;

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

// Sorts `a` by key, a byte of the key at a time from the lowest (a radix
// sort: the grid's points are many, and no comparison sort needs fewer
// steps), keeping equal keys in their order; `scratch` is as long as `a`.
void radix_sort_keyed(std::span<Keyed> a, std::span<Keyed> scratch)
{
    const std::size_t n = a.size();
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    for (const Keyed& e : a)
        for (int d = 0; d < 8; ++d) ++counts[d][(e.key >> (8 * d)) & 0xff];
    Keyed* from = a.data();
    Keyed* to = scratch.data();
    for (int d = 0; d < 8; ++d) {
        std::array<std::uint32_t, 256>& count = counts[d];
        if (std::find(count.begin(), count.end(), n) != count.end()) continue;  // one byte for all
        std::uint32_t start = 0;
        for (std::uint32_t& c : count) {
            const std::uint32_t here = c;
            c = start;
            start += here;
        }
        for (std::size_t k = 0; k < n; ++k) to[count[(from[k].key >> (8 * d)) & 0xff]++] = from[k];
        std::swap(from, to);
    }
    if (from != a.data()) std::copy(from, from + n, a.data());
}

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

// Sorts finite points by their coordinate on an axis. Points of one
// coordinate keep their order when the points go through the radix sort, so
// the list does not depend on how it is shared out: on a pool, runs of the
// points are sorted on its threads, then merged in pairs, the earlier run's
// points first among equal keys, as one stable sort of them all would leave
// them. Few points or very many go through std::sort, in any order among
// themselves, alone or on a pool. That order changes no answer either: a
// search reads a run of the list between two coordinates, or runs of its
// columns, which hold the same points whatever their order, and its hits are
// sorted by point key.
void sort_by_axis(std::vector<Vec3>& points, int axis, WorkPool* pool)
{
    const std::size_t n = points.size();
    if (n < kFewestRadixSorted || n > std::numeric_limits<std::uint32_t>::max()) {
        sort_on_axis(points.begin(), points.end(), axis);
        return;
    }
    const std::size_t runs = pool ? std::min<std::size_t>(pool->threads(), n / kFewestRadixSortedPerRun) : 1;
    if (runs < 2) pool = nullptr;
    std::vector<std::size_t> bounds(runs + 1);
    for (std::size_t r = 0; r <= runs; ++r) bounds[r] = n / runs * r + std::min(r, n % runs);
    std::vector<Keyed> a(n), b(n);
    each(pool, runs, [&](std::size_t r) {
        for (std::size_t k = bounds[r]; k < bounds[r + 1]; ++k)
            a[k] = {order_key(axis_coordinate(points[k], axis)), static_cast<std::uint32_t>(k)};
        const std::size_t length = bounds[r + 1] - bounds[r];
        radix_sort_keyed(std::span(a).subspan(bounds[r], length), std::span(b).subspan(bounds[r], length));
    });
    while (bounds.size() > 2) {
        const std::size_t last = bounds.size() - 1;
        each(pool, (last + 1) / 2, [&](std::size_t p) {
            const std::size_t lo = bounds[2 * p], mid = bounds[std::min(2 * p + 1, last)];
            const std::size_t hi = bounds[std::min(2 * p + 2, last)];
            std::merge(a.begin() + static_cast<std::ptrdiff_t>(lo), a.begin() + static_cast<std::ptrdiff_t>(mid),
                       a.begin() + static_cast<std::ptrdiff_t>(mid), a.begin() + static_cast<std::ptrdiff_t>(hi),
                       b.begin() + static_cast<std::ptrdiff_t>(lo),
                       [](const Keyed& x, const Keyed& y) { return x.key < y.key; });
        });
        std::vector<std::size_t> merged;
        for (std::size_t r = 0; r < last; r += 2) merged.push_back(bounds[r]);
        merged.push_back(bounds[last]);
        bounds = std::move(merged);
        a.swap(b);
    }
    std::vector<Vec3> sorted(n);
    const std::size_t parts = pool ? runs : 1;
    each(pool, parts, [&](std::size_t r) {
        const std::size_t end = n / parts * (r + 1) + std::min(r + 1, n % parts);
        for (std::size_t k = n / parts * r + std::min(r, n % parts); k < end; ++k) sorted[k] = points[a[k].index];
    });
    points = std::move(sorted);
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
    if (pool && pool->threads() < 2) pool = nullptr;
    sort_by_axis(sorted_, axis_, pool);
    plan_columns(grid.cell_size(), pool);
}

void AxisSortedPoints::plan_columns(double cell_size, WorkPool* pool)
{
    const std::size_t n = sorted_.size();
    if (n < kFewestColumnBounds) return;
    column_origin_ = axis_coordinate(sorted_.front(), axis_);
    const double span = axis_coordinate(sorted_.back(), axis_) - column_origin_;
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
    column_first_.assign(column_count_ + 1, n);
    std::size_t k = 0;
    for (std::size_t c = 0; c < column_count_; ++c) {
        column_first_[c] = k;
        while (k < n && column_of(axis_coordinate(sorted_[k], axis_)) == c) ++k;
    }
    if (n >= kFewestColumned) columns_->try_set(fill_columns(pool));
}

AxisSortedPoints::Columns AxisSortedPoints::fill_columns(WorkPool* pool) const
{
    const std::size_t count = column_count_;
    Columns out;
    out.points = sorted_;
    const int axis = second_axis_;
    const std::size_t parts = pool ? std::min<std::size_t>(pool->threads(), count) : 1;
    each(pool, parts, [&](std::size_t r) {
        const std::size_t end = count / parts * (r + 1) + std::min(r + 1, count % parts);
        for (std::size_t c = count / parts * r + std::min(r, count % parts); c < end; ++c) {
            sort_on_axis(out.points.begin() + static_cast<std::ptrdiff_t>(column_first_[c]),
                         out.points.begin() + static_cast<std::ptrdiff_t>(column_first_[c + 1]), axis);
        }
    });
    return out;
}

template <int Axis>
std::span<const Vec3> AxisSortedPoints::within_on(double lo, double hi) const noexcept
{
    const auto at = [](Vec3 p) { return Axis == 0 ? p.x : Axis == 1 ? p.y : p.z; };
    const auto begin = sorted_.begin();
    auto from = begin, to = sorted_.end();
    std::size_t upper_from = 0, upper_to = sorted_.size();
    if (!column_first_.empty()) {
        // column_of never falls as x grows: points of the columns before lo's
        // lie below lo, those after it above, and so for hi.
        const std::size_t c = column_of(lo), d = column_of(hi);
        from = begin + static_cast<std::ptrdiff_t>(column_first_[c]);
        to = begin + static_cast<std::ptrdiff_t>(column_first_[c + 1]);
        upper_from = column_first_[d];
        upper_to = column_first_[d + 1];
    }
    const auto first = std::lower_bound(from, to, lo, [&](Vec3 p, double x) { return at(p) < x; });
    const auto last = std::upper_bound(std::max(first, begin + static_cast<std::ptrdiff_t>(upper_from)),
                                       begin + static_cast<std::ptrdiff_t>(upper_to), hi,
                                       [&](double x, Vec3 p) { return x < at(p); });
    return {sorted_.data() + (first - begin), static_cast<std::size_t>(last - first)};
}

std::span<const Vec3> AxisSortedPoints::within(double lo, double hi) const noexcept
{
    if (!(lo <= hi)) return {};
    switch (axis_) {
    case 0: return within_on<0>(lo, hi);
    case 1: return within_on<1>(lo, hi);
    default: return within_on<2>(lo, hi);
    }
}

}  // namespace morvalden
