/*
 * Checks rational cubic Bezier segments: building them from straight lines and conic arcs, then
 * evaluating, cutting and flattening them. The arcs lie on circles and ellipses, so evaluated
 * points can be held against the curve's own equation and not against stored numbers. Sweeps and
 * tolerances that are NaN, infinite or huge must still end with a bounded number of pieces or
 * points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/nurbs/cubic_bezier.h"
#include "support/expect_geometry.h"

namespace morvalden {
namespace {

constexpr double kPi = std::numbers::pi;


TEST(CubicBezier, StraightSegmentEvaluatesAndFlattensToItsEnds)
{
    // Inner control points at the thirds make the parameter run evenly along the line. The curve
    // then has no deviation from its chord, so flattening adds nothing between the ends.
    const CubicBezierSegment s = straight_cubic_segment({0, 0, 0}, {3, 0, 0});
    expect_near(s.p1, {1, 0, 0});
    expect_near(s.p2, {2, 0, 0});
    expect_near(evaluate_cubic_bezier(s, 0.5), {1.5, 0, 0});
    const auto points = flatten_cubic_bezier(s, 0.01);
    ASSERT_EQ(points.size(), 2u);
    expect_near(points[0], {0, 0, 0});
    expect_near(points[1], {3, 0, 0});
}

TEST(CubicBezier, SubsegmentCases)
{
    const auto arc = conic_arc_to_cubic_beziers({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1, 0, kPi / 2)[0];
    const CubicBezierSegment whole = cubic_bezier_subsegment(arc, 0, 1);
    for (double t : {0.0, 0.3, 0.7, 1.0}) expect_near(evaluate_cubic_bezier(whole, t), evaluate_cubic_bezier(arc, t));
    EXPECT_NEAR(whole.w1, arc.w1, 1e-15);

    // A piece of a rational curve keeps the curve: its points are the original's.
    const CubicBezierSegment piece = cubic_bezier_subsegment(arc, 0.2, 0.9);
    // The piece's parameter maps linearly onto the range it was cut from: s = 0.5 is 0.2 + 0.7 *
    // 0.5 = 0.55 on the arc.
    for (double s : {0.0, 0.5, 1.0}) expect_near(evaluate_cubic_bezier(piece, s), evaluate_cubic_bezier(arc, 0.2 + 0.7 * s));
    EXPECT_NE(piece.w0, 1.0);  // weights come out as computed, not normalised

    const CubicBezierSegment line = straight_cubic_segment({0, 0, 0}, {4, 0, 0});
    const CubicBezierSegment middle = cubic_bezier_subsegment(line, 0.25, 0.75);
    expect_near(middle.p0, {1, 0, 0});
    expect_near(middle.p3, {3, 0, 0});
    const CubicBezierSegment backwards = cubic_bezier_subsegment(line, 0.75, 0.25);
    expect_near(backwards.p0, {3, 0, 0});
    expect_near(backwards.p3, {1, 0, 0});
    // An end parameter of 0 is a case of its own: the result does not run from 2.4 back to 0, but
    // has all four control points at the line's start.
    const CubicBezierSegment collapsed = cubic_bezier_subsegment(line, 0.6, 0.0);
    for (Vec3 p : {collapsed.p0, collapsed.p1, collapsed.p2, collapsed.p3}) expect_near(p, line.p0);
}

TEST(CubicBezier, ConicArcPieceCountsAndExactness)
{
    struct Case {
        double a0, a1;
        std::size_t pieces;
    };
    // One piece covers at most a quarter turn, in either direction, so 1e-9 past it already takes
    // a second. An empty or NaN sweep still gives one piece.
    const Case cases[] = {{0, kPi / 2, 1}, {0, kPi / 2 + 1e-9, 2}, {0, 2 * kPi, 4}, {0, -kPi, 2}, {1, 1, 1},
                          {0, std::nan(""), 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(conic_arc_to_cubic_beziers({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1, c.a0, c.a1).size(), c.pieces)
            << c.a0 << " " << c.a1;
    }
    const auto quarter = conic_arc_to_cubic_beziers({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1, 0, kPi / 2);
    // A quarter circle is a quadratic with middle weight sqrt(1/2). Raised to degree 3, its inner
    // weight is (1 + 2 * sqrt(1/2)) / 3, about 0.805.
    EXPECT_NEAR(quarter[0].w1, (1 + std::sqrt(2.0)) / 3, 1e-15);
    EXPECT_NEAR(length(evaluate_cubic_bezier(quarter[0], 0.5)), 1.0, 1e-14);

    // Clockwise half circle: the pieces follow the arc's direction.
    const auto half = conic_arc_to_cubic_beziers({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1, 0, -kPi);
    expect_near(evaluate_cubic_bezier(half[0], 1.0), {0, -1, 0});
    expect_near(evaluate_cubic_bezier(half[1], 1.0), {-1, 0, 0});

    // Unequal radii give an exact ellipse.
    const auto ellipse = conic_arc_to_cubic_beziers({1, 1, 0}, {1, 0, 0}, {0, 1, 0}, 3, 2, 0, 2 * kPi);
    for (const auto& s : ellipse) {
        for (double t : {0.1, 0.5, 0.8}) {
            const Vec3 p = evaluate_cubic_bezier(s, t) - Vec3{1, 1, 0};
            EXPECT_NEAR(p.x * p.x / 9 + p.y * p.y / 4, 1.0, 1e-13);
        }
    }

    const auto zero = conic_arc_to_cubic_beziers({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1, 0.5, 0.5);
    expect_near(zero[0].p3, zero[0].p0);
}

TEST(CubicBezier, HugeSweepIsBounded)
{
    // At a quarter turn each, this sweep would need more pieces than memory can hold, so the count
    // is capped at 65536.
    const auto many = conic_arc_to_cubic_beziers({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1, 0, 1e300);
    EXPECT_LE(many.size(), std::size_t{1} << 16);
    const auto infinite = conic_arc_to_cubic_beziers({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1, 0, INFINITY);
    EXPECT_LE(infinite.size(), std::size_t{1} << 16);
}

TEST(CubicBezier, FlattenStaysWithinToleranceOfCircle)
{
    const auto quarter = conic_arc_to_cubic_beziers({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1, 0, kPi / 2)[0];
    const double tol = 1e-4;
    const auto points = flatten_cubic_bezier(quarter, tol);
    ASSERT_GT(points.size(), 4u);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Vec3 mid = (points[i] + points[i + 1]) * 0.5;
        // A chord's midpoint lies inside the unit circle by the chord's greatest deviation. For
        // 1e-4 a chord may span about 0.028 radians, some 56 chords for the quarter.
        EXPECT_LE(1.0 - length(mid), tol * 1.01);
    }
    // A NaN or non-positive tolerance counts as 1e-12 and still terminates (depth limit 20).
    EXPECT_LE(flatten_cubic_bezier(quarter, std::nan("")).size(), (std::size_t{1} << 20) + 1);
}

}  // namespace
}  // namespace morvalden
