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

#include "core/nurbs/homogeneous.h"
#include "core/nurbs/knots.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/vec.h"

namespace morvalden {

// Borrows the curve, which must outlive it and not change; one thread at a time.
class NurbsCurvePoints {
public:
    explicit NurbsCurvePoints(const NurbsCurve& c);

    Vec3 point(double t);
    NurbsCurvePointAndDerivative point_and_derivative(double t);

private:
    static NurbsCurvePointAndDerivative quotient(Vec4 a, Vec4 dh);
    void copy_span();
    std::uint64_t span_of(double t);
    std::uint64_t find_span(double t);
    std::uint64_t load_span(double t);

    static constexpr std::uint64_t kMaxFactorDegree = 7;

    const NurbsCurve& c_;
    bool ordered_;
    CurvePointKernel kernel_;  // for the curve's degree, where there is one
    HomogeneousBuffer work_;
    HomogeneousBuffer span_;
    double lo_ = 0.0, hi_ = 0.0;
    bool loaded_ = false;
    bool sorted_ = false;
    std::uint64_t k_ = 0;  // the span loaded
    std::uint64_t last_ = 0;  // the span of the last parameter
    // Its knots over ordered finite knots; a span no t lies in otherwise.
    double last_lo_ = std::numeric_limits<double>::infinity();
    double last_hi_ = -std::numeric_limits<double>::infinity();
};

}  // namespace morvalden
