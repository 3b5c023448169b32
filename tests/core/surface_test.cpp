#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "core/error.h"
#include "core/numeric.h"
#include "core/nurbs/frame_coordinates.h"
#include "core/nurbs/surface.h"
#include "support/expect_geometry.h"
#include "core/nurbs/surface_closedness.h"
#include "core/nurbs/surface_normal.h"

namespace morvalden {
namespace {

constexpr double kPi = std::numbers::pi;
const double kHalfRoot = std::sqrt(0.5);
const double kNaN = std::numeric_limits<double>::quiet_NaN();


Curve line(Vec3 a, Vec3 b) { return Curve{Curve::Line{a, b}}; }
Curve full_circle(double r) { return Curve{Curve::Circle{r, -kPi, kPi, Frame{}}}; }

Surface plane(Frame f = {}) { return Surface{Surface::Plane{f}}; }
Surface cylinder(double r, Frame f = {}) { return Surface{Surface::Cylinder{f, r}}; }
Surface cone(double r, double angle, Frame f = {}) { return Surface{Surface::Cone{f, r, angle}}; }
Surface sphere(double r, Frame f = {}) { return Surface{Surface::Sphere{f, r}}; }
Surface torus(double major, double minor, Frame f = {}) { return Surface{Surface::Torus{f, major, minor}}; }
Surface extrusion(Curve profile, Vec3 direction) { return Surface{Surface::Extrusion{std::move(profile), direction}}; }
Surface sum(Curve first, Curve second, Vec3 offset = {})
{
    return Surface{Surface::Sum{std::move(first), std::move(second), offset}};
}

// The profile turned about z; u the angle parameter over [0, 1] -> [0, 2 pi].
Surface revolution(Curve profile, std::array<double, 2> curve_range, bool swapped = false)
{
    const Vec3 axis_origin{0, 0, 0}, axis{0, 0, 1};
    const std::array<double, 2> angle_parameters{0.0, 1.0}, angles{0.0, 2 * kPi};
    return Surface{
        Surface::Revolution{std::move(profile), axis_origin, axis, curve_range, angle_parameters, angles, swapped}};
}

// Bicubic on 4 x 4 points over [0, 1]^2 with a bump; rows u, columns v.
Surface nurbs_patch()
{
    std::vector<Vec3> points;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) points.push_back({double(i), double(j), (i == 1 || i == 2) && j == 1 ? 1.0 : 0.0});
    }
    const std::vector<double> knots{0, 0, 0, 0, 1, 1, 1, 1};
    return Surface{nurbs_surface_new(3, 3, 4, 4, points, std::nullopt, knots, knots)};
}

// A frame scaled by 2, turned a quarter about z and moved.
Frame scaled_frame()
{
    Frame f;
    f.origin = {1, -2, 3};
    f.x_axis = {0, 2, 0};
    f.y_axis = {-2, 0, 0};
    f.z_axis = {0, 0, 2};
    return f;
}

// The paired call that every circle, ellipse and analytic surface takes its
// angles from gives the bits of the two single calls, which are made through
// pointers so that the compiler cannot pair them too: special values, every
// binary exponent of either sign, and random bit patterns (NaN among them).
TEST(SurfacePoint, PairedSineAndCosineAreTheSingleCallsBitForBit)
{
    double (*volatile sine)(double) = std::sin;
    double (*volatile cosine)(double) = std::cos;
    const double limits[] = {0.0, -0.0, kNaN, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(), kPi / 2.0, -kPi, 1e22, 0x1p1023};
    std::vector<double> angles(std::begin(limits), std::end(limits));
    std::mt19937_64 engine(2026121702);
    for (int exponent = -60; exponent <= 1023; ++exponent) {
        for (int k = 0; k < 40; ++k) {
            const double unit = static_cast<double>(engine() >> 11) * 0x1.0p-53;
            angles.push_back(std::ldexp(k % 2 == 0 ? unit : -unit, exponent));
        }
    }
    for (int k = 0; k < 20000; ++k) angles.push_back(std::bit_cast<double>(engine()));
    for (const double t : angles) {
        const SineCosine a = sine_cosine(t);
        ASSERT_TRUE(same_bits(a.sin, sine(t)) && same_bits(a.cos, cosine(t))) << t;
    }
}

TEST(SurfacePoint, TableOfKinds)
{
    const Frame f = scaled_frame();
    struct Case {
        const char* name;
        Surface s;
        double u, v;
        Vec3 expected;
    };
    const Case cases[] = {
        {"plane", plane(f), 0.5, 0.25, f.origin + 0.5 * f.x_axis + 0.25 * f.y_axis},
        {"cylinder", cylinder(3, f), kPi / 2, 2, f.origin + 3.0 * f.y_axis + 2.0 * f.z_axis},
        {"cone r 1 at pi/4", cone(1, kPi / 4), 0, 1, {2, 0, 1}},
        {"cone below its apex", cone(1, kPi / 4), 0, -2, {-1, 0, -2}},
        {"unit sphere pole", sphere(1), 0, kPi / 2, {0, 0, 1}},
        {"sphere on the scaled frame", sphere(2, f), 0, 0, f.origin + 2.0 * f.x_axis},
        {"torus", torus(3, 1), kPi, kPi / 2, {-3, 0, 1}},
        {"nurbs corner", nurbs_patch(), 1, 1, {3, 3, 0}},
        {"nurbs clamps", nurbs_patch(), 7, -7, {3, 0, 0}},
        {"extrusion", extrusion(full_circle(2), {0, 0, 3}), kPi / 2, 0.5, {0, 2, 1.5}},
        {"sum", sum(line({0, 0, 0}, {1, 0, 0}), line({0, 0, 0}, {0, 0, 2}), {5, 5, 5}), 0.5, 0.5, {5.5, 5, 6}},
        {"revolution", revolution(line({1, 0, 0}, {1, 0, 2}), {0, 1}), 0.25, 0.5, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_near(evaluate_surface_point(c.s, c.u, c.v), c.expected);
    }
}

TEST(SurfacePoint, RevolutionRangesMapLinearly)
{
    // Swapped: u runs over the curve range (0, 2), v over the angle parameters.
    const Curve profile{Curve::Sampled{{{1, 0, 0}, {2, 0, 1}, {1, 0, 4}}, {0.0, 0.5, 1.0}}};
    const Surface swapped = revolution(profile, {0, 2}, true);
    expect_near(evaluate_surface_point(swapped, 1.0, 0.0), {2, 0, 1});
    expect_near(evaluate_surface_point(swapped, 1.0, 0.25), {0, 2, 1});
    // A downward curve range runs the profile backwards.
    expect_near(evaluate_surface_point(revolution(profile, {2, 0}), 0.0, 0.0), {1, 0, 4});

    // A zero angle-parameter range, or a zero angle range, puts every angle at theta0.
    Surface::Revolution r = *revolution(profile, {0, 1}).as<Surface::Revolution>();
    r.angle_range = {kPi / 2, 3.0};
    r.angle_parameter_range = {0.5, 0.5};
    for (const double a : {-3.0, 0.5, 9.0}) expect_near(evaluate_surface_point(Surface{r}, a, 0.5), {0, 2, 1});
    r.angle_parameter_range = {0.0, 1.0};
    r.angle_range = {kPi / 2, kPi / 2};
    for (const double a : {-3.0, 0.5, 9.0}) expect_near(evaluate_surface_point(Surface{r}, a, 0.5), {0, 2, 1});

    // A NURBS profile too short for its domain still evaluates (to its first control point).
    Surface broken = revolution(Curve{nurbs_curve_new(3, {{1, 0, 0}, {2, 0, 0}}, std::nullopt, {0})}, {0, 1});
    expect_near(evaluate_surface_point(broken, 0.25, 0.5), {0, 1, 0});
}

void expect_same_bits(Vec3 a, Vec3 b)
{
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.x), std::bit_cast<std::uint64_t>(b.x));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.y), std::bit_cast<std::uint64_t>(b.y));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.z), std::bit_cast<std::uint64_t>(b.z));
}

TEST(SurfacePoint, RowsAndColumnsAreThePointsOneByOne)
{
    // The shared curve point of a row (v fixed) or a column (u fixed) must
    // give every point the bits evaluate_surface_point gives it, whichever
    // direction shares: random parameters, inside and outside the domains.
    // The normals of a row or a column, whose differences take their points
    // along lines, are evaluate_surface_normal's bits likewise.
    const Curve cubic{nurbs_curve_new(3, {{1, 0, 0}, {2, 0.5, 1}, {1.5, -0.3, 2}, {1, 0.2, 3}, {2.5, 0, 4}},
                                      std::vector<double>{1.0, 0.7, 1.3, 0.9, 1.1}, {0, 0, 0, 0, 0.4, 1, 1, 1, 1})};
    const Surface surfaces[] = {
        extrusion(cubic, {0.3, -1.2, 0.7}),
        revolution(cubic, {0, 2}),
        revolution(cubic, {2, 0}, true),
        sum(cubic, full_circle(0.5), {1, 2, 3}),
        nurbs_patch(),
        cylinder(1.5, scaled_frame()),
    };
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> parameter(-0.5, 2.5);
    for (const Surface& s : surfaces) {
        for (int round = 0; round < 20; ++round) {
            const double fixed = parameter(random);
            std::vector<double> others(5);
            for (double& t : others) t = parameter(random);
            std::vector<Vec3> along_u(others.size()), along_v(others.size());
            std::vector<Vec3> normals_along_u(others.size()), normals_along_v(others.size());
            evaluate_surface_points_at_v(s, others, fixed, along_u);
            evaluate_surface_points_at_u(s, fixed, others, along_v);
            evaluate_surface_normals_at_v(s, others, fixed, normals_along_u);
            evaluate_surface_normals_at_u(s, fixed, others, normals_along_v);
            for (std::size_t k = 0; k < others.size(); ++k) {
                const Vec3 row = evaluate_surface_point(s, others[k], fixed);
                const Vec3 column = evaluate_surface_point(s, fixed, others[k]);
                const Vec3 row_normal = evaluate_surface_normal(s, others[k], fixed);
                const Vec3 column_normal = evaluate_surface_normal(s, fixed, others[k]);
                expect_same_bits(along_u[k], row);
                expect_same_bits(along_v[k], column);
                expect_same_bits(normals_along_u[k], row_normal);
                expect_same_bits(normals_along_v[k], column_normal);
            }
        }
    }
    // Only as many points as both spans hold are written.
    std::vector<Vec3> out(2, Vec3{9, 9, 9});
    const std::vector<double> one{0.5};
    evaluate_surface_points_at_u(surfaces[0], 0.5, one, out);
    EXPECT_EQ(out[1].x, 9.0);
    evaluate_surface_points_at_u(surfaces[0], 0.5, std::span<const double>{}, out);
    EXPECT_TRUE(surface_points_share_u(surfaces[0]));
    EXPECT_FALSE(surface_points_share_u(surfaces[1]));
    EXPECT_TRUE(surface_points_share_u(surfaces[2]));
    EXPECT_FALSE(surface_points_share_u(surfaces[4]));
}

TEST(SurfaceNormal, AnalyticKinds)
{
    const Frame f = scaled_frame();
    struct Case {
        const char* name;
        Surface s;
        double u, v;
        Vec3 expected;
    };
    const Case cases[] = {
        // Plane and cylinder keep the length of the frame's axes.
        {"plane", plane(f), 0.3, 0.4, f.z_axis},
        {"cylinder", cylinder(5, f), kPi / 2, 0.4, f.y_axis},
        {"sphere", sphere(1), kPi / 2, 0, {0, 1, 0}},
        {"sphere pole", sphere(3), 1.0, kPi / 2, {0, 0, 1}},
        {"sphere on the scaled frame", sphere(1, f), 0, kPi / 4, {0, kHalfRoot, kHalfRoot}},
        {"torus inner equator", torus(3, 1), 0, kPi, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_near(evaluate_surface_normal(c.s, c.u, c.v), c.expected);
    }
    // The cone's normal does not depend on v, not even at the apex.
    for (const double v : {-3.0, -1.0, 0.0, 0.5, 10.0}) {
        SCOPED_TRACE(v);
        expect_near(evaluate_surface_normal(cone(1, kPi / 4), 0, v), {kHalfRoot, 0, -kHalfRoot});
    }
    // A degenerate sphere frame gives the fallback direction.
    Frame flat;
    flat.x_axis = flat.y_axis = flat.z_axis = {0, 0, 0};
    EXPECT_EQ(evaluate_surface_normal(sphere(1, flat), 0.3, 0.2), (Vec3{0, 0, 1}));
}

TEST(SurfaceNormal, CurveBuiltKindsUseDifferencesInsideTheDomain)
{
    // The difference step of the circle's domain: 2 pi 1e-4.
    const double kSeamStep = 2 * kPi * 1e-4;
    struct Case {
        const char* name;
        Surface s;
        double u, v;
        Vec3 expected;
    };
    const Case cases[] = {
        {"extrusion of a circle", extrusion(full_circle(1), {0, 0, 1}), 0, 0.5, {1, 0, 0}},
        // At the domain's edge the centre moves inside, so the seam still has a normal.
        {"extrusion at the seam", extrusion(full_circle(1), {0, 0, 1}), kPi, 0.0,
         {-std::cos(kSeamStep), std::sin(kSeamStep), 0}},
        {"sum", sum(line({0, 0, 0}, {1, 0, 0}), line({0, 0, 0}, {0, 1, 0})), 0.5, 1.0, {0, 0, 1}},
        // A cylinder of revolution, u the angle: outward, as du x dv points.
        {"revolution", revolution(line({1, 0, 0}, {1, 0, 2}), {0, 1}), 0.5, 0.5, {-1, 0, 0}},
        {"swapped revolution", revolution(line({1, 0, 0}, {1, 0, 2}), {0, 1}, true), 0.5, 0.25, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_near(evaluate_surface_normal(c.s, c.u, c.v), c.expected, 1e-9);
    }
}

TEST(SurfaceNormal, NurbsUsesTheNurbsNormal)
{
    // Bilinear patch in the xy plane.
    const std::vector<double> knots{0, 0, 1, 1};
    const std::vector<Vec3> points{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
    const Surface flat{nurbs_surface_new(1, 1, 2, 2, points, std::nullopt, knots, knots)};
    expect_near(evaluate_surface_normal(flat, 0.3, 0.6), {0, 0, 1});
}

TEST(SurfaceNormal, DomainTooNarrowForDifferencesIsAnInternalError)
{
    // A zero or NaN profile range leaves no room for the difference steps.
    EXPECT_THROW(evaluate_surface_normal(extrusion(Curve{Curve::Circle{1, 0.5, 0.5, Frame{}}}, {0, 0, 1}), 0.5, 0.5),
                 InternalError);
    EXPECT_THROW(evaluate_surface_normal(extrusion(Curve{Curve::Circle{1, kNaN, 1, Frame{}}}, {0, 0, 1}), 0.5, 0.5),
                 InternalError);
    Surface r = revolution(line({1, 0, 0}, {1, 0, 2}), {0, 1});
    r.as<Surface::Revolution>()->angle_parameter_range = {kNaN, 1.0};
    EXPECT_THROW(evaluate_surface_normal(r, 0.5, 0.5), InternalError);
    r.as<Surface::Revolution>()->angle_parameter_range = {0.0, 1.0};
    r.as<Surface::Revolution>()->curve_range = {3.0, 3.0};
    EXPECT_THROW(evaluate_surface_normal(r, 0.5, 0.5), InternalError);
}

TEST(SurfaceDomain, RectanglesAsStored)
{
    const Curve sampled{Curve::Sampled{{{0, 0, 0}, {1, 0, 0}}, {2.0, 5.0}}};
    Surface swapped = revolution(line({1, 0, 0}, {1, 0, 2}), {3, -1}, true);
    struct Case {
        const char* name;
        Surface s;
        SurfaceDomain expected;
    };
    const Case cases[] = {
        {"plane", plane(), {0, 1, 0, 1}},
        {"cylinder", cylinder(1), {-kPi, kPi, 0, 1}},
        {"cone", cone(1, 0.3), {-kPi, kPi, 0, 1}},
        {"sphere", sphere(1), {-kPi, kPi, -kPi / 2, kPi / 2}},
        {"torus", torus(2, 1), {-kPi, kPi, -kPi, kPi}},
        {"nurbs", nurbs_patch(), {0, 1, 0, 1}},
        {"revolution", revolution(line({1, 0, 0}, {1, 0, 2}), {3, -1}), {0, 1, 3, -1}},
        {"swapped revolution", swapped, {3, -1, 0, 1}},
        {"extrusion", extrusion(Curve{Curve::Circle{1, 2, -1, Frame{}}}, {0, 0, 1}), {2, -1, 0, 1}},
        {"sum", sum(sampled, line({0, 0, 0}, {1, 1, 1})), {2, 5, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SurfaceDomain d = surface_domain(c.s);
        EXPECT_EQ(d.u0, c.expected.u0);
        EXPECT_EQ(d.u1, c.expected.u1);
        EXPECT_EQ(d.v0, c.expected.v0);
        EXPECT_EQ(d.v1, c.expected.v1);
    }
}

TEST(SurfaceDomain, KnotListsTooShortAreAnInternalError)
{
    Surface s = nurbs_patch();
    s.as<Surface::Nurbs>()->knots_v.resize(4);  // knots_v[count_v] gone
    EXPECT_THROW(surface_domain(s), InternalError);
    EXPECT_THROW(surface_closed_uv(s), InternalError);
    Surface t = nurbs_patch();
    t.as<Surface::Nurbs>()->degree_u = 99;
    EXPECT_THROW(surface_domain(t), InternalError);
    // Evaluation stays safe: an invalid record gives its first control point.
    EXPECT_EQ(evaluate_surface_point(s, 0.5, 0.5), (Vec3{0, 0, 0}));
    // So does a profile with a broken NURBS inside an extrusion, until its domain is needed.
    const Surface e = extrusion(Curve{nurbs_curve_new(3, {{1, 2, 3}}, std::nullopt, {})}, {0, 0, 1});
    EXPECT_EQ(evaluate_surface_point(e, 0.5, 1.0), (Vec3{1, 2, 4}));
    EXPECT_THROW(surface_domain(e), InternalError);
}

TEST(SurfaceClosedness, FixedAndSampledAnswers)
{
    // A square tube as a degree-1 NURBS: u goes round and meets itself, v runs along.
    std::vector<Vec3> tube;
    const Vec3 corners[] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}};
    for (const Vec3& c : corners) {
        tube.push_back(c);
        tube.push_back(c + Vec3{0, 0, 3});
    }
    const Surface nurbs_tube{nurbs_surface_new(1, 1, 5, 2, tube, std::nullopt, {0, 0, 1, 2, 3, 4, 4}, {0, 0, 1, 1})};
    // A disk of revolution: closed around, and its v = 0 line collapses onto the axis.
    const Surface disk = revolution(line({0, 0, 0}, {1, 0, 0}), {0, 1});
    const Curve point{Curve::Unsupported{"Point"}};
    // Half a turn only.
    Surface half = disk;
    half.as<Surface::Revolution>()->angle_range = {0.0, kPi};

    struct Case {
        const char* name;
        Surface s;
        bool u, v;
    };
    const Case cases[] = {
        {"plane", plane(), false, false},
        {"cylinder", cylinder(1), true, false},
        {"cone", cone(1, 0.5), true, false},
        {"sphere", sphere(1), true, false},
        {"self-intersecting torus", torus(1, 2), true, true},
        {"bump patch", nurbs_patch(), false, false},
        {"nurbs tube", nurbs_tube, true, false},
        {"disk", disk, true, false},
        {"half disk", half, false, false},
        {"extrusion of a full circle", extrusion(full_circle(1), {0, 0, 1}), true, false},
        {"extrusion of an arc", extrusion(Curve{Curve::Circle{1, 0, 3, Frame{}}}, {0, 0, 1}), false, false},
        // v collapses to a point, so its equal boundaries do not make it closed.
        {"sum with a point", sum(line({0, 0, 0}, {1, 0, 0}), point), false, false},
        {"sum of a circle and a line", sum(full_circle(1), line({0, 0, 0}, {0, 0, 1})), true, false},
        // Both directions collapse.
        {"sum of two points", sum(point, point), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(surface_closed_uv(c.s), (std::pair{c.u, c.v}));
    }
}

TEST(SurfaceBreakpoints, ByKind)
{
    const Curve profile{Curve::Sampled{{{1, 0, 0}, {2, 0, 1}, {1, 0, 4}}, {0.0, 0.5, 1.0}}};
    const Curve kinked{Curve::Sampled{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}}, {0.0, 1.0, 2.0, 4.0}}};
    const Curve broken_profile{nurbs_curve_new(2, {{1, 0, 0}}, std::nullopt, {})};
    Surface nurbs = nurbs_patch();
    nurbs.as<Surface::Nurbs>()->control_points.resize(20, Vec3{});
    nurbs.as<Surface::Nurbs>()->weights.resize(20, 1.0);
    nurbs.as<Surface::Nurbs>()->count_u = 5;
    nurbs.as<Surface::Nurbs>()->knots_u = {0, 0, 0, 0, 0.25, 1, 1, 1, 1};
    struct Case {
        const char* name;
        Surface s;
        std::vector<double> u, v;
    };
    const Case cases[] = {
        {"plane", plane(), {}, {}},
        {"sphere", sphere(1), {}, {}},
        {"nurbs", nurbs, {0.25}, {}},
        // Profile domain (0, 1) maps onto the curve range (0, 2).
        {"swapped revolution", revolution(profile, {0, 2}, true), {1.0}, {}},
        {"revolution", revolution(profile, {4, 2}), {}, {3.0}},
        {"extrusion", extrusion(kinked, {0, 0, 1}), {1.0, 2.0}, {}},
        {"sum", sum(kinked, profile), {1.0, 2.0}, {0.5}},
        {"revolution of a broken nurbs", revolution(broken_profile, {0, 1}), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [u, v] = surface_breakpoints(c.s);
        EXPECT_EQ(u, c.u);
        EXPECT_EQ(v, c.v);
    }
}

}  // namespace
}  // namespace morvalden
