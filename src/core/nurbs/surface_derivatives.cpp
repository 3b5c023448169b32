// First partial derivatives and normals of NURBS surfaces.
// Derivatives of the homogeneous surface by differencing control points and
// reducing them with de Boor's recurrence, then the quotient rule:
// L. Piegl, W. Tiller, "The NURBS Book", 2nd ed., 1997 (sections 3.3 and 4.5).

#include "core/nurbs/surface_derivatives.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "core/numeric.h"
#include "core/nurbs/homogeneous.h"
#include "core/nurbs/knots.h"

namespace morvalden {
namespace {

Vec4 control_point(const NurbsSurface& s, std::uint64_t i, std::uint64_t j) noexcept
{
    const std::uint64_t m = i * s.count_v + j;
    return homogeneous(s.control_points[m], s.weights[m]);
}

}  // namespace

Vec4 nurbs_homogeneous_first_derivative(std::span<const Vec4> pts, std::uint64_t p, std::uint64_t k,
                                        std::span<const double> knots, double t)
{
    // Factors worked out beforehand give the bits of the recurrence that works
    // each out as it goes; p (p - 1) / 2 of them, on the stack up to degree
    // 15 as the other work buffers of evaluation are.
    constexpr std::uint64_t kInline = 15;
    std::array<BlendFactor, kInline*(kInline - 1) / 2> inline_factors;
    std::vector<BlendFactor> heap_factors;
    std::span<BlendFactor> factors(inline_factors);
    if (p > kInline) {
        heap_factors.resize(p * (p - 1) / 2);
        factors = heap_factors;
    }
    de_boor_factors(p - 1, k - 1, knots.subspan(1), t, factors);
    return de_boor_derivative(pts.data(), p, k, knots, factors);
}

Vec4 nurbs_homogeneous_first_derivative(std::span<const Vec4> pts, std::uint64_t p, std::uint64_t k,
                                        std::span<const double> knots, std::span<const BlendFactor> factors)
{
    return de_boor_derivative(pts.data(), p, k, knots, factors);
}

std::optional<std::pair<Vec3, Vec3>> nurbs_derivatives_from_homogeneous(Vec4 a, Vec4 du, Vec4 dv)
{
    return nurbs_derivatives_from_homogeneous_inline(a, du, dv);
}

std::optional<Vec3> nurbs_unit_normal(Vec3 su, Vec3 sv)
{
    return nurbs_unit_normal_inline(su, sv);
}

namespace {

// nurbs_surface_derivatives on a surface with an ordered domain. With the
// shared factors (both degrees up to kSharedDegree) the homogeneous point it
// blends on the way is the one evaluate_nurbs_surface blends, the same bits:
// it goes to *point when asked for, zero weight or not.
constexpr std::uint64_t kSharedDegree = 15;

// Left unset: the patch passes write all of it where they answer.
union UnsetPatch {
    UnsetPatch() noexcept {}
    NetPointAndDerivatives at;
};

// The one pass at (u, v), clamped already, of spans ku and kv.
bool patch_pass(const NurbsSurface& s, double u, double v, std::uint64_t ku, std::uint64_t kv,
                NetPointAndDerivatives& out) noexcept
{
    const std::uint64_t p = s.degree_u, q = s.degree_v;
    const std::uint64_t first = (ku - p) * s.count_v + (kv - q);
    return de_boor_patch_with_net_derivatives(
        {&s.control_points[first], &s.weights[first], s.count_v, p, q, ku, kv, s.knots_u, s.knots_v, u, v}, out);
}

}  // namespace

bool nurbs_surface_patch_derivatives(const NurbsSurface& s, const std::array<double, 4>& domain, double u, double v,
                                     NetPointAndDerivatives& out) noexcept
{
    u = clamp_value(u, domain[0], domain[1]);
    v = clamp_value(v, domain[2], domain[3]);
    return patch_pass(s, u, v, find_knot_span(s.count_u - 1, s.degree_u, s.knots_u, u),
                      find_knot_span(s.count_v - 1, s.degree_v, s.knots_v, v), out);
}

namespace {

std::optional<std::pair<Vec3, Vec3>> derivatives_in_domain(const NurbsSurface& s, const std::array<double, 4>& domain,
                                                           double u, double v, Vec4* point)
{
    const std::uint64_t p = s.degree_u, q = s.degree_v;
    const std::span<const double> U = s.knots_u, V = s.knots_v;
    u = clamp_value(u, domain[0], domain[1]);
    v = clamp_value(v, domain[2], domain[3]);
    const std::uint64_t ku = find_knot_span(s.count_u - 1, p, U, u);
    const std::uint64_t kv = find_knot_span(s.count_v - 1, q, V, v);
    // The passes below in one, where it can: their calls, buffers and lists
    // cost more than their blends. The point of zero weight goes out as
    // below; the columns, blended below only past that test, cannot change
    // a missing answer.
    UnsetPatch patch;
    if (patch_pass(s, u, v, ku, kv, patch.at)) {
        if (point) *point = patch.at.point;
        return nurbs_derivatives_from_homogeneous_inline(patch.at.point, patch.at.du, patch.at.dv);
    }

    HomogeneousBuffer work(std::max(p, q) + 1);
    HomogeneousBuffer rows(p + 1);
    HomogeneousBuffer columns(q + 1);
    // Every row runs the recurrence along v at one span and parameter, and
    // every column (and the rows' result) along u: up to degree 15
    // their blend factors are worked out once per direction, which
    // gives the bits of the recurrence run afresh each time.
    std::array<BlendFactor, kSharedDegree*(kSharedDegree + 1) / 2> u_factors, v_factors;
    const bool shared = p <= kSharedDegree && q <= kSharedDegree;
    if (shared) {
        de_boor_factors(p, ku, U, u, u_factors);
        de_boor_factors(q, kv, V, v, v_factors);
    }

    // Rows ku - p .. ku reduced in v: the control points of the u-curve at v.
    const std::uint64_t corner = (ku - p) * s.count_v + (kv - q);
    if (shared) {
        de_boor_apply_to_lines(&s.control_points[corner], &s.weights[corner], 1, s.count_v, p + 1, q, v_factors,
                               rows.data());
    }
    for (std::uint64_t r = 0; r <= p && !shared; ++r) {
        for (std::uint64_t c = 0; c <= q; ++c) work[c] = control_point(s, ku - p + r, kv - q + c);
        de_boor_in_place(work.span().first(q + 1), q, kv, V, v);
        rows[r] = work[q];
    }
    // The derivatives blend with the points' factors after their first level.
    const Vec4 du = shared ? nurbs_homogeneous_first_derivative(rows.span(), p, ku, U, std::span(u_factors).subspan(p))
                           : nurbs_homogeneous_first_derivative(rows.span(), p, ku, U, u);
    Vec4 a;
    if (shared) {
        a = de_boor_reduce(rows.data(), p, u_factors);
    } else {
        de_boor_in_place(rows.span(), p, ku, U, u);
        a = rows[p];
    }
    if (point) *point = a;
    if (std::fabs(a.w) <= kNurbsZero) return std::nullopt;

    // Columns kv - q .. kv reduced in u: the control points of the v-curve at u.
    if (shared) {
        de_boor_apply_to_lines(&s.control_points[corner], &s.weights[corner], s.count_v, 1, q + 1, p, u_factors,
                               columns.data());
    }
    for (std::uint64_t c = 0; c <= q && !shared; ++c) {
        for (std::uint64_t r = 0; r <= p; ++r) work[r] = control_point(s, ku - p + r, kv - q + c);
        de_boor_in_place(work.span().first(p + 1), p, ku, U, u);
        columns[c] = work[p];
    }
    const Vec4 dv = shared ? nurbs_homogeneous_first_derivative(columns.span(), q, kv, V, std::span(v_factors).subspan(q))
                           : nurbs_homogeneous_first_derivative(columns.span(), q, kv, V, v);
    return nurbs_derivatives_from_homogeneous(a, du, dv);
}

}  // namespace

std::optional<std::pair<Vec3, Vec3>> nurbs_surface_derivatives(const NurbsSurface& s, double u, double v)
{
    // Invalid records and inverted or NaN domains both come from broken files.
    const auto domain = nurbs_surface_ordered_domain(s);
    if (!domain) return std::nullopt;
    return derivatives_in_domain(s, *domain, u, v, nullptr);
}

NurbsPointAndDerivatives nurbs_surface_point_and_derivatives(const NurbsSurface& s, double u, double v)
{
    const auto domain = nurbs_surface_ordered_domain(s);
    if (!domain) return {evaluate_nurbs_surface(s, u, v), std::nullopt};
    if (s.degree_u > kSharedDegree || s.degree_v > kSharedDegree) {
        return {evaluate_nurbs_surface(s, u, v), derivatives_in_domain(s, *domain, u, v, nullptr)};
    }
    Vec4 a;
    auto derivatives = derivatives_in_domain(s, *domain, u, v, &a);
    return {dehomogenize(a), std::move(derivatives)};
}

NurbsPointAndDerivatives nurbs_surface_point_and_derivatives_by_rows(const NurbsSurface& s, double u, double v)
{
    const auto domain = nurbs_surface_ordered_domain(s);
    if (!domain) return nurbs_surface_point_and_derivatives(s, u, v);
    return nurbs_surface_point_and_derivatives_by_rows(s, *domain, u, v);
}

NurbsPointAndDerivatives nurbs_surface_point_and_derivatives_by_rows(const NurbsSurface& s,
                                                                     const std::array<double, 4>& domain, double u,
                                                                     double v)
{
    constexpr std::uint64_t kByRowsDegree = 7;
    if (s.degree_u > kByRowsDegree || s.degree_v > kByRowsDegree) return nurbs_surface_point_and_derivatives(s, u, v);
    const std::uint64_t p = s.degree_u, q = s.degree_v;
    const std::span<const double> U = s.knots_u, V = s.knots_v;
    u = clamp_value(u, domain[0], domain[1]);
    v = clamp_value(v, domain[2], domain[3]);
    const std::uint64_t ku = find_knot_span(s.count_u - 1, p, U, u);
    const std::uint64_t kv = find_knot_span(s.count_v - 1, q, V, v);
    // An empty span (a knot repeated where the domain starts) has no last
    // level to take a derivative from: the plain pass takes it.
    if (!(U[ku + 1] - U[ku] > kNurbsZero) || !(V[kv + 1] - V[kv] > kNurbsZero)) {
        return nurbs_surface_point_and_derivatives(s, u, v);
    }
    const std::uint64_t first = (ku - p) * s.count_v + (kv - q);
    UnsetPatch patch;
    if (de_boor_patch_with_derivatives({&s.control_points[first], &s.weights[first], s.count_v, p, q, ku, kv, U, V, u, v},
                                       patch.at)) {
        const NetPointAndDerivatives& at = patch.at;
        return {dehomogenize(at.point), nurbs_derivatives_from_homogeneous_inline(at.point, at.du, at.dv)};
    }
    std::array<BlendFactor, kByRowsDegree*(kByRowsDegree + 1) / 2> u_factors, v_factors;
    de_boor_factors(p, ku, U, u, u_factors);
    de_boor_factors(q, kv, V, v, v_factors);
    // Left unset: rows 0 .. p are written before they are read, and clearing
    // all of them costs about as much as reducing a row of degree 1.
    union Rows {
        Rows() noexcept {}
        Vec4 at[kByRowsDegree + 1];
    } rows, row_slopes;
    de_boor_apply_to_lines_with_derivative(&s.control_points[first], &s.weights[first], s.count_v, p + 1, q, kv, V,
                                           v_factors, rows.at, row_slopes.at);
    const PointAndDerivative along_u = de_boor_reduce_with_derivative(rows.at, p, ku, U, u_factors);
    const Vec4 dv = de_boor_reduce(row_slopes.at, p, u_factors);
    return {dehomogenize(along_u.point), nurbs_derivatives_from_homogeneous(along_u.point, along_u.derivative, dv)};
}

std::optional<Vec3> nurbs_surface_normal_from_derivatives(const NurbsSurface& s, double u, double v)
{
    const auto d = nurbs_surface_derivatives(s, u, v);
    if (!d) return std::nullopt;
    return nurbs_unit_normal(d->first, d->second);
}

Vec3 nurbs_surface_normal(const NurbsSurface& s, double u, double v)
{
    if (const auto n = nurbs_surface_normal_from_derivatives(s, u, v)) return *n;
    // Without an ordered domain (invalid counts, short knot lists, inverted or
    // NaN ends) every point is the same fallback point: no direction to find.
    const auto domain = nurbs_surface_ordered_domain(s);
    if (!domain) return {0.0, 0.0, 1.0};
    const auto [du0, du1, dv0, dv1] = *domain;
    const double eu = (du1 - du0) * 1e-5 + 1e-9;
    const double ev = (dv1 - dv0) * 1e-5 + 1e-9;

    // Near a pole or a crease one derivative vanishes; a nearby place usually has a normal.
    const std::array<std::pair<double, double>, 8> nudges{{
        {u, v + ev}, {u, v - ev}, {u + eu, v}, {u - eu, v},
        {u + eu, v + ev}, {u - eu, v - ev}, {u + eu, v - ev}, {u - eu, v + ev},
    }};
    for (const auto& [nu, nv] : nudges) {
        const double cu = clamp_value(nu, du0, du1), cv = clamp_value(nv, dv0, dv1);
        if (cu == u && cv == v) continue;
        if (const auto n = nurbs_surface_normal_from_derivatives(s, cu, cv)) return *n;
    }

    const Vec3 su = evaluate_nurbs_surface(s, std::min(u + eu, du1), v) -
                    evaluate_nurbs_surface(s, std::max(u - eu, du0), v);
    const Vec3 sv = evaluate_nurbs_surface(s, u, std::min(v + ev, dv1)) -
                    evaluate_nurbs_surface(s, u, std::max(v - ev, dv0));
    const Vec3 n = cross(su, sv);
    const double m = length(n);
    if (m > 1e-30 && std::isfinite(m)) return n / m;
    return {0.0, 0.0, 1.0};
}

}  // namespace morvalden
