#pragma once
// Clamping the end knots of a NURBS curve by knot insertion.

#include <optional>

#include "core/nurbs/nurbs_curve.h"

namespace morvalden {

// The same curve over the same domain with clamped end knots; none when it is
// clamped already, invalid (also by an inverted or NaN domain) or clamping does
// not work out.
std::optional<NurbsCurve> clamp_nurbs_curve(const NurbsCurve& c);

}  // namespace morvalden
