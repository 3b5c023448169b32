/*
 * Builds NURBS records from lines, NURBS curves, extrusions and sums, giving nullopt as soon as a
 * precondition fails. A sum sends both curves through curve_to_polynomial_nurbs, then adds their
 * control points pairwise in sum_of_nurbs_curves_to_surface. An extrusion takes its own path and
 * keeps its profile's weights, so a rational profile passes there but not in a sum.
 */
#include "core/nurbs/polynomial_forms.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace morvalden {
namespace {

// Uniform weights cancel out of the rational form.
bool weights_uniform(const std::vector<double>& weights, double relative) noexcept
{
    if (weights.empty()) return true;
    const double w0 = weights.front();
    // Relative to the first weight but never tighter than `relative` itself: at 1e-12, a first
    // weight of 4 allows 4e-12 and one of 0.5 allows 1e-12.
    const double limit = std::fmax(std::fabs(w0), 1.0) * relative;
    for (double w : weights) {
        // Negated so that a NaN weight fails as well.
        if (!(std::fabs(w - w0) <= limit)) return false;
    }
    return true;
}

}  // namespace

std::optional<NurbsCurve> curve_to_polynomial_nurbs(const Curve& curve)
{
    if (const auto* line = curve.as<Curve::Line>()) {
        return nurbs_curve_new(1, {line->start, line->end}, std::nullopt, {0.0, 0.0, 1.0, 1.0});
    }
    if (const auto* nurbs = curve.as<Curve::Nurbs>()) {
        if (weights_uniform(nurbs->weights, 1e-12)) return *nurbs;
    }
    return std::nullopt;
}

std::optional<Surface> extrusion_surface_to_nurbs(const Surface& surface, double v0, double v1)
{
    const auto* extrusion = surface.as<Surface::Extrusion>();
    if (!extrusion || !std::isfinite(v0) || !std::isfinite(v1) || !(v1 > v0)) return std::nullopt;
    const auto* profile = extrusion->profile.as<Curve::Nurbs>();
    if (!profile || !nurbs_curve_is_valid(*profile)) return std::nullopt;

    const std::size_t n = profile->control_points.size();
    std::vector<Vec3> points;
    std::vector<double> weights;
    points.reserve(2 * n);
    weights.reserve(2 * n);
    // The v index runs fastest, matching the counts n and 2 below: profile point 3 fills places 6
    // and 7.
    for (std::size_t i = 0; i < n; ++i) {
        points.push_back(profile->control_points[i] + extrusion->direction * v0);
        points.push_back(profile->control_points[i] + extrusion->direction * v1);
        weights.push_back(profile->weights[i]);
        weights.push_back(profile->weights[i]);
    }
    // Degree 1 over these knots keeps the source's v: with v0 = 2 and v1 = 6, v = 3 blends a
    // quarter of the way, giving profile + 3 direction.
    return Surface{nurbs_surface_new(profile->degree, 1, n, 2, std::move(points), std::move(weights), profile->knots,
                                     {v0, v0, v1, v1})};
}

std::optional<NurbsSurface> sum_of_nurbs_curves_to_surface(const NurbsCurve& a, const NurbsCurve& b, Vec3 offset)
{
    if (!weights_uniform(a.weights, 1e-12) || !weights_uniform(b.weights, 1e-12)) return std::nullopt;
    std::size_t count = 0;
    // The product is checked before it sizes the reservation.
    if (__builtin_mul_overflow(a.control_points.size(), b.control_points.size(), &count)) return std::nullopt;
    std::vector<Vec3> points;
    points.reserve(count);
    // Basis functions sum to one in each direction, so adding the offset to every control point
    // shifts the surface by it exactly once.
    for (const Vec3& pa : a.control_points) {
        for (const Vec3& pb : b.control_points) points.push_back(pa + offset + pb);
    }
    NurbsSurface s = nurbs_surface_new(a.degree, b.degree, a.control_points.size(), b.control_points.size(),
                                       std::move(points), std::nullopt, a.knots, b.knots);
    // The curves' own degrees, knots and counts are not tested earlier; a malformed one has to be
    // caught here, on the result.
    if (!nurbs_surface_is_valid(s)) return std::nullopt;
    return s;
}

std::optional<Surface> sum_surface_to_nurbs(const Surface& surface)
{
    const auto* sum = surface.as<Surface::Sum>();
    if (!sum) return std::nullopt;
    const std::optional<NurbsCurve> a = curve_to_polynomial_nurbs(sum->first);
    const std::optional<NurbsCurve> b = curve_to_polynomial_nurbs(sum->second);
    if (!a || !b) return std::nullopt;
    std::optional<NurbsSurface> s = sum_of_nurbs_curves_to_surface(*a, *b, sum->offset);
    if (!s) return std::nullopt;
    return Surface{std::move(*s)};
}

}  // namespace morvalden
