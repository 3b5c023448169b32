#include "uv_meshing/delaunay/boundary_segment_grid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "uv_meshing/delaunay/uv_normalisation.h"
#include "core/error.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Cells along an axis of the given width for about `target` cells in all, each
// at least `least` wide (the widths are finite and at least `least`).
std::size_t cells_along(double width, double cell, double least, double target)
{
    const double most = std::max(1.0, std::floor(width / least));
    return static_cast<std::size_t>(std::clamp(std::ceil(width / cell), 1.0, std::min(most, target)));
}

// A segment whose ends lie within this distance of the origin along both axes
// spans at most 8002 squares along each (from floor(-40 / 0.01) - 1 to
// floor(40 / 0.01)), so fewer than the bound in all: the loops of a face lie
// near the unit square, and only a segment past this needs the count.
constexpr double kNearOrigin = 40.0;

void check_segment_box(const NormalisedSegment& segment)
{
    const Vec2 a = segment[0];
    const Vec2 b = segment[1];
    if (std::fabs(a.x) <= kNearOrigin && std::fabs(a.y) <= kNearOrigin && std::fabs(b.x) <= kNearOrigin &&
        std::fabs(b.y) <= kNearOrigin) {
        return;  // NaN fails the test and is counted below
    }
    const std::int64_t i0 = BoundarySegmentGrid::cell_index(min_ignore_nan(a.x, b.x));
    const std::int64_t i1 = BoundarySegmentGrid::cell_index(max_ignore_nan(a.x, b.x));
    const std::int64_t j0 = BoundarySegmentGrid::cell_index(min_ignore_nan(a.y, b.y));
    const std::int64_t j1 = BoundarySegmentGrid::cell_index(max_ignore_nan(a.y, b.y));
    constexpr double kMostCells = 1e8;
    const double cells = (static_cast<double>(i1) - static_cast<double>(i0) + 1.0) *
                         (static_cast<double>(j1) - static_cast<double>(j0) + 1.0);
    if (!(cells <= kMostCells)) fail("boundary segment grid: a segment lies far outside the face's box");
}

}  // namespace

BoundarySegmentGrid::BoundarySegmentGrid(Vec2 origin, Vec2 scale, std::vector<NormalisedSegment> segments)
    : origin_(origin), scale_(scale), segments_(std::move(segments))
{
    for (const NormalisedSegment& s : segments_) check_segment_box(s);
    if (segments_.size() > std::numeric_limits<std::uint32_t>::max()) fail("boundary segment grid: too many segments");
    fit_grid();
}

// The cells holding a point within the margin of the segment: in each column
// of its widened box, the rows that the part of the segment over the column
// (widened by the margin) reaches, widened by the margin again. The margin is
// twice the reach and far above the rounding of these sums, so no cell is left
// out that a point within reach lies in.
template <class F>
void BoundarySegmentGrid::for_each_column_of(const NormalisedSegment& s, F&& f) const
{
    const Vec2 a = s[0];
    const Vec2 b = s[1];
    const std::size_t i0 = column_of(min_ignore_nan(a.x, b.x) - margin_);
    const std::size_t i1 = column_of(max_ignore_nan(a.x, b.x) + margin_);
    const std::size_t j0 = row_of(min_ignore_nan(a.y, b.y) - margin_);
    const std::size_t j1 = row_of(max_ignore_nan(a.y, b.y) + margin_);
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const bool slanted = i0 != i1 && j0 != j1 && dx != 0.0 && std::isfinite(dx) && std::isfinite(dy);
    for (std::size_t i = i0; i <= i1; ++i) {
        std::size_t row_lo = j0;
        std::size_t row_hi = j1;
        if (slanted) {
            const double column_lo = i == 0 ? -kInfinity : low_.x + static_cast<double>(i) / per_unit_.x - margin_;
            const double column_hi =
                i + 1 == columns_ ? kInfinity : low_.x + static_cast<double>(i + 1) / per_unit_.x + margin_;
            const double t_lo = clamp_value((column_lo - a.x) / dx, 0.0, 1.0);
            const double t_hi = clamp_value((column_hi - a.x) / dx, 0.0, 1.0);
            const double y_lo = a.y + dy * t_lo;
            const double y_hi = a.y + dy * t_hi;
            row_lo = std::max(j0, row_of(min_ignore_nan(y_lo, y_hi) - margin_));
            row_hi = std::min(j1, row_of(max_ignore_nan(y_lo, y_hi) + margin_));
        }
        f(i, row_lo, row_hi);
    }
}

// Every column of a segment's widened box gets at least one row: the rows
// asked for hold the segment's height over the column, and that lies within
// the box's rows, both widened by the margin. Every row of the box is taken
// too, and neighbouring columns share one: their stretches of the segment
// overlap (the columns are widened by the margin on both sides), and the end
// columns hold the ends. So a segment is filed at least columns + rows - 1 times.
std::size_t BoundarySegmentGrid::least_filings_of(const NormalisedSegment& s) const
{
    const Vec2 a = s[0];
    const Vec2 b = s[1];
    const std::size_t columns =
        column_of(max_ignore_nan(a.x, b.x) + margin_) - column_of(min_ignore_nan(a.x, b.x) - margin_) + 1;
    const std::size_t rows = row_of(max_ignore_nan(a.y, b.y) + margin_) - row_of(min_ignore_nan(a.y, b.y) - margin_) + 1;
    return columns + rows - 1;
}

std::size_t BoundarySegmentGrid::filings_of(const NormalisedSegment& s, std::vector<ColumnSpan>& spans) const
{
    std::size_t n = 0;
    for_each_column_of(s, [&](std::size_t i, std::size_t row_lo, std::size_t row_hi) {
        if (row_lo > row_hi) return;
        n += row_hi - row_lo + 1;
        spans.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(row_lo),
                         static_cast<std::uint32_t>(row_hi)});
    });
    return n;
}

void BoundarySegmentGrid::fit_grid()
{
    columns_ = 1;
    rows_ = 1;
    first_.assign(2, 0);
    if (segments_.empty()) return;
    Vec2 lo{kInfinity, kInfinity};
    Vec2 hi{-kInfinity, -kInfinity};
    for (const NormalisedSegment& s : segments_) {
        for (const Vec2 p : s) {
            lo = {min_ignore_nan(lo.x, p.x), min_ignore_nan(lo.y, p.y)};
            hi = {max_ignore_nan(hi.x, p.x), max_ignore_nan(hi.y, p.y)};
        }
    }
    const double magnitude = std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(hi.x), std::fabs(hi.y)});
    margin_ = 2.0 * kReach + 1e-12 * magnitude;
    low_ = {lo.x - margin_, lo.y - margin_};
    high_ = {hi.x + margin_, hi.y + margin_};
    const double width = high_.x - low_.x;
    const double height = high_.y - low_.y;

    // About four cells a segment, square where the box allows, fewer while the
    // segments would be filed too many times over (long slanted ones).
    const double n = static_cast<double>(segments_.size());
    double target = std::min(4.0 * n, 4194304.0);
    const double most_filings = std::max(64.0 * n, 65536.0);
    const bool finite_box = std::isfinite(width) && std::isfinite(height);
    // Segment k's spans of rows are spans[span_first[k], span_first[k + 1]).
    std::vector<ColumnSpan> spans;
    std::vector<std::size_t> span_first;
    for (;;) {
        if (finite_box) {
            const double cell = std::sqrt(width / target) * std::sqrt(height);
            columns_ = cells_along(width, cell, 2.0 * margin_, target);
            rows_ = cells_along(height, cell, 2.0 * margin_, target);
            // A box that collapsed along one axis spends the cells along the other.
            columns_ = std::max(columns_, cells_along(width, width * static_cast<double>(rows_) / target, 2.0 * margin_, target));
            rows_ = std::max(rows_, cells_along(height, height * static_cast<double>(columns_) / target, 2.0 * margin_, target));
        }
        per_unit_ = {static_cast<double>(columns_) / width, static_cast<double>(rows_) / height};
        if (!finite_box) per_unit_ = {0.0, 0.0};
        // Counting takes a column's rows at once and stops as soon as the
        // filings pass their bound: a coarser grid is tried without counting
        // the rest at this size.
        const bool coarsest = columns_ * rows_ == 1;
        if (coarsest) break;
        // The columns or rows spanned alone often pass the bound already. A
        // segment spans no more columns and rows than the grid has, so while
        // that many for every segment stays within the bound the count would
        // pass and is not needed.
        std::size_t filings = 0;
        if (n * static_cast<double>(columns_ + rows_ - 1) > most_filings) {
            for (std::size_t k = 0; k < segments_.size() && static_cast<double>(filings) <= most_filings; ++k)
                filings += least_filings_of(segments_[k]);
        }
        if (static_cast<double>(filings) <= most_filings) {
            // The grid is kept once every segment was counted: the spans of
            // rows the count walked are those the filing below takes.
            filings = 0;
            spans.clear();
            span_first.clear();
            // Every segment takes one span of rows or more.
            spans.reserve(segments_.size());
            span_first.reserve(segments_.size() + 1);
            for (std::size_t k = 0; k < segments_.size() && static_cast<double>(filings) <= most_filings; ++k) {
                span_first.push_back(spans.size());
                filings += filings_of(segments_[k], spans);
            }
            span_first.push_back(spans.size());
        }
        if (static_cast<double>(filings) <= most_filings) break;
        target = std::max(1.0, std::floor(target / 4.0));
    }

    first_.assign(columns_ * rows_ + 1, 0);
    if (columns_ * rows_ == 1) {
        // One cell holds every segment.
        first_[1] = segments_.size();
        members_.resize(segments_.size());
        for (std::size_t k = 0; k < segments_.size(); ++k) members_[k] = static_cast<std::uint32_t>(k);
        return;
    }
    for (const ColumnSpan& span : spans) {
        const std::size_t column_first = std::size_t{span.column} * rows_;
        for (std::size_t j = span.row_lo; j <= span.row_hi; ++j) ++first_[column_first + j + 1];
    }
    for (std::size_t c = 0; c + 1 < first_.size(); ++c) first_[c + 1] += first_[c];
    members_.resize(first_.back());
    std::vector<std::size_t> next(first_.begin(), first_.end() - 1);
    for (std::size_t k = 0; k < segments_.size(); ++k) {
        for (std::size_t x = span_first[k]; x < span_first[k + 1]; ++x) {
            const ColumnSpan& span = spans[x];
            const std::size_t column_first = std::size_t{span.column} * rows_;
            for (std::size_t j = span.row_lo; j <= span.row_hi; ++j)
                members_[next[column_first + j]++] = static_cast<std::uint32_t>(k);
        }
    }
}

BoundarySegmentGrid build_boundary_segment_grid(const UvSurface& surface, std::span<const std::vector<Vec2>> loops,
                                                std::span<const double> u_params, std::span<const double> v_params,
                                                const UvBox& box)
{
    return build_boundary_segment_grid(loops, box, uv_normalisation_scale(surface, u_params, v_params, box));
}

namespace {

// Calls f(segment) for every segment of every loop (the closing one
// included) with finite ends, normalised.
template <class F>
void for_each_normalised_segment(std::span<const std::vector<Vec2>> loops, Vec2 origin, Vec2 scale, F&& f)
{
    const auto normalise = [&](Vec2 uv) { return Vec2{(uv.x - origin.x) * scale.x, (uv.y - origin.y) * scale.y}; };
    for (const std::vector<Vec2>& loop : loops) {
        for (std::size_t k = 0; k < loop.size(); ++k) {
            const Vec2 a = normalise(loop[k]);
            const Vec2 b = normalise(loop[(k + 1) % loop.size()]);
            if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
            f(NormalisedSegment{a, b});
        }
    }
}

// The same segments, each checked as the grid's constructor checks it (in
// loop order) before f takes it. Ends within the near-origin square need no
// further check, and are finite. Each point is normalised once, as the end of
// one segment and the start of the next.
template <class F>
void for_each_checked_segment(std::span<const std::vector<Vec2>> loops, Vec2 origin, Vec2 scale, F&& f)
{
    const auto normalise = [&](Vec2 uv) { return Vec2{(uv.x - origin.x) * scale.x, (uv.y - origin.y) * scale.y}; };
    const auto near_origin = [](Vec2 p) { return std::fabs(p.x) <= kNearOrigin && std::fabs(p.y) <= kNearOrigin; };
    for (const std::vector<Vec2>& loop : loops) {
        if (loop.empty()) continue;
        const Vec2 first = normalise(loop[0]);
        const bool first_near = near_origin(first);
        Vec2 a = first;
        bool a_near = first_near;
        for (std::size_t k = 0; k < loop.size(); ++k) {
            const bool closing = k + 1 == loop.size();
            const Vec2 b = closing ? first : normalise(loop[k + 1]);
            const bool b_near = closing ? first_near : near_origin(b);
            const NormalisedSegment segment{a, b};
            a = b;
            const bool a_was_near = std::exchange(a_near, b_near);
            if (!(a_was_near && b_near)) {
                if (!std::isfinite(segment[0].x) || !std::isfinite(segment[0].y) || !std::isfinite(b.x) || !std::isfinite(b.y))
                    continue;
                check_segment_box(segment);
            }
            f(segment);
        }
    }
}

}  // namespace

BoundarySegmentGrid build_boundary_segment_grid(std::span<const std::vector<Vec2>> loops, const UvBox& box,
                                                const UvNormalisation& n)
{
    const Vec2 origin{box.u_min, box.v_min};
    const Vec2 scale{n.scale_u, n.scale_v};
    std::vector<NormalisedSegment> segments;
    std::size_t count = 0;
    for (const std::vector<Vec2>& loop : loops) count += loop.size();
    segments.reserve(count);
    for_each_normalised_segment(loops, origin, scale, [&](const NormalisedSegment& s) { segments.push_back(s); });
    return BoundarySegmentGrid(origin, scale, std::move(segments));
}

namespace {

// The work bounds of the rows, in units of a segment tested against a row or a
// point: filing a segment in the grid costs about as much as this many tests,
// and asking the grid about a point this many.
constexpr double kGridWorkPerSegment = 96.0;
constexpr double kGridWorkPerPoint = 16.0;

}  // namespace

std::optional<BoundarySegmentRows> BoundarySegmentRows::fit(std::span<const std::vector<Vec2>> loops, const UvBox& box,
                                                            const UvNormalisation& n, std::span<const double> row_v,
                                                            std::size_t points_per_row)
{
    BoundarySegmentRows rows;
    rows.origin_ = {box.u_min, box.v_min};
    rows.scale_ = {n.scale_u, n.scale_v};
    std::size_t count = 0;
    for (const std::vector<Vec2>& loop : loops) count += loop.size();
    // Counted in doubles, which no product of sizes overflows.
    const double rows_count = static_cast<double>(row_v.size());
    const double per_row = static_cast<double>(points_per_row);
    const double grid_work = kGridWorkPerSegment * static_cast<double>(count) + kGridWorkPerPoint * rows_count * per_row;
    if (rows_count * static_cast<double>(count) > grid_work) return std::nullopt;
    rows.segments_.reserve(count);
    double magnitude = 0.0;
    // The checks of check_boundary_segment_grid, in its order.
    for_each_checked_segment(loops, rows.origin_, rows.scale_, [&](const NormalisedSegment& s) {
        const Vec2 lo{std::min(s[0].x, s[1].x), std::min(s[0].y, s[1].y)};
        const Vec2 hi{std::max(s[0].x, s[1].x), std::max(s[0].y, s[1].y)};
        rows.segments_.push_back({s, lo, hi});
        magnitude = std::max(magnitude, std::max(std::max(-lo.x, -lo.y), std::max(hi.x, hi.y)));
    });
    if (rows.segments_.size() > std::numeric_limits<std::uint32_t>::max()) fail("boundary segment grid: too many segments");
    // The grid's margin: twice the reach, and far above the rounding of the test.
    const double margin = 2.0 * BoundarySegmentGrid::kReach + 1e-12 * magnitude;
    for (Kept& kept : rows.segments_) {
        kept.lo = {kept.lo.x - margin, kept.lo.y - margin};
        kept.hi = {kept.hi.x + margin, kept.hi.y + margin};
    }
    rows.file_segments(row_v);
    if (static_cast<double>(rows.members_.size()) * per_row > grid_work) return std::nullopt;
    return rows;
}

// Row r keeps segment k when the row's height y lies in [lo.y, hi.y] of the
// segment's widened box. Over rows whose heights ascend those rows are a run,
// and each row takes its segments in the order of k; otherwise every segment
// is tested in every row.
void BoundarySegmentRows::file_segments(std::span<const double> row_v)
{
    const std::size_t row_count = row_v.size();
    const auto kept_count = static_cast<std::uint32_t>(segments_.size());
    const auto height = [&](double v) { return (v - origin_.y) * scale_.y; };
    // One more for the walk's counts, which it drops again.
    first_.reserve(row_count + 2);
    first_.assign(row_count + 1, 0);
    std::vector<double> heights(row_count);
    bool ascending = true;
    for (std::size_t r = 0; r < row_count; ++r) {
        heights[r] = height(row_v[r]);
        // A NaN height, which no segment takes, leaves the rows to the tests.
        ascending = ascending && !std::isnan(heights[r]) && (r == 0 || heights[r - 1] <= heights[r]);
    }
    if (ascending) return file_segments_by_walk(heights);
    // Local tables, which the stores of the filing cannot change under the loop.
    const Kept* const kept_segments = segments_.data();
    std::vector<std::uint32_t> members = std::move(members_);
    for (std::size_t r = 0; r < row_count; ++r) {
        const double y = heights[r];
        for (std::uint32_t k = 0; k < kept_count; ++k) {
            const Kept& kept = kept_segments[k];
            if (y >= kept.lo.y && y <= kept.hi.y) members.push_back(k);
        }
        first_[r + 1] = members.size();
    }
    members_ = std::move(members);
}

// Segment k's rows run from the first height not below lo.y to the first
// above hi.y. Both are found by stepping from the previous segment's, whose
// end the segment shares along its loop, so the steps over all segments are
// about as many as the rows the segments span rather than a search each.
void BoundarySegmentRows::file_segments_by_walk(std::span<const double> heights)
{
    const std::size_t row_count = heights.size();
    const auto kept_count = static_cast<std::uint32_t>(segments_.size());
    std::vector<std::pair<std::size_t, std::size_t>> runs(kept_count);
    // Row r is counted at r + 2, so that after the sums first_[r + 1] is where
    // row r starts and serves as its cursor, and ends as where it ends.
    first_.push_back(0);
    std::size_t lo = 0, hi = 0;
    for (std::uint32_t k = 0; k < kept_count; ++k) {
        const Kept& kept = segments_[k];
        while (lo > 0 && heights[lo - 1] >= kept.lo.y) --lo;
        while (lo < row_count && heights[lo] < kept.lo.y) ++lo;
        while (hi > 0 && heights[hi - 1] > kept.hi.y) --hi;
        while (hi < row_count && heights[hi] <= kept.hi.y) ++hi;
        runs[k] = {lo, std::max(lo, hi)};
        for (std::size_t r = lo; r < hi; ++r) ++first_[r + 2];
    }
    for (std::size_t r = 0; r < row_count; ++r) first_[r + 2] += first_[r + 1];
    members_.resize(first_[row_count + 1]);
    for (std::uint32_t k = 0; k < kept_count; ++k) {
        for (std::size_t r = runs[k].first; r < runs[k].second; ++r) members_[first_[r + 1]++] = k;
    }
    first_.pop_back();
}

void check_boundary_segment_grid(std::span<const std::vector<Vec2>> loops, const UvBox& box, const UvNormalisation& n)
{
    std::size_t count = 0;
    for_each_checked_segment(loops, {box.u_min, box.v_min}, {n.scale_u, n.scale_v}, [&](const NormalisedSegment&) { ++count; });
    if (count > std::numeric_limits<std::uint32_t>::max()) fail("boundary segment grid: too many segments");
}

}  // namespace morvalden
