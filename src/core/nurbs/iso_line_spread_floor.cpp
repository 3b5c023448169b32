#include "core/nurbs/iso_line_spread_floor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/numeric.h"
#include "core/nurbs/homogeneous.h"
#include "core/nurbs/knots.h"

namespace morvalden {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The largest length of a control point, or infinity for a net the bound
// cannot speak for (non-finite or huge points, weights out of range).
double net_scale(const NurbsSurface& s) noexcept
{
    double scale = 0.0;
    for (const Vec3& p : s.control_points) {
        const double m = std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z)));
        if (!(m <= 1e100)) return kInf;
        scale = std::fmax(scale, length(p));
    }
    for (const double w : s.weights) {
        if (!(w >= 1e-12 && w <= 1e12)) return kInf;
    }
    return scale;
}

// With equal weights the lines are polynomial, and the difference of two of
// them, C_k(t) - C_0(t), is the polynomial curve whose control points are the
// differences of theirs: it lies in their hull, so the distance from the
// origin to that hull along the direction of their sum is a floor under
// |C_k(t) - C_0(t)|. Two lines that bend alike, their hulls overlapping
// however far apart they run, keep a tight floor this way.
double difference_hull_distance(const Vec3* base, const Vec3* probe, std::size_t count) noexcept
{
    Vec3 sum{0.0, 0.0, 0.0};
    for (std::size_t j = 0; j < count; ++j) sum = sum + (probe[j] - base[j]);
    const double len = length(sum);
    if (!(len > 0.0)) return -kInf;
    double nearest = kInf;
    for (std::size_t j = 0; j < count; ++j) nearest = std::fmin(nearest, dot(sum, probe[j] - base[j]));
    return nearest / len;
}

bool weights_all_equal(const NurbsSurface& s) noexcept
{
    return std::all_of(s.weights.begin(), s.weights.end(), [&](double w) { return w == s.weights.front(); });
}

}  // namespace

double nurbs_iso_line_spread_floor(const NurbsSurface& s, bool vary_u, std::span<const double> probes)
{
    if (probes.size() < 2) return 0.0;
    const auto domain = nurbs_surface_ordered_domain(s);
    if (!domain || !knots_finite_and_ordered(s.knots_u) || !knots_finite_and_ordered(s.knots_v)) return 0.0;
    const double scale = net_scale(s);
    if (!std::isfinite(scale)) return 0.0;
    // The recurrences lose a few units in the last place of the net's size per
    // level, thirty levels at most where the cache evaluates; this is
    // thousands of times more.
    const double margin = 1e-10 * scale;
    const bool polynomial = weights_all_equal(s);

    // Probe direction: degree p over `count_w` control points; line direction:
    // degree q over `count_t`.
    const std::uint64_t p = vary_u ? s.degree_u : s.degree_v;
    const std::uint64_t q = vary_u ? s.degree_v : s.degree_u;
    const std::uint64_t count_w = vary_u ? s.count_u : s.count_v;
    const std::uint64_t count_t = vary_u ? s.count_v : s.count_u;
    const std::span<const double> knots_w = vary_u ? std::span<const double>(s.knots_u) : s.knots_v;
    const double w_lo = vary_u ? (*domain)[0] : (*domain)[2];
    const double w_hi = vary_u ? (*domain)[1] : (*domain)[3];

    // k_j(w) of every probe, probe by probe.
    const std::size_t n = probes.size();
    std::vector<Vec3> hull(n * count_t);
    std::vector<BlendFactor> factors(static_cast<std::size_t>(p * (p + 1) / 2));
    for (std::size_t k = 0; k < n; ++k) {
        const double w = clamp_value(probes[k], w_lo, w_hi);
        if (!(w == w)) return 0.0;
        const std::uint64_t span = find_knot_span(count_w - 1, p, knots_w, w);
        de_boor_factors(p, span, knots_w, w, factors);
        for (std::uint64_t j = 0; j < count_t; ++j) {
            const Vec4 h = vary_u ? de_boor_apply_to_strided_points(&s.control_points[(span - p) * s.count_v + j],
                                                                    &s.weights[(span - p) * s.count_v + j], s.count_v,
                                                                    p, factors)
                                  : de_boor_apply_to_points(&s.control_points[j * s.count_v + span - p],
                                                            &s.weights[j * s.count_v + span - p], p, factors);
            if (!(h.w > 0.0)) return 0.0;
            hull[k * count_t + j] = {h.x / h.w, h.y / h.w, h.z / h.w};
        }
    }

    // Every knot span of t, whether or not a value of t can reach it: a line
    // on span `last` blends the control points last - q .. last.
    double floor = kInf;
    for (std::uint64_t last = q; last < count_t; ++last) {
        const std::size_t first = static_cast<std::size_t>(last - q);
        const std::size_t end = static_cast<std::size_t>(last) + 1;
        const Vec3* base = &hull[first];
        double best = -kInf;
        for (std::size_t k = 1; k < n; ++k) {
            const Vec3* probe = &hull[k * count_t + first];
            // Apart along the line from the middle control point at w_0 to
            // the middle one at w_k.
            const std::size_t mid = (end - first) / 2;
            const Vec3 d = probe[mid] - base[mid];
            const double len = length(d);
            if (len > 0.0) {
                double near_end = kInf, far_base = -kInf;
                for (std::size_t j = 0; j < end - first; ++j) {
                    near_end = std::fmin(near_end, dot(d, probe[j]));
                    far_base = std::fmax(far_base, dot(d, base[j]));
                }
                best = std::fmax(best, (near_end - far_base) / len);
            }
            if (polynomial) best = std::fmax(best, difference_hull_distance(base, probe, end - first));
        }
        floor = std::fmin(floor, best);
        if (!(floor > margin)) return 0.0;
    }
    return floor - margin;
}

}  // namespace morvalden
