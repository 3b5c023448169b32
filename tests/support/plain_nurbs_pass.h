#pragma once
// A NURBS surface's point and first derivatives by the plain pass over its
// net, a knot routine at a time: the rows reduced along v give the point and
// the derivative along u, the columns reduced along u the derivative along v.
// Tests hold the library's faster passes to its bits.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/numeric.h"
#include "core/nurbs/homogeneous.h"
#include "core/nurbs/knots.h"
#include "core/nurbs/nurbs_surface.h"
#include "core/nurbs/surface_derivatives.h"
#include "core/vec.h"

namespace morvalden {

struct PlainNurbsPass {
    Vec4 point;
    std::optional<std::pair<Vec3, Vec3>> derivatives;
};

// The surface must have an ordered domain; (u, v) is clamped into it.
inline PlainNurbsPass plain_nurbs_pass(const NurbsSurface& s, double u, double v)
{
    const std::array<double, 4> d = *nurbs_surface_ordered_domain(s);
    u = clamp_value(u, d[0], d[1]);
    v = clamp_value(v, d[2], d[3]);
    const std::uint64_t p = s.degree_u, q = s.degree_v;
    const std::span<const double> U = s.knots_u, V = s.knots_v;
    const std::uint64_t ku = find_knot_span(s.count_u - 1, p, U, u);
    const std::uint64_t kv = find_knot_span(s.count_v - 1, q, V, v);
    std::vector<BlendFactor> fu(p * (p + 1) / 2), fv(q * (q + 1) / 2);
    de_boor_factors(p, ku, U, u, fu);
    de_boor_factors(q, kv, V, v, fv);
    const std::uint64_t corner = (ku - p) * s.count_v + (kv - q);
    std::vector<Vec4> rows(p + 1), columns(q + 1);
    de_boor_apply_to_lines(&s.control_points[corner], &s.weights[corner], 1, s.count_v, p + 1, q, fv, rows.data());
    de_boor_apply_to_lines(&s.control_points[corner], &s.weights[corner], s.count_v, 1, q + 1, p, fu, columns.data());
    const Vec4 du = de_boor_derivative(rows.data(), p, ku, U, std::span<const BlendFactor>(fu).subspan(p));
    const Vec4 dv = de_boor_derivative(columns.data(), q, kv, V, std::span<const BlendFactor>(fv).subspan(q));
    const Vec4 a = de_boor_reduce(rows.data(), p, fu);
    return {a, nurbs_derivatives_from_homogeneous(a, du, dv)};
}

}  // namespace morvalden
