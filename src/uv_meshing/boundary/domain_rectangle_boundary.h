#pragma once
// The outer loop of a face made from a parameter rectangle, for faces on
// closed surfaces that have no outer trim loop of their own: the whole domain
// of a complete sphere or torus, or a window of one period around the holes
// of a drilled sphere. A side that collapses to a pole keeps its fine
// samples; every other side goes through the surface's grid values; then
// every segment is refined against the surface.

#include <cstddef>
#include <optional>

#include "uv_meshing/boundary/sampled_loop.h"
#include "uv_meshing/grid/grid_parameters.h"
#include "parameter_space/uv_surface.h"

namespace morvalden {

// Sides in order: v = v0 (u0 -> u1), u = u1 (v0 -> v1), v = v1 (u1 -> u0), u = u0 (v1 -> v0).
struct UvRectangle {
    double u0 = 0.0;
    double u1 = 0.0;
    double v0 = 0.0;
    double v1 = 0.0;
};

// direct: the surface is evaluated at the parameters as they are; wrapped:
// periodic directions are first brought into the domain (the recorded
// parameters never are).
enum class RectangleEvaluation { direct, wrapped };

// The refined loop, counter-clockwise, its last point repeating its first;
// none with fewer than three points. m: samples per side for the collapse test.
// `grid`, when given, receives the rectangle's grid parameters that placed
// the corners, whether or not a loop comes out.
std::optional<UvLoop> domain_rectangle_boundary(const UvSurface& surface, const UvRectangle& rectangle, std::size_t m,
                                                RectangleEvaluation mode, double tolerance,
                                                std::optional<RectangleGrid>* grid = nullptr);

// The whole domain of a surface closed in u and closed or collapsed in v,
// as domain_boundary_loop accepts it; none otherwise. `grid` as above.
std::optional<UvLoop> whole_surface_boundary(const UvSurface& surface, double tolerance,
                                             std::optional<RectangleGrid>* grid = nullptr);

}  // namespace morvalden
