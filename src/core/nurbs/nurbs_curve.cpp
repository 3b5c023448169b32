#include "core/nurbs/nurbs_curve.h"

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

Vec3 evaluate_nurbs_curve_relative(const NurbsCurve& c, Vec3 origin, double t)
{
    const Vec3 fallback = c.control_points.empty() ? -origin : c.control_points.front() - origin;
    if (!nurbs_curve_is_valid(c)) return fallback;
    const std::uint64_t n = c.control_points.size();
    const std::uint64_t p = c.degree;
    const double lo = c.knots[p], hi = c.knots[n];
    // An inverted or NaN domain comes from a broken file: treat it as invalid.
    if (!(lo <= hi)) return fallback;
    t = clamp_value(t, lo, hi);
    const std::uint64_t k = find_knot_span(n - 1, p, c.knots, t);
    HomogeneousBuffer d(p + 1);
    for (std::uint64_t j = 0; j <= p; ++j) {
        const std::uint64_t m = k - p + j;
        d[j] = homogeneous(c.control_points[m] - origin, c.weights[m]);
    }
    de_boor_in_place(d.span(), p, k, c.knots, t);
    return dehomogenize(d[p]);
}

Vec3 evaluate_nurbs_curve(const NurbsCurve& c, double t)
{
    return evaluate_nurbs_curve_relative(c, Vec3{}, t);
}

}  // namespace morvalden
