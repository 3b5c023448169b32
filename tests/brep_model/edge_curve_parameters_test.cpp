#include "brep_model/trimmed_brep/edge_curve_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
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
