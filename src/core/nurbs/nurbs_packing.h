#pragma once
// NURBS surfaces packed into 32-bit floats for evaluation on a GPU.

#include <vector>

#include "core/nurbs/nurbs_surface.h"
#include "core/vec.h"

namespace morvalden {

// degrees, counts, knots u, knots v, then (x - o.x) w, (y - o.y) w, (z - o.z) w, w per point.
std::vector<float> pack_nurbs_surface_f32(const NurbsSurface& s, Vec3 origin);

}  // namespace morvalden
