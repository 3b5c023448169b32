#pragma once
// The boundary segments of a face, mapped into the normalised plane and filed
// in square cells of 0.01, so that asking whether an interior point lies close
// to the boundary touches nine cells whatever the size of the face.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "brep/uv/uv_box.h"
#include "brep/uv/uv_surface.h"
#include "core/flat_index_map.h"
#include "core/point_hash.h"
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
    // The segments filed under cell (i, j), in filing order.
    std::span<const NormalisedSegment> segments_in(std::int64_t i, std::int64_t j) const noexcept;
    std::size_t cell_count() const noexcept { return cells_.size(); }

private:
    Vec2 origin_;
    Vec2 scale_;
    FlatIndexMap<CellKey, CellKeyHash> cells_;
    std::vector<std::vector<NormalisedSegment>> lists_;
};

// Every segment of every loop (the closing one included), normalised with the
// scales of uv_normalisation_scale over the same parameter lists and box.
// Segments with a non-finite end are left out.
BoundarySegmentGrid build_boundary_segment_grid(const UvSurface& surface, std::span<const std::vector<Vec2>> loops,
                                                std::span<const double> u_params, std::span<const double> v_params,
                                                const UvBox& box);

}  // namespace morvalden
