#pragma once
// The outer loop of a face that has no loop of its own on a surface closed in
// u (a full sphere, torus or closed surface of revolution): the boundary of
// the whole parameter domain.

#include <optional>
#include <vector>

#include "parameter_space/uv_surface.h"
#include "core/vec.h"

namespace morvalden {

// 128 points counter-clockwise from (u0, v0), 32 per side, the first not
// repeated. None unless the surface is closed in u, u1 > u0 and v1 > v0, and
// it is closed in v or both sides v = v0 and v = v1 collapse to a point
// (16 samples each within 1e-6 of the domain's corner-to-corner 3-D extent).
std::optional<std::vector<Vec2>> domain_boundary_loop(const UvSurface& surface);

}  // namespace morvalden
