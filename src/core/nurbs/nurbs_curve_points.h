#pragma once
// Points (and first derivatives) of one NURBS curve evaluated many times,
// mostly inside one knot span: a search's steps, a profile walked by Newton
// steps. Bit for bit evaluate_nurbs_curve and evaluate_nurbs_curve_derivative:
// the same span, the same homogeneous control points and the same
// recurrence; the record is checked once, the last span is kept, and for
// derivatives its weighted control points. A record that those functions
// evaluate to its fallback point goes to them.

#include <cstdint>
#include <limits>

#include "core/numeric.h"
#include "core/nurbs/homogeneous.h"
#include "core/nurbs/knots.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/vec.h"

namespace morvalden {

// Borrows the curve, which must outlive it and not change; one thread at a time.
class NurbsCurvePoints {
public:
    explicit NurbsCurvePoints(const NurbsCurve& c);

    // Inline, with the curve's arrays kept beside the span: a search's steps
    // call it tens of thousands of times, and the call, the frame and the
    // walk through the curve to its arrays cost about as much as the test
    // that keeps the span.
    Vec3 point(double t)
    {
        if (!kernel_) return plain_point(t);
        t = clamp_value(t, lo_, hi_);
        const std::uint64_t k = span_of(t);
        const std::uint64_t first = k - degree_;
        return dehomogenize(kernel_(points_ + first, weights_ + first, knots_, k, t));
    }
    NurbsCurvePointAndDerivative point_and_derivative(double t);

private:
    Vec3 plain_point(double t);
    static NurbsCurvePointAndDerivative quotient(Vec4 a, Vec4 dh);
    void copy_span();
    // Over finite knots in order a t at or past last_lo_ and before last_hi_
    // is one the span search would place in the last span again: only that
    // span has knots[k] <= t < knots[k + 1], and the bounds keep t strictly
    // inside the domain, where the search takes the ends apart.
    std::uint64_t span_of(double t) { return last_lo_ <= t && t < last_hi_ ? last_ : find_span(t); }
    std::uint64_t find_span(double t);
    std::uint64_t load_span(double t);

    static constexpr std::uint64_t kMaxFactorDegree = 7;

    const NurbsCurve& c_;
    bool ordered_;
    CurvePointKernel kernel_;  // for the curve's degree, where there is one
    // The curve's arrays and degree, where it has a kernel.
    const Vec3* points_ = nullptr;
    const double* weights_ = nullptr;
    const double* knots_ = nullptr;
    std::uint64_t degree_ = 0;
    HomogeneousBuffer work_;
    HomogeneousBuffer span_;
    double lo_ = 0.0, hi_ = 0.0;
    double above_lo_ = 0.0;  // the least double past lo_: t >= it is t > lo_
    bool loaded_ = false;
    bool sorted_ = false;
    std::uint64_t k_ = 0;  // the span loaded
    std::uint64_t last_ = 0;  // the span of the last parameter
    // Its knots, narrowed to the domain's inside, over ordered finite knots; a
    // span no t lies in otherwise.
    double last_lo_ = std::numeric_limits<double>::infinity();
    double last_hi_ = -std::numeric_limits<double>::infinity();
};

}  // namespace morvalden
