#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "core/flatten/curve_flatten.h"
#include "core/flatten/ellipse_span_bound.h"
#include "core/flatten/nurbs_span_bound.h"
#include "core/nurbs/closest_parameter.h"
#include "core/nurbs/nurbs_curve_points.h"
#include "core/point_hash.h"
#include "support/expect_geometry.h"
#include "support/random_nurbs.h"
#include "support/same_bits.h"

namespace morvalden {
namespace {

constexpr double kPi = std::numbers::pi;


// The unit circle as a rational quadratic NURBS curve over [0, 1], closed at (1, 0, 0).
NurbsCurve nurbs_circle()
{
    const double w = std::sqrt(0.5);
    return nurbs_curve_new(2, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {1, 0, 0}},
                           std::vector<double>{1, w, 1, w, 1, w, 1, w, 1},
                           {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1});
}

// 3t along x: an open cubic.
NurbsCurve nurbs_line()
{
    return nurbs_curve_new(3, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, std::nullopt, {0, 0, 0, 0, 1, 1, 1, 1});
}

TEST(RefineParameterSamples, PassLimitEndsARefinementThatNeverSettles)
{
    // Points between the given samples stand a unit above them, so every span
    // next to a given sample fails the chord test again in every pass: the first
    // pass halves the one span, each later pass the two spans next to its ends.
    const auto lifted = [](double t) { return Vec3{t, 0, 1}; };
    const std::vector<ParameterSample> ends{{0.0, {0, 0, 0}}, {1.0, {1, 0, 0}}};
    for (const int limit : {1, 2, 3, 8}) {
        const auto samples = refine_parameter_samples(lifted, ends, 0.01, limit);
        EXPECT_EQ(samples.size(), 3u + 2u * static_cast<unsigned>(limit - 1)) << limit;
        EXPECT_EQ(samples.front().t, 0.0);
        EXPECT_EQ(samples.back().t, 1.0);
        for (std::size_t i = 0; i + 1 < samples.size(); ++i) EXPECT_LT(samples[i].t, samples[i + 1].t) << limit;
    }
}

TEST(RefineParameterSamples, SpanWithCoincidingEndsIsNeverLookedInto)
{
    // A loop from the origin back to it: the span's ends lie within tol, so the
    // curve between them is never evaluated, however far it bulges.
    int calls = 0;
    const auto loop = [&calls](double t) {
        ++calls;
        return Vec3{std::sin(2 * kPi * t), 1 - std::cos(2 * kPi * t), 0};
    };
    struct Case {
        Vec3 end;
        bool looked_into;
    };
    const Case cases[] = {
        {{0, 0, 0}, false},
        {{0.5, 0, 0}, false},  // exactly tol apart: not more than tol
        {{0.5000001, 0, 0}, true},
    };
    for (const Case& c : cases) {
        calls = 0;
        const std::vector<ParameterSample> ends{{0.0, {0, 0, 0}}, {1.0, c.end}};
        const auto samples = refine_parameter_samples(loop, ends, 0.5, 8);
        EXPECT_EQ(calls > 0, c.looked_into) << c.end.x;
        EXPECT_EQ(samples.size() > 2, c.looked_into) << c.end.x;
    }
}

TEST(FlattenParameterRange, StraightLineKeepsOnlyItsEnds)
{
    // Uneven parameter speed makes refinement insert points; thinning removes them.
    const auto samples = flatten_parameter_range([](double t) { return Vec3{t * t * t, 2 * t * t * t, 0}; }, 0.0, 1.0);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].t, 0.0);
    EXPECT_EQ(samples[1].t, 1.0);
}

TEST(FlattenParameterRange, ReversedRangeRunsDownwards)
{
    const auto f = [](double t) { return Vec3{std::cos(t), std::sin(t), 0}; };
    const auto samples = flatten_parameter_range(f, kPi, 0.0);
    ASSERT_GT(samples.size(), 8u);
    expect_near(samples.front().point, f(kPi), 1e-9);
    expect_near(samples.back().point, f(0.0), 1e-9);
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) EXPECT_GT(samples[i].t, samples[i + 1].t);
    // The tolerance is 0.001 of the sample box's diagonal.
    const double tol = std::sqrt(5.0) * 0.001;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const double mid = (samples[i].t + samples[i + 1].t) / 2;
        const Vec3 chord_mid = (samples[i].point + samples[i + 1].point) * 0.5;
        EXPECT_LE(length(f(mid) - chord_mid), tol * 1.5);
    }
}

TEST(FlattenParameterRange, SameSamplesAsEvaluatingEveryPointOfTheSize)
{
    // The range's flattening against the plain steps, where the size's nine
    // points are all evaluated afresh: bit for bit the same samples. The
    // rough point function lets every point of the size move the tolerance.
    const auto plain = [](auto f, double t0, double t1) {
        std::vector<ParameterSample> samples;
        for (int k = 0; k < 12; ++k) samples.push_back({t0 + (k / 12.0) * (t1 - t0), {}});
        samples.push_back({t0 + (t1 - t0), {}});
        const double tol = curve_sample_size(f, t0, samples.back().t - t0) * 0.001;
        for (ParameterSample& s : samples) s.point = f(s.t);
        return simplify_parameter_samples(refine_parameter_samples(f, std::move(samples), tol, 8), tol);
    };
    const auto rough = [](double t) {
        const std::uint64_t h = mix64(std::bit_cast<std::uint64_t>(t));
        return Vec3{std::sin(3 * t) + 1e-3 * static_cast<double>(h & 0xff), std::cos(5 * t),
                    1e-3 * static_cast<double>((h >> 8) & 0xff)};
    };
    const auto wavy = [](double t) { return Vec3{std::cos(t), std::sin(2 * t), 0.25 * t}; };
    std::mt19937_64 random(47);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-4, 4);
    for (int i = 0; i < 160; ++i) {
        const double t0 = unit(random) * std::pow(10.0, exponent(random));
        const double t1 = unit(random) * std::pow(10.0, exponent(random));
        for (const bool use_rough : {false, true}) {
            const auto got = use_rough ? flatten_parameter_range(rough, t0, t1) : flatten_parameter_range(wavy, t0, t1);
            const auto want = use_rough ? plain(rough, t0, t1) : plain(wavy, t0, t1);
            ASSERT_EQ(got.size(), want.size()) << t0 << " " << t1;
            for (std::size_t k = 0; k < got.size(); ++k) {
                ASSERT_TRUE(same_bits(got[k].t, want[k].t) && same_bits(got[k].point, want[k].point)) << t0 << " " << k;
            }
        }
    }
}

TEST(FlattenParameterRange, FullCircleDoesNotCollapse)
{
    const auto samples = flatten_parameter_range([](double t) { return Vec3{std::cos(t), std::sin(t), 0}; }, 0.0, 2 * kPi);
    EXPECT_GT(samples.size(), 12u);
    expect_near(samples.front().point, samples.back().point, 1e-9);
}

TEST(FlattenEllipseArc, SameSamplesAsEvaluatingEveryMiddle)
{
    // The arc's flattening passes over middles its bound shows to stay within
    // the tolerance; the plain flattening evaluates each of them. Frames far
    // from the origin, skewed and unequal axes, radii from 1e-3 to 1e3 and
    // sweeps from a sliver to a full turn either way give the same samples,
    // bit for bit, while the refinement stops at spans on both sides of the
    // tolerance.
    std::mt19937_64 random(57);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-3, 3);
    const auto axis = [&](double skew) {
        const Vec3 v{unit(random), unit(random), unit(random)};
        return v * ((1 + skew * unit(random)) / length(v));
    };
    int checked = 0;
    for (int i = 0; i < 400; ++i) {
        Frame frame;
        frame.origin = Vec3{unit(random), unit(random), unit(random)} * std::pow(10.0, 2 * exponent(random));
        const Vec3 x = axis(0.0);
        const Vec3 y0 = axis(0.0);
        // Mostly an orthonormal frame, as a file's placement gives; every
        // fourth one skewed and stretched.
        frame.x_axis = i % 4 == 3 ? axis(0.5) : x;
        frame.y_axis = i % 4 == 3 ? axis(0.5) : normalized_or_z(cross(cross(x, y0), x));
        const double r1 = std::pow(10.0, exponent(random)) * (1 + unit(random) * 0.5);
        const double r2 = i % 2 == 0 ? r1 : std::pow(10.0, exponent(random)) * (1 + unit(random) * 0.5);
        const double a0 = kPi * unit(random);
        const double sweep = i % 8 == 0 ? 2 * kPi : 2 * kPi * unit(random) * std::pow(10.0, exponent(random) / 3);
        const double a1 = a0 + sweep;
        const auto point = [&](double a) {
            return frame.origin + frame.x_axis * (r1 * std::cos(a)) + frame.y_axis * (r2 * std::sin(a));
        };
        const auto got = flatten_ellipse_arc(frame, r1, r2, a0, a1);
        const auto want = flatten_parameter_range(point, a0, a1);
        ASSERT_EQ(got.size(), want.size()) << i;
        for (std::size_t k = 0; k < got.size(); ++k) {
            ASSERT_TRUE(same_bits(got[k].t, want[k].t) && same_bits(got[k].point, want[k].point)) << i << " " << k;
        }
        checked += static_cast<int>(got.size());
    }
    EXPECT_GT(checked, 400 * 3);
}

TEST(EllipseSpanBound, ClaimsOnlyWhatTheArithmeticBearsOut)
{
    const Frame unit_frame;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A unit circle's span of h leaves its chord's midpoint by 1 - cos(h / 2),
    // about h^2 / 8: 0.125 for h = 1.
    struct Case {
        Frame frame;
        double r1, r2, ta, tb, tol;
        bool within;
    };
    Frame far = unit_frame;
    far.origin = {1e15, 0, 0};
    // Axes 45 degrees apart: the unit circle's image reaches 1.307 from the
    // centre halfway between them, where a span of 1 leaves its chord's
    // midpoint by 0.1224 * 1.307 = 0.16.
    Frame skewed = unit_frame;
    skewed.y_axis = Vec3{1, 1, 0} * std::sqrt(0.5);
    const double halfway = kPi / 4;
    const Case cases[] = {
        {unit_frame, 1, 1, 0, 1, 0.13, true},
        {unit_frame, 1, 1, 0, 1, 0.12, false},
        {unit_frame, 1, 1, 1, 0, 0.13, true},    // downwards
        {unit_frame, 1, 2, 0, 1, 0.13, false},   // the larger radius counts
        {unit_frame, 1, 2, 0, 1, 0.26, true},
        {skewed, 1, 1, halfway - 0.5, halfway + 0.5, 0.15, false},
        {skewed, 1, 1, halfway - 0.5, halfway + 0.5, 0.17, true},
        {far, 1, 1, 0, 1, 0.13, false},          // an ulp of 1e15 is 0.125
        {unit_frame, nan, 1, 0, 1, 1e9, false},
        {unit_frame, 1, 1, 0, nan, 1e9, false},
        {unit_frame, 1, 1, 0, 1, nan, false},
        {unit_frame, inf, 1, 0, 1, inf, false},
        {unit_frame, 0, 0, 0, 1, 1, false},      // no size to measure roundings by
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EllipseSpanBound(c.frame, c.r1, c.r2).middle_within(c.ta, c.tb, c.tol), c.within)
            << c.r1 << " " << c.r2 << " " << c.ta << " " << c.tb << " " << c.tol;
    }
}

// A random polynomial curve of degree p: its knots clamped over a domain of
// random place and length, the inner ones repeated up to p - 1 times, its
// points scattered about an origin that may lie far away, and every weight
// the same (1 or not).
NurbsCurve random_polynomial_curve(std::mt19937_64& random, std::uint64_t p)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-3, 3);
    const std::size_t count = p + 1 + random() % 7;
    const double start = unit(random) * std::pow(10.0, exponent(random));
    const double length = (1.5 + unit(random)) * std::pow(10.0, exponent(random));
    std::vector<double> inner;
    while (inner.size() < count - p - 1) {
        const double k = start + length * (0.5 + 0.5 * unit(random));
        const std::size_t repeat = 1 + random() % (p - 1);
        for (std::size_t r = 0; r < repeat && inner.size() < count - p - 1; ++r) inner.push_back(k);
    }
    std::sort(inner.begin(), inner.end());
    std::vector<double> knots(p + 1, start);
    knots.insert(knots.end(), inner.begin(), inner.end());
    knots.insert(knots.end(), p + 1, start + length);
    const Vec3 origin = Vec3{unit(random), unit(random), unit(random)} * std::pow(10.0, 2 * exponent(random));
    const double scale = std::pow(10.0, exponent(random));
    std::vector<Vec3> points;
    for (std::size_t i = 0; i < count; ++i) points.push_back(origin + Vec3{unit(random), unit(random), unit(random)} * scale);
    const double w = random() % 3 == 0 ? 1.0 : 0.25 + 2 * (1 + unit(random));
    return nurbs_curve_new(p, std::move(points), std::vector<double>(count, w), std::move(knots));
}

TEST(NurbsSpanBound, ClaimsOnlyWhatTheEvaluatedPointsBearOut)
{
    // The refinement's test on the points NurbsCurvePoints gives, over random
    // curves of degrees 2 to 7 and spans from a whole domain to slivers a
    // ten-millionth of it, their ends on knots, on the domain's ends or
    // anywhere, either way round; the tolerance a random multiple (1/2 to 8)
    // of the middle's measured distance. Wherever the bound claims the middle
    // within the tolerance, it is. A single span of degree 2 makes the bound
    // exact, and slivers far from the origin leave only roundings to measure.
    std::mt19937_64 random(58);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int claimed = 0, refused = 0;
    for (int i = 0; i < 600; ++i) {
        const NurbsCurve c = random_polynomial_curve(random, 2 + static_cast<std::uint64_t>(i % 6));
        const auto [lo, hi] = *nurbs_curve_domain(c);
        NurbsSpanBound bound(c);
        NurbsCurvePoints points(c);
        for (int j = 0; j < 60; ++j) {
            const double ta = j % 3 == 0 ? c.knots[random() % c.knots.size()] : j % 3 == 1 ? lo : lo + (hi - lo) * unit(random);
            const double reach = (hi - lo) * std::pow(10.0, -7 * unit(random));
            const double tb = std::clamp(j % 2 == 0 ? ta + reach : ta - reach, lo, hi);
            const Vec3 a = points.point(ta), b = points.point(tb);
            const double deviation = length(points.point((ta + tb) * 0.5) - (a + b) * 0.5);
            const double tol = deviation * std::pow(2.0, 4 * unit(random) - 1);
            if (bound.middle_within(ta, tb, tol)) {
                ++claimed;
                ASSERT_LE(deviation, tol) << i << " " << j << " degree " << c.degree << " " << ta << " " << tb;
            } else {
                ++refused;
            }
        }
    }
    // Neither silent nor always sure.
    EXPECT_GT(claimed, 600 * 60 / 20);
    EXPECT_GT(refused, 600 * 60 / 20);
}

TEST(NurbsSpanBound, SilentWhereItCannotTell)
{
    // The parabola from (0, 0, 0) over (0.5, 1, 0) to (1, 0, 0) on [0, 1] has
    // C'' = (0, -4, 0): its middle leaves the chord's midpoint by exactly
    // 4 / 8 = 0.5, which the bound gives.
    const std::vector<Vec3> arch = {{0, 0, 0}, {0.5, 1, 0}, {1, 0, 0}};
    const NurbsCurve parabola = nurbs_curve_new(2, arch, std::nullopt, {0, 0, 0, 1, 1, 1});
    const NurbsCurve rational = nurbs_curve_new(2, arch, std::vector<double>{1, 2, 1}, {0, 0, 0, 1, 1, 1});
    const NurbsCurve weighted = nurbs_curve_new(2, arch, std::vector<double>{3, 3, 3}, {0, 0, 0, 1, 1, 1});
    const NurbsCurve polyline = nurbs_curve_new(1, arch, std::nullopt, {0, 0, 0.5, 1, 1});
    const std::vector<Vec3> wave = {{0, 0, 0}, {1, 1, 0}, {2, -1, 0}, {3, 1, 0}, {4, 0, 0}, {5, 1, 0}, {6, 0, 0}};
    const auto cubic = [&](std::vector<double> knots) { return nurbs_curve_new(3, wave, std::nullopt, std::move(knots)); };
    const NurbsCurve smooth = cubic({0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4});
    const NurbsCurve twice = cubic({0, 0, 0, 0, 1, 2, 2, 4, 4, 4, 4});    // still a continuous tangent
    const NurbsCurve kinked = cubic({0, 0, 0, 0, 2, 2, 2, 4, 4, 4, 4});   // a corner at 2
    // Knots an ulp apart near 0.5: a gap the evaluator takes as none.
    const NurbsCurve crowded = cubic({0, 0, 0, 0, 0.25, 0.5, std::nextafter(0.5, 1.0), 4, 4, 4, 4});
    NurbsCurve broken = parabola;
    broken.control_points[1].y = std::numeric_limits<double>::quiet_NaN();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const NurbsCurve* curve;
        double ta, tb, tol;
        bool within;
    };
    const Case cases[] = {
        {&parabola, 0, 1, 0.5001, true},
        {&parabola, 0, 1, 0.4999, false},
        {&parabola, 1, 0, 0.5001, true},     // downwards
        {&parabola, 0, 0.5, 0.1251, true},   // a quarter of the distance for half the span
        {&parabola, 0, 0.5, 0.1249, false},
        {&weighted, 0, 1, 0.5001, true},     // the same weight throughout leaves it polynomial
        {&rational, 0, 1, 1e9, false},
        {&polyline, 0, 1, 1e9, false},
        {&smooth, 0, 4, 1e9, true},
        {&twice, 0, 4, 1e9, true},
        {&kinked, 0, 4, 1e9, false},
        {&crowded, 0, 4, 1e9, false},
        {&broken, 0, 1, 1e9, false},
        {&parabola, -0.5, 1, 1e9, false},    // outside the domain
        {&parabola, 0, 1.5, 1e9, false},
        {&parabola, nan, 1, 1e9, false},
        {&parabola, 0, nan, 1e9, false},
        {&parabola, 0, 1, nan, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NurbsSpanBound(*c.curve).middle_within(c.ta, c.tb, c.tol), c.within)
            << c.curve->degree << " " << c.ta << " " << c.tb << " " << c.tol;
    }
}

TEST(EllipseArcAngles, SenseAndFullTurns)
{
    const Frame f;
    struct Case {
        Vec3 a, b;
        bool forward;
        double a0, a1;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, true, 0, kPi / 2},
        {{1, 0, 0}, {0, 1, 0}, false, 0, kPi / 2 - 2 * kPi},
        {{0, 1, 0}, {1, 0, 0}, true, kPi / 2, 2 * kPi},
        {{1, 0, 0}, {1, 0, 0}, true, 0, 2 * kPi},
        {{1, 0, 0}, {1, 0, 0}, false, 0, -2 * kPi},
    };
    for (const Case& c : cases) {
        const auto [a0, a1] = ellipse_arc_angles(f, c.a, c.b, c.forward, 1, 1);
        EXPECT_NEAR(a0, c.a0, 1e-12);
        EXPECT_NEAR(a1, c.a1, 1e-12);
    }
    // Zero radii count as 1e-12: the angles still come from the point directions.
    const auto [z0, z1] = ellipse_arc_angles(f, {1, 0, 0}, {0, 1, 0}, true, 0, 0);
    EXPECT_NEAR(z0, 0, 1e-12);
    EXPECT_NEAR(z1, kPi / 2, 1e-12);
}

TEST(FlattenCurve, LineAndSampledEdges)
{
    const Curve line{Curve::Line{{0, 0, 0}, {5, 0, 0}}};
    const auto points = flatten_curve(line, {1, 1, 1}, {2, 2, 2}, false);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_TRUE((points[0] == Vec3{1, 1, 1}));
    EXPECT_TRUE((points[1] == Vec3{2, 2, 2}));

    const Curve sampled{Curve::Sampled{{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {0, 1, 2}}};
    const auto stored = flatten_curve(sampled, {9, 9, 9}, {8, 8, 8}, false);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_TRUE((stored[1] == Vec3{1, 1, 0}));
}

TEST(FlattenCurve, FullCircleEdgeRunsInItsSenseAndEndsExactly)
{
    const Curve circle{Curve::Circle{2.0, 0.0, 2 * kPi, Frame{}}};
    const Vec3 a{2, 0, 0};
    for (bool forward : {true, false}) {
        const auto points = flatten_curve(circle, a, a, forward);
        ASSERT_GT(points.size(), 12u);
        EXPECT_TRUE(points.front() == a);
        EXPECT_TRUE(points.back() == a);
        // The second point lies above the x axis going forwards, below going backwards.
        EXPECT_EQ(points[1].y > 0, forward);
    }
    // A reversed Trimmed layer flips the sense.
    const Curve trimmed{Curve::Trimmed{false, circle}};
    EXPECT_LT(flatten_curve(trimmed, a, a, true)[1].y, 0);
}

TEST(FlattenCurve, OpenNurbsWalkedBackwards)
{
    const Curve c{nurbs_line()};
    const auto points = flatten_curve(c, {2.4, 0, 0}, {0.6, 0, 0}, true);
    ASSERT_GE(points.size(), 2u);
    EXPECT_TRUE((points.front() == Vec3{2.4, 0, 0}));
    EXPECT_TRUE((points.back() == Vec3{0.6, 0, 0}));
}

TEST(FlattenCurve, ClosedNurbsThroughTheSeam)
{
    const NurbsCurve circle = nurbs_circle();
    const Vec3 a = evaluate_nurbs_curve(circle, 0.875), b = evaluate_nurbs_curve(circle, 0.125);
    const auto ranges = nurbs_range_between_points(circle, a, b, true);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_NEAR(ranges[0].first, 0.875, 1e-9);
    EXPECT_EQ(ranges[0].second, 1.0);
    EXPECT_EQ(ranges[1].first, 0.0);
    EXPECT_NEAR(ranges[1].second, 0.125, 1e-9);

    const auto points = flatten_curve(Curve{circle}, a, b, true);
    ASSERT_GT(points.size(), 4u);
    std::size_t seam_points = 0;
    for (const Vec3& p : points) seam_points += length(p - Vec3{1, 0, 0}) < 1e-9;
    EXPECT_EQ(seam_points, 1u);
    for (const Vec3& p : points) EXPECT_GT(p.x, 0.7);  // stays on the short arc through the seam

    // Backwards the walk also crosses the seam.
    const auto backwards = nurbs_range_between_points(circle, b, a, false);
    ASSERT_EQ(backwards.size(), 2u);
    EXPECT_EQ(backwards[0].second, 0.0);
    EXPECT_EQ(backwards[1].first, 1.0);
}

TEST(FlattenCurve, HopAcrossTheSeamIsNotEmpty)
{
    // Both seam ranges are shorter than 1e-9 of the domain, so none is kept; the
    // edge still joins its two vertices.
    const NurbsCurve circle = nurbs_circle();
    const Vec3 a = evaluate_nurbs_curve(circle, 1.0 - 0.8e-9), b = evaluate_nurbs_curve(circle, 0.8e-9);
    EXPECT_TRUE(nurbs_range_between_points(circle, a, b, true).empty());
    const auto points = flatten_curve(Curve{circle}, a, b, true);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_TRUE(points[0] == a);
    EXPECT_TRUE(points[1] == b);
}

TEST(FlattenCurve, ReportsTheVertexParametersItSearched)
{
    const NurbsCurve circle = nurbs_circle();
    const Vec3 a = evaluate_nurbs_curve(circle, 0.875), b = evaluate_nurbs_curve(circle, 0.125);
    struct Case {
        Curve curve;
        Vec3 a, b;
        bool searched;
    };
    const Case cases[] = {
        {Curve{nurbs_line()}, {2.4, 0, 0}, {0.6, 0, 0}, true},
        {Curve{circle}, a, b, true},            // across the seam
        {Curve{circle}, a, a, false},           // the whole domain
        {Curve{Curve::Trimmed{false, Curve{circle}}}, b, a, true},
        {Curve{Curve::Circle{1.0, 0.0, 2 * kPi, Frame{}}}, {1, 0, 0}, {0, 1, 0}, false},
    };
    for (const Case& c : cases) {
        VertexParameters found{1.0, 2.0};
        const std::vector<Vec3> points = flatten_curve(c.curve, c.a, c.b, true, found);
        EXPECT_EQ(points, flatten_curve(c.curve, c.a, c.b, true));
        if (!c.searched) {
            EXPECT_EQ(found, VertexParameters{});
            continue;
        }
        const NurbsCurve& nurbs = *innermost_curve(c.curve).curve->as<Curve::Nurbs>();
        EXPECT_EQ(found, (VertexParameters{nurbs_curve_closest_parameter(nurbs, c.a),
                                           nurbs_curve_closest_parameter(nurbs, c.b)}));
    }
}

bool same_polyline(const std::vector<Vec3>& a, const std::vector<Vec3>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](Vec3 x, Vec3 y) { return same_bits(x, y); });
}

bool same_found(const VertexParameters& a, const VertexParameters& b)
{
    const auto same = [](const std::optional<double>& x, const std::optional<double>& y) {
        return x.has_value() == y.has_value() && (!x || same_bits(*x, *y));
    };
    return same(a.a, b.a) && same(a.b, b.b);
}

// The edges of a loop that each carry a copy of one curve: consecutive edges
// share a vertex, the first starts at the curve's start and the last ends at
// its end (or, on a closed curve, at the first vertex again), one edge is
// closed, and some vertices lie off the curve, a few of them differing from
// another vertex in y and z only.
TEST(FlattenCurve, SharedSearchAnswersAsFreshSearches)
{
    RandomNurbs random(20261223);
    std::vector<NurbsCurve> curves{nurbs_circle(), nurbs_line()};
    for (const std::uint64_t degree : {1u, 2u, 3u}) {
        for (const bool rational : {false, true}) {
            for (const bool clamped : {true, false}) curves.push_back(random.curve(degree, clamped, rational));
        }
    }
    int shared_answers = 0;
    for (const NurbsCurve& c : curves) {
        const double t0 = c.knots[c.degree], t1 = c.knots[c.control_points.size()];
        std::vector<double> at{t0, t1};
        for (int i = 0; i < 5; ++i) at.push_back(random.uniform(t0, t1));
        std::sort(at.begin(), at.end());
        std::vector<Vec3> vertices;
        for (const double t : at) {
            Vec3 p = evaluate_nurbs_curve(c, t);
            if (random.unit() < 0.3) p = p + Vec3{0, random.uniform(-0.1, 0.1), random.uniform(-0.1, 0.1)};
            vertices.push_back(p);
        }
        vertices.push_back({vertices[2].x, vertices[2].y + 0.05, vertices[2].z - 0.05});
        NurbsCurveVertexSearch shared{NurbsCurve(c)};
        ASSERT_TRUE(shared.searches_copy_of(c));
        const Curve curve{c};
        for (std::size_t i = 0; i + 1 < vertices.size(); ++i) {
            for (const bool forward : {true, false}) {
                const Vec3 a = vertices[i], b = i == 3 ? a : vertices[i + 1];
                VertexParameters fresh, reused;
                const std::vector<Vec3> plain = flatten_curve(curve, a, b, forward, fresh);
                const std::vector<Vec3> kept = flatten_curve(curve, a, b, forward, reused, &shared);
                EXPECT_TRUE(same_polyline(plain, kept)) << i;
                EXPECT_TRUE(same_found(fresh, reused)) << i;
                shared_answers += reused.a.has_value();
            }
        }
    }
    EXPECT_GT(shared_answers, 50);
}

// A search made on a curve that differs from an edge's in one bit is not the
// edge's: here the domain starts at -0 instead of +0, which the answer at the
// curve's start shows.
TEST(FlattenCurve, SharedSearchOfAnotherCurveIsNotUsed)
{
    const NurbsCurve line = nurbs_line();
    NurbsCurve signed_zero = line;
    for (std::size_t i = 0; i <= signed_zero.degree; ++i) signed_zero.knots[i] = -0.0;
    NurbsCurveVertexSearch shared{NurbsCurve(line)};
    EXPECT_FALSE(shared.searches_copy_of(signed_zero));
    const Vec3 a{0, 0, 0}, b{1.5, 2, 0};
    VertexParameters fresh, reused;
    EXPECT_TRUE(same_polyline(flatten_curve(Curve{signed_zero}, a, b, true, fresh),
                              flatten_curve(Curve{signed_zero}, a, b, true, reused, &shared)));
    ASSERT_TRUE(reused.a.has_value());
    EXPECT_TRUE(std::signbit(*reused.a));
    EXPECT_TRUE(same_found(fresh, reused));
}

TEST(FlattenCurveSpan, StraightStretchAndDepthLimit)
{
    const Curve line{Curve::Line{{0, 0, 0}, {1, 0, 0}}};
    std::vector<Vec3> out;
    flatten_curve_span(line, 0, 0.0, 1.0, 1e-6, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE((out[0] == Vec3{1, 0, 0}));

    // A sampled spike: halving never gets within the tolerance near the spike, so
    // only the depth limit stops it.
    const Curve spike{Curve::Sampled{{{0, 0, 0}, {0.5, 1, 0}, {1, 0, 0}}, {0, 0.5, 1}}};
    out.clear();
    flatten_curve_span(spike, 0, 0.0, 1.0, 0.0, out);
    EXPECT_LE(out.size(), std::size_t{1} << 12);
    EXPECT_TRUE((out.back() == Vec3{1, 0, 0}));
    bool has_spike = false;
    for (const Vec3& p : out) has_spike = has_spike || p == Vec3{0.5, 1, 0};
    EXPECT_TRUE(has_spike);
}

}  // namespace
}  // namespace morvalden
