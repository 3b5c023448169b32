#pragma once
// The points of the boundary point grid ordered along the axis on which they
// spread farthest. The points whose coordinate on that axis lies in a range
// are then one run of the list: on a small grid the slab across a segment
// holds a few points, found in place of a walk through the cells along the
// segment.
//
// The slab still holds every point of a model's cross-section. So more
// points are kept in columns a few cells wide: the list holds them column by
// column (a slab is then the run of the columns it meets, found without a
// search), and a copy holds each column sorted along the axis of next widest
// spread, each point once however many faces filed it, in which a box
// across a segment is a few short runs. A large
// grid's columns are sorted with the list; a smaller grid's only when a
// search first asks for them, as most small grids' slabs are read whole.
// Fewer points are sorted along the axis.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "uv_meshing/boundary/boundary_tables.h"
#include "core/once_cell.h"
#include "core/point_hash.h"
#include "core/vec.h"
#include "core/work_pool.h"

namespace morvalden {

// The coordinate of p on an axis (0, 1, 2: x, y, z).
inline double axis_coordinate(Vec3 p, int axis) noexcept { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// Sorts finite points by x, then y, then z, as std::tie(x, y, z) compares
// them. Points equal under < (the two zeros) come in either order.
void sort_points_by_x_y_z(std::vector<Vec3>& points);

// The first of [begin, end), sorted along an axis (0, 1, 2: x, y, z), whose
// coordinate on it is not below x: std::lower_bound's answer, found by
// halving the range without a branch on each comparison, which a search
// through a column's points cannot predict.
template <int Axis>
const Vec3* first_not_below(const Vec3* begin, const Vec3* end, double x) noexcept
{
    // The answer lies in [begin, begin + n] throughout; the last few points
    // are read in turn.
    std::size_t n = static_cast<std::size_t>(end - begin);
    while (n > 16) {
        const std::size_t half = n / 2;
        begin = axis_coordinate(begin[half], Axis) < x ? begin + half : begin;
        n -= half;
    }
    end = begin + n;
    while (begin != end && axis_coordinate(*begin, Axis) < x) ++begin;
    return begin;
}

// The low and high corners of the box around the segment from a to b, grown
// by `grow` on every axis: the same bits with the ends swapped.
inline std::pair<Vec3, Vec3> segment_box(Vec3 a, Vec3 b, double grow) noexcept
{
    return {{std::min(a.x, b.x) - grow, std::min(a.y, b.y) - grow, std::min(a.z, b.z) - grow},
            {std::max(a.x, b.x) + grow, std::max(a.y, b.y) + grow, std::max(a.z, b.z) + grow}};
}

class AxisSortedPoints {
public:
    // On a pool of several threads the columns are sorted on its threads;
    // they come out the same either way.
    explicit AxisSortedPoints(const BoundaryPointGrid& grid, WorkPool* pool = nullptr);
    // The same lists for a grid that differs from the one `before` was made
    // from only in filings that had, or now have, coordinates in `changed`
    // (snapping moves a few points): where the columns fall as they did,
    // before's sorted columns that hold none of those are copied instead of
    // sorted again.
    AxisSortedPoints(const BoundaryPointGrid& grid, const AxisSortedPoints& before, std::span<const Vec3> changed,
                     WorkPool* pool = nullptr);

    // The filings with a coordinate that is not finite: in no list below.
    std::size_t not_finite() const noexcept { return not_finite_; }
    // The axis the points are ordered along (0, 1, 2: x, y, z).
    int axis() const noexcept { return axis_; }

    // The finite points whose coordinate on the axis lies in [lo, hi], as
    // many times as the grid filed them, in no particular order; with
    // columns, the other points of the columns holding lo and hi and of
    // those between them too.
    std::span<const Vec3> slab(double lo, double hi) const noexcept;

    // At least the points of slab(lo, hi) that lie in [lo, hi], found without
    // a search: the points of the columns holding lo and hi and of those
    // between them (every point without columns).
    std::size_t at_most_within(double lo, double hi) const noexcept
    {
        if (!(lo <= hi)) return 0;
        if (column_first_.empty()) return sorted_.size();
        return column_first_[column_of(hi) + 1] - column_first_[column_of(lo)];
    }

    // Whether the points are kept in columns too: for_each_near finds
    // nothing without them.
    bool has_columns() const noexcept { return column_count_ > 0; }
    // Whether the columns are filled already; else the first for_each_near
    // fills them (once, for every thread).
    bool columns_sorted() const noexcept { return columns_->get() != nullptr; }

    // Calls f(p) for every finite point p whose coordinate on the axis lies in
    // [lo, hi] and whose coordinate on second_axis() lies in [lo2, hi2], and
    // for some points near them, in no particular order: once for each set of
    // bits, however many times the grid filed it.
    template <class F>
    void for_each_near(double lo, double hi, double lo2, double hi2, F&& f) const
    {
        if (!(lo <= hi) || !(lo2 <= hi2) || column_count_ == 0) return;
        // The second axis is told once, not at every point of the runs.
        switch (second_axis_) {
        case 0: walk_columns<0>(column_of(lo), column_of(hi), lo2, hi2, f); return;
        case 1: walk_columns<1>(column_of(lo), column_of(hi), lo2, hi2, f); return;
        default: walk_columns<2>(column_of(lo), column_of(hi), lo2, hi2, f); return;
        }
    }

    // Calls f(p) for at least the points for_each_near finds, reading the
    // columns holding lo and hi and those between them whole (some points
    // then as many times as the grid filed them) when they hold at most
    // `read_whole` filings, as a search of each would cost more; every point
    // of slab(lo, hi) without columns. An f that returns a bool stops the
    // reading by returning true.
    template <class F>
    void for_each_near_or_in_slab(double lo, double hi, double lo2, double hi2, std::size_t read_whole, F&& f) const
    {
        if (column_count_ == 0) {
            for (const Vec3& p : slab(lo, hi))
                if (stops(f, p)) return;
            return;
        }
        if (!(lo <= hi)) return;
        const std::size_t first = column_of(lo);
        const std::size_t last = column_of(hi);
        if (column_first_[last + 1] - column_first_[first] <= read_whole) {
            for (std::size_t k = column_first_[first]; k < column_first_[last + 1]; ++k)
                if (stops(f, sorted_[k])) return;
            return;
        }
        if (!(lo2 <= hi2)) return;
        switch (second_axis_) {
        case 0: walk_columns<0>(first, last, lo2, hi2, f); return;
        case 1: walk_columns<1>(first, last, lo2, hi2, f); return;
        default: walk_columns<2>(first, last, lo2, hi2, f); return;
        }
    }

    // The axis the columns are sorted along.
    int second_axis() const noexcept { return second_axis_; }

    // For each k, whether segment_box(ends[k], grow) holds a finite point
    // with the bits of neither end (bounds included on every axis), 1 or 0
    // in holds[k] (as long as `ends`). The answers are a set's, read however
    // is cheapest: from the columns, which it fills, each point once and the
    // walk through a column's run along the second axis testing the other
    // two, up to the first such point.
    void mark_boxes_holding_others(std::span<const std::pair<Vec3, Vec3>> ends, double grow,
                                   std::span<std::uint8_t> holds) const;

    // The keys of the points within `within` of another point (distance(p, q)
    // <= within, q not bit for bit p), sorted, each once; none without
    // columns, for a distance below kSmallestNearDistance or not finite, or
    // when that is not shown within a number of comparisons linear in the
    // points. Fills the columns.
    std::optional<std::vector<PointKey>> keys_near_another(double within) const;
    // Below this the squares of differences near the distance may underflow,
    // and a point could be within the distance of one far beyond it on an axis.
    static constexpr double kSmallestNearDistance = 0x1p-400;

private:
    // Columns first .. last, each from lo2 to hi2 on the second axis.
    template <int Second, class F>
    void walk_columns(std::size_t first, std::size_t last, double lo2, double hi2, F& f) const
    {
        const Columns& columns = filled_columns();
        for (std::size_t c = first; c <= last; ++c) {
            for (const Vec3& p : column_from<Second>(columns, c, lo2)) {
                if ((Second == 0 ? p.x : Second == 1 ? p.y : p.z) > hi2) break;
                if (stops(f, p)) return;
            }
        }
    }
    // f(p), and whether f asks to stop: only an f that returns a bool can.
    template <class F>
    static bool stops(F& f, const Vec3& p)
    {
        if constexpr (std::is_same_v<std::invoke_result_t<F&, const Vec3&>, bool>) {
            return f(p);
        } else {
            f(p);
            return false;
        }
    }

    template <int Axis>
    std::span<const Vec3> within_on(double lo, double hi) const noexcept;
    struct Columns;
    template <int Axis, int Second>
    [[gnu::flatten]] void mark_column_boxes(const Columns& columns, std::span<const std::pair<Vec3, Vec3>> ends, double grow,
                           std::span<std::uint8_t> holds) const;
    template <int Second, int Third>
    std::optional<std::vector<PointKey>> keys_near_on(double within) const;
    int third_axis() const noexcept { return 3 - axis_ - second_axis_; }
    // The column holding coordinate x on the axis: never less for a greater x.
    // Inline: a segment's search asks for four.
    std::size_t column_of(double x) const noexcept
    {
        const std::size_t last = column_count_ - 1;
        if (last == 0) return 0;
        const double q = (x - column_origin_) / column_width_;
        if (!(q > 0.0)) return 0;
        if (q >= last_column_) return last;
        return static_cast<std::size_t>(q);
    }
    // Column c holds points[first[c] .. first[c + 1]): the points of the run
    // of the list it spans, each set of bits once (most boundary points are
    // filed once for each face around them, and a search needs each once),
    // sorted along the second axis.
    struct Columns {
        std::vector<Vec3> points;
        std::vector<std::size_t> first;
    };
    // Column c's points from the first whose coordinate on the second axis is
    // at least lo2.
    template <int Second>
    std::span<const Vec3> column_from(const Columns& columns, std::size_t c, double lo2) const noexcept
    {
        const Vec3* const begin = columns.points.data() + columns.first[c];
        const Vec3* const end = columns.points.data() + columns.first[c + 1];
        // Most columns a box meets end below it, or start within it: the
        // column's last or first point tells so without a search.
        if (begin == end || axis_coordinate(end[-1], Second) < lo2) return {};
        const Vec3* const first =
            axis_coordinate(*begin, Second) < lo2 ? first_not_below<Second>(begin + 1, end - 1, lo2) : begin;
        return {first, static_cast<std::size_t>(end - first)};
    }
    // The list and its plan; the columns too for a large grid when `fill`.
    void place(const BoundaryPointGrid& grid, WorkPool* pool, bool fill);
    // The columns' width and count; their points too for a large grid when
    // `fill`.
    void plan_columns(double cell_size, double lowest, double highest, WorkPool* pool, bool fill);
    Columns fill_columns(WorkPool* pool) const;
    // fill_columns' lists, taking the columns that hold no point of
    // `changed` from `before`'s, which has the same plan.
    Columns columns_keeping(const Columns& before, std::span<const Vec3> changed) const;
    bool same_plan(const AxisSortedPoints& other) const noexcept;
    const Columns& filled_columns() const
    {
        return columns_->get_or_fill([&] { return fill_columns(nullptr); });
    }

    // Where each column's run starts in the list, and one past the last:
    // every filing counts, as at_most_within bounds what a walk through the
    // grid's cells would read.
    std::vector<std::size_t> column_first_;
    std::size_t not_finite_ = 0;
    int axis_ = 0;
    int second_axis_ = 1;
    // Sorted along the axis without columns, else column by column.
    std::vector<Vec3> sorted_;
    // A column spans column_width_ along the axis from column_origin_; none
    // for few points. (The cell behind a pointer, so that the list can move.)
    std::unique_ptr<OnceCell<Columns>> columns_ = std::make_unique<OnceCell<Columns>>();
    std::size_t column_count_ = 0;
    // column_count_ - 1 as a double, worked out once: column_of compares with it.
    double last_column_ = 0.0;
    double column_origin_ = 0.0;
    double column_width_ = 0.0;
};

// A grid's sorted points, built once by the first search that needs them and
// shared by the searches of one run, on any thread.
class SharedAxisSortedPoints {
public:
    explicit SharedAxisSortedPoints(const BoundaryPointGrid& grid) noexcept : grid_(grid) {}
    // The points when built already, else null.
    const AxisSortedPoints* built() const noexcept { return sorted_.get(); }
    // Holds points built from the grid in place of any it held; not while
    // another thread reads them.
    void replace(AxisSortedPoints built)
    {
        sorted_.reset();
        sorted_.try_set(std::move(built));
    }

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
