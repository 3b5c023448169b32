// Isoparametric curves of NURBS surfaces as NURBS curves of their own.

#include "core/nurbs/surface_isocurve.h"

#include "core/nurbs/surface_derivatives.h"

#include <cstdint>

#include "core/numeric.h"
#include "core/nurbs/homogeneous.h"
#include "core/nurbs/knots.h"

namespace morvalden {

// Runs de Boor's algorithm across the fixed direction once per index of the free one; each run
// yields one control point and weight of the result, which keeps the free direction's degree and
// knots.
std::optional<NurbsCurve> nurbs_surface_isocurve(const NurbsSurface& s, std::optional<double> u, std::optional<double> v)
{
    if (u.has_value() == v.has_value()) return std::nullopt;
    const auto domain = nurbs_surface_ordered_domain(s);
    if (!domain) return std::nullopt;
    const bool along_v = u.has_value();
    // The fixed direction (reduced away) and the free one (kept as the curve's).
    const std::uint64_t p = along_v ? s.degree_u : s.degree_v;
    const std::uint64_t fixed_count = along_v ? s.count_u : s.count_v;
    const std::uint64_t free_count = along_v ? s.count_v : s.count_u;
    const std::vector<double>& fixed_knots = along_v ? s.knots_u : s.knots_v;
    const double lo = along_v ? (*domain)[0] : (*domain)[2];
    const double hi = along_v ? (*domain)[1] : (*domain)[3];
    const double t = clamp_value(along_v ? *u : *v, lo, hi);
    // The span depends only on t and the fixed knots, so one search serves every j.
    const std::uint64_t k = find_knot_span(fixed_count - 1, p, fixed_knots, t);

    std::vector<Vec3> points;
    std::vector<double> weights;
    points.reserve(free_count);
    weights.reserve(free_count);
    HomogeneousBuffer d(p + 1);
    for (std::uint64_t j = 0; j < free_count; ++j) {
        for (std::uint64_t r = 0; r <= p; ++r) {
            // Only p + 1 control points bear on t: with p = 2 and k = 4, i takes 2, 3, 4.
            const std::uint64_t i = k - p + r;
            // v runs fastest in the net: for a fixed u, count_v = 5, i = 2 and j = 3 give m = 13.
            const std::uint64_t m = along_v ? i * s.count_v + j : j * s.count_v + i;
            d[r] = homogeneous(s.control_points[m], s.weights[m]);
        }
        // Blends weights along with positions and overwrites d, leaving the result in d[p], so d
        // is refilled for each j.
        de_boor_in_place(d.span(), p, k, fixed_knots, t);
        points.push_back(dehomogenize(d[p]));
        weights.push_back(d[p].w);
    }
    NurbsCurve curve = nurbs_curve_new(along_v ? s.degree_v : s.degree_u, std::move(points), std::move(weights),
                                       along_v ? s.knots_v : s.knots_u);
    if (!nurbs_curve_is_valid(curve)) return std::nullopt;
    return curve;
}

}  // namespace morvalden
