#pragma once
// Curves as lists of rational cubic Bezier segments for display: conics exact,
// NURBS through the exact splitter, everything else as straight segments through
// a flattened polyline.

#include <vector>

#include "core/nurbs/cubic_bezier.h"
#include "core/nurbs/curve.h"

namespace morvalden {

// The tolerance is used only by Sampled curves. Trimmed layers running against
// their inner curve reverse the result.
std::vector<CubicBezierSegment> curve_to_cubic_beziers(const Curve& c, double tolerance);

// Exact segments in the innermost curve's own direction; none for Sampled and
// Unsupported curves and invalid NURBS.
std::vector<CubicBezierSegment> curve_to_cubic_beziers_exact(const Curve& c);

// The segments of the curve from the point a to the point b in the given sense
// (the trimmed edge curves of B-rep readers).
std::vector<CubicBezierSegment> curve_beziers_between_points(const Curve& c, Vec3 a, Vec3 b, bool forward);

// One straight segment per consecutive pair of points.
std::vector<CubicBezierSegment> straight_segments_through(const std::vector<Vec3>& points);

}  // namespace morvalden
