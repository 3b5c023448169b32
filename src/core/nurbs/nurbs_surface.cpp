#include "core/nurbs/nurbs_surface.h"

#include <array>

#include "core/numeric.h"
#include "core/nurbs/homogeneous.h"
#include "core/nurbs/knots.h"

namespace morvalden {

NurbsSurface nurbs_surface_new(std::uint64_t degree_u, std::uint64_t degree_v, std::uint64_t count_u,
                               std::uint64_t count_v, std::vector<Vec3> control_points,
                               std::optional<std::vector<double>> weights, std::vector<double> knots_u,
                               std::vector<double> knots_v)
{
    NurbsSurface s;
    s.degree_u = degree_u;
    s.degree_v = degree_v;
    s.count_u = count_u;
    s.count_v = count_v;
    s.weights = weights ? std::move(*weights) : std::vector<double>(control_points.size(), 1.0);
    s.control_points = std::move(control_points);
    s.knots_u = std::move(knots_u);
    s.knots_v = std::move(knots_v);
    return s;
}

bool nurbs_surface_is_valid(const NurbsSurface& s) noexcept
{
    if (s.degree_u < 1 || s.degree_v < 1) return false;
    // degree < count is count >= degree + 1 without overflow for degrees read from a file.
    if (!(s.degree_u < s.count_u) || !(s.degree_v < s.count_v)) return false;
    // The product of two counts from a file may overflow; a wrapped product must not pass.
    std::uint64_t points = 0;
    if (__builtin_mul_overflow(s.count_u, s.count_v, &points)) return false;
    return s.control_points.size() == points && s.weights.size() == points &&
           s.knots_u.size() == s.count_u + s.degree_u + 1 && s.knots_v.size() == s.count_v + s.degree_v + 1;
}

std::optional<std::array<double, 4>> nurbs_surface_ordered_domain(const NurbsSurface& s) noexcept
{
    if (!nurbs_surface_is_valid(s)) return std::nullopt;
    const std::array<double, 4> d{s.knots_u[s.degree_u], s.knots_u[s.count_u], s.knots_v[s.degree_v],
                                  s.knots_v[s.count_v]};
    if (!(d[0] <= d[1]) || !(d[2] <= d[3])) return std::nullopt;
    return d;
}

std::pair<std::vector<double>, std::vector<double>> nurbs_surface_interior_knots(const NurbsSurface& s)
{
    return {interior_knots(s.knots_u, s.degree_u, s.count_u), interior_knots(s.knots_v, s.degree_v, s.count_v)};
}

namespace {

// The recurrence along u over the rows' results at (ku, u), rows left as they
// are: with factors worked out beforehand up to degree 15, which gives
// the bits of de_boor_in_place.
Vec4 u_stage(const NurbsSurface& s, HomogeneousBuffer& rows, std::uint64_t ku, double u)
{
    const std::uint64_t p = s.degree_u;
    constexpr std::uint64_t kFactorDegree = 15;
    if (p > kFactorDegree) {
        HomogeneousBuffer work(p + 1);
        for (std::uint64_t r = 0; r <= p; ++r) work[r] = rows[r];
        de_boor_in_place(work.span(), p, ku, s.knots_u, u);
        return work[p];
    }
    std::array<BlendFactor, kFactorDegree*(kFactorDegree + 1) / 2> factors;
    de_boor_factors(p, ku, s.knots_u, u, factors);
    return de_boor_reduce(rows.data(), p, factors);
}

// The point past the checks, shared by the plain evaluator and the one that
// checks its record once: both take exactly these steps.
[[gnu::always_inline]] inline Vec3 point_in_spans(const NurbsSurface& s, double u, double v, std::uint64_t ku,
                                                   std::uint64_t kv)
{
    const std::uint64_t p = s.degree_u, q = s.degree_v;
    // Every row runs the recurrence along v at the same span and parameter:
    // their blend factors are worked out once up to degree 15.
    constexpr std::uint64_t kSharedDegree = 15;
    std::array<BlendFactor, kSharedDegree*(kSharedDegree + 1) / 2> v_factors;
    const bool shared = q <= kSharedDegree;
    HomogeneousBuffer row(shared ? 0 : q + 1);
    HomogeneousBuffer rows(p + 1);
    const std::uint64_t corner = (ku - p) * s.count_v + (kv - q);
    if (shared) {
        de_boor_factors(q, kv, s.knots_v, v, v_factors);
        de_boor_apply_to_lines(&s.control_points[corner], &s.weights[corner], 1, s.count_v, p + 1, q, v_factors,
                               rows.data());
        return dehomogenize(u_stage(s, rows, ku, u));
    }
    for (std::uint64_t r = 0; r <= p; ++r) {
        const std::uint64_t first = corner + r * s.count_v;
        for (std::uint64_t c = 0; c <= q; ++c) row[c] = homogeneous(s.control_points[first + c], s.weights[first + c]);
        de_boor_in_place(row.span(), q, kv, s.knots_v, v);
        rows[r] = row[q];
    }
    return dehomogenize(u_stage(s, rows, ku, u));
}

}  // namespace

Vec3 evaluate_nurbs_surface(const NurbsSurface& s, double u, double v)
{
    const Vec3 fallback = s.control_points.empty() ? Vec3{} : s.control_points.front();
    const auto domain = nurbs_surface_ordered_domain(s);
    if (!domain) return fallback;
    v = clamp_value(v, (*domain)[2], (*domain)[3]);
    u = clamp_value(u, (*domain)[0], (*domain)[1]);
    const std::uint64_t ku = find_knot_span(s.count_u - 1, s.degree_u, s.knots_u, u);
    const std::uint64_t kv = find_knot_span(s.count_v - 1, s.degree_v, s.knots_v, v);
    return point_in_spans(s, u, v, ku, kv);
}

Vec3 nurbs_surface_point_in_spans(const NurbsSurface& s, double u, double v, std::uint64_t ku, std::uint64_t kv)
{
    return point_in_spans(s, u, v, ku, kv);
}

void evaluate_nurbs_surface_at_v(const NurbsSurface& s, std::span<const double> us, double v, std::span<Vec3> out)
{
    const std::size_t n = us.size() < out.size() ? us.size() : out.size();
    constexpr std::uint64_t kSharedDegree = 15;
    const auto domain = nurbs_surface_ordered_domain(s);
    // The degrees whose rows evaluate_nurbs_surface blends with shared factors;
    // the others are rare enough to take point by point.
    if (!domain || s.degree_v > kSharedDegree) {
        for (std::size_t k = 0; k < n; ++k) out[k] = evaluate_nurbs_surface(s, us[k], v);
        return;
    }
    const std::uint64_t p = s.degree_u, q = s.degree_v;
    v = clamp_value(v, (*domain)[2], (*domain)[3]);
    const std::uint64_t kv = find_knot_span(s.count_v - 1, q, s.knots_v, v);
    std::array<BlendFactor, kSharedDegree*(kSharedDegree + 1) / 2> v_factors;
    de_boor_factors(q, kv, s.knots_v, v, v_factors);
    HomogeneousBuffer rows(p + 1);
    std::uint64_t rows_span = 0;
    bool have_rows = false;
    for (std::size_t k = 0; k < n; ++k) {
        const double u = clamp_value(us[k], (*domain)[0], (*domain)[1]);
        const std::uint64_t ku = find_knot_span(s.count_u - 1, p, s.knots_u, u);
        if (!have_rows || ku != rows_span) {
            const std::uint64_t first = (ku - p) * s.count_v + (kv - q);
            de_boor_apply_to_lines(&s.control_points[first], &s.weights[first], 1, s.count_v, p + 1, q, v_factors,
                                   rows.data());
            rows_span = ku;
            have_rows = true;
        }
        out[k] = dehomogenize(u_stage(s, rows, ku, u));
    }
}

}  // namespace morvalden
