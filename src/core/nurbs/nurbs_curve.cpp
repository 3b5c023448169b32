#include "core/nurbs/nurbs_curve.h"

#include <cmath>

#include "core/numeric.h"
#include "core/nurbs/homogeneous.h"
#include "core/nurbs/knots.h"

namespace morvalden {

NurbsCurve nurbs_curve_new(std::uint64_t degree, std::vector<Vec3> control_points,
                           std::optional<std::vector<double>> weights, std::vector<double> knots)
{
    NurbsCurve c;
    c.degree = degree;
    c.weights = weights ? std::move(*weights) : std::vector<double>(control_points.size(), 1.0);
    c.control_points = std::move(control_points);
    c.knots = std::move(knots);
    return c;
}

bool nurbs_curve_is_valid(const NurbsCurve& c) noexcept
{
    const std::uint64_t n = c.control_points.size();
    // degree < n is n >= degree + 1 without the overflow a degree read from a file could cause.
    return c.degree >= 1 && c.degree < n && c.weights.size() == n && c.knots.size() == n + c.degree + 1;
}

std::optional<std::pair<double, double>> nurbs_curve_domain(const NurbsCurve& c) noexcept
{
    if (!nurbs_curve_is_valid(c)) return std::nullopt;
    return std::pair{c.knots[c.degree], c.knots[c.control_points.size()]};
}

std::vector<double> nurbs_curve_interior_knots(const NurbsCurve& c)
{
    return interior_knots(c.knots, c.degree, c.control_points.size());
}

namespace {

// Where evaluation proceeds: the span k of the clamped parameter t; none for a
// record that evaluates to its fallback point.
struct CurveSpan {
    std::uint64_t k;
    double t;
};

std::optional<CurveSpan> evaluation_span(const NurbsCurve& c, double t) noexcept
{
    if (!nurbs_curve_is_valid(c)) return std::nullopt;
    const std::uint64_t n = c.control_points.size();
    const double lo = c.knots[c.degree], hi = c.knots[n];
    // An inverted or NaN domain comes from a broken file: treat it as invalid.
    if (!(lo <= hi)) return std::nullopt;
    t = clamp_value(t, lo, hi);
    return CurveSpan{find_knot_span(n - 1, c.degree, c.knots, t), t};
}

// The homogeneous control points k - p .. k, shifted by -origin before weighting.
HomogeneousBuffer span_points(const NurbsCurve& c, std::uint64_t k, Vec3 origin)
{
    const std::uint64_t p = c.degree;
    HomogeneousBuffer d(p + 1);
    for (std::uint64_t j = 0; j <= p; ++j) {
        const std::uint64_t m = k - p + j;
        d[j] = homogeneous(c.control_points[m] - origin, c.weights[m]);
    }
    return d;
}

}  // namespace

Vec3 evaluate_nurbs_curve_relative(const NurbsCurve& c, Vec3 origin, double t)
{
    const auto span = evaluation_span(c, t);
    if (!span) return c.control_points.empty() ? -origin : c.control_points.front() - origin;
    const std::uint64_t first = span->k - c.degree;
    return dehomogenize(de_boor_curve_point(&c.control_points[first], &c.weights[first], origin, c.degree, span->k,
                                            c.knots, span->t));
}

Vec3 evaluate_nurbs_curve(const NurbsCurve& c, double t)
{
    return evaluate_nurbs_curve_relative(c, Vec3{}, t);
}

NurbsCurvePointAndDerivative evaluate_nurbs_curve_derivative(const NurbsCurve& c, double t, bool from_left)
{
    auto span = evaluation_span(c, t);
    if (!span) return {evaluate_nurbs_curve(c, t), Vec3{}};
    const std::uint64_t p = c.degree;
    // The span that ends at t, past knots repeated there.
    while (from_left && span->k > p && !(c.knots[span->k] < span->t)) --span->k;
    const std::uint64_t k = span->k;
    HomogeneousBuffer d = span_points(c, k, Vec3{});
    de_boor_levels(d.span(), p, k, c.knots, span->t, 1, p - 1);
    const double gap = c.knots[k + 1] - c.knots[k];
    const Vec4 dh = gap > kNurbsZero ? (d[p] - d[p - 1]) * (static_cast<double>(p) / gap) : Vec4{};
    de_boor_levels(d.span(), p, k, c.knots, span->t, p, p);
    const Vec4 a = d[p];
    const Vec3 point = dehomogenize(a);
    if (!(std::fabs(a.w) > kNurbsZero)) return {point, Vec3{}};
    // The quotient rule on (x, y, z) / w.
    return {point, (Vec3{dh.x, dh.y, dh.z} - point * dh.w) / a.w};
}

}  // namespace morvalden
