#include "core/flatten/ellipse_span_bound.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvalden {
namespace {

constexpr double kUnitRoundoff = std::numeric_limits<double>::epsilon() / 2;

}  // namespace

EllipseSpanBound::EllipseSpanBound(const Frame& frame, double r1, double r2) noexcept
{
    const double s1 = std::fabs(r1), s2 = std::fabs(r2);
    // |r1 cos a x + r2 sin a y|^2 = r1^2 cos^2 a |x|^2 + r2^2 sin^2 a |y|^2 + 2 r1 r2 cos a sin a (x . y)
    // is at most the larger of r1^2 |x|^2 and r2^2 |y|^2 plus |r1 r2 (x . y)|,
    // which bounds the arc's offset from its centre and its speed alike.
    const double a = s1 * s1 * length_squared(frame.x_axis), b = s2 * s2 * length_squared(frame.y_axis);
    bend_ = std::sqrt(std::max(a, b) + std::fabs(s1 * s2 * dot(frame.x_axis, frame.y_axis)));
    // Every coordinate of a point is a sum of three terms whose sizes add up to
    // at most the largest of these; each rounding along the way (the sine or
    // cosine within an ulp, a product, two sums, then the midpoint, the
    // difference and the length) errs by a unit roundoff of it, about 21 in all.
    const auto reach = [&](double o, double x, double y) { return std::fabs(o) + std::fabs(x) * s1 + std::fabs(y) * s2; };
    const double largest = reach(frame.origin.x, frame.x_axis.x, frame.y_axis.x) +
                           reach(frame.origin.y, frame.x_axis.y, frame.y_axis.y) +
                           reach(frame.origin.z, frame.x_axis.z, frame.y_axis.z);
    slack_ = 64 * kUnitRoundoff * largest;
    // Tiny sizes would make roundings absolute rather than relative (subnormal
    // numbers): the bound then stays silent.
    if (!std::isfinite(bend_) || !std::isfinite(largest) || !(largest >= 1e-100))
        bend_ = slack_ = std::numeric_limits<double>::quiet_NaN();
}

bool EllipseSpanBound::middle_within(double ta, double tb, double tol) const noexcept
{
    // At m = (ta + tb) / 2 and h = tb - ta, the exact middle leaves the exact
    // chord's midpoint by (1 - cos(h / 2)) |r1 cos m x + r2 sin m y|, at most
    // h^2 / 8 times the bend; the rounded m is off by a unit roundoff of the
    // larger parameter, which moves the point by that times the bend (its
    // speed). The last factor covers the relative roundings of the bound itself
    // and of the bend, a few unit roundoffs each.
    const double h = tb - ta;
    const double reach = std::max(std::fabs(ta), std::fabs(tb));
    const double bound = (h * h * 0.125 * bend_ + 4 * kUnitRoundoff * reach * bend_ + slack_) * 1.0001;
    return std::isfinite(bound) && bound <= tol;
}

}  // namespace morvalden
