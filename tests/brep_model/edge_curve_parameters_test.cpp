#include "brep_model/trimmed_brep/edge_curve_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "core/nurbs/closest_parameter.h"
#include "support/expect_geometry.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

using test::kPi;

const Curve kUnitCircle{Curve::Circle{1.0, 0.0, 2 * kPi, Frame{}}};

TEST(CurveParameterInWindow, CirclesMoveByWholeTurnsIntoTheWindow)
{
    const Vec3 p{0, -1, 0};  // angle -pi/2
    EXPECT_NEAR(*curve_parameter_in_window(kUnitCircle, p, 0, 2 * kPi), 3 * kPi / 2, 1e-12);
    EXPECT_NEAR(*curve_parameter_in_window(kUnitCircle, p, 2 * kPi, 0), 3 * kPi / 2, 1e-12);  // either order
    EXPECT_FALSE(curve_parameter_in_window(kUnitCircle, p, 3.6 * kPi, 3.7 * kPi));
    // Just below the window, within the slack: the value below counts.
    EXPECT_NEAR(*curve_parameter_in_window(kUnitCircle, {1, 0, 0}, 1e-10, 1.0), 0.0, 1e-12);
}

TEST(CurveParameterInWindow, ClosedNurbsAnswersOnTheWindowsSideOfTheSeam)
{
    const Curve circle{test::nurbs_circle(1.0, 0.0)};
    const Vec3 seam{1, 0, 0};
    EXPECT_EQ(*curve_parameter_in_window(circle, seam, 0.9, 1.0), 1.0);
    EXPECT_EQ(*curve_parameter_in_window(circle, seam, 0.0, 0.1), 0.0);
    const Vec3 early = evaluate_nurbs_curve(*circle.as<Curve::Nurbs>(), 0.05);
    EXPECT_NEAR(*curve_parameter_in_window(circle, early, 0.9, 1.1), 1.05, 1e-9);
    EXPECT_NEAR(*curve_parameter_in_window(circle, early, 0.0, 0.5), 0.05, 1e-9);
}

TEST(CurveParameterInWindow, LinesProjectAndOtherKindsHaveNoParameter)
{
    const Curve line{Curve::Line{{0, 0, 0}, {2, 0, 0}}};
    EXPECT_EQ(*curve_parameter_in_window(line, {3, 1, 0}, 0, 1), 1.5);  // not limited to the window
    EXPECT_FALSE(curve_parameter_in_window(Curve{Curve::Line{{1, 1, 1}, {1, 1, 1}}}, {0, 0, 0}, 0, 1));
    EXPECT_FALSE(curve_parameter_in_window(Curve{Curve::Trimmed{true, line}}, {1, 0, 0}, 0, 1));
    EXPECT_FALSE(curve_parameter_in_window(Curve{Curve::Unsupported{"x"}}, {1, 0, 0}, 0, 1));
}

TEST(NurbsClosestParameterNear, PrefersALocalMinimumUpToTwiceTheGlobalDistance)
{
    // A U of three straight legs: bottom y = 0 (t in [0, 1/3]), right side, top y = 3 (t in [2/3, 1]).
    const NurbsCurve u = nurbs_curve_new(1, {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}}, std::nullopt,
                                         {0, 0, 1.0 / 3, 2.0 / 3, 1, 1});
    const double top_t = 2.0 / 3 + (3.5 / 4) / 3;  // (0.5, 3) on the top leg
    // 1.2 from the bottom, 1.8 from the top: 1.5 times the global distance.
    EXPECT_NEAR(nurbs_closest_parameter_near(u, {0.5, 1.2, 0}, 0.95), top_t, 1e-6);
    // 0.857 from the bottom, 2.143 from the top: 2.5 times.
    EXPECT_NEAR(nurbs_closest_parameter_near(u, {0.5, 3.0 / 3.5, 0}, 0.95), 0.5 / 12, 1e-6);
    // A hint whose window holds the global answer returns it directly.
    EXPECT_NEAR(nurbs_closest_parameter_near(u, {0.5, 1.2, 0}, 0.05), 0.5 / 12, 1e-6);
}

TEST(NurbsEdgeClosed, AnswersAsTheSampledClosureOnRecordsOutsideTheControlBox)
{
    // A negative weight throws the curve far outside its control points' box:
    // the ends 1e-8 apart are closed for the curve's own size (about 27), open
    // for the box's. A weight given as zero or a disordered knot list does the same.
    const std::vector<Vec3> points{{0, 0, 0}, {1, 1, 0}, {1e-8, 0, 0}};
    const NurbsCurve negative = nurbs_curve_new(2, points, std::vector<double>{1, -0.95, 1}, {0, 0, 0, 1, 1, 1});
    const NurbsCurve zero = nurbs_curve_new(2, points, std::vector<double>{1, 0, 1}, {0, 0, 0, 1, 1, 1});
    const NurbsCurve disordered = nurbs_curve_new(2, points, std::nullopt, {0, 0, 0.8, 0.2, 1, 1});
    const NurbsCurve open = nurbs_curve_new(2, points, std::nullopt, {0, 0, 0, 1, 1, 1});
    const NurbsCurve closed = nurbs_curve_new(2, {{0, 0, 0}, {1, 1, 0}, {0, 0, 0}}, std::nullopt, {0, 0, 0, 1, 1, 1});
    for (const NurbsCurve* c : {&negative, &zero, &disordered, &open, &closed}) {
        const NurbsEdgeDomain d = nurbs_edge_domain(*c);
        EXPECT_EQ(nurbs_edge_closed(*c, d), nurbs_edge_closure(*c, d).closed);
    }
    EXPECT_TRUE(nurbs_edge_closed(negative, nurbs_edge_domain(negative)));
    EXPECT_FALSE(nurbs_edge_closed(open, nurbs_edge_domain(open)));
    EXPECT_TRUE(nurbs_edge_closed(closed, nurbs_edge_domain(closed)));
}

TEST(NurbsEdgeClosed, RandomCurvesAnswerAsTheSampledClosure)
{
    // Degrees 1 to 9, clamped and unclamped knots with repeats, weights spread
    // over four decades (a few not positive, a few knot lists disordered),
    // curves far from the origin and small, and end gaps around the closure's
    // threshold of size 1e-9.
    std::mt19937_64 random(20261216);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    const auto below = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random); };
    const double gap_factors[] = {0.0, 0.5, 0.999, 1.001, 2.0, 30.0, 1e4, 1e9};
    int closed_count = 0, open_count = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::uint64_t degree = 1 + below(9);
        const std::uint64_t n = degree + 1 + below(10);
        const double scale = std::pow(10.0, uniform(-6, 3));
        const Vec3 origin = below(3) == 0 ? Vec3{uniform(-1e6, 1e6), uniform(-1e6, 1e6), uniform(-1e6, 1e6)} : Vec3{};
        std::vector<Vec3> points(n);
        for (Vec3& p : points) p = origin + Vec3{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)} * scale;
        std::vector<double> weights(n);
        for (double& w : weights) w = std::pow(10.0, uniform(-2, 2));
        if (below(20) == 0) weights[below(n)] = below(2) == 0 ? 0.0 : -uniform(0.1, 2);
        std::vector<double> knots(n + degree + 1);
        const bool clamped = below(4) != 0;
        double t = uniform(-5, 5);
        for (std::size_t i = 0; i < knots.size(); ++i) {
            const bool end_run = clamped && (i <= degree || i >= n);
            if (i > 0 && !(end_run && i != n) && below(5) != 0) t += uniform(0.01, 1);
            knots[i] = t;
        }
        if (below(25) == 0) std::swap(knots[below(knots.size())], knots[below(knots.size())]);
        NurbsCurve c = nurbs_curve_new(degree, points, weights, knots);
        const NurbsEdgeDomain d = nurbs_edge_domain(c);
        // Move the last control point so that the ends sit a chosen share of
        // the threshold apart (exactly for clamped curves, roughly otherwise).
        const double size = nurbs_edge_closure(c, d).size;
        const Vec3 start = evaluate_nurbs_curve(c, d.d0), end = evaluate_nurbs_curve(c, d.d1);
        const Vec3 direction{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        const double factor = gap_factors[below(std::size(gap_factors))];
        c.control_points.back() += (start - end) + direction * (factor * size * 1e-9 / std::max(length(direction), 1e-3));
        const bool expected = nurbs_edge_closure(c, d).closed;
        ASSERT_EQ(nurbs_edge_closed(c, d), expected) << "round " << round << " degree " << degree << " factor " << factor;
        (expected ? closed_count : open_count)++;
    }
    // Both answers were met many times.
    EXPECT_GT(closed_count, 500);
    EXPECT_GT(open_count, 500);
}

TEST(CurveMidpointBetweenPoints, Cases)
{
    const Curve line{Curve::Line{{0, 0, 0}, {1, 0, 0}}};
    expect_near(*curve_midpoint_between_points(line, {0.2, 0, 0}, {0.6, 0.0005, 0}, 0.001), {0.4, 0.00025, 0});
    EXPECT_FALSE(curve_midpoint_between_points(line, {0.2, 0, 0}, {0.6, 0.01, 0}, 0.001));
    // A zero-length line: points within the tolerance of its point give their average.
    const Curve dot_line{Curve::Line{{1, 1, 1}, {1, 1, 1}}};
    expect_near(*curve_midpoint_between_points(dot_line, {1, 1, 1.0005}, {1, 1, 0.9995}, 0.001), {1, 1, 1});
    // The shorter arc through the seam.
    const Vec3 a{std::cos(0.1), std::sin(0.1), 0}, b{std::cos(-0.1), std::sin(-0.1), 0};
    expect_near(*curve_midpoint_between_points(kUnitCircle, a, b, 1e-9), {1, 0, 0});
    // Trimmed layers are looked through.
    expect_near(*curve_midpoint_between_points(Curve{Curve::Trimmed{false, line}}, {0, 0, 0}, {1, 0, 0}, 1e-9),
                {0.5, 0, 0});
    // Closed NURBS: an end at the seam moves to the other end's side.
    const Curve circle{test::nurbs_circle(1.0, 0.0)};
    const Vec3 late = evaluate_nurbs_curve(*circle.as<Curve::Nurbs>(), 0.9);
    expect_near(*curve_midpoint_between_points(circle, late, {1, 0, 0}, 1e-9),
                evaluate_nurbs_curve(*circle.as<Curve::Nurbs>(), 0.95), 1e-9);
    EXPECT_FALSE(curve_midpoint_between_points(Curve{Curve::Sampled{}}, a, b, 1.0));
}

TEST(CurveMidpointBetweenPoints, KnownEndParametersAreUsedAndFilledIn)
{
    const Curve circle{test::nurbs_circle(1.0, 0.0)};
    const NurbsCurve& c = *circle.as<Curve::Nurbs>();
    const Vec3 a = evaluate_nurbs_curve(c, 0.2), b = evaluate_nurbs_curve(c, 0.4);
    // Unknown ends are searched for, and the answer is the plain call's.
    CurveEndParameters found;
    const std::optional<Vec3> searched = curve_midpoint_between_points(circle, a, b, 1e-9, found);
    ASSERT_TRUE(found.a && found.b);
    EXPECT_EQ(*found.a, nurbs_curve_closest_parameter(c, a));
    EXPECT_EQ(*found.b, nurbs_curve_closest_parameter(c, b));
    EXPECT_EQ(searched, curve_midpoint_between_points(circle, a, b, 1e-9));
    // Known ends are taken as they are: the same parameters give the same point
    // bit for bit, and a known parameter off the point fails the tolerance test.
    CurveEndParameters kept = found;
    EXPECT_EQ(curve_midpoint_between_points(circle, a, b, 1e-9, kept), searched);
    EXPECT_EQ(kept.a, found.a);
    CurveEndParameters wrong{0.7, found.b};
    EXPECT_FALSE(curve_midpoint_between_points(circle, a, b, 1e-9, wrong));
    // Other kinds of curve leave them unset.
    CurveEndParameters none;
    EXPECT_TRUE(curve_midpoint_between_points(kUnitCircle, {1, 0, 0}, {0, 1, 0}, 1e-9, none));
    EXPECT_FALSE(none.a || none.b);
}

TEST(CurveMidpointBetweenPoints, ASharedSearchServesOnlyItsOwnCurve)
{
    // Steps of one trace share the search of their curve: the answers are the
    // plain call's. A search of another curve, even an equal copy, is not used.
    const Curve circle{test::nurbs_circle(1.0, 0.0)};
    const NurbsCurve& c = *circle.as<Curve::Nurbs>();
    const NurbsCurve other_curve = nurbs_curve_new(1, {{5, 5, 0}, {6, -5, 0}}, std::nullopt, {0, 0, 1, 1});
    const NurbsCurve copy = c;
    NurbsClosestParameterSearch own(c), other(other_curve), of_copy(copy);
    for (NurbsClosestParameterSearch* search : {&own, &other, &of_copy}) {
        for (const auto& [ta, tb] : {std::pair{0.2, 0.4}, std::pair{0.9, 0.1}, std::pair{0.55, 0.6}}) {
            const Vec3 a = evaluate_nurbs_curve(c, ta) + Vec3{1e-12, 0, 0}, b = evaluate_nurbs_curve(c, tb);
            CurveEndParameters plain, shared;
            const std::optional<Vec3> expected = curve_midpoint_between_points(circle, a, b, 1e-9, plain);
            EXPECT_EQ(curve_midpoint_between_points(circle, a, b, 1e-9, shared, search), expected) << ta;
            EXPECT_EQ(shared.a, plain.a) << ta;
            EXPECT_EQ(shared.b, plain.b) << ta;
        }
    }
    EXPECT_TRUE(own.searches(c));
    EXPECT_FALSE(of_copy.searches(c));
}

}  // namespace
}  // namespace morvalden
