#pragma once
// A bound that lets the flattening of an ellipse arc pass over the middle of a
// span without its sine and cosine where the answer is already certain: the
// refinement's last pass usually evaluates every middle only to find each
// within the tolerance.

#include "core/transform.h"
#include "core/vec.h"

namespace morvalden {

// The points origin + x (r1 cos a) + y (r2 sin a), computed in that order.
class EllipseSpanBound {
public:
    EllipseSpanBound(const Frame& frame, double r1, double r2) noexcept;

    // True only where the point at (ta + tb) * 0.5, computed as above, lies
    // within tol of the computed midpoint of the points at ta and tb, as the
    // refinement measures it: halving the span would surely keep nothing.
    // False for non-finite input and where the bound cannot tell.
    bool middle_within(double ta, double tb, double tol) const noexcept;

private:
    double bend_;   // the largest |r1 cos a x + r2 sin a y| over a, or more
    double slack_;  // the roundings of three points, their midpoint and the distance
};

}  // namespace morvalden
