#pragma once
// The piece of a rational cubic Bezier segment between two of its local
// parameters, cut by de Casteljau's construction on the homogeneous points.

#include "core/nurbs/cubic_bezier.h"

namespace morvalden {

// a and b are clamped into [0, 1]; the piece runs from C(a) to C(b) for a <= b.
// Weights come out as the construction leaves them (not normalised); a control
// point whose weight is within 1e-12 of 0 keeps its homogeneous coordinates.
// With a = 0 and b = 1 the segment comes back unchanged; a NaN end leaves the
// corresponding cut undone.
CubicBezierSegment rational_cubic_subsegment(const CubicBezierSegment& segment, double a, double b) noexcept;

}  // namespace morvalden
