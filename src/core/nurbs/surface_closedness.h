#pragma once
// Whether a surface closes on itself in u and in v.

#include <utility>

#include "core/nurbs/surface.h"

namespace morvalden {

// Fixed answers for the analytic kinds; the others are sampled on a 5 x 5 grid
// and their opposite boundaries compared.
std::pair<bool, bool> surface_closed_uv(const Surface& s);

}  // namespace morvalden
