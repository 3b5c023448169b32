#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/bounds.h"
#include "core/nurbs/control_box_reach.h"
#include "core/nurbs/curve_sample_size.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/nurbs/nurbs_curve_points.h"
#include "support/random_nurbs.h"

namespace morvalden {
namespace {

// The bound holds for the points themselves, as both evaluators round them:
// over random curves, turning back on themselves, rational with weights
// spread over a factor of 25, with repeated knots, clamped or not, and
// scaled from the very small to the very large, every point lies in the
// control points' box grown by the rounding, and no box of them (the size's
// nine points among them) has a diagonal past the reach. Its numbers are the
// weights' range and the largest coordinate.
TEST(ControlBoxReach, BoundsEveryEvaluatedPointAndBox)
{
    RandomNurbs random(20261218);
    int curves = 0;
    for (const double scale : {1e-6, 1.0, 1e5}) {
        for (std::uint64_t degree = 1; degree <= 7; ++degree) {
            for (const bool clamped : {true, false}) {
                for (const bool rational : {false, true}) {
                    NurbsCurve c = random.curve(degree, clamped, rational);
                    for (Vec3& p : c.control_points) p = p * scale;
                    const std::optional<ControlBoxReach> box = control_box_reach(c);
                    ASSERT_TRUE(box) << degree;
                    ++curves;
                    Box3 control;
                    double largest = 0.0;
                    for (const Vec3& p : c.control_points) {
                        control.add(p);
                        largest = std::max({largest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
                    }
                    EXPECT_EQ(box->largest, largest);
                    EXPECT_EQ(box->w_lo, *std::min_element(c.weights.begin(), c.weights.end()));
                    EXPECT_EQ(box->w_hi, *std::max_element(c.weights.begin(), c.weights.end()));

                    const double t0 = c.knots[c.degree], t1 = c.knots[c.control_points.size()];
                    NurbsCurvePoints points(c);
                    Box3 seen;
                    for (int i = 0; i <= 400; ++i) {
                        const double t = t0 + (t1 - t0) * (i % 2 == 0 ? i / 400.0 : random.unit());
                        for (const Vec3 p : {points.point(t), evaluate_nurbs_curve(c, t)}) {
                            seen.add(p);
                            const Vec3 lo = control.min, hi = control.max;
                            EXPECT_TRUE(p.x >= lo.x - box->rounding && p.x <= hi.x + box->rounding &&
                                        p.y >= lo.y - box->rounding && p.y <= hi.y + box->rounding &&
                                        p.z >= lo.z - box->rounding && p.z <= hi.z + box->rounding)
                                << degree << " " << t;
                        }
                    }
                    EXPECT_LE(seen.diagonal(), box->reach) << degree;
                    EXPECT_LE(nurbs_curve_sample_size(c, t0, t1), box->reach) << degree;
                }
            }
        }
    }
    EXPECT_EQ(curves, 84);
}

// Records whose points may leave the control points' box get no bound.
TEST(ControlBoxReach, NoneWhereTheBlendMayLeaveTheBox)
{
    const auto cubic = [] {
        return nurbs_curve_new(3, {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 0, 0}}, std::vector<double>{1, 2, 1, 1},
                               {0, 0, 0, 0, 1, 1, 1, 1});
    };
    ASSERT_TRUE(control_box_reach(cubic()));
    struct Case {
        const char* what;
        void (*spoil)(NurbsCurve&);
    };
    const Case cases[] = {
        {"NaN knot", [](NurbsCurve& c) { c.knots[5] = std::numeric_limits<double>::quiet_NaN(); }},
        {"knots out of order", [](NurbsCurve& c) { c.knots[4] = 2.0; }},
        {"zero weight", [](NurbsCurve& c) { c.weights[1] = 0.0; }},
        {"negative weight", [](NurbsCurve& c) { c.weights[2] = -1.0; }},
        {"huge weight", [](NurbsCurve& c) { c.weights[0] = 1e200; }},
        {"infinite coordinate", [](NurbsCurve& c) { c.control_points[1].y = std::numeric_limits<double>::infinity(); }},
        // After a finite coordinate of its point, where a maximum over the
        // three would pass over it.
        {"NaN coordinate", [](NurbsCurve& c) { c.control_points[2].y = std::numeric_limits<double>::quiet_NaN(); }},
        {"NaN last coordinate", [](NurbsCurve& c) { c.control_points[0].z = std::numeric_limits<double>::quiet_NaN(); }},
        {"infinite end knot", [](NurbsCurve& c) { c.knots.back() = std::numeric_limits<double>::infinity(); }},
        {"huge coordinate", [](NurbsCurve& c) { c.control_points[2].z = 1e150; }},
        {"too few knots", [](NurbsCurve& c) { c.knots.pop_back(); }},
    };
    for (const Case& k : cases) {
        NurbsCurve c = cubic();
        k.spoil(c);
        EXPECT_FALSE(control_box_reach(c)) << k.what;
    }
}

}  // namespace
}  // namespace morvalden
