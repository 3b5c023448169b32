#pragma once
// A bound that lets the flattening of a polynomial NURBS curve pass over the
// middle of a span without evaluating it where the answer is already certain:
// the refinement's last pass usually evaluates every middle only to find each
// within the tolerance. The curve's second derivative is a spline of degree
// p - 2 whose largest control point bounds it; the middle of a span of
// parameters h leaves its chord's midpoint by at most h^2 / 8 times that bound
// where the curve's first derivative is continuous. One bound for the whole
// curve: it costs a few operations a question, where a bound per knot span
// cost a search for the span and passed over few more middles.

#include "core/nurbs/nurbs_curve.h"

namespace morvalden {

class NurbsSpanBound {
public:
    explicit NurbsSpanBound(const NurbsCurve& c) noexcept;

    // True only where the point NurbsCurvePoints gives at (ta + tb) * 0.5 lies
    // within tol of the computed midpoint of its points at ta and tb, as the
    // refinement measures it: halving the span would surely keep nothing.
    // Always false for rational curves (weights not all the same), degree 1,
    // knots out of order or closer than the evaluator resolves, a kink (a
    // knot of multiplicity p or more) inside the domain; false for parameters
    // outside the domain, non-finite input, and wherever the bound cannot tell.
    bool middle_within(double ta, double tb, double tol) const noexcept;

private:
    bool usable_ = false;
    double bend_ = 0.0;   // bounds |C''| over the domain
    double speed_ = 0.0;  // bounds |C'| over the domain
    double slack_ = 0.0;  // the roundings of three points, their midpoint and the distance
    double lo_ = 0.0, hi_ = 0.0;
};

}  // namespace morvalden
