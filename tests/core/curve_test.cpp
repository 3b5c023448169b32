/*
 * Checks evaluation, chords, domains, breakpoints and sampling of lines, circles, ellipses,
 * sampled polylines, NURBS, trimmed wrappers and unsupported curves against values worked out by
 * hand. Small builders supply the shared shapes, and the tests query them through free functions,
 * comparing exactly where the arithmetic allows it and through expect_near elsewhere. Besides
 * ordinary input, the tests fix the results for malformed lists, NaN, parameters outside the range
 * and very deep nesting. The curves are built directly in code, so no test depends on another or
 * on a run order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/error.h"
#include "core/nurbs/curve.h"
#include "support/expect_geometry.h"

namespace morvalden {
namespace {

constexpr double kPi = std::numbers::pi;
const double kNaN = std::numeric_limits<double>::quiet_NaN();


void expect_points(const std::vector<Vec3>& actual, const std::vector<Vec3>& expected)
{
    // A failed ASSERT returns from this helper only, which keeps the loop from indexing past the
    // shorter list; the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        expect_near(actual[i], expected[i]);
    }
}

Curve line(Vec3 a, Vec3 b) { return Curve{Curve::Line{a, b}}; }
Curve trimmed(Curve inner, bool same_sense) { return Curve{Curve::Trimmed{same_sense, std::move(inner)}}; }

// A frame that is neither unit nor axis-aligned, so axis mix-ups show.
Frame skew_frame()
{
    Frame f;
    f.origin = {1, 2, 3};
    // The frame's x axis points along world +y and its y axis along world -x, both of length 2.
    // Axis length therefore scales the radius: radius 2 at angle 0 gives {1, 2, 3} + 2 * {0, 2, 0}
    // = {1, 6, 3}.
    f.x_axis = {0, 2, 0};
    f.y_axis = {-2, 0, 0};
    f.z_axis = {0, 0, 2};
    return f;
}

const Vec3 A{0, 0, 0}, B{1, 0, 0}, C{1, 1, 0}, D{3, 1, 2};

// B and C share parameter 1.0, so the curve jumps there: parameters from 0 to 1 run along A-B,
// those above 1 and up to 3 along C-D, and none evaluates to a point between B and C.
Curve abcd_sampled() { return Curve{Curve::Sampled{{A, B, C, D}, {0.0, 1.0, 1.0, 3.0}}}; }

TEST(CurveLine, PointDomainBreakpointsSamples)
{
    const Curve c = line({0, 0, 0}, {2, 0, 0});
    EXPECT_EQ(evaluate_curve_point(c, 0.5), (Vec3{1, 0, 0}));
    // Lines extrapolate beyond their 0 to 1 domain: 1.5 * 2 = 3.
    EXPECT_EQ(evaluate_curve_point(c, 1.5), (Vec3{3, 0, 0}));
    EXPECT_EQ(curve_domain(c), (std::pair{0.0, 1.0}));
    EXPECT_TRUE(curve_breakpoints(c).empty());
    EXPECT_EQ(sample_curve_points(c, 0.0, 1.0), (std::vector<Vec3>{{0, 0, 0}, {2, 0, 0}}));
    EXPECT_EQ(curve_chord(c, 0.25, 1.0), (Vec3{1.5, 0, 0}));
}

TEST(CurveCircleEllipse, PointsFollowTheFrameAxes)
{
    Curve circle{Curve::Circle{2.0, kPi, 0.0, Frame{}}};
    expect_near(evaluate_curve_point(circle, kPi / 2), {0, 2, 0});
    // The range is kept as stored, even running downwards.
    EXPECT_EQ(curve_domain(circle), (std::pair{kPi, 0.0}));
    EXPECT_TRUE(curve_breakpoints(circle).empty());

    const Frame f = skew_frame();
    const Curve skew_circle{Curve::Circle{2.0, 0.0, 1.0, f}};
    expect_near(evaluate_curve_point(skew_circle, 0.0), f.origin + 2.0 * f.x_axis);
    expect_near(evaluate_curve_point(skew_circle, kPi / 2), f.origin + 2.0 * f.y_axis);
    // Not clamped to the range.
    expect_near(evaluate_curve_point(skew_circle, kPi), f.origin - 2.0 * f.x_axis);

    // Unequal radii, 3 along x and 1 along y, expose a swap that a circle would hide.
    const Curve ellipse{Curve::Ellipse{3.0, 1.0, 0.0, 1.0, f}};
    expect_near(evaluate_curve_point(ellipse, 0.0), f.origin + 3.0 * f.x_axis);
    expect_near(evaluate_curve_point(ellipse, kPi / 2), f.origin + 1.0 * f.y_axis);
}

TEST(CurveChord, MatchesPointDifferencesOfEveryKind)
{
    const Frame f = skew_frame();
    const Curve circle{Curve::Circle{2.0, 0.0, 1.0, f}};
    // Between 0 and pi a circle's chord is -2r along the frame's x axis.
    expect_near(curve_chord(circle, 0.0, kPi), -4.0 * f.x_axis);

    // Includes a trimmed curve with same_sense false, whose chord must not be negated, and an
    // unsupported one, whose chord is zero because both ends evaluate to the origin.
    const std::vector<Curve> curves{
        circle,
        Curve{Curve::Ellipse{3.0, 1.0, 0.0, 1.0, f}},
        Curve{nurbs_curve_new(2, {{0, 0, 0}, {1, 2, 0}, {3, 1, 1}}, std::vector<double>{1, 2, 1},
                              {0, 0, 0, 1, 1, 1})},
        abcd_sampled(),
        trimmed(abcd_sampled(), false),
        Curve{Curve::Unsupported{"Pcurve"}},
    };
    for (const Curve& c : curves) {
        SCOPED_TRACE(c.kind.index());
        expect_near(curve_chord(c, 0.2, 0.7), evaluate_curve_point(c, 0.7) - evaluate_curve_point(c, 0.2));
    }
}

TEST(CurveChord, NurbsFarFromTheOriginKeepsFullPrecision)
{
    // Absolute evaluation near 1e8 rounds at about 1.5e-8; relative evaluation does not.
    const Vec3 far{1e8, -3e8, 2e8};
    // With degree 1 and these knots x is 1e8 + t, so the chord from 0.1 to 0.3 is 0.2. Both
    // control points share y and z, so those differences must be exactly zero.
    const Curve c{nurbs_curve_new(1, {far, far + Vec3{1, 0, 0}}, std::nullopt, {0, 0, 1, 1})};
    const Vec3 chord = curve_chord(c, 0.1, 0.3);
    EXPECT_NEAR(chord.x, 0.2, 1e-15);
    EXPECT_EQ(chord.y, 0.0);
    EXPECT_EQ(chord.z, 0.0);
}

TEST(CurveSampled, PointsByParameter)
{
    const Curve c = abcd_sampled();
    struct Case {
        double t;
        Vec3 expected;
    };
    const Case cases[] = {
        {1.0, B},                    // the earlier of the repeated pair wins
        {2.0, C + 0.5 * (D - C)},
        {0.25, A + 0.25 * (B - A)},
        {-1.0, A},
        {0.0, A},
        {3.0, D},
        {5.0, D},
        {kNaN, D},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.t);
        expect_near(evaluate_curve_point(c, k.t), k.expected);
    }
    // Only interior parameters count, so 0.0 and 3.0 are left out, but the repeated 1.0 is kept
    // twice.
    EXPECT_EQ(curve_breakpoints(c), (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(curve_domain(c), (std::pair{0.0, 3.0}));
}

TEST(CurveSampled, SamplesRunFromT0ToT1)
{
    const Curve c = abcd_sampled();
    const Vec3 at_half = A + 0.5 * (B - A);
    // Both points stored at 1.0 must appear, in travel order. Evaluating at the breakpoints would
    // give B twice and lose C.
    expect_points(sample_curve_points(c, 3.0, 0.5), {D, C, B, at_half});
    expect_points(sample_curve_points(c, 0.5, 3.0), {at_half, B, C, D});
    // Parameters at the ends are not repeated as interior points.
    expect_points(sample_curve_points(c, 1.0, 3.0), {B, D});
}

TEST(CurveSampled, DegenerateListsStaySafe)
{
    struct Case {
        const char* name;
        Curve::Sampled s;
        std::pair<double, double> domain;
        Vec3 at_two;
    };
    // The domain comes from the first and last parameter when the first is lower, whatever the
    // number of points; otherwise it falls back to 0 to 1. In the third case 2.0 is already the
    // first parameter, so A answers.
    const Case cases[] = {
        {"no points", {{}, {0.0, 1.0}}, {0.0, 1.0}, {0, 0, 0}},
        {"single parameter", {{B}, {0.5}}, {0.0, 1.0}, B},
        {"first not below last", {{A, B, C}, {2.0, 2.0, 1.0}}, {0.0, 1.0}, A},
        {"no parameters", {{A, B}, {}}, {0.0, 1.0}, B},
        // The walk stops at the shorter list; past it the last stored point answers.
        {"more points than parameters", {{A, B, C}, {0.0, 1.0}}, {0.0, 1.0}, C},
        {"more parameters than points", {{A, B}, {0.0, 1.0, 4.0}}, {0.0, 4.0}, B},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Curve c{k.s};
        EXPECT_EQ(curve_domain(c), k.domain);
        expect_near(evaluate_curve_point(c, 2.0), k.at_two);
        EXPECT_GE(sample_curve_points(c, 0.0, 2.0).size(), 2u);
    }
}

TEST(CurveTrimmed, FollowsTheInnerCurveThroughAnyDepth)
{
    const Curve inner = abcd_sampled();
    const Curve reversed = trimmed(inner, false);
    // The sense flag leaves the parameter alone: a reversed wrapper gives the same point at the
    // same t, also outside the range.
    for (const double t : {-1.0, 0.5, 2.0, 4.0}) {
        EXPECT_EQ(evaluate_curve_point(reversed, t), evaluate_curve_point(inner, t));
    }
    // Only the parity of the layers with same_sense false matters: one reverses, two cancel out,
    // and a true layer changes nothing.
    EXPECT_TRUE(innermost_curve(reversed).reversed);
    EXPECT_FALSE(innermost_curve(trimmed(trimmed(inner, false), false)).reversed);
    EXPECT_TRUE(innermost_curve(trimmed(trimmed(inner, true), false)).reversed);

    // Layers from a file can be very deep; the walk down them must not recurse
    // (at this depth a recursive walk overflows the stack).
    Curve deep = line({0, 0, 0}, {2, 0, 0});
    constexpr int kDepth = 200000;
    // Without the move, each pass would copy the curve built so far. Every third layer, starting
    // at i = 0, has same_sense false; that makes (200000 + 2) / 3 = 66667 layers, an odd number,
    // so the result is reversed.
    for (int i = 0; i < kDepth; ++i) deep = trimmed(std::move(deep), i % 3 != 0);
    EXPECT_EQ(innermost_curve(deep).curve->kind.index(), 0u);
    EXPECT_EQ(innermost_curve(deep).reversed, (kDepth + 2) / 3 % 2 == 1);
    EXPECT_EQ(evaluate_curve_point(deep, 0.5), (Vec3{1, 0, 0}));
    EXPECT_EQ(curve_chord(deep, 0.0, 0.5), (Vec3{1, 0, 0}));
    EXPECT_EQ(curve_domain(deep), (std::pair{0.0, 1.0}));
    EXPECT_TRUE(curve_breakpoints(deep).empty());
    EXPECT_EQ(sample_curve_points(deep, 0.0, 1.0).size(), 2u);

    // Copies and destruction of the chain are iterative too.
    const Curve copy = deep;
    EXPECT_EQ(innermost_curve(copy).reversed, innermost_curve(deep).reversed);
    EXPECT_EQ(evaluate_curve_point(copy, 0.5), (Vec3{1, 0, 0}));
}

TEST(CurveUnsupported, EvaluatesToTheOrigin)
{
    const Curve c{Curve::Unsupported{"OffsetCurve"}};
    // Both ends are returned even though they coincide.
    EXPECT_EQ(sample_curve_points(c, -4.0, 9.0), (std::vector<Vec3>{{0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(curve_domain(c), (std::pair{0.0, 1.0}));
    EXPECT_TRUE(curve_breakpoints(c).empty());
}

TEST(CurveNurbs, DomainBreakpointsAndSeventeenSamples)
{
    const std::vector<Vec3> points{{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}, {4, 0, 0}, {5, 2, 0}, {6, 0, 0}};
    // Seven points of degree 3 take 11 knots, and the domain runs from knots[3] = 0 to knots[7] =
    // 2.
    const Curve c{nurbs_curve_new(3, points, std::nullopt, {0, 0, 0, 0, 0.5, 0.5, 2e-9, 2, 2, 2, 2})};
    // Knots out of order are the file's problem; only the values at degree and count matter here.
    EXPECT_EQ(curve_domain(c), (std::pair{0.0, 2.0}));
    const Curve ordered{nurbs_curve_new(3, points, std::nullopt, {0, 0, 0, 0, 0.5, 0.5, 1, 2, 2, 2, 2})};
    // Unlike the sampled curve, a repeated interior knot is reported once.
    EXPECT_EQ(curve_breakpoints(ordered), (std::vector<double>{0.5, 1.0}));
    const std::vector<Vec3> samples = sample_curve_points(ordered, 2.0, 0.0);
    ASSERT_EQ(samples.size(), 17u);
    for (int k = 0; k <= 16; ++k) {
        SCOPED_TRACE(k);
        // Sixteen equal steps of 0.125 are exact in binary, so exact comparison works.
        EXPECT_EQ(samples[k], evaluate_curve_point(ordered, 2.0 - k * 2.0 / 16));
    }
    EXPECT_EQ(samples.front(), (Vec3{6, 0, 0}));
    EXPECT_EQ(samples.back(), (Vec3{0, 0, 0}));
}

TEST(CurveNurbs, KnotListTooShortForTheDomainIsAnInternalError)
{
    // 4 knots where 8 are due: the domain end knots[4] does not exist.
    const Curve broken{nurbs_curve_new(3, {{7, 8, 9}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}}, std::nullopt, {0, 0, 0, 1})};
    EXPECT_THROW(curve_domain(broken), InternalError);
    EXPECT_THROW(curve_domain(trimmed(broken, true)), InternalError);
    // Reports the same failure as an empty optional instead of throwing.
    EXPECT_FALSE(try_curve_domain(broken).has_value());
    // The rest stays safe: evaluation gives the first control point, no breakpoints.
    EXPECT_EQ(evaluate_curve_point(broken, 0.5), (Vec3{7, 8, 9}));
    EXPECT_EQ(curve_chord(broken, 0.0, 1.0), (Vec3{0, 0, 0}));
    EXPECT_TRUE(curve_breakpoints(broken).empty());
    EXPECT_EQ(sample_curve_points(broken, 0.0, 1.0).size(), 17u);
    // A huge degree from a file is no index either.
    Curve huge_degree = broken;
    // This is 2^64 - 1, so degree + 4 points + 1 wraps round to 4, exactly the number of knots
    // here. A length check built on that sum would pass.
    huge_degree.as<Curve::Nurbs>()->degree = ~std::uint64_t{0};
    EXPECT_THROW(curve_domain(huge_degree), InternalError);
}

}  // namespace
}  // namespace morvalden
