#pragma once
// NURBS curves as rational cubic Bezier pieces, each with the curve parameters it covers.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/nurbs/cubic_bezier.h"
#include "core/nurbs/nurbs_curve.h"

namespace morvalden {

struct RangedCubicBezier {
    CubicBezierSegment bezier;  // weights as the conversion made them, not normalised
    double t0 = 0.0;            // curve parameter at Bezier parameter 0
    double t1 = 0.0;            // curve parameter at Bezier parameter 1
};

// Exact pieces for degree <= 3 (knot insertion, Bezier decomposition, degree
// elevation); eight straight pieces per span where that fails or the degree is
// higher. Empty for an invalid curve or an inverted or NaN domain.
std::vector<RangedCubicBezier> nurbs_curve_to_cubic_beziers(const NurbsCurve& c);

// The pieces of the curve inside each parameter range (ends in either order),
// range after range, each in increasing parameter order. A range with a NaN end
// yields nothing.
std::vector<CubicBezierSegment> trimmed_nurbs_to_cubic_beziers(const NurbsCurve& c,
                                                              std::span<const std::pair<double, double>> ranges);

}  // namespace morvalden
