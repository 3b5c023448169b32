#include "core/nurbs/nurbs_curve_points.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/numeric.h"
#include "core/nurbs/knots.h"

namespace morvalden {
namespace {

bool evaluates_in_spans(const NurbsCurve& c) noexcept
{
    return nurbs_curve_is_valid(c) && c.knots[c.degree] <= c.knots[c.control_points.size()];
}

}  // namespace

std::uint64_t NurbsCurvePoints::find_span(double t)
{
    last_ = find_knot_span(c_.control_points.size() - 1, c_.degree, c_.knots, t);
    if (sorted_) {
        // lo_ < t and knots[k] <= t as one test, and t < knots[k + 1] and
        // t < hi_ as one: t is never NaN past the clamp over finite knots.
        const double k_lo = c_.knots[last_], k_hi = c_.knots[last_ + 1];
        last_lo_ = k_lo < above_lo_ ? above_lo_ : k_lo;
        last_hi_ = hi_ < k_hi ? hi_ : k_hi;
    }
    return last_;
}

NurbsCurvePoints::NurbsCurvePoints(const NurbsCurve& c)
    : c_(c),
      ordered_(evaluates_in_spans(c)),
      kernel_(ordered_ ? curve_point_kernel(c.degree) : nullptr),
      work_(ordered_ ? c.degree + 1 : 0), span_(ordered_ ? c.degree + 1 : 0)
{
    if (ordered_) {
        lo_ = c.knots[c.degree];
        hi_ = c.knots[c.control_points.size()];
        // Finite too: a NaN knot compares as neither before nor after its
        // neighbours, and the span search may then place t elsewhere.
        above_lo_ = std::nextafter(lo_, std::numeric_limits<double>::infinity());
        sorted_ = knots_finite_and_ordered(c.knots);
    }
    if (kernel_) {
        points_ = c.control_points.data();
        weights_ = c.weights.data();
        knots_ = c.knots.data();
        degree_ = c.degree;
    }
}

// A point where the degree has no kernel, or the record goes to the plain
// evaluator.
Vec3 NurbsCurvePoints::plain_point(double t)
{
    if (!ordered_) return evaluate_nurbs_curve(c_, t);
    t = clamp_value(t, lo_, hi_);
    // The plain evaluator's recurrence on the span's own control points: a
    // point needs no weighted copy of them.
    const std::uint64_t k = span_of(t);
    const std::uint64_t first = k - c_.degree;
    return dehomogenize(
        de_boor_curve_point(&c_.control_points[first], &c_.weights[first], Vec3{}, c_.degree, k, c_.knots, t));
}

NurbsCurvePointAndDerivative NurbsCurvePoints::point_and_derivative(double t)
{
    if (!ordered_) return evaluate_nurbs_curve_derivative(c_, t);
    t = clamp_value(t, lo_, hi_);
    const std::uint64_t k = load_span(t);
    const std::uint64_t p = c_.degree;
    if (p <= kMaxFactorDegree) {
        // Levels 1 .. p - 1, the derivative, then level p, as
        // evaluate_nurbs_curve_derivative runs them: the factors are the
        // values de_boor_levels works out one at a time, the blends the same.
        std::array<BlendFactor, kMaxFactorDegree*(kMaxFactorDegree + 1) / 2> factors;
        de_boor_factors(p, k, c_.knots, t, factors);
        const PointAndDerivative at = de_boor_reduce_with_curve_derivative(span_.data(), p, k, c_.knots, factors);
        return quotient(at.point, at.derivative);
    }
    copy_span();
    de_boor_levels(work_.span(), p, k, c_.knots, t, 1, p - 1);
    const double gap = c_.knots[k + 1] - c_.knots[k];
    const Vec4 dh = gap > kNurbsZero ? (work_[p] - work_[p - 1]) * (static_cast<double>(p) / gap) : Vec4{};
    de_boor_levels(work_.span(), p, k, c_.knots, t, p, p);
    return quotient(work_[p], dh);
}

// The point and, by the quotient rule on (x, y, z) / w, its derivative.
NurbsCurvePointAndDerivative NurbsCurvePoints::quotient(Vec4 a, Vec4 dh)
{
    const Vec3 point = dehomogenize(a);
    if (!(std::fabs(a.w) > kNurbsZero)) return {point, Vec3{}};
    return {point, (Vec3{dh.x, dh.y, dh.z} - point * dh.w) / a.w};
}

// The weighted control points of the span into the work buffer.
void NurbsCurvePoints::copy_span()
{
    for (std::uint64_t j = 0; j <= c_.degree; ++j) work_[j] = span_[j];
}


// The span of t, its weighted control points loaded unless they are already.
std::uint64_t NurbsCurvePoints::load_span(double t)
{
    const std::uint64_t p = c_.degree;
    const std::uint64_t k = span_of(t);
    if (!loaded_ || k != k_) {
        for (std::uint64_t j = 0; j <= p; ++j) {
            const std::uint64_t m = k - p + j;
            span_[j] = homogeneous(c_.control_points[m] - Vec3{}, c_.weights[m]);
        }
        k_ = k;
        loaded_ = true;
    }
    return k;
}

}  // namespace morvalden
