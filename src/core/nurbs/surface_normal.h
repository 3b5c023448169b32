#pragma once
// Unit normals of the surface variant.

#include "core/nurbs/surface.h"
#include "core/vec.h"

namespace morvalden {

// Closed forms for the analytic kinds, the NURBS normal with its pole
// fallbacks, central differences for the kinds built from curves.
Vec3 evaluate_surface_normal(const Surface& s, double u, double v);

}  // namespace morvalden
