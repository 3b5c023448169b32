#pragma once
// The boundary segments of a face, mapped into the normalised plane and filed
// in square cells of 0.01, so that asking whether an interior point lies close
// to the boundary touches nine cells whatever the size of the face.

#include <array>
#include <cstdint>
#include <span>
#include <cstddef>
#include <vector>

#include "parameter_space/uv_box.h"
#include "parameter_space/uv_surface.h"
#include "core/grid_cells.h"
#include "core/vec.h"

namespace morvalden {

// A segment of the normalised plane, a being the earlier point in loop order.
using NormalisedSegment = std::array<Vec2, 2>;

class BoundarySegmentGrid {
public:
    static constexpr double kCellSize = 0.01;

    BoundarySegmentGrid(Vec2 origin, Vec2 scale) noexcept : origin_(origin), scale_(scale) {}

    Vec2 origin() const noexcept { return origin_; }  // (u_min, v_min)
    Vec2 scale() const noexcept { return scale_; }    // (scale_u, scale_v)
    Vec2 normalise(Vec2 uv) const noexcept { return {(uv.x - origin_.x) * scale_.x, (uv.y - origin_.y) * scale_.y}; }

    // floor(x / 0.01) with saturation.
    static std::int64_t cell_index(double x) noexcept;

    // Files the segment under every cell of its cell bounding box.
    void add(const NormalisedSegment& segment);
    // Calls f(segment) for the segments filed under cell (i, j), in filing
    // order, until f returns true; returns whether it did.
    template <class F>
    bool any_segment_in(std::int64_t i, std::int64_t j, F&& f) const
    {
        const std::uint32_t cell = cells_.find({i, j, 0});
        if (cell == GridCells::kNone) return false;
        for (std::uint32_t m = cells_.first_member(cell); m != GridCells::kNone; m = cells_.next_member(m)) {
            if (f(segments_[m])) return true;
        }
        return false;
    }
    std::size_t segment_count_in(std::int64_t i, std::int64_t j) const
    {
        std::size_t n = 0;
        any_segment_in(i, j, [&](const NormalisedSegment&) { return ++n, false; });
        return n;
    }
    std::size_t cell_count() const noexcept { return cells_.cell_count(); }

private:
    Vec2 origin_;
    Vec2 scale_;
    GridCells cells_;
    std::vector<NormalisedSegment> segments_;  // one copy per cell it is filed under, by member number
};

// Every segment of every loop (the closing one included), normalised with the
// scales of uv_normalisation_scale over the same parameter lists and box.
// Segments with a non-finite end are left out.
BoundarySegmentGrid build_boundary_segment_grid(const UvSurface& surface, std::span<const std::vector<Vec2>> loops,
                                                std::span<const double> u_params, std::span<const double> v_params,
                                                const UvBox& box);

}  // namespace morvalden
