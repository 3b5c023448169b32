#pragma once
// One region of a face in its surface's parameter space. Every loop is carried
// twice, as (u, v) points and as the 3-D points they map to, with equal
// lengths; every edit changes both lists at once. Loops are closed (the last
// point joins the first) and hold no repeated closing point.

#include <optional>
#include <vector>

#include "brep_model/trimmed_brep/trim_loop_source.h"
#include "core/vec.h"
#include "uv_meshing/grid/grid_parameters.h"

namespace morvalden {

struct FaceBoundary {
    std::vector<Vec2> outer_uv;
    std::vector<Vec3> outer_points;
    std::vector<std::vector<Vec2>> holes_uv;
    std::vector<std::vector<Vec3>> holes_points;
    // The grid of the rectangle a builder made the outer loop from, when it
    // worked one out: the mesher's grid over the outer loop's box is the same
    // while the loop keeps that box.
    std::optional<RectangleGrid> grid;
    // Surface normals the boundary's sampling evaluated, each at its (u, v):
    // a loop point whose (u, v) has the same bits takes its normal from here.
    std::vector<KnownNormal> known_normals;

    friend bool operator==(const FaceBoundary&, const FaceBoundary&) = default;
};

// Twice the signed area of a (u, v) loop; positive when counter-clockwise.
double twice_signed_area(const std::vector<Vec2>& loop) noexcept;

}  // namespace morvalden
