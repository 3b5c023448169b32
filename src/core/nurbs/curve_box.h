#pragma once
// The exact axis-aligned box of a curve between two parameters: the end
// points and every point inside where a coordinate turns (found in closed
// form on conics, by root finding on the derivative of NURBS spans), rather
// than the box of a sampling, which falls short of a bulge by the sag.

#include "core/bounds.h"
#include "core/nurbs/curve.h"

namespace morvalden {

// The box of C(t) for t between t0 and t1 (either order). A NURBS range is
// clamped into the domain; Sampled curves give the box of their points in the
// range; an Unsupported curve, or a range that is not a number, gives an empty
// box. Heap use as for evaluate_curve_point.
Box3 curve_box(const Curve& c, double t0, double t1);

}  // namespace morvalden
