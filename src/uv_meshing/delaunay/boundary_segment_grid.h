#pragma once
// The boundary segments of a face, mapped into the normalised plane and filed
// in the cells of a grid fitted to their bounding box, so that asking whether
// an interior point lies close to the boundary reads one cell.
//
// The grid has about four cells per segment, each at least twice the search
// reach wide, with as many columns and rows as the box's proportions give: a
// box that collapsed to a line (an extrusion wall of no height, a strip of a
// face) becomes one row of many cells rather than a few cells holding every
// segment. Each segment is filed under the cells within the search reach of it,
// column by column along its path, and the cells are packed in one array.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "uv_meshing/delaunay/uv_normalisation.h"
#include "parameter_space/uv_box.h"
#include "parameter_space/uv_surface.h"
#include "core/numeric.h"
#include "core/vec.h"

namespace morvalden {

// A segment of the normalised plane, a being the earlier point in loop order.
using NormalisedSegment = std::array<Vec2, 2>;

class BoundarySegmentGrid {
public:
    // Every segment within this distance of a point is among the candidates of
    // the point's cell.
    static constexpr double kReach = 1e-4;

    // Files the segments (which must have finite ends). Throws InternalError for
    // a segment whose box spans more than 1e8 squares of 0.01: the loops lie in
    // the box normalised to the unit square, so such a segment means the box
    // does not hold them.
    BoundarySegmentGrid(Vec2 origin, Vec2 scale, std::vector<NormalisedSegment> segments);

    Vec2 origin() const noexcept { return origin_; }  // (u_min, v_min)
    Vec2 scale() const noexcept { return scale_; }    // (scale_u, scale_v)
    Vec2 normalise(Vec2 uv) const noexcept { return {(uv.x - origin_.x) * scale_.x, (uv.y - origin_.y) * scale_.y}; }

    // floor(x / 0.01) with saturation: the squares of the size check above.
    static std::int64_t cell_index(double x) noexcept { return saturating_floor<std::int64_t>(x / 0.01); }

    // Calls f(segment) for candidate segments of the finite point p, each at
    // most once, until f returns true; returns whether it did. The candidates
    // include every segment within kReach of p.
    template <class F>
    bool any_segment_near(Vec2 p, F&& f) const
    {
        const std::size_t cell = cell_of(p);
        if (cell == kOutside) return false;
        for (std::size_t k = first_[cell]; k < first_[cell + 1]; ++k) {
            if (f(segments_[members_[k]])) return true;
        }
        return false;
    }

    std::size_t segment_count() const noexcept { return segments_.size(); }
    std::size_t cell_count() const noexcept { return columns_ * rows_; }
    // Filings of all segments together (a segment counts once per cell).
    std::size_t filing_count() const noexcept { return members_.size(); }
    std::size_t candidate_count(Vec2 p) const
    {
        std::size_t n = 0;
        any_segment_near(p, [&](const NormalisedSegment&) { return ++n, false; });
        return n;
    }

private:
    static constexpr std::size_t kOutside = static_cast<std::size_t>(-1);

    // floor(v) clamped to [0, count - 1]: monotone in v, so a range of
    // coordinates maps onto a range of cells.
    static std::size_t clamped_cell(double v, std::size_t count) noexcept
    {
        if (!(v > 0.0)) return 0;
        if (v >= static_cast<double>(count)) return count - 1;
        return static_cast<std::size_t>(v);
    }
    std::size_t column_of(double x) const noexcept { return clamped_cell((x - low_.x) * per_unit_.x, columns_); }
    std::size_t row_of(double y) const noexcept { return clamped_cell((y - low_.y) * per_unit_.y, rows_); }
    std::size_t cell_of(Vec2 p) const noexcept
    {
        if (!(p.x >= low_.x && p.x <= high_.x && p.y >= low_.y && p.y <= high_.y)) return kOutside;
        return column_of(p.x) * rows_ + row_of(p.y);
    }

    void fit_grid();
    // f(column, first row, last row) for each column the segment is filed in.
    template <class F>
    void for_each_column_of(const NormalisedSegment& s, F&& f) const;
    // The rows from row_lo to row_hi of a column that a segment is filed in.
    struct ColumnSpan {
        std::uint32_t column;
        std::uint32_t row_lo;
        std::uint32_t row_hi;
    };
    // The filings of s, its spans of one or more rows appended to `spans`.
    std::size_t filings_of(const NormalisedSegment& s, std::vector<ColumnSpan>& spans) const;
    std::size_t least_filings_of(const NormalisedSegment& s) const;  // at most filings_of(s)

    Vec2 origin_;
    Vec2 scale_;
    std::vector<NormalisedSegment> segments_;
    // The grid: the segments' box widened by the margin, cut into columns x rows.
    double margin_ = 0.0;
    Vec2 low_;
    Vec2 high_;
    Vec2 per_unit_;  // cells per unit length along x and y
    std::size_t columns_ = 0;
    std::size_t rows_ = 0;
    // Cell c (column-major: column * rows + row) holds members_[first_[c], first_[c + 1]).
    std::vector<std::size_t> first_;
    std::vector<std::uint32_t> members_;
};

// The test the near-boundary searches apply to each candidate segment of a
// normalised point p: its squared distance to the segment below kReach^2.
inline bool normalised_segment_is_near(const NormalisedSegment& s, Vec2 p) noexcept
{
    const Vec2 d = s[1] - s[0];
    const double dd = d.x * d.x + d.y * d.y;
    double t = 0.0;
    if (dd > 0.0) {
        const Vec2 w = p - s[0];
        t = clamp_value((w.x * d.x + w.y * d.y) / dd, 0.0, 1.0);
    }
    const Vec2 off = p - (s[0] + d * t);
    return off.x * off.x + off.y * off.y < 1e-8;
}

// Whether a normalised point may be near any segment at all: it must be finite
// and within the index range of the 0.01 squares on both axes. cell_index
// saturates just where its quotient reaches 2^63 in size (the doubles below
// that floor to whole numbers in range), and a coordinate that is not finite
// makes a quotient that fails the same bound: one comparison an axis, where
// the interior grids ask it of every point.
inline bool normalised_point_is_searched(Vec2 p) noexcept
{
    return std::fabs(p.x / 0.01) < 0x1p63 && std::fabs(p.y / 0.01) < 0x1p63;
}

// The same answers as a BoundarySegmentGrid of the same loops gives for points
// on a few lines of constant v, without filing the segments in cells: each
// line keeps the segments whose box, widened by the grid's margin, reaches
// it, and a point on the line tests those whose widened box reaches it along
// u as well. The grid tests every segment within its margin of a point, and a
// segment outside the widened box lies farther from the point than the margin
// less the rounding of the test, which then fails: so both find a near
// segment for the same points. For the faces of a modest grid of interior
// points, the lines take less work than the grid's cells.
class BoundarySegmentRows {
public:
    // The segments of the loops as build_boundary_segment_grid takes them, for
    // points whose v is one of row_v; nothing when the rows would ask more
    // work than the grid, with points_per_row points on every row. Throws as
    // check_boundary_segment_grid does, unless it gives nothing before
    // looking at the segments.
    static std::optional<BoundarySegmentRows> fit(std::span<const std::vector<Vec2>> loops, const UvBox& box,
                                                  const UvNormalisation& n, std::span<const double> row_v,
                                                  std::size_t points_per_row);

    // What point_is_near_boundary says of the grid for (u, v), where v is
    // row_v[row] of the fit.
    bool near(std::size_t row, double u, double v) const
    {
        const Vec2 p{(u - origin_.x) * scale_.x, (v - origin_.y) * scale_.y};
        if (!normalised_point_is_searched(p)) return false;
        for (std::size_t k = first_[row]; k < first_[row + 1]; ++k) {
            const Kept& kept = segments_[members_[k]];
            if (p.x >= kept.lo.x && p.x <= kept.hi.x && normalised_segment_is_near(kept.segment, p)) return true;
        }
        return false;
    }

private:
    // Files the kept segments under the rows of row_v their widened boxes reach.
    void file_segments(std::span<const double> row_v);
    // The same over rows of ascending (and not NaN) heights in the normalised plane.
    void file_segments_by_walk(std::span<const double> heights);

    struct Kept {
        NormalisedSegment segment;
        Vec2 lo;  // the segment's box, widened by the margin
        Vec2 hi;
    };
    Vec2 origin_;
    Vec2 scale_;
    std::vector<Kept> segments_;
    // Row r keeps segments_[members_[first_[r] .. first_[r + 1])].
    std::vector<std::size_t> first_;
    std::vector<std::uint32_t> members_;
};

// Every segment of every loop (the closing one included), normalised with the
// scales of uv_normalisation_scale over the same parameter lists and box.
// Segments with a non-finite end are left out.
BoundarySegmentGrid build_boundary_segment_grid(const UvSurface& surface, std::span<const std::vector<Vec2>> loops,
                                                std::span<const double> u_params, std::span<const double> v_params,
                                                const UvBox& box);
// The same with the normalisation already worked out over those lists and box.
BoundarySegmentGrid build_boundary_segment_grid(std::span<const std::vector<Vec2>> loops, const UvBox& box,
                                                const UvNormalisation& n);
// Throws as that call would, without filing the segments: for a caller with
// no points to ask about, which still refuses the loops the grid refuses.
void check_boundary_segment_grid(std::span<const std::vector<Vec2>> loops, const UvBox& box, const UvNormalisation& n);

}  // namespace morvalden
