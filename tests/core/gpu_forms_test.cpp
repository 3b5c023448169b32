/*
 * Checks the conversion of curves and surfaces to polynomial NURBS, the padding of bound boxes,
 * and the sampling of curves into floats. The conversions return an empty optional when they have
 * no such form to offer, so each test pairs an accepted input with refused ones. The padding is
 * checked on parabolas whose true minimum is known, and the sampler by its point counts and end
 * parameters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/gpu_pack/curve_samples.h"
#include "core/gpu_surface/bound_shape.h"
#include "core/nurbs/polynomial_forms.h"
#include "support/expect_geometry.h"

namespace morvalden {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// One quadratic span over 0 to 1, clamped at both ends; only the weights decide whether it is
// rational.
NurbsCurve quadratic(std::vector<double> weights)
{
    return nurbs_curve_new(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, weights, {0, 0, 0, 1, 1, 1});
}

TEST(CurveToPolynomialNurbs, Table)
{
    const auto line = curve_to_polynomial_nurbs(Curve{Curve::Line{{1, 2, 3}, {4, 5, 6}}});
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(*line == nurbs_curve_new(1, {{1, 2, 3}, {4, 5, 6}}, std::nullopt, {0, 0, 1, 1}));
    // Uneven weights make the curve truly rational, so it is refused. Equal weights cancel in the
    // quotient, so 2, 2, 2 is accepted and the weights are handed on unchanged.
    EXPECT_FALSE(curve_to_polynomial_nurbs(Curve{quadratic({1, 2, 1})}).has_value());
    const auto uniform = curve_to_polynomial_nurbs(Curve{quadratic({2, 2, 2})});
    ASSERT_TRUE(uniform.has_value());
    EXPECT_EQ(uniform->weights, (std::vector<double>{2, 2, 2}));
    // A trimmed curve is refused even when its base is a line, which would be accepted by itself.
    EXPECT_FALSE(curve_to_polynomial_nurbs(Curve{Curve::Trimmed{true, Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}}}));
    EXPECT_FALSE(curve_to_polynomial_nurbs(Curve{Curve::Circle{1, 0, kPi, {}}}));
}

TEST(ExtrusionSurfaceToNurbs, KeepsTheParameterisation)
{
    const Surface extrusion{Surface::Extrusion{Curve{quadratic({1, 1, 1})}, {0, 0, 1}}};
    const auto nurbs = extrusion_surface_to_nurbs(extrusion, 0, 2);
    ASSERT_TRUE(nurbs.has_value());
    const auto* s = nurbs->as<Surface::Nurbs>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count_u, 3u);
    EXPECT_EQ(s->count_v, 2u);
    // The v knots span the requested range itself, which keeps v a multiple of the extrusion
    // direction. With knots from 0 to 1, v = 1 would land on the far edge at z = 2 instead of at z
    // = 1.
    EXPECT_EQ(s->knots_v, (std::vector<double>{0, 0, 2, 2}));
    for (const double u : {0.0, 0.3, 1.0}) {
        expect_near(evaluate_surface_point(*nurbs, u, 1.0), evaluate_surface_point(extrusion, u, 1.0), 1e-15);
    }
    // An empty or unbounded v range gives no surface.
    EXPECT_FALSE(extrusion_surface_to_nurbs(extrusion, 1, 1));
    EXPECT_FALSE(extrusion_surface_to_nurbs(extrusion, 0, std::numeric_limits<double>::infinity()));
    const Surface line_extrusion{Surface::Extrusion{Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}, {0, 0, 1}}};
    EXPECT_FALSE(extrusion_surface_to_nurbs(line_extrusion, 0, 2));
}

TEST(SumSurfaceToNurbs, BuildsTheTensorProduct)
{
    const Surface sum{Surface::Sum{Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}, Curve{Curve::Line{{0, 0, 0}, {0, 1, 0}}}, {0, 0, 1}}};
    const auto nurbs = sum_surface_to_nurbs(sum);
    ASSERT_TRUE(nurbs.has_value());
    const auto* s = nurbs->as<Surface::Nurbs>();
    ASSERT_NE(s, nullptr);
    // Each control point is a point of the first curve plus one of the second plus the offset,
    // with the second curve's index running fastest: the third is (1, 0, 0) + (0, 0, 0) + (0, 0,
    // 1).
    EXPECT_EQ(s->control_points, (std::vector<Vec3>{{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}}));
    EXPECT_EQ(s->knots_u, (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(s->knots_v, (std::vector<double>{0, 0, 1, 1}));

    const Surface with_circle{Surface::Sum{Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}, Curve{Curve::Circle{1, 0, kPi, {}}}, {}}};
    EXPECT_FALSE(sum_surface_to_nurbs(with_circle).has_value());
    const auto heavy = sum_of_nurbs_curves_to_surface(quadratic({2, 2, 2}), quadratic({2, 2, 2}), {});
    ASSERT_TRUE(heavy.has_value());
    // Three by three points. The equal weights of 2 cancel, so the product carries ones rather
    // than fours.
    EXPECT_EQ(heavy->weights, std::vector<double>(9, 1.0));
}

TEST(BoundShapeBox, PadsByTheBulgeOfSampledParabolas)
{
    EXPECT_TRUE(bound_shape_box(BoundShape{}, Transform{}).empty());

    // 3 x 3 samples of z = f(x) on x = -1, 0, 1 (rows along y).
    const auto grid = [](auto f) {
        BoundShape shape;
        shape.steps = 2;
        for (int y = 0; y < 3; ++y) {
            for (int x = -1; x <= 1; ++x) shape.samples.push_back(Vec3{double(x), double(y), f(double(x))});
        }
        return shape;
    };
    // The lowest point of x * x falls on the middle sample, so nothing dips below it and no pad is
    // added.
    EXPECT_EQ(bound_shape_box(grid([](double x) { return x * x; }), Transform{}).min.z, 0.0);
    const Box3 shifted = bound_shape_box(grid([](double x) { return (x - 0.3) * (x - 0.3); }), Transform{});
    // Samples 1.69, 0.09 and 0.49 fit a parabola with curvature term 1 and middle slope -0.6,
    // which dips 0.6 * 0.6 / 4 = 0.09. The pad is a quarter larger than that, so the box reaches
    // -0.0225, below the true minimum of 0.
    EXPECT_NEAR(shifted.min.z, 0.09 - 1.25 * 0.09, 1e-15);  // the parabola dips 0.09 below the middle sample

    BoundShape holed = grid([](double x) { return (x - 0.3) * (x - 0.3); });
    for (int r = 0; r < 3; ++r) holed.samples[3 * r + 1].reset();
    holed.further_points.push_back({5, 5, 5});
    const Box3 box = bound_shape_box(holed, Transform{});
    EXPECT_EQ(box.min.z, (1.0 - 0.3) * (1.0 - 0.3));  // no middle samples: no pad
    EXPECT_EQ(box.max, (Vec3{5, 5, 5}));
}

// A sample is four floats with the curve parameter last, so out[3] is the first parameter and
// out.back() the last.
std::size_t sample_count(const Curve& c, double t0, double t1, double tol, std::vector<float>* out = nullptr)
{
    std::vector<float> floats;
    sample_curve_for_gpu(floats, c, t0, t1, tol);
    if (out) *out = floats;
    return floats.size() / 4;
}

TEST(SampleCurveForGpu, RefinesCurvedSpansWithinTheCap)
{
    const Curve line{Curve::Line{{0, 0, 0}, {1, 1, 1}}};
    const Curve circle{Curve::Circle{1.0, -kPi, kPi, {}}};
    EXPECT_EQ(sample_count(line, 0, 1, 1e-6), 49u);
    EXPECT_EQ(sample_count(circle, -kPi, kPi, 0.0), 49u);
    EXPECT_EQ(sample_count(circle, -kPi, kPi, kNan), 49u);
    // 48 equal spans of the unit circle leave a gap of about 0.0021 between chord and arc, over
    // the tolerance; halving each span once brings it to about 0.0005, hence 2 * 48 + 1 points. A
    // tolerance of zero or NaN turns refinement off, and 1e-9 runs into the cap.
    EXPECT_EQ(sample_count(circle, -kPi, kPi, 1e-3), 97u);
    EXPECT_EQ(sample_count(circle, -kPi, kPi, 1e-9), 1024u);

    // An interval outside the domain, or empty, samples the whole domain; a
    // reversed one still runs upwards.
    std::vector<float> out;
    sample_count(circle, 10, 20, 0.0, &out);
    EXPECT_EQ(out[3], static_cast<float>(-kPi));
    EXPECT_EQ(out.back(), static_cast<float>(kPi));
    sample_count(circle, 1, 1, 0.0, &out);
    EXPECT_EQ(out[3], static_cast<float>(-kPi));
    sample_count(circle, 1, -1, 0.0, &out);
    EXPECT_EQ(out[3], -1.0f);
    EXPECT_EQ(out.back(), 1.0f);
}

}  // namespace
}  // namespace morvalden
