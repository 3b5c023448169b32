#pragma once
// What the control points of a NURBS curve bound of the points it evaluates
// to, without evaluating any: where the box of any set of them can reach, and
// how far rounding may move each one off the box of the control points.

#include <optional>

#include "core/nurbs/nurbs_curve.h"

namespace morvalden {

// A diagonal no box of points evaluate_nurbs_curve (or NurbsCurvePoints)
// gives over the domain can pass, at least 1e-9, and the rounding that bound
// allows each point. With ordered knots every blend factor of the recurrence
// lies in [0, 1], and with positive weights each point is a convex blend of
// the control points: inside their box but for rounding, which the margin
// covers many times over (a few units in the last place per level, scaled by
// the weights' spread).
// The numbers the bound is made of come with it: the weights' range and the
// largest size of a control point's coordinate.
struct ControlBoxReach {
    double reach = 0.0;
    double rounding = 0.0;
    double w_lo = 0.0, w_hi = 0.0;
    double largest = 0.0;
};

// None when the record may evaluate outside its control points' box: not
// valid, degree above 32, knots not finite and ordered, weights not clear of
// zero or too large, coordinates too large or NaN.
std::optional<ControlBoxReach> control_box_reach(const NurbsCurve& c);

}  // namespace morvalden
