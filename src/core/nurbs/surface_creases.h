#pragma once
// Parameter lines along which a surface may have a crease: where its first
// derivative across the line may jump, so that a search led by derivatives
// stalls there.

#include <utility>
#include <vector>

#include "core/nurbs/surface.h"

namespace morvalden {

// Sorted values, u lines first, then v lines. For
// NURBS the interior knots repeated at least degree times in their direction
// (every interior knot of degree 1); for the kinds built from curves every
// breakpoint of their curves (strictly inside the domain in both cases); none
// for the analytic kinds and for an invalid NURBS record.
std::pair<std::vector<double>, std::vector<double>> surface_crease_lines(const Surface& s);

}  // namespace morvalden
