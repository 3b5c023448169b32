#include "core/flatten/nurbs_span_bound.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "core/nurbs/homogeneous.h"

namespace morvalden {
namespace {

constexpr double kUnitRoundoff = std::numeric_limits<double>::epsilon() / 2;

// Degrees past this are left to the evaluation: the rounding estimate below
// grows with the degree, and such curves are rare.
constexpr std::uint64_t kMaxDegree = 31;

// Whether the knots are finite and in order, every gap between neighbours
// zero or wide enough that the evaluator's blend factors are the spline's
// own (it takes a gap of kNurbsZero or less as none), and no knot strictly
// inside the domain (knots[p], knots[n + 1]) repeats p times or more, where the
// first derivative may jump.
bool smooth_knots(std::span<const double> knots, std::uint64_t p, std::uint64_t n) noexcept
{
    const double lo = knots[p], hi = knots[n + 1];
    std::uint64_t run = 1;
    for (std::size_t i = 0; i < knots.size(); ++i) {
        if (!std::isfinite(knots[i])) return false;
        if (i == 0) continue;
        const double g = knots[i] - knots[i - 1];
        if (!(g >= 0.0) || (g > 0.0 && !(g > kNurbsZero))) return false;
        run = g == 0.0 ? run + 1 : 1;
        if (run >= p && lo < knots[i] && knots[i] < hi) return false;
    }
    return lo < hi;
}

// Whether every weight has the bits of the first, of a size whose products
// with the coordinates stay clear of overflow and subnormal numbers: then the
// curve is the polynomial spline of its control points.
bool polynomial_weights(std::span<const double> weights) noexcept
{
    const double w = weights.front();
    if (!(w >= 1e-100 && w <= 1e100)) return false;
    return std::all_of(weights.begin(), weights.end(),
                       [w](double x) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(w); });
}

// The largest size of a coordinate; none where one is not finite.
std::optional<double> largest_coordinate(std::span<const Vec3> points) noexcept
{
    double size = 0.0;
    for (const Vec3& q : points) {
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return std::nullopt;
        size = std::max({size, std::fabs(q.x), std::fabs(q.y), std::fabs(q.z)});
    }
    return size;
}

// The larger of a and b, NaN where b is: a NaN bound must not pass for none.
double larger(double a, double b) noexcept { return b <= a ? a : b; }

}  // namespace

NurbsSpanBound::NurbsSpanBound(const NurbsCurve& c) noexcept
{
    if (!nurbs_curve_is_valid(c) || c.degree < 2 || c.degree > kMaxDegree) return;
    const std::uint64_t p = c.degree, n = c.control_points.size() - 1;
    const std::span<const double> U(c.knots);
    if (!smooth_knots(U, p, n) || !polynomial_weights(c.weights)) return;
    const std::span<const Vec3> P(c.control_points);
    const std::optional<double> size = largest_coordinate(P);
    if (!size || !(*size >= 1e-100 && *size <= 1e100)) return;

    // The first derivative's control points d_i = p (P[i + 1] - P[i]) / (U[i
    // + p + 1] - U[i + 1]) (none where the gap is: their basis function is
    // zero), and the second's (p - 1) (d[i + 1] - d[i]) / (U[i + p + 1] - U[i
    // + 2]), i = 0 .. n - 2. Each d_i is rounded within 4 unit roundoffs of its
    // size, which the difference of two of them may lose against its own size:
    // that much of their sizes is added to the difference.
    const double degree = static_cast<double>(p);
    const auto first = [&](std::uint64_t i) {
        const double g = U[i + p + 1] - U[i + 1];
        return g > 0.0 ? (P[i + 1] - P[i]) * (degree / g) : Vec3{};
    };
    Vec3 d = first(0);
    double d_length = length(d);
    double speed = d_length, bend = 0.0;
    for (std::uint64_t i = 0; i + 1 < n; ++i) {
        const Vec3 next = first(i + 1);
        const double next_length = length(next);
        const double g = U[i + p + 1] - U[i + 2];
        if (g > 0.0) {
            const double spread = length(next - d) + 16 * kUnitRoundoff * (d_length + next_length);
            bend = larger(bend, spread * ((degree - 1) / g));
        }
        speed = larger(speed, next_length);
        d = next;
        d_length = next_length;
    }
    if (!std::isfinite(bend) || !std::isfinite(speed)) return;
    // Every point rounds within about 10 p + 2 unit roundoffs of the largest
    // coordinate per coordinate (each level of the recurrence errs by 9 at
    // most, its blends being convex, then the division); three of them, the
    // midpoint, the difference and the length take the rest.
    slack_ = static_cast<double>(128 * p + 64) * kUnitRoundoff * *size;
    bend_ = bend;
    speed_ = speed;
    lo_ = U[p];
    hi_ = U[n + 1];
    usable_ = true;
}

bool NurbsSpanBound::middle_within(double ta, double tb, double tol) const noexcept
{
    // NaN fails every comparison.
    if (!usable_ || !(lo_ <= ta && ta <= hi_ && lo_ <= tb && tb <= hi_)) return false;
    // At m = (ta + tb) / 2 and h = tb - ta, the exact middle leaves the exact
    // chord's midpoint by at most h^2 / 8 times the bend; the rounded m is
    // off by a unit roundoff of the larger parameter, which moves the point
    // by that times the speed. The last factor covers the relative roundings
    // of the bound itself and of the bend, a few unit roundoffs each.
    const double h = tb - ta;
    const double rest = 2 * kUnitRoundoff * std::max(std::fabs(ta), std::fabs(tb)) * speed_ + slack_;
    return (h * h * 0.125 * bend_ + rest) * 1.0001 <= tol;
}

}  // namespace morvalden
