#include "core/nurbs/iso_line_spread_floor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/numeric.h"
#include "core/scratch_buffer.h"
#include "core/nurbs/homogeneous.h"
#include "core/nurbs/knots.h"

namespace morvalden {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Up to these sizes the probes' points and the blend factors live on the stack.
constexpr std::size_t kStackPoints = 64;
constexpr std::uint64_t kStackDegree = 15;
constexpr std::size_t kStackProbes = 16;

struct NetFacts {
    // The largest length of a control point, or infinity for a net the bound
    // cannot speak for (non-finite or huge points, weights out of range).
    double scale = 0.0;
    bool equal_weights = true;
};

NetFacts net_facts(const NurbsSurface& s) noexcept
{
    NetFacts facts;
    double largest_squared = 0.0;
    for (const Vec3& p : s.control_points) {
        const double ax = std::fabs(p.x), ay = std::fabs(p.y), az = std::fabs(p.z);
        if (!(ax <= 1e100 && ay <= 1e100 && az <= 1e100)) return {kInf, false};
        const double squared = dot(p, p);
        if (squared > largest_squared) largest_squared = squared;
    }
    // The square root rounds monotonically: the root of the largest square
    // is the largest length.
    facts.scale = std::sqrt(largest_squared);
    for (const double w : s.weights) {
        if (!(w >= 1e-12 && w <= 1e12)) return {kInf, false};
        facts.equal_weights = facts.equal_weights && w == s.weights.front();
    }
    return facts;
}

// How far the hulls of `count` control points, base[j] and probe[j], lie
// apart along the line from base[mid] to probe[mid]: a floor under the
// distance of any point of one hull from any of the other (-infinity when
// the two middle points coincide).
double hull_distance(const Vec3* base, const Vec3* probe, std::size_t count) noexcept
{
    const std::size_t mid = count / 2;
    const Vec3 d = probe[mid] - base[mid];
    const double len = length(d);
    if (!(len > 0.0)) return -kInf;
    double near_end = kInf, far_base = -kInf;
    for (std::size_t j = 0; j < count; ++j) {
        const double a = dot(d, probe[j]), b = dot(d, base[j]);
        near_end = a < near_end ? a : near_end;
        far_base = b > far_base ? b : far_base;
    }
    return (near_end - far_base) / len;
}

// With equal weights the lines are polynomial, and the difference of two of
// them, C_k(t) - C_0(t), is the polynomial curve whose control points are the
// differences of theirs: it lies in their hull, so the distance from the
// origin to that hull along any direction is a floor under |C_k(t) - C_0(t)|.
// Two directions are tried: the difference of the middle points (along
// which this floor is never below hull_distance's) and the sum of all the
// differences. Two lines that bend alike, their hulls overlapping however
// far apart they run, keep a tight floor this way.
double difference_hull_distance(const Vec3* base, const Vec3* probe, std::size_t count) noexcept
{
    const Vec3 mid = probe[count / 2] - base[count / 2];
    Vec3 sum{0.0, 0.0, 0.0};
    for (std::size_t j = 0; j < count; ++j) sum = sum + (probe[j] - base[j]);
    double nearest_mid = kInf, nearest_sum = kInf;
    for (std::size_t j = 0; j < count; ++j) {
        const Vec3 d = probe[j] - base[j];
        const double a = dot(mid, d), b = dot(sum, d);
        nearest_mid = a < nearest_mid ? a : nearest_mid;
        nearest_sum = b < nearest_sum ? b : nearest_sum;
    }
    const double len_mid = length(mid), len_sum = length(sum);
    const double along_mid = len_mid > 0.0 ? nearest_mid / len_mid : -kInf;
    const double along_sum = len_sum > 0.0 ? nearest_sum / len_sum : -kInf;
    return along_mid > along_sum ? along_mid : along_sum;
}

}  // namespace

double nurbs_iso_line_spread_floor(const NurbsSurface& s, bool vary_u, std::span<const double> probes, double enough)
{
    if (probes.size() < 2) return 0.0;
    const auto domain = nurbs_surface_ordered_domain(s);
    if (!domain || !knots_finite_and_ordered(s.knots_u) || !knots_finite_and_ordered(s.knots_v)) return 0.0;
    const NetFacts facts = net_facts(s);
    if (!std::isfinite(facts.scale)) return 0.0;
    // The recurrences lose a few units in the last place of the net's size per
    // level, thirty levels at most where the cache evaluates; this is
    // thousands of times more.
    const double margin = 1e-10 * facts.scale;

    // Probe direction: degree p over `count_w` control points; line direction:
    // degree q over `count_t`.
    const std::uint64_t p = vary_u ? s.degree_u : s.degree_v;
    const std::uint64_t q = vary_u ? s.degree_v : s.degree_u;
    const std::uint64_t count_w = vary_u ? s.count_u : s.count_v;
    const std::uint64_t count_t = vary_u ? s.count_v : s.count_u;
    const std::span<const double> knots_w = vary_u ? std::span<const double>(s.knots_u) : s.knots_v;
    const double w_lo = vary_u ? (*domain)[0] : (*domain)[2];
    const double w_hi = vary_u ? (*domain)[1] : (*domain)[3];
    const std::size_t n = probes.size();
    for (const double w : probes) {
        if (!(w == w)) return 0.0;
    }

    // k_j(w) of each probe, worked out when a span first asks for them.
    ScratchBuffer<Vec3, kStackPoints> hull_points(n * count_t);
    ScratchBuffer<std::uint8_t, kStackProbes> ready(n);
    std::fill(ready.data(), ready.data() + n, std::uint8_t{0});
    ScratchBuffer<BlendFactor, kStackDegree*(kStackDegree + 1) / 2> factor_buffer(static_cast<std::size_t>(p * (p + 1) / 2));
    Vec3* const hull = hull_points.data();
    const std::span<BlendFactor> factors = factor_buffer.span();
    // The points of probe k, or null where a weight comes out not positive.
    const auto probe_points = [&](std::size_t k) -> const Vec3* {
        Vec3* row = hull + k * count_t;
        if (ready[k]) return row;
        const double w = clamp_value(probes[k], w_lo, w_hi);
        const std::uint64_t span = find_knot_span(count_w - 1, p, knots_w, w);
        de_boor_factors(p, span, knots_w, w, factors);
        for (std::uint64_t j = 0; j < count_t; ++j) {
            const Vec4 h = vary_u ? de_boor_apply_to_strided_points(&s.control_points[(span - p) * s.count_v + j],
                                                                    &s.weights[(span - p) * s.count_v + j], s.count_v,
                                                                    p, factors)
                                  : de_boor_apply_to_points(&s.control_points[j * s.count_v + span - p],
                                                            &s.weights[j * s.count_v + span - p], p, factors);
            if (!(h.w > 0.0)) return nullptr;
            row[j] = {h.x / h.w, h.y / h.w, h.z / h.w};
        }
        ready[k] = 1;
        return row;
    };
    const Vec3* base_row = probe_points(0);
    if (!base_row) return 0.0;

    // Every knot span of t, whether or not a value of t can reach it: a line
    // on span `last` blends the control points last - q .. last. The far
    // probes first: they most often lie furthest from the first, and once one
    // shows more than `enough` the span needs no other.
    double floor = kInf;
    for (std::uint64_t last = q; last < count_t; ++last) {
        const std::size_t first = static_cast<std::size_t>(last - q);
        const std::size_t count = static_cast<std::size_t>(q) + 1;
        const Vec3* base = base_row + first;
        double best = -kInf;
        // Tested as the result is, so that a span cut short is above
        // `enough` by the same arithmetic.
        for (std::size_t k = n - 1; k >= 1 && !(best - margin > enough); --k) {
            const Vec3* row = probe_points(k);
            if (!row) return 0.0;
            const Vec3* probe = row + first;
            const double apart = facts.equal_weights ? difference_hull_distance(base, probe, count)
                                                     : hull_distance(base, probe, count);
            best = apart > best ? apart : best;
        }
        floor = best < floor ? best : floor;
        if (!(floor > margin)) return 0.0;
    }
    return floor - margin;
}

}  // namespace morvalden
