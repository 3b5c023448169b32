/*
 * Checks the turning of curves into cubic Bezier segments by three routes: within a tolerance,
 * exactly, and between two points of an edge. The routes differ in what sets direction and range:
 * the curve's trimming, its stored range, or the given points and sense. A curve that a route
 * cannot convert gives an empty list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/flatten/curve_beziers.h"
#include "support/expect_geometry.h"

namespace morvalden {
namespace {

constexpr double kPi = std::numbers::pi;


TEST(CurveBeziers, ReversedTrimmedLine)
{
    const Vec3 a{0, 0, 0}, b{3, 0, 0};
    // The false flag reverses the line. The toleranced route follows it and starts at b, while the
    // exact route keeps the inner line's own direction and starts at a.
    const Curve trimmed{Curve::Trimmed{false, Curve{Curve::Line{a, b}}}};
    const auto toleranced = curve_to_cubic_beziers(trimmed, 0.1);
    ASSERT_EQ(toleranced.size(), 1u);
    EXPECT_TRUE(toleranced[0].p0 == b);
    EXPECT_TRUE(toleranced[0].p3 == a);
    const auto exact = curve_to_cubic_beziers_exact(trimmed);
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_TRUE(exact[0].p0 == a);
    EXPECT_TRUE(exact[0].p3 == b);
}

TEST(CurveBeziers, KindsWithoutSegments)
{
    // A single sample spans nothing, and the degree 0 curve is not a valid NURBS curve. Sampled
    // curves have no exact form here, even with two points.
    const Curve single{Curve::Sampled{{{1, 1, 1}}, {0}}};
    const Curve unsupported{Curve::Unsupported{"a curve kind this reader cannot convert"}};
    const Curve invalid{nurbs_curve_new(0, {{0, 0, 0}}, std::nullopt, {0, 1})};
    EXPECT_TRUE(curve_to_cubic_beziers(single, 0.1).empty());
    EXPECT_TRUE(curve_to_cubic_beziers(unsupported, 0.1).empty());
    EXPECT_TRUE(curve_to_cubic_beziers_exact(unsupported).empty());
    EXPECT_TRUE(curve_to_cubic_beziers_exact(Curve{Curve::Sampled{{{0, 0, 0}, {1, 0, 0}}, {0, 1}}}).empty());
    EXPECT_TRUE(curve_to_cubic_beziers(invalid, 0.1).empty());
    EXPECT_TRUE(curve_to_cubic_beziers_exact(invalid).empty());
}

TEST(CurveBeziers, SampledCurveBecomesStraightSegmentsThroughItsCorners)
{
    const Curve sampled{Curve::Sampled{{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {0, 1, 2}}};
    const auto segments = curve_to_cubic_beziers(sampled, 1e-3);
    ASSERT_GE(segments.size(), 2u);
    EXPECT_TRUE((segments.front().p0 == Vec3{0, 0, 0}));
    EXPECT_TRUE((segments.back().p3 == Vec3{2, 0, 0}));
    // Neighbouring ends are compared with == and not within a tolerance, so the chain has no gaps
    // at all.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) EXPECT_TRUE(segments[i].p3 == segments[i + 1].p0);
}

TEST(CurveBeziers, CircleBetweenEqualPointsIsAFullTurnInTheSense)
{
    // The stored range covers just one radian, yet four quarter pieces are expected: between
    // points, the points and the sense decide, not the range.
    const Curve circle{Curve::Circle{1.0, 0.0, 1.0, Frame{}}};
    for (bool forward : {true, false}) {
        const auto segments = curve_beziers_between_points(circle, {1, 0, 0}, {1, 0, 0}, forward);
        ASSERT_EQ(segments.size(), 4u);
        expect_near(segments[0].p3, forward ? Vec3{0, 1, 0} : Vec3{0, -1, 0}, 1e-9);
        expect_near(segments[3].p3, {1, 0, 0}, 1e-9);
    }
    // The exact conversion follows the stored range.
    const auto stored = curve_to_cubic_beziers_exact(Curve{Curve::Circle{1.0, 0.0, kPi, Frame{}}});
    ASSERT_EQ(stored.size(), 2u);
    expect_near(stored[1].p3, {-1, 0, 0}, 1e-9);
}

TEST(CurveBeziers, NurbsBetweenPointsIsCutAtTheirParameters)
{
    // The evenly spaced control points make x = 3t, so the points at 2.25 and 0.75 project to t =
    // 0.75 and 0.25. With no inner knot, the range between them is one segment.
    const Curve c{nurbs_curve_new(3, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, std::nullopt, {0, 0, 0, 0, 1, 1, 1, 1})};
    for (bool forward : {true, false}) {
        // On an open curve the projections decide the range, whatever the sense;
        // the pieces of a range come in increasing parameter order.
        const auto segments = curve_beziers_between_points(c, {2.25, 0, 0}, {0.75, 0, 0}, forward);
        ASSERT_EQ(segments.size(), 1u);
        expect_near(evaluate_cubic_bezier(segments[0], 0.0), {0.75, 0, 0}, 1e-9);
        expect_near(evaluate_cubic_bezier(segments[0], 1.0), {2.25, 0, 0}, 1e-9);
    }
    // A line edge falls back to the polyline.
    const auto line = curve_beziers_between_points(Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}, {0, 0, 0}, {1, 0, 0}, true);
    ASSERT_EQ(line.size(), 1u);
}

}  // namespace
}  // namespace morvalden
