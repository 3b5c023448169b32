#include "brep_model/trimmed_brep/edge_polyline_refinement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "parameter_space/loop_distance.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

using test::kPi;

const Curve kUnitCircle{Curve::Circle{1.0, -kPi, kPi, Frame{}}};
Vec3 on_circle(double a) { return {std::cos(a), std::sin(a), 0.0}; }

bool all_on_unit_circle(const std::vector<Vec3>& p)
{
    return std::all_of(p.begin(), p.end(), [](Vec3 q) { return std::fabs(length(q) - 1.0) <= 1e-9 && q.z == 0.0; });
}

// The largest distance of a chord's midpoint parameter point from the chord, for arcs of the unit circle.
double largest_sagitta(const std::vector<Vec3>& p)
{
    double worst = 0.0;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        const double a = std::atan2(p[i].y, p[i].x), b = std::atan2(p[i + 1].y, p[i + 1].x);
        worst = std::max(worst, point_segment_distance(on_circle((a + b) / 2), p[i], p[i + 1]));
    }
    return worst;
}

struct CylinderAndPlane {
    Surface cylinder = test::standard_cylinder(1.0);
    Surface plane = test::standard_plane();
    EdgeSurfaces surfaces{{&cylinder, &plane}, {std::nullopt, std::nullopt}};
};

TEST(RefineEdgePolyline, ACoarseArcGainsPointsOnTheCurveWithItsEndsKept)
{
    const CylinderAndPlane s;
    const std::vector<Vec3> p{on_circle(0.1), on_circle(kPi / 2)};
    const auto r = refine_edge_polyline(kUnitCircle, p, std::vector<double>{0.0}, s.surfaces, 1e-3, 0.0, false);
    ASSERT_TRUE(r);
    EXPECT_GT(r->size(), 8u);
    EXPECT_EQ(r->front(), p.front());
    EXPECT_EQ(r->back(), p.back());
    EXPECT_TRUE(all_on_unit_circle(*r));
    EXPECT_LE(largest_sagitta(*r), 1e-3);
    // Opposite points leave the arc ambiguous.
    const std::vector<Vec3> opposite{on_circle(0.2), on_circle(0.2 + kPi)};
    EXPECT_FALSE(refine_edge_polyline(kUnitCircle, opposite, std::vector<double>{0.0}, s.surfaces, 1e-3, 0.0, false));
    // Fine already, with no deviation: nothing to do.
    std::vector<Vec3> fine;
    for (int i = 0; i <= 64; ++i) fine.push_back(on_circle(0.1 + (kPi / 2 - 0.1) * i / 64.0));
    EXPECT_FALSE(refine_edge_polyline(kUnitCircle, fine, std::vector<double>(64, 0.0), s.surfaces, 1e-3, 0.0, false));
    // A given point the curve misses by more than 2 tol + 2 etol.
    std::vector<Vec3> off{on_circle(0.1), on_circle(0.8) * 1.01, on_circle(1.5)};
    EXPECT_FALSE(refine_edge_polyline(kUnitCircle, off, std::vector<double>(2, 0.0), s.surfaces, 1e-3, 0.0, false));
    EXPECT_TRUE(refine_edge_polyline(kUnitCircle, off, std::vector<double>(2, 0.0), s.surfaces, 1e-3, 0.01, false));
}

TEST(RefineEdgePolyline, LinesAreRefinedOnlyWhereASurfaceDeviates)
{
    // The saddle z = x y: its straight rulings are lines whose normals turn about them.
    const Surface saddle{nurbs_surface_new(1, 1, 2, 2, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1}}, std::nullopt,
                                           {0, 0, 1, 1}, {0, 0, 1, 1})};
    const Curve ruling{Curve::Line{{0, 0, 0}, {0, 1, 0}}};
    const std::vector<Vec3> p{{0, 0, 0}, {0, 1, 0}};
    const EdgeSurfaces surfaces{{&saddle}, {Vec2{0, 0}}};
    EXPECT_FALSE(refine_edge_polyline(ruling, p, std::vector<double>{0.0}, surfaces, 1e-4, 0.0, false));
    const std::vector<double> dev = polyline_segment_ratios(p, surfaces, 1e-4, 0.0);
    ASSERT_GT(dev[0], 1.0);
    const auto r = refine_edge_polyline(ruling, p, dev, surfaces, 1e-4, 0.0, false);
    ASSERT_TRUE(r);
    EXPECT_GT(r->size(), 2u);
    for (std::size_t i = 0; i + 1 < r->size(); ++i) {
        EXPECT_EQ((*r)[i].x, 0.0);
        EXPECT_LT((*r)[i].y, (*r)[i + 1].y);
    }
    // Curves without an interval: nothing.
    EXPECT_FALSE(refine_edge_polyline(Curve{Curve::Trimmed{true, ruling}}, p, dev, surfaces, 1e-4, 0.0, false));
}

TEST(RefineEdgePolyline, MarkedPolylinesKeepTheirPointsAcrossTheSeamOfAClosedCurve)
{
    const CylinderAndPlane s;
    const NurbsCurve circle = test::nurbs_circle(1.0, 0.0);
    const auto at = [&](double t) { return evaluate_nurbs_curve(circle, t); };
    const std::vector<Vec3> p{at(0.8), at(0.9), at(0.0), at(0.1), at(0.2)};
    const auto r = refine_edge_polyline(Curve{circle}, p, std::vector<double>(4, 0.0), s.surfaces, 1e-4, 0.0, true);
    ASSERT_TRUE(r);
    EXPECT_TRUE(all_on_unit_circle(*r));
    EXPECT_LE(largest_sagitta(*r), 1e-4 + 1e-12);
    // Every given point is kept, in order, with the new points between them.
    std::size_t found = 0;
    for (const Vec3& q : *r) {
        if (found < p.size() && q == p[found]) ++found;
    }
    EXPECT_EQ(found, p.size());

    // Parameters going back (by less than the tolerance along the curve): the
    // given points are not kept, the curve is sampled uniformly.
    const std::vector<Vec3> zigzag{on_circle(0.0), on_circle(1.0), on_circle(1.0 - 1e-4), on_circle(2.0)};
    const auto u = refine_edge_polyline(kUnitCircle, zigzag, std::vector<double>(3, 0.0), s.surfaces, 1e-3, 0.0, true);
    ASSERT_TRUE(u);
    EXPECT_EQ(std::count(u->begin(), u->end(), zigzag[2]), 0);
    EXPECT_TRUE(all_on_unit_circle(*u));
}

// A quarter of the unit circle as a rational quadratic whose weights (1, c w, c^2)
// leave the arc unchanged but crowd most of it toward the end of the parameter
// range as c shrinks: a badly parameterised edge.
Curve badly_parameterised_arc(double c)
{
    return Curve{nurbs_curve_new(2, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                                 std::vector<double>{1.0, c * std::numbers::sqrt2 / 2, c * c}, {0, 0, 0, 1, 1, 1})};
}

TEST(RefineEdgePolyline, BadlyParameterisedCurvesStayWithinTheSampleCap)
{
    const CylinderAndPlane s;
    const std::vector<Vec3> p{{1, 0, 0}, {0, 1, 0}};
    struct Case {
        double c;
        double tol;
    };
    // The last case needs more than the cap of uniform pieces.
    for (const Case k : {Case{0.01, 1e-3}, Case{0.01, 1e-6}, Case{0.01, 1e-9}}) {
        SCOPED_TRACE(k.tol);
        const auto r = refine_edge_polyline(badly_parameterised_arc(k.c), p, std::vector<double>{0.0}, s.surfaces, k.tol,
                                            0.0, false);
        ASSERT_TRUE(r);
        EXPECT_LE(r->size(), kEdgePolylineMaxPieces + 1);
        EXPECT_EQ(r->front(), p.front());
        EXPECT_EQ(r->back(), p.back());
        EXPECT_TRUE(all_on_unit_circle(*r));
        for (std::size_t i = 0; i + 1 < r->size(); ++i) {
            ASSERT_LE(std::atan2((*r)[i].y, (*r)[i].x), std::atan2((*r)[i + 1].y, (*r)[i + 1].x));
        }
        if (k.tol == 1e-9) {
            EXPECT_EQ(r->size(), kEdgePolylineMaxPieces + 1);
        }
    }
    // Crowded so far that the middle of every uniform piece lies on its chord:
    // the uniform search passes at once and the polyline stays as given.
    EXPECT_FALSE(refine_edge_polyline(badly_parameterised_arc(1e-4), p, std::vector<double>{0.0}, s.surfaces, 1e-3, 0.0,
                                      false));
}

}  // namespace
}  // namespace morvalden
