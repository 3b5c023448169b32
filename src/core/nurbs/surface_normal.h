#pragma once
// Unit normals of the surface variant.

#include <span>

#include "core/nurbs/surface.h"
#include "core/vec.h"

namespace morvalden {

// Closed forms for the analytic kinds, the NURBS normal with its pole
// fallbacks, central differences for the kinds built from curves.
Vec3 evaluate_surface_normal(const Surface& s, double u, double v);
// evaluate_surface_normal(s, u, vs[k]) into out[k] for every k <
// min(vs.size(), out.size()), bit for bit. An extrusion's normal depends on
// u alone and is worked out once; the kinds whose points share u
// (surface_points_share_u) take the points of their differences through
// evaluate_surface_points_at_u.
void evaluate_surface_normals_at_u(const Surface& s, double u, std::span<const double> vs, std::span<Vec3> out);
// evaluate_surface_normal(s, us[k], v) into out[k] likewise, bit for bit;
// surfaces of revolution about a profile along v and sums take the points of
// their differences through evaluate_surface_points_at_v.
void evaluate_surface_normals_at_v(const Surface& s, std::span<const double> us, double v, std::span<Vec3> out);

}  // namespace morvalden
