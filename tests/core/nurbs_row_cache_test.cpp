// The fast paths of NURBS evaluation give the very bits of the plain ones:
// the two-at-a-time blend (alone and with factor pairs worked out
// beforehand), the recurrence unrolled per degree (on processors with
// 256-bit instructions, the kernels that use them), many lines of a net
// reduced at once (from control points, or from homogeneous points with
// factors laid out wide), the point of a pass that takes its derivative along,
// a derivative's control points made once and reduced, and
// the row cache (points, normals and both at once), over random surfaces of
// every degree up to 16 and evaluation orders that hit, miss and evict its
// rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/nurbs/knots.h"
#include "core/nurbs/nurbs_row_cache.h"
#include "core/nurbs/nurbs_surface.h"
#include "core/nurbs/surface_derivatives.h"
#include "support/grid_node_places.h"
#include "support/random_nurbs.h"
#include "support/same_bits.h"

namespace morvalden {
namespace {

TEST(NurbsFastPaths, BlendIsTheScalarStepBitForBit)
{
    RandomNurbs random(7);
    const double awkward[] = {0.0, -0.0, 1.0, 1e-310, -3e-320, 1e300, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(), 0.1, 1.0 / 3.0};
    for (int trial = 0; trial < 2000; ++trial) {
        const auto value = [&] {
            return random.integer(0, 4) == 0 ? awkward[random.integer(0, 9)] : random.uniform(-1e3, 1e3);
        };
        const Vec4 a{value(), value(), value(), value()}, b{value(), value(), value(), value()};
        const double alpha = random.integer(0, 3) == 0 ? awkward[random.integer(0, 9)] : random.uniform(-0.5, 1.5);
        const Vec4 scalar{alpha * a.x + (1.0 - alpha) * b.x, alpha * a.y + (1.0 - alpha) * b.y,
                          alpha * a.z + (1.0 - alpha) * b.z, alpha * a.w + (1.0 - alpha) * b.w};
        ASSERT_TRUE(same_bits(blend(a, b, alpha), scalar)) << "trial " << trial;
        ASSERT_TRUE(same_bits(blend(a, b, blend_factor(alpha)), scalar)) << "trial " << trial;
    }
}

// de_boor_in_place and the recurrences with factors given take unrolled paths
// up to degree 15; de_boor_levels over all levels is the general loop.
TEST(NurbsFastPaths, UnrolledRecurrenceMatchesTheGeneralLoop)
{
    RandomNurbs random(11);
    for (std::uint64_t p = 1; p <= 17; ++p) {
        for (int trial = 0; trial < 50; ++trial) {
            const std::vector<double> knots = random.knots(p, p + 1 + random.integer(0, 4), trial % 2 == 0);
            const std::uint64_t n = knots.size() - p - 2;
            // Now and then a knot itself, or NaN: zero gaps and NaN
            // quotients must blend alike on every kernel.
            double t = random.uniform(knots[p], knots[n + 1]);
            if (trial % 7 == 3) t = knots[p + random.integer(0, n - p)];
            if (trial % 7 == 5) t = std::numeric_limits<double>::quiet_NaN();
            const std::uint64_t k = find_knot_span(n, p, knots, t);
            std::vector<Vec3> points(p + 1);
            std::vector<double> weights(p + 1);
            std::vector<Vec4> d(p + 1);
            for (std::uint64_t j = 0; j <= p; ++j) {
                points[j] = {random.uniform(-1, 1), random.uniform(-1, 1), random.uniform(-1, 1)};
                weights[j] = random.uniform(0.2, 5.0);
                d[j] = homogeneous(points[j], weights[j]);
            }
            std::vector<Vec4> general = d, fast = d;
            de_boor_levels(general, p, k, knots, t, 1, p);
            de_boor_in_place(fast, p, k, knots, t);
            std::vector<BlendFactor> factors(p * (p + 1) / 2);
            de_boor_factors(p, k, knots, t, factors);
            const std::string what = "degree " + std::to_string(p) + ", trial " + std::to_string(trial);
            // Each factor, whichever lane of whichever kernel made it, is the
            // scalar quotient (zero across a gap too small or NaN) and its complement.
            for (std::uint64_t r = 1, i = 0; r <= p; ++r) {
                for (std::uint64_t j = p; j >= r; --j, ++i) {
                    const double a = knots[k - p + j], b = knots[k + j - r + 1];
                    const double alpha = std::fabs(b - a) > kNurbsZero ? (t - a) / (b - a) : 0.0;
                    const BlendFactor want = blend_factor(alpha);
                    ASSERT_TRUE(same_bits(factors[i].alpha[0], want.alpha[0]) && same_bits(factors[i].alpha[1], want.alpha[1]) &&
                                same_bits(factors[i].beta[0], want.beta[0]) && same_bits(factors[i].beta[1], want.beta[1]))
                        << what << ", level " << r << ", j " << j;
                }
            }
            for (std::uint64_t j = 0; j <= p; ++j) ASSERT_TRUE(same_bits(fast[j], general[j])) << what << ", point " << j;
            ASSERT_TRUE(same_bits(de_boor_apply_to_points(points.data(), weights.data(), p, factors), general[p])) << what;
            ASSERT_TRUE(same_bits(de_boor_reduce(d.data(), p, factors), general[p])) << what;
            // The derivative: the scalar differences, then the recurrence a degree lower.
            std::vector<Vec4> differences(p);
            for (std::uint64_t j = 0; j < p; ++j) {
                const double gap = knots[k + j + 1] - knots[k + j + 1 - p];
                const Vec4 e = (d[j + 1] - d[j]) * static_cast<double>(p);
                if (gap > kNurbsZero) differences[j] = {e.x / gap, e.y / gap, e.z / gap, e.w / gap};
            }
            de_boor_levels(differences, p - 1, k - 1, std::span<const double>(knots).subspan(1), t, 1, p - 1);
            // Its factors are the point's after the first level.
            const std::span<const BlendFactor> lower = std::span<const BlendFactor>(factors).subspan(p);
            ASSERT_TRUE(same_bits(de_boor_derivative(d.data(), p, k, knots, lower), differences[p - 1])) << what;
            // Point and derivative in one pass: the point's bits, the derivative to rounding.
            const PointAndDerivative applied =
                de_boor_apply_with_derivative(points.data(), weights.data(), p, k, knots, factors);
            const PointAndDerivative reduced = de_boor_reduce_with_derivative(d.data(), p, k, knots, factors);
            ASSERT_TRUE(same_bits(applied.point, general[p]) && same_bits(reduced.point, general[p])) << what;
            // Whichever kernel the processor takes, the derivative is the
            // scalar difference of level p - 1, times p, over the span's gap.
            std::vector<Vec4> before_last = d;
            de_boor_levels(before_last, p, k, knots, t, 1, p - 1);
            const double last_gap = knots[k + 1] - knots[k];
            Vec4 scalar_derivative{};
            if (last_gap > kNurbsZero) {
                const Vec4 e = (before_last[p] - before_last[p - 1]) * static_cast<double>(p);
                scalar_derivative = {e.x / last_gap, e.y / last_gap, e.z / last_gap, e.w / last_gap};
            }
            ASSERT_TRUE(same_bits(applied.derivative, scalar_derivative)) << what;
            ASSERT_TRUE(same_bits(reduced.derivative, scalar_derivative)) << what;
            // An empty span (a knot repeated where the domain starts) has no
            // level to take the derivative from: zero.
            const bool empty_span = !(knots[k + 1] - knots[k] > kNurbsZero);
            for (const Vec4 got : {applied.derivative, reduced.derivative}) {
                if (std::isnan(t)) break;
                const Vec4 want = empty_span ? Vec4{} : differences[p - 1];
                ASSERT_LE(length(Vec3{got.x - want.x, got.y - want.y, got.z - want.z}) + std::fabs(got.w - want.w),
                          1e-9 * (1.0 + length(Vec3{want.x, want.y, want.z}) + std::fabs(want.w)))
                    << what;
            }
            // A curve point shifted by an origin before weighting: anywhere,
            // +0 (which the kernel passes over) and -0 (which turns a -0
            // coordinate into +0), on a curve flat at z = -0 now and then.
            std::vector<Vec3> flat = points;
            if (trial % 3 == 1) {
                for (Vec3& q : flat) q.z = -0.0;
            }
            const Vec3 origins[] = {{random.uniform(-1, 1), random.uniform(-1, 1), random.uniform(-1, 1)},
                                    {0.0, 0.0, 0.0},
                                    {-0.0, -0.0, -0.0}};
            for (const Vec3& origin : origins) {
                std::vector<Vec4> shifted(p + 1);
                for (std::uint64_t j = 0; j <= p; ++j) shifted[j] = homogeneous(flat[j] - origin, weights[j]);
                de_boor_levels(shifted, p, k, knots, t, 1, p);
                ASSERT_TRUE(same_bits(de_boor_curve_point(flat.data(), weights.data(), origin, p, k, knots, t), shifted[p]))
                    << what << ", origin " << origin.x;
            }
            // The same points as a column of a net three points wide.
            std::vector<Vec3> net(3 * (p + 1), Vec3{7, 7, 7});
            std::vector<double> net_weights(3 * (p + 1), 9.0);
            for (std::uint64_t j = 0; j <= p; ++j) {
                net[3 * j + 1] = points[j];
                net_weights[3 * j + 1] = weights[j];
            }
            ASSERT_TRUE(same_bits(de_boor_apply_to_strided_points(net.data() + 1, net_weights.data() + 1, 3, p, factors),
                                  general[p]))
                << what;
        }
    }
}

// Many lines of a net reduced at once, rows or columns, against the general
// loop on each line alone: every degree up to 17 (the wide kernels up to 15,
// line by line above), knots with repeats, weights 1 or not, parameters at
// knots, at the domain ends and NaN; nothing past the last line is written.
TEST(NurbsFastPaths, LinesOfANetMatchTheGeneralLoopLineByLine)
{
    RandomNurbs random(2026121701);
    for (std::uint64_t p = 1; p <= 17; ++p) {
        for (int trial = 0; trial < 24; ++trial) {
            const std::vector<double> knots = random.knots(p, p + 1 + random.integer(0, 4), trial % 2 == 0);
            const std::uint64_t n = knots.size() - p - 2;
            double t = random.uniform(knots[p], knots[n + 1]);
            if (trial % 6 == 1) t = knots[p + random.integer(0, n - p)];
            if (trial % 6 == 2) t = trial % 4 == 0 ? knots[p] : knots[n + 1];
            if (trial % 6 == 3) t = std::nextafter(knots[p + random.integer(0, n - p)], 2.0);
            if (trial == 5) t = std::numeric_limits<double>::quiet_NaN();
            const std::uint64_t k = find_knot_span(n, p, knots, t);
            std::vector<BlendFactor> factors(p * (p + 1) / 2);
            de_boor_factors(p, k, knots, t, factors);
            // A square net wider than a line, so both directions can start inside it.
            const std::size_t width = p + 1 + random.integer(1, 4);
            const bool rational = trial % 3 != 0;
            const std::vector<Vec3> net = random.points(width * width);
            const std::vector<double> weights = random.weights(width * width, rational);
            const std::uint64_t lines = random.integer(1, width - p);
            const std::size_t at = random.integer(0, width - p - 1) * width + random.integer(0, width - lines);
            const std::string what = "degree " + std::to_string(p) + ", trial " + std::to_string(trial);
            for (const bool rows : {true, false}) {
                const std::size_t stride = rows ? 1 : width, line_stride = rows ? width : 1;
                const std::size_t first = rows ? random.integer(0, width - lines) * width + random.integer(0, width - p - 1)
                                               : at;
                std::vector<Vec4> got(lines + 1, Vec4{7, 7, 7, 7});
                de_boor_apply_to_lines(&net[first], &weights[first], stride, line_stride, lines, p, factors, got.data());
                for (std::uint64_t l = 0; l < lines; ++l) {
                    std::vector<Vec4> d(p + 1);
                    for (std::uint64_t j = 0; j <= p; ++j) {
                        const std::size_t m = first + l * line_stride + j * stride;
                        d[j] = homogeneous(net[m], weights[m]);
                    }
                    de_boor_levels(d, p, k, knots, t, 1, p);
                    ASSERT_TRUE(same_bits(got[l], d[p])) << what << (rows ? ", row " : ", column ") << l;
                }
                ASSERT_TRUE(same_bits(got[lines], Vec4{7, 7, 7, 7})) << what;
            }
        }
    }
}

// Many lines of homogeneous points reduced at once with laid-out factors,
// against de_boor_reduce on each line alone: every degree up to 17 (the wide
// kernels up to 15, the general loop above), one set for every line or a set
// per line, parameters at knots and NaN, points with zeros, infinities and
// NaN now and then; nothing past the last line is written.
TEST(NurbsFastPaths, LinesReducedWithLaidOutFactorsMatchDeBoorReduceLineByLine)
{
    RandomNurbs random(2026121802);
    const Vec4 unset{7, 7, 7, 7};
    const double awkward[] = {0.0, -0.0, 1e-310, 1e300, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (std::uint64_t p = 0; p <= 17; ++p) {
        const std::size_t count = p * (p + 1) / 2;
        for (int trial = 0; trial < 24; ++trial) {
            const std::size_t lines = random.integer(1, 9);
            const bool shared = trial % 3 == 0;
            std::vector<BlendFactor> factors(count * lines);
            for (std::size_t l = 0; l < lines; ++l) {
                if (p == 0) break;
                const std::vector<double> knots = random.knots(p, p + 1 + random.integer(0, 4), trial % 2 == 0);
                const std::uint64_t n = knots.size() - p - 2;
                double t = random.uniform(knots[p], knots[n + 1]);
                if (trial % 5 == 1) t = knots[p + random.integer(0, n - p)];
                if (trial == 7) t = std::numeric_limits<double>::quiet_NaN();
                const std::uint64_t k = find_knot_span(n, p, knots, t);
                de_boor_factors(p, k, knots, t, std::span(factors).subspan(l * count, count));
            }
            std::vector<WideBlendFactor> wide(count * lines);
            lay_out_blend_factors(factors, wide.data());
            std::vector<Vec4> points((p + 1) * lines);
            for (Vec4& d : points) {
                const auto value = [&] { return random.integer(0, 30) == 0 ? awkward[random.integer(0, 5)] : random.uniform(-5, 5); };
                d = {value(), value(), value(), value()};
            }
            // Lines taken out of order, one of them twice.
            std::vector<const Vec4*> at(lines);
            for (std::size_t l = 0; l < lines; ++l) at[l] = &points[(p + 1) * random.integer(0, lines - 1)];
            std::vector<Vec4> got(lines + 1, unset);
            de_boor_reduce_lines(at, p, wide.data(), shared ? 0 : count, got.data());
            const std::string what = "degree " + std::to_string(p) + ", trial " + std::to_string(trial);
            for (std::size_t l = 0; l < lines; ++l) {
                const std::span<const BlendFactor> set(factors.data() + (shared ? 0 : l * count), count);
                ASSERT_TRUE(same_bits(got[l], de_boor_reduce(at[l], p, set))) << what << ", line " << l;
            }
            ASSERT_TRUE(same_bits(got[lines], unset)) << what;
        }
    }
}

// Random knots of degree p and a place on one of their spans with its
// blend factors: the place on a knot every fifth trial and NaN at trial 7,
// and every third trial a span taken anywhere instead of the place's own.
struct SpanTrial {
    std::vector<double> knots;
    std::uint64_t k = 0;
    std::vector<BlendFactor> factors;
};
SpanTrial span_trial(RandomNurbs& random, std::uint64_t p, int trial)
{
    SpanTrial out;
    out.knots = random.knots(p, p + 1 + random.integer(0, 4), trial % 2 == 0);
    const std::vector<double>& knots = out.knots;
    const std::uint64_t n = knots.size() - p - 2;
    double t = random.uniform(knots[p], knots[n + 1]);
    if (trial % 5 == 1) t = knots[p + random.integer(0, n - p)];
    if (trial == 7) t = std::numeric_limits<double>::quiet_NaN();
    out.k = trial % 3 == 2 ? random.integer(p, n) : find_knot_span(n, p, knots, t);
    out.factors.resize(p * (p + 1) / 2);
    de_boor_factors(p, out.k, knots, t, out.factors);
    return out;
}

// The derivative's control points made once and reduced, against
// de_boor_derivative making them as it goes: every degree up to 16, knots
// repeated up to the degree (empty gaps, whose points stay zero), spans found
// for the parameter and spans taken anywhere, NaN parameters and awkward
// values; nothing past the p points is written.
TEST(NurbsFastPaths, DerivativePointsReducedAreTheDerivativeBitForBit)
{
    RandomNurbs random(2026121861);
    const Vec4 unset{7, 7, 7, 7};
    const double awkward[] = {0.0, -0.0, 1e-310, 1e300, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (std::uint64_t p = 1; p <= 16; ++p) {
        for (int trial = 0; trial < 40; ++trial) {
            const SpanTrial place = span_trial(random, p, trial);
            const std::vector<double>& knots = place.knots;
            const std::uint64_t k = place.k;
            const std::vector<BlendFactor>& factors = place.factors;
            std::vector<Vec4> points(p + 1);
            for (Vec4& d : points) {
                const auto value = [&] { return random.integer(0, 30) == 0 ? awkward[random.integer(0, 5)] : random.uniform(-5, 5); };
                d = {value(), value(), value(), value()};
            }
            std::vector<Vec4> made(p + 1, unset);
            de_boor_derivative_points(points.data(), p, k, knots, made.data());
            const std::span<const BlendFactor> after_first = std::span<const BlendFactor>(factors).subspan(p);
            const std::string what = "degree " + std::to_string(p) + ", trial " + std::to_string(trial);
            ASSERT_TRUE(same_bits(de_boor_reduce(made.data(), p - 1, after_first),
                                  de_boor_derivative(points.data(), p, k, knots, after_first)))
                << what;
            ASSERT_TRUE(same_bits(made[p], unset)) << what;
        }
    }
}

// Many rows reduced at once with their derivatives, against the one-row
// pass on each row alone: every degree up to 9 (the wide kernels from 2 to
// 7, row by row otherwise), spans found for the parameter and spans taken
// anywhere (empty ones among them, whose derivative stays zero), NaN
// parameters; nothing past the last row is written.
TEST(NurbsFastPaths, RowsWithDerivativesMatchTheOneRowPassRowByRow)
{
    RandomNurbs random(2026121751);
    const Vec4 unset{7, 7, 7, 7};
    for (std::uint64_t p = 1; p <= 9; ++p) {
        for (int trial = 0; trial < 40; ++trial) {
            const SpanTrial place = span_trial(random, p, trial);
            const std::vector<double>& knots = place.knots;
            const std::uint64_t k = place.k;
            const std::vector<BlendFactor>& factors = place.factors;
            const std::size_t width = p + 1 + random.integer(0, 3);
            const std::uint64_t lines = random.integer(1, 9);
            const std::vector<Vec3> net = random.points(width * lines);
            const std::vector<double> weights = random.weights(width * lines, trial % 3 != 0);
            const std::size_t first = random.integer(0, width - p - 1);
            std::vector<Vec4> points(lines + 1, unset), slopes(lines + 1, unset);
            de_boor_apply_to_lines_with_derivative(&net[first], &weights[first], width, lines, p, k, knots, factors,
                                                   points.data(), slopes.data());
            const std::string what = "degree " + std::to_string(p) + ", trial " + std::to_string(trial);
            for (std::uint64_t l = 0; l < lines; ++l) {
                const std::size_t at = first + l * width;
                const PointAndDerivative one = de_boor_apply_with_derivative(&net[at], &weights[at], p, k, knots, factors);
                ASSERT_TRUE(same_bits(points[l], one.point)) << what << ", row " << l;
                ASSERT_TRUE(same_bits(slopes[l], one.derivative)) << what << ", row " << l;
            }
            ASSERT_TRUE(same_bits(points[lines], unset)) << what;
            ASSERT_TRUE(same_bits(slopes[lines], unset)) << what;
        }
    }
}

// The one pass over the rows of the net gives the evaluator's point bits and
// nurbs_surface_derivatives' derivatives to rounding, up to degree 7 by its
// own kernels and beyond through the plain pass.
TEST(NurbsFastPaths, PointAndDerivativesByRowsKeepThePointBits)
{
    RandomNurbs random(17);
    for (std::uint64_t p = 1; p <= 9; ++p) {
        for (std::uint64_t q = 1; q <= 9; ++q) {
            const NurbsSurface s = random.surface(p, q, (p + q) % 2 == 0, q % 3 != 0);
            const double u0 = s.knots_u[p], u1 = s.knots_u[s.count_u];
            const double v0 = s.knots_v[q], v1 = s.knots_v[s.count_v];
            for (int trial = 0; trial < 30; ++trial) {
                // Inside, on knots, at and beyond the ends.
                double u = random.uniform(u0, u1), v = random.uniform(v0, v1);
                if (trial % 5 == 1) u = s.knots_u[p + random.integer(0, s.count_u - p)];
                if (trial % 5 == 2) v = s.knots_v[q + random.integer(0, s.count_v - q)];
                if (trial == 3) u = u0 - 0.5;
                if (trial == 4) v = v1 + 0.5;
                const NurbsPointAndDerivatives fast = nurbs_surface_point_and_derivatives_by_rows(s, u, v);
                const NurbsPointAndDerivatives plain = nurbs_surface_point_and_derivatives(s, u, v);
                const std::string what = "degrees " + std::to_string(p) + ", " + std::to_string(q) + " at " +
                                         std::to_string(u) + ", " + std::to_string(v);
                ASSERT_TRUE(same_bits(fast.point, evaluate_nurbs_surface(s, u, v))) << what;
                ASSERT_EQ(fast.derivatives.has_value(), plain.derivatives.has_value()) << what;
                if (!plain.derivatives) continue;
                const auto [su, sv] = *plain.derivatives;
                EXPECT_LE(length(fast.derivatives->first - su), 1e-9 * (1.0 + length(su))) << what;
                EXPECT_LE(length(fast.derivatives->second - sv), 1e-9 * (1.0 + length(sv))) << what;
            }
        }
    }
}

TEST(NurbsRowCache, GivesEvaluateNurbsSurfaceBitForBit)
{
    // Every pair of degrees up to 8; beyond, up to 16 (past the cached 15),
    // each high degree with a low one on either side and with itself: the
    // tables are sized to each surface's degrees.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> degrees;
    for (std::uint64_t p = 1; p <= 8; ++p)
        for (std::uint64_t q = 1; q <= 8; ++q) degrees.emplace_back(p, q);
    for (std::uint64_t d = 9; d <= 16; ++d) {
        for (const std::uint64_t low : {1, 3}) {
            degrees.emplace_back(d, low);
            degrees.emplace_back(low, d);
        }
        degrees.emplace_back(d, d);
    }
    RandomNurbs random(3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [p, q] : degrees) {
        const NurbsSurface s = random.surface(p, q, (p + q) % 2 == 0, q % 3 != 0);
        const double u0 = s.knots_u[p], u1 = s.knots_u[s.count_u];
        const double v0 = s.knots_v[q], v1 = s.knots_v[s.count_v];
        NurbsRowCache cache(s);
        std::vector<std::pair<double, double>> at;
        // Grid rows of fixed v, columns of fixed u, the seven probes of a
        // refinement step sharing their v, more distinct v than the cache
        // keeps (so rows are evicted and refilled), repeats, points
        // outside the domain and NaN.
        for (int j = 0; j <= 24; ++j)
            for (int i = 0; i <= 9; ++i) at.emplace_back(u0 + (u1 - u0) * i / 9, v0 + (v1 - v0) * j / 24);
        for (int i = 0; i <= 9; ++i)
            for (int j = 0; j <= 24; ++j) at.emplace_back(u0 + (u1 - u0) * i / 9, v0 + (v1 - v0) * j / 24);
        for (int trial = 0; trial < 200; ++trial) {
            const double v = random.uniform(v0 - 0.1, v1 + 0.1);
            for (int k = 0; k < 7; ++k) at.emplace_back(random.uniform(u0 - 0.1, u1 + 0.1), v);
        }
        at.emplace_back(nan, v0);
        at.emplace_back(u0, nan);
        at.emplace_back(u1, v1);
        at.emplace_back(u0, v0);
        for (const auto& [u, v] : at) {
            ASSERT_TRUE(same_bits(cache.point(u, v), evaluate_nurbs_surface(s, u, v)))
                << "degrees " << p << ", " << q << " at " << u << ", " << v;
            ASSERT_TRUE(same_bits(cache.normal(u, v), nurbs_surface_normal(s, u, v)))
                << "normal, degrees " << p << ", " << q << " at " << u << ", " << v;
        }
        // More distinct u than the cache keeps columns for, in rows and columns.
        for (int j = 0; j <= 3; ++j)
            for (int i = 0; i <= 150; ++i) at.emplace_back(u0 + (u1 - u0) * i / 150, v0 + (v1 - v0) * j / 3);
        for (int i = 0; i <= 150; ++i)
            for (int j = 0; j <= 3; ++j) at.emplace_back(u0 + (u1 - u0) * i / 150, v0 + (v1 - v0) * j / 3);
        for (const auto& [u, v] : at) {
            ASSERT_TRUE(same_bits(cache.normal(u, v), nurbs_surface_normal(s, u, v)))
                << "normal, degrees " << p << ", " << q << " at " << u << ", " << v;
            ASSERT_TRUE(same_bits(cache.point(u, v), evaluate_nurbs_surface(s, u, v)))
                << "degrees " << p << ", " << q << " at " << u << ", " << v;
        }
        // Both at once, from a fresh cache and from a warm one; and the
        // point with the normal of the derivatives alone (none where they
        // give none), as nurbs_surface_point_and_derivatives gives them.
        NurbsRowCache fresh(s), fresh_unit(s);
        for (NurbsRowCache* c : {&fresh, &cache}) {
            for (const auto& [u, v] : at) {
                const auto [point, normal] = c->point_and_normal(u, v);
                ASSERT_TRUE(same_bits(point, evaluate_nurbs_surface(s, u, v)))
                    << "both, degrees " << p << ", " << q << " at " << u << ", " << v;
                ASSERT_TRUE(same_bits(normal, nurbs_surface_normal(s, u, v)))
                    << "both, degrees " << p << ", " << q << " at " << u << ", " << v;
            }
        }
        for (NurbsRowCache* c : {&fresh_unit, &cache}) {
            for (const auto& [u, v] : at) {
                const auto [point, unit] = c->point_and_unit_normal(u, v);
                const NurbsPointAndDerivatives want = nurbs_surface_point_and_derivatives(s, u, v);
                ASSERT_TRUE(same_bits(point, want.point))
                    << "unit, degrees " << p << ", " << q << " at " << u << ", " << v;
                const std::optional<Vec3> want_unit =
                    want.derivatives ? nurbs_unit_normal(want.derivatives->first, want.derivatives->second) : std::nullopt;
                ASSERT_EQ(unit.has_value(), want_unit.has_value())
                    << "unit, degrees " << p << ", " << q << " at " << u << ", " << v;
                if (unit) {
                    ASSERT_TRUE(same_bits(*unit, *want_unit))
                        << "unit, degrees " << p << ", " << q << " at " << u << ", " << v;
                }
            }
        }
    }
}

// A grid at once is its points one by one: the rows of a refinement along u
// (one u, seven v) and along v, grids with more v than the cache keeps rows
// for and more u than it keeps columns for, values outside the domain and
// NaN, on a fresh cache and on one warmed by single points in between.
TEST(NurbsRowCache, GridsAreThePointsOneByOne)
{
    RandomNurbs random(7);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<std::uint64_t, std::uint64_t> degrees[] = {{1, 1}, {1, 3}, {2, 2}, {3, 3}, {3, 5},
                                                              {5, 2}, {7, 7}, {11, 3}, {16, 2}};
    for (const auto& [p, q] : degrees) {
        const NurbsSurface s = random.surface(p, q, (p + q) % 2 == 0, q % 3 != 0);
        const double u0 = s.knots_u[p], u1 = s.knots_u[s.count_u];
        const double v0 = s.knots_v[q], v1 = s.knots_v[s.count_v];
        const auto spread = [&](double a, double b, int n, double margin) {
            std::vector<double> out;
            for (int k = 0; k < n; ++k) out.push_back(random.uniform(a - margin, b + margin));
            return out;
        };
        NurbsRowCache cache(s);
        for (int trial = 0; trial < 60; ++trial) {
            std::vector<double> us, vs;
            switch (trial % 5) {
            case 0: us = spread(u0, u1, 1, 0.0), vs = spread(v0, v1, 7, 0.0); break;
            case 1: us = spread(u0, u1, 7, 0.0), vs = spread(v0, v1, 1, 0.0); break;
            case 2: us = spread(u0, u1, 10, 0.1), vs = spread(v0, v1, 25, 0.1); break;
            case 3: us = spread(u0, u1, 150, 0.0), vs = spread(v0, v1, 4, 0.0); break;
            default:
                us = {u0, u0, nan, u1}, vs = {v1, nan, v0};
                break;
            }
            std::vector<Vec3> grid(us.size() * vs.size());
            cache.grid_points(us, vs, grid.data());
            for (std::size_t i = 0; i < us.size(); ++i) {
                for (std::size_t j = 0; j < vs.size(); ++j) {
                    ASSERT_TRUE(same_bits(grid[i * vs.size() + j], evaluate_nurbs_surface(s, us[i], vs[j])))
                        << "degrees " << p << ", " << q << " trial " << trial << " at " << us[i] << ", " << vs[j];
                }
            }
            // A few single points in between move the slots and columns on.
            for (int k = 0; k < 5; ++k) {
                const double u = random.uniform(u0, u1), v = random.uniform(v0, v1);
                ASSERT_TRUE(same_bits(cache.point(u, v), evaluate_nurbs_surface(s, u, v)));
            }
        }
    }
}

// A grid's points and normals at once are the nodes' one by one: grids with
// more u than the cache keeps columns for and more v than it keeps rows for,
// rows of one knot span and rows across many, masks that skip whole rows and
// columns, knots, values outside the domain and NaN; a pole (a control row
// drawn to one point) or a row of zero weights sends normals to the
// evaluator's fallbacks.
TEST(NurbsRowCache, GridPointsAndNormalsAreTheNodesOneByOne)
{
    RandomNurbs random(41);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<std::uint64_t, std::uint64_t> degrees[] = {{1, 1}, {1, 4}, {2, 2}, {3, 3}, {3, 5},
                                                              {5, 2}, {7, 7}, {12, 11}, {16, 2}};
    for (const auto& [p, q] : degrees) {
        // A pole along the first row, or that row weighing nothing: both give
        // places without a normal from the derivatives.
        for (const int degenerate : {0, 1, 2}) {
            NurbsSurface s = random.surface(p, q, (p + q) % 2 == 0, q % 3 != 0);
            for (std::uint64_t j = 0; j < s.count_v && degenerate != 0; ++j) {
                if (degenerate == 1) s.control_points[j] = s.control_points[0];
                if (degenerate == 2) s.weights[j] = 0.0;
            }
            const double u0 = s.knots_u[p], u1 = s.knots_u[s.count_u];
            const double v0 = s.knots_v[q], v1 = s.knots_v[s.count_v];
            const auto spread = [&](double a, double b, int n, double margin, bool sorted) {
                std::vector<double> out;
                for (int k = 0; k < n; ++k) out.push_back(random.uniform(a - margin, b + margin));
                if (sorted) std::sort(out.begin(), out.end());
                return out;
            };
            NurbsRowCache cache(s);
            for (int trial = 0; trial < 30; ++trial) {
                std::vector<double> us, vs;
                switch (trial % 5) {
                case 0: us = spread(u0, u1, 90, 0.0, true), vs = spread(v0, v1, 30, 0.0, true); break;
                case 1: us = spread(u0, u1, 12, 0.1, false), vs = spread(v0, v1, 9, 0.1, false); break;
                case 2: us = spread(u0, u1, 20, 0.0, true), vs = spread(v0, v0 + (v1 - v0) * 1e-3, 12, 0.0, true); break;
                case 3:
                    us = {u0, s.knots_u[p + 1], u1, u1 + 1.0}, vs = {v0, s.knots_v[q + 1], v1, v0 - 1.0};
                    break;
                default: us = {u0, nan, u1}, vs = {nan, v1, v0}; break;
                }
                // Places in a shuffled order, a few nodes skipped: whole rows and columns too.
                const auto [nodes, at] = shuffled_grid_nodes(random, us.size(), vs.size());
                std::vector<Vec3> points(nodes.size()), normals(nodes.size());
                cache.grid_points_and_normals(us, vs, at, points.data(), normals.data());
                for (std::size_t k = 0; k < nodes.size(); ++k) {
                    const double u = us[nodes[k].first], v = vs[nodes[k].second];
                    ASSERT_TRUE(same_bits(points[k], evaluate_nurbs_surface(s, u, v)))
                        << "degrees " << p << ", " << q << " trial " << trial << " at " << u << ", " << v;
                    ASSERT_TRUE(same_bits(normals[k], nurbs_surface_normal(s, u, v)))
                        << "normal, degrees " << p << ", " << q << " trial " << trial << " at " << u << ", " << v;
                }
                // A few single points in between move the slots and columns on.
                for (int k = 0; k < 5; ++k) {
                    const double u = random.uniform(u0, u1), v = random.uniform(v0, v1);
                    ASSERT_TRUE(same_bits(cache.normal(u, v), nurbs_surface_normal(s, u, v)));
                }
            }
        }
    }
    // Fewer places than nodes is the caller's fault, not a read past them.
    const NurbsSurface s = random.surface(2, 2, false, false);
    NurbsRowCache cache(s);
    const std::vector<double> us{0.1, 0.2}, vs{0.1, 0.2, 0.3};
    const std::vector<std::uint32_t> at{1, 2, 3, 4, 5};
    std::vector<Vec3> points(6), normals(6);
    EXPECT_THROW(cache.grid_points_and_normals(us, vs, at, points.data(), normals.data()), InternalError);
}

// The point and derivatives by rows, with the rows and their slopes kept per
// v, are the uncached pass's bit for bit: along lines of one v (a search held
// on a border, or walking at an inner v), at v the points took a slot for
// first, across more values of v than the cache keeps, outside the domain and
// at NaN; for the degrees it keeps rows of and those it hands over.
TEST(NurbsRowCache, PointAndDerivativesByRowsAreTheUncachedPassBitForBit)
{
    RandomNurbs random(29);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::uint64_t p = 1; p <= 9; ++p) {
        for (std::uint64_t q = 1; q <= 9; ++q) {
            const NurbsSurface s = random.surface(p, q, (p * q) % 3 != 0, (p + q) % 2 == 0);
            const double u0 = s.knots_u[p], u1 = s.knots_u[s.count_u];
            const double v0 = s.knots_v[q], v1 = s.knots_v[s.count_v];
            NurbsRowCache cache(s);
            for (int round = 0; round < 40; ++round) {
                // A line of one v: a border, a knot, or anywhere (now and then just outside).
                double v = random.uniform(v0, v1);
                if (round % 4 == 0) v = round % 8 == 0 ? v0 : v1;
                if (round % 4 == 1) v = s.knots_v[q + random.integer(0, s.count_v - q)];
                if (round == 6) v = v1 + 0.25;
                if (round == 7) v = nan;
                // Now and then the points take the slot of that v first.
                if (round % 3 == 2) cache.point(random.uniform(u0, u1), v);
                const int steps = 1 + random.integer(0, 5);
                for (int k = 0; k < steps; ++k) {
                    double u = random.uniform(u0, u1);
                    if (k == 1) u = round % 2 == 0 ? u0 : u1;
                    if (k == 2 && round % 5 == 0) u = u0 - 0.25;
                    if (k == 3 && round == 9) u = nan;
                    const NurbsPointAndDerivatives got = cache.point_and_derivatives_by_rows(u, v);
                    const NurbsPointAndDerivatives want = nurbs_surface_point_and_derivatives_by_rows(s, u, v);
                    const std::string what = "degrees " + std::to_string(p) + ", " + std::to_string(q) + ", round " +
                                             std::to_string(round) + ", step " + std::to_string(k);
                    ASSERT_TRUE(same_bits(got.point, want.point)) << what;
                    ASSERT_EQ(got.derivatives.has_value(), want.derivatives.has_value()) << what;
                    if (!want.derivatives) continue;
                    ASSERT_TRUE(same_bits(got.derivatives->first, want.derivatives->first)) << what;
                    ASSERT_TRUE(same_bits(got.derivatives->second, want.derivatives->second)) << what;
                }
            }
        }
    }
}

// A cache that meets many more values of v than it keeps slots for, through
// the mix of calls a face's meshing makes (grids of points, grids with
// normals, single points, and the steps of searches along lines of one v,
// some at a v the points took a slot for first), gives the plain passes'
// bits at every one. So does each cache of the same surface made after the
// last is gone, whose tables take the storage the last one left: there its
// rows and stamps stand for other values of v, which a slot must not read.
// A search step's point and derivatives from the cache, bit for bit those of
// the uncached pass.
void expect_step_bits(NurbsRowCache& cache, const NurbsSurface& s, double u, double v, const std::string& what)
{
    const NurbsPointAndDerivatives got = cache.point_and_derivatives_by_rows(u, v);
    const NurbsPointAndDerivatives want = nurbs_surface_point_and_derivatives_by_rows(s, u, v);
    ASSERT_TRUE(same_bits(got.point, want.point)) << what;
    ASSERT_EQ(got.derivatives.has_value(), want.derivatives.has_value()) << what;
    if (!want.derivatives) return;
    ASSERT_TRUE(same_bits(got.derivatives->first, want.derivatives->first)) << what;
    ASSERT_TRUE(same_bits(got.derivatives->second, want.derivatives->second)) << what;
}

TEST(NurbsRowCache, SlotsTakenAgainAndTablesMadeAgainKeepTheBits)
{
    RandomNurbs random(63);
    const std::pair<std::uint64_t, std::uint64_t> degrees[] = {{1, 2}, {2, 2}, {3, 3}, {3, 5}, {5, 2}, {4, 7}};
    for (const auto& [p, q] : degrees) {
        const NurbsSurface s = random.surface(p, q, (p + q) % 2 == 1, true);
        const double u0 = s.knots_u[p], u1 = s.knots_u[s.count_u];
        const double v0 = s.knots_v[q], v1 = s.knots_v[s.count_v];
        for (int generation = 0; generation < 3; ++generation) {
            NurbsRowCache cache(s);
            for (int round = 0; round < 200; ++round) {
                const double v = random.uniform(v0, v1);
                const std::string what = "degrees " + std::to_string(p) + ", " + std::to_string(q) + ", generation " +
                                         std::to_string(generation) + ", round " + std::to_string(round);
                const auto expect_step = [&](double u, double at_v) { expect_step_bits(cache, s, u, at_v, what); };
                switch (round % 4) {
                case 0: {
                    const std::vector<double> us{random.uniform(u0, u1), random.uniform(u0, u1), u1};
                    const std::vector<double> vs{v, random.uniform(v0, v1)};
                    std::vector<Vec3> grid(us.size() * vs.size());
                    cache.grid_points(us, vs, grid.data());
                    for (std::size_t k = 0; k < grid.size(); ++k)
                        ASSERT_TRUE(same_bits(grid[k], evaluate_nurbs_surface(s, us[k / 2], vs[k % 2]))) << what;
                    break;
                }
                case 1: {
                    const double u = random.uniform(u0, u1);
                    ASSERT_TRUE(same_bits(cache.point(u, v), evaluate_nurbs_surface(s, u, v))) << what;
                    expect_step(random.uniform(u0, u1), v);
                    break;
                }
                case 2: {
                    const std::vector<double> us{u0, random.uniform(u0, u1)};
                    const std::vector<double> vs{v};
                    const std::vector<std::uint32_t> at{1, 2};
                    std::vector<Vec3> points(2), normals(2);
                    cache.grid_points_and_normals(us, vs, at, points.data(), normals.data());
                    for (std::size_t k = 0; k < 2; ++k) {
                        ASSERT_TRUE(same_bits(points[k], evaluate_nurbs_surface(s, us[k], v))) << what;
                        ASSERT_TRUE(same_bits(normals[k], nurbs_surface_normal(s, us[k], v))) << what;
                    }
                    break;
                }
                default:
                    expect_step(random.uniform(u0, u1), v);
                    expect_step(random.uniform(u0, u1), v);
                    break;
                }
            }
        }
    }
}

// A net of many rows keeps fewer slots in turn; more v than those slots
// evict each other and come back with the same bits.
TEST(NurbsRowCache, ANetOfManyRowsKeepsItsBitsWithFewerSlots)
{
    RandomNurbs random(64);
    for (const std::uint64_t count_u : {std::uint64_t{4096}, std::uint64_t{4097}}) {
        const std::uint64_t p = 3, q = 2, count_v = 5;
        std::vector<Vec3> net;
        for (std::uint64_t i = 0; i < count_u; ++i)
            for (std::uint64_t j = 0; j < count_v; ++j)
                net.push_back({static_cast<double>(i) * 1e-3, static_cast<double>(j) + random.uniform(-0.2, 0.2),
                               random.uniform(-0.5, 0.5)});
        const NurbsSurface s = nurbs_surface_new(p, q, count_u, count_v, std::move(net), random.weights(count_u * count_v, true),
                                                 random.knots(p, count_u, true), random.knots(q, count_v, true));
        const double u0 = s.knots_u[p], u1 = s.knots_u[s.count_u];
        const double v0 = s.knots_v[q], v1 = s.knots_v[s.count_v];
        NurbsRowCache cache(s);
        std::vector<double> vs;
        for (int k = 0; k < 80; ++k) vs.push_back(random.uniform(v0, v1));
        for (int pass = 0; pass < 2; ++pass) {
            for (const double v : vs) {
                const double u = random.uniform(u0, u1);
                const std::string what = std::to_string(count_u) + " rows, v " + std::to_string(v);
                ASSERT_TRUE(same_bits(cache.point(u, v), evaluate_nurbs_surface(s, u, v))) << what;
                expect_step_bits(cache, s, u, v, what);
            }
        }
    }
}

// Where a row of control points collapses to one point the derivative along v
// vanishes there: the normal comes from the evaluator's fallbacks.
TEST(NurbsRowCache, NormalsAtAPoleTakeTheFallbacks)
{
    RandomNurbs random(13);
    for (std::uint64_t p = 1; p <= 3; ++p) {
        NurbsSurface s = random.surface(p, 3, true, true);
        for (std::uint64_t j = 0; j < s.count_v; ++j) s.control_points[j] = s.control_points[0];
        NurbsRowCache cache(s);
        const double u0 = s.knots_u[p], v0 = s.knots_v[3], v1 = s.knots_v[s.count_v];
        for (int j = 0; j <= 8; ++j) {
            const double v = v0 + (v1 - v0) * j / 8;
            ASSERT_TRUE(same_bits(cache.normal(u0, v), nurbs_surface_normal(s, u0, v))) << "degree " << p << " at " << v;
            const auto [point, normal] = cache.point_and_normal(u0, v);
            ASSERT_TRUE(same_bits(point, evaluate_nurbs_surface(s, u0, v))) << "degree " << p << " at " << v;
            ASSERT_TRUE(same_bits(normal, nurbs_surface_normal(s, u0, v))) << "degree " << p << " at " << v;
            const auto [unit_point, unit] = cache.point_and_unit_normal(u0, v);
            ASSERT_TRUE(same_bits(unit_point, point)) << "degree " << p << " at " << v;
            ASSERT_EQ(unit.has_value(), nurbs_surface_normal_from_derivatives(s, u0, v).has_value())
                << "degree " << p << " at " << v;
        }
        EXPECT_FALSE(nurbs_surface_normal_from_derivatives(s, u0, v0));
    }
}

TEST(NurbsRowCache, BrokenRecordsFallBackLikeTheEvaluator)
{
    RandomNurbs random(5);
    NurbsSurface s = random.surface(3, 3, true, true);
    s.knots_v.pop_back();  // invalid: the evaluator gives the first control point
    NurbsRowCache broken(s);
    EXPECT_TRUE(same_bits(broken.point(0.5, 0.5), evaluate_nurbs_surface(s, 0.5, 0.5)));
    EXPECT_TRUE(same_bits(broken.normal(0.5, 0.5), nurbs_surface_normal(s, 0.5, 0.5)));
    const auto [point, normal] = broken.point_and_normal(0.5, 0.5);
    EXPECT_TRUE(same_bits(point, evaluate_nurbs_surface(s, 0.5, 0.5)));
    EXPECT_TRUE(same_bits(normal, nurbs_surface_normal(s, 0.5, 0.5)));
    const auto [unit_point, unit] = broken.point_and_unit_normal(0.5, 0.5);
    EXPECT_TRUE(same_bits(unit_point, evaluate_nurbs_surface(s, 0.5, 0.5)));
    EXPECT_FALSE(unit);
    NurbsSurface empty;
    NurbsRowCache none(empty);
    EXPECT_TRUE(same_bits(none.point(0.5, 0.5), Vec3{}));
}

TEST(NurbsSurfaceAtV, GivesEvaluateNurbsSurfaceBitForBit)
{
    RandomNurbs random(9);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::uint64_t p = 1; p <= 9; ++p) {
        for (std::uint64_t q = 1; q <= 9; ++q) {
            const NurbsSurface s = random.surface(p, q, (p + q) % 2 == 0, q % 3 != 0);
            const double u0 = s.knots_u[p], u1 = s.knots_u[s.count_u];
            const double v0 = s.knots_v[q], v1 = s.knots_v[s.count_v];
            for (int trial = 0; trial < 40; ++trial) {
                // Runs within one span and across spans, outside the domain, NaN.
                const double v = trial == 0 ? nan : random.uniform(v0 - 0.1, v1 + 0.1);
                const double centre = random.uniform(u0 - 0.1, u1 + 0.1);
                const double h = trial % 2 == 0 ? 1e-5 : 0.3;
                const double us[5] = {centre, centre + h, centre - h, trial == 1 ? nan : random.uniform(u0, u1), u1};
                Vec3 out[5];
                evaluate_nurbs_surface_at_v(s, us, v, out);
                for (int k = 0; k < 5; ++k) {
                    ASSERT_TRUE(same_bits(out[k], evaluate_nurbs_surface(s, us[k], v)))
                        << "degrees " << p << ", " << q << " at " << us[k] << ", " << v;
                }
            }
        }
    }
    NurbsSurface broken = random.surface(3, 3, true, true);
    broken.knots_v.pop_back();
    const double us[2] = {0.2, 0.7};
    Vec3 out[2];
    evaluate_nurbs_surface_at_v(broken, us, 0.5, out);
    EXPECT_TRUE(same_bits(out[1], evaluate_nurbs_surface(broken, 0.7, 0.5)));
}

}  // namespace
}  // namespace morvalden
