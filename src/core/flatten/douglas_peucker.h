#pragma once
// Douglas-Peucker thinning of polylines.
//   D. H. Douglas, T. K. Peucker, "Algorithms for the reduction of the number of
//   points required to represent a digitized line or its caricature", 1973.

#include <cstdint>
#include <span>
#include <vector>

#include "core/flatten/parameter_sample.h"
#include "core/vec.h"

namespace morvalden {

// One byte per point, 1 = keep. The first and last points are always kept; an
// interior point is kept when it lies more than the tolerance (at least 1e-9)
// from the line through the chord of its enclosing kept pair. A polyline that
// would take more than 2^24 + 64 n point tests (far above what real ones take)
// keeps every point of the spans left when the budget runs out.
std::vector<std::uint8_t> douglas_peucker_mask(std::span<const Vec3> points, double tolerance);

std::vector<Vec3> simplify_polyline(std::span<const Vec3> points, double tolerance);
// simplify_polyline's points, left in the list itself: no second list is made.
void simplify_polyline_in_place(std::vector<Vec3>& points, double tolerance);
std::vector<ParameterSample> simplify_parameter_samples(std::span<const ParameterSample> samples, double tolerance);

}  // namespace morvalden
