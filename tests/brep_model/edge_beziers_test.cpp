#include "brep_model/trimmed_brep/edge_beziers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "brep_model/trimmed_brep/rational_cubic_subsegment.h"
#include "core/nurbs/closest_parameter.h"
#include "support/expect_geometry.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

using test::kPi;

Curve unit_circle() { return Curve{Curve::Circle{1.0, -kPi, kPi, Frame{}}}; }
Vec3 on_circle(double a) { return {std::cos(a), std::sin(a), 0.0}; }

TEST(RationalCubicSubsegment, CutsThePieceBetweenLocalParameters)
{
    const CubicBezierSegment quarter = conic_arc_to_cubic_beziers({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1, 0, kPi / 2)[0];
    const CubicBezierSegment whole = rational_cubic_subsegment(quarter, 0.0, 1.0);
    expect_near(whole.p1, quarter.p1, 1e-15);
    EXPECT_EQ(whole.w1, quarter.w1);
    // The piece [0.25, 0.75] runs from C(0.25) to C(0.75) through C(0.5).
    const CubicBezierSegment middle = rational_cubic_subsegment(quarter, 0.25, 0.75);
    expect_near(evaluate_cubic_bezier(middle, 0.0), evaluate_cubic_bezier(quarter, 0.25));
    expect_near(evaluate_cubic_bezier(middle, 0.5), evaluate_cubic_bezier(quarter, 0.5));
    expect_near(evaluate_cubic_bezier(middle, 1.0), evaluate_cubic_bezier(quarter, 0.75));
    EXPECT_NEAR(length(evaluate_cubic_bezier(middle, 0.3)), 1.0, 1e-12);
    // From a >= 1 no second cut is made: the point at 1 alone.
    const CubicBezierSegment end = rational_cubic_subsegment(quarter, 1.0, 1.0);
    expect_near(end.p0, quarter.p3);
    expect_near(end.p3, quarter.p3);
    // Out-of-range ends are clamped.
    expect_near(rational_cubic_subsegment(quarter, -2.0, 0.5).p0, quarter.p0);
}

TEST(RestrictCurveToPolyline, ArcsTakeTheSideOfTheirInnerPoints)
{
    struct Case {
        const char* what;
        std::vector<Vec3> polyline;
        double start;
        double sweep;
    };
    const Case cases[] = {
        {"two points: the shorter arc", {on_circle(0), on_circle(3 * kPi / 2)}, 0.0, -kPi / 2},
        {"two equal points: a full turn", {on_circle(0.5), on_circle(0.5)}, 0.5, 2 * kPi},
        {"closed, second point clockwise", {on_circle(0.5), on_circle(0.2), on_circle(-2), on_circle(0.5)}, 0.5, -2 * kPi},
        {"closed, second point counter-clockwise", {on_circle(0.5), on_circle(1), on_circle(3), on_circle(0.5)}, 0.5, 2 * kPi},
        {"middle point on the counter-clockwise arc", {on_circle(0), on_circle(kPi / 4), on_circle(kPi / 2)}, 0.0, kPi / 2},
        {"middle point on the clockwise arc", {on_circle(0), on_circle(kPi), on_circle(kPi / 2)}, 0.0, kPi / 2 - 2 * kPi},
    };
    for (const Case& c : cases) {
        const Curve r = restrict_curve_to_polyline(unit_circle(), c.polyline);
        const auto* arc = r.as<Curve::Circle>();
        ASSERT_TRUE(arc) << c.what;
        EXPECT_NEAR(arc->range_start, c.start, 1e-12) << c.what;
        EXPECT_NEAR(arc->range_end - arc->range_start, c.sweep, 1e-12) << c.what;
    }
    // A line keeps the polyline's ends, whatever its own.
    const Curve line = restrict_curve_to_polyline(Curve{Curve::Line{{9, 9, 9}, {8, 8, 8}}}, std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    EXPECT_EQ(line.as<Curve::Line>()->start, (Vec3{0, 0, 0}));
    EXPECT_EQ(line.as<Curve::Line>()->end, (Vec3{2, 0, 0}));
}

TEST(NurbsEdgeParameterRange, ClosedCurvesRunAcrossTheSeamWhereThePolylineDoes)
{
    const NurbsCurve circle = test::nurbs_circle(1.0, 0.0);
    const auto at = [&](double t) { return evaluate_nurbs_curve(circle, t); };
    const auto across = nurbs_edge_parameter_range(circle, std::vector<Vec3>{at(0.9), at(0.0), at(0.1)});
    ASSERT_TRUE(across);
    EXPECT_NEAR(across->first, 0.9, 1e-6);
    EXPECT_NEAR(across->second, 1.1, 1e-6);
    const auto inside = nurbs_edge_parameter_range(circle, std::vector<Vec3>{at(0.1), at(0.5), at(0.9)});
    ASSERT_TRUE(inside);
    EXPECT_NEAR(inside->first, 0.1, 1e-6);
    EXPECT_NEAR(inside->second, 0.9, 1e-6);
    // Ends at the seam take the side their neighbours point to: the whole circle.
    const auto full = nurbs_edge_parameter_range(circle, std::vector<Vec3>{at(0), at(0.25), at(0.5), at(0.75), at(0)});
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (std::pair{0.0, 1.0}));
    // Both ends on one parameter: no range.
    EXPECT_FALSE(nurbs_edge_parameter_range(circle, std::vector<Vec3>{at(0.3), at(0.3)}));
}

TEST(NurbsEdgeParameterRange, NotesEachPointItSearchesForOnceWithItsAnswer)
{
    const NurbsCurve circle = test::nurbs_circle(1.0, 0.0);
    const auto at = [&](double t) { return evaluate_nurbs_curve(circle, t); };
    // A closed polyline with its ends on the seam: the end (once, though asked
    // twice) and the points beside the ends that choose each end's side.
    const std::vector<Vec3> full = {at(0), at(0.25), at(0.5), at(0.75), at(0)};
    const Vec3 after_start = (full[0] + full[1]) * 0.5, before_end = (full[3] + full[4]) * 0.5;
    struct Case {
        const char* what;
        std::vector<CurvePointParameter> known;
        std::vector<Vec3> noted;
    };
    const Case cases[] = {
        {"nothing known", {}, {at(0), after_start, before_end}},
        {"the end known", {{at(0), 0.0}}, {after_start, before_end}},
    };
    for (const Case& c : cases) {
        // Entries already in the list are kept and not taken as answers.
        std::vector<CurvePointParameter> searched = {{after_start, 0.5}};
        const auto range = nurbs_edge_parameter_range(circle, full, c.known, &searched);
        EXPECT_EQ(range, nurbs_edge_parameter_range(circle, full, c.known)) << c.what;
        ASSERT_EQ(searched.size(), c.noted.size() + 1) << c.what;
        EXPECT_EQ(searched[0], (CurvePointParameter{after_start, 0.5}));
        for (std::size_t i = 0; i < c.noted.size(); ++i) {
            EXPECT_EQ(searched[i + 1].point, c.noted[i]) << c.what << " " << i;
            EXPECT_EQ(searched[i + 1].t, nurbs_curve_closest_parameter(circle, c.noted[i])) << c.what << " " << i;
        }
    }
}

TEST(NurbsEdgeParameterRange, KnownPointParametersAnswerOnlyForTheSameBits)
{
    const NurbsCurve circle = test::nurbs_circle(1.0, 0.0);
    const auto at = [&](double t) { return evaluate_nurbs_curve(circle, t); };
    const std::vector<Vec3> polyline = {at(0.1), at(0.5)};
    const auto searched = nurbs_edge_parameter_range(circle, polyline);
    ASSERT_TRUE(searched);
    EXPECT_NEAR(searched->first, 0.1, 1e-6);
    // A listed point stands in for its search (here with a deliberately different answer)...
    const std::vector<CurvePointParameter> known = {{at(0.1), 0.2}};
    EXPECT_EQ(nurbs_edge_parameter_range(circle, polyline, known), (std::pair{0.2, searched->second}));
    // ...but -0 is not the same point as 0.
    Vec3 negative_zero = at(0.1);
    ASSERT_FALSE(std::signbit(negative_zero.z));
    negative_zero.z = -0.0;
    const std::vector<CurvePointParameter> other_bits = {{negative_zero, 0.2}};
    EXPECT_EQ(nurbs_edge_parameter_range(circle, polyline, other_bits), searched);

    // The wire takes them from the record, per curve.
    TrimmedBrep brep;
    brep.curves = {Curve{circle}};
    brep.polylines = {polyline};
    BrepCoedge c;
    c.curve = 0;
    c.polyline = 0;
    brep.coedges = {c};
    const std::vector<CubicBezierSegment> plain = brep_edge_beziers(brep, 1e-3);
    brep.curve_point_parameters = {known};
    const std::vector<CubicBezierSegment> kept = brep_edge_beziers(brep, 1e-3);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(kept.empty());
    expect_near(plain.front().p0, at(0.1), 1e-9);
    expect_near(kept.front().p0, at(0.2), 1e-9);
    EXPECT_TRUE(brep_curve_point_parameters(brep, 1).empty());  // beyond the list: none
}

TEST(EdgeCurveToCubicBeziers, ClosedNurbsPiecesComeInIncreasingParameter)
{
    const NurbsCurve circle = test::nurbs_circle(1.0, 0.0);
    const auto at = [&](double t) { return evaluate_nurbs_curve(circle, t); };
    const std::vector<CubicBezierSegment> s =
        edge_curve_to_cubic_beziers(Curve{circle}, std::vector<Vec3>{at(0.9), at(0.0), at(0.1)}, 1e-3);
    ASSERT_FALSE(s.empty());
    expect_near(s.front().p0, at(0.9), 1e-6);
    expect_near(s.back().p3, at(0.1), 1e-6);
    for (std::size_t i = 0; i + 1 < s.size(); ++i) expect_near(s[i].p3, s[i + 1].p0, 1e-12);
    for (const CubicBezierSegment& seg : s) EXPECT_NEAR(length(evaluate_cubic_bezier(seg, 0.5)), 1.0, 1e-12);
}

TEST(EdgeCurveToCubicBeziers, KindsWithoutARangeFallBackToTheirPolyline)
{
    const std::vector<Vec3> polyline{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    const Curve sampled{Curve::Sampled{polyline, {0, 1, 2}}};
    const Curve trimmed{Curve::Trimmed{true, unit_circle()}};
    const Curve unsupported{Curve::Unsupported{"x"}};
    const Curve nurbs{test::nurbs_circle(1.0, 0.0)};
    for (const Curve* c : {&sampled, &trimmed, &unsupported}) {
        const std::vector<CubicBezierSegment> s = edge_curve_to_cubic_beziers(*c, polyline, 1e-3);
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[1].p0, polyline[1]);
        EXPECT_EQ(s[1].p3, polyline[2]);
    }
    // A NURBS edge whose ends find the same parameter.
    const Vec3 p = evaluate_nurbs_curve(*nurbs.as<Curve::Nurbs>(), 0.3);
    EXPECT_EQ(edge_curve_to_cubic_beziers(nurbs, std::vector<Vec3>{p, p}, 1e-3).size(), 1u);
}

TEST(BrepEdgeBeziers, OneChainPerEdge)
{
    TrimmedBrep brep;
    brep.curves = {Curve{Curve::Line{{0, 0, 0}, {5, 0, 0}}}, unit_circle()};
    brep.polylines = {{{0, 0, 0}, {2, 0, 0}}, {{3, 0, 0}}};
    const auto coedge = [](std::optional<std::uint64_t> edge, std::optional<std::uint64_t> curve,
                           std::optional<std::uint64_t> polyline) {
        BrepCoedge c;
        c.edge = edge;
        c.curve = curve;
        c.polyline = polyline;
        return c;
    };
    brep.coedges = {
        coedge(7, 9, 0),              // a curve index out of range: draws nothing, claims nothing
        coedge(7, 0, 0),              // so the edge is drawn here, as its polyline bounds it
        coedge(7, 1, std::nullopt),   // a second use of edge 7: skipped
        coedge(std::nullopt, 0, 1),   // no edge id: always drawn; one-point polyline: the whole curve
        coedge(std::nullopt, 0, 99),  // polyline index out of range: the whole curve
        coedge(8, std::nullopt, 0),   // no curve: skipped, and edge 8 stays free
        coedge(8, 1, std::nullopt),   // the circle, whole: four quarter arcs
    };
    const std::vector<CubicBezierSegment> s = brep_edge_beziers(brep, 1e-3);
    ASSERT_EQ(s.size(), 1u + 1u + 1u + 4u);
    EXPECT_EQ(s[0].p3, (Vec3{2, 0, 0}));
    EXPECT_EQ(s[1].p3, (Vec3{5, 0, 0}));
    EXPECT_EQ(s[2].p3, (Vec3{5, 0, 0}));
    expect_near(s[3].p0, {-1, 0, 0});
}

}  // namespace
}  // namespace morvalden
