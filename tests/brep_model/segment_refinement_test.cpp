#include "brep_model/trimmed_brep/segment_refinement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "core/nurbs/closest_parameter.h"
#include "core/nurbs/nurbs_surface.h"
#include "core/nurbs/nurbs_surface_points.h"
#include "core/nurbs/surface_inversion.h"
#include "support/expect_geometry.h"
#include "support/random_nurbs.h"
#include "support/same_bits.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

using test::kPi;

TEST(RefineUvSegment, DepthZeroAndFlatStepsAppendTheStartOnly)
{
    const Surface cylinder = test::standard_cylinder(1.0);
    const BareSurfaceUv bare(cylinder);
    const Vec3 p0 = bare.point(0, 0), p1 = bare.point(kPi, 0);
    std::vector<TrimSample> out;
    refine_uv_segment(bare, p0, p1, 0, out, 0, 0, kPi, 0, 1e-9);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (TrimSample{{0, 0}, p0}));

    const Surface plane = test::standard_plane();
    out.clear();
    refine_uv_segment_on_surface(plane, {0, 0, 0}, {3, 4, 0}, 8, out, 0, 0, 3, 4, 1e-12);
    EXPECT_EQ(out.size(), 1u);
}

TEST(RefineUvSegment, QuarterCircleSplitsUntilEveryGapIsWithinTolerance)
{
    const Surface cylinder = test::standard_cylinder(1.0);
    const Vec3 p0 = evaluate_surface_point(cylinder, 0, 0), p1 = evaluate_surface_point(cylinder, kPi / 2, 0);
    std::vector<TrimSample> out;
    refine_uv_segment_on_surface(cylinder, p0, p1, 8, out, 0, 0, kPi / 2, 0, 0.01);
    ASSERT_EQ(out.size(), 8u);  // sagitta 1 - cos(pi / 32) < 0.01 < 1 - cos(pi / 16)
    EXPECT_EQ(out.front().point, p0);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_DOUBLE_EQ(out[i].uv.x, kPi / 16 * static_cast<double>(i));
    // A negative tolerance never passes: the depth budget alone stops it.
    out.clear();
    refine_uv_segment_on_surface(cylinder, p0, p1, 8, out, 0, 0, kPi / 2, 0, -1.0);
    EXPECT_EQ(out.size(), 256u);
}

TEST(RefineUvSegment, PeriodicVariantsEvaluateWrappedAndRecordUnwrapped)
{
    const Surface tube = test::nurbs_tube(1.0, 1.0);
    const BareSurfaceUv bare(tube);  // evaluates as given: beyond 1 it would clamp
    const PeriodicSurfaceContext ctx{&bare, 0.0, 1.0, 0.0, 1.0, true, false};
    const Vec3 p0 = bare.point(0.8, 0.5), p1 = bare.point(0.2, 0.5);  // u from 0.8 to 1.2
    std::vector<TrimSample> out;
    refine_uv_segment_on_periodic_surface(ctx, p0, p1, 8, out, 0.8, 0.5, 1.2, 0.5, 1e-3);
    ASSERT_GT(out.size(), 4u);
    for (std::size_t i = 1; i < out.size(); ++i) {
        EXPECT_GT(out[i].uv.x, out[i - 1].uv.x);
        const Vec3 expected = bare.point(std::fmod(out[i].uv.x, 1.0), 0.5);
        EXPECT_NEAR(distance(out[i].point, expected), 0.0, 1e-12);
    }
    EXPECT_GT(out.back().uv.x, 1.0);

    // Along a seam curve: with a period of 0 it is the plain refinement with s and t in order.
    const Surface cylinder = test::standard_cylinder(1.0);
    const BareSurfaceUv cyl(cylinder);
    const PeriodicCurveContext curve{0.0, true, {0, 1}, {-kPi, kPi}, &cyl};
    std::vector<TrimSample> swapped, plain;
    refine_segment_on_periodic_curve(curve, cyl.point(0, 0), cyl.point(kPi / 2, 0), 8, swapped, 0, 0, 0, kPi / 2, 0.01);
    refine_uv_segment(cyl, cyl.point(0, 0), cyl.point(kPi / 2, 0), 8, plain, 0, 0, kPi / 2, 0, 0.01);
    ASSERT_EQ(swapped.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(swapped[i].uv, (Vec2{plain[i].uv.y, plain[i].uv.x}));
        EXPECT_EQ(swapped[i].point, plain[i].point);
    }
}

TEST(RefineTrimSegmentToEdge, SplitPointsMoveOntoTheEdgeCurve)
{
    // The circle where the plane x = 0.5 cuts the unit sphere: not a parameter
    // line, so the straight (u, v) step between two of its points misses it.
    const Surface sphere = test::standard_sphere(1.0);
    const double r = std::sqrt(0.75);
    Frame f;
    f.origin = {0.5, 0, 0};
    f.x_axis = {0, 1, 0};
    f.y_axis = {0, 0, 1};
    f.z_axis = {1, 0, 0};
    const Curve circle{Curve::Circle{r, -kPi, kPi, f}};
    const auto on_circle = [&](Vec3 p) { return std::fabs(p.x - 0.5) <= 1e-9 && std::fabs(length(p) - 1.0) <= 1e-9; };
    TrimSegmentContext ctx;
    ctx.surface = &sphere;
    ctx.edge_curve = &circle;
    ctx.curve_tolerance = 1e-6;
    ctx.inversion_surface = &sphere;
    ctx.evaluation_surface = &sphere;
    const Vec3 pa = evaluate_curve_point(circle, -0.6), pb = evaluate_curve_point(circle, 0.6);
    const Vec2 a = surface_parameters_of_point(sphere, pa, std::nullopt);
    const Vec2 b = surface_parameters_of_point(sphere, pb, a);
    std::vector<TrimSample> out;
    refine_trim_segment_to_edge(ctx, pa, pb, 8, out, a.x, a.y, b.x, b.y, 1e-4);
    ASSERT_GT(out.size(), 4u);
    for (const TrimSample& s : out) {
        EXPECT_TRUE(on_circle(s.point));
        EXPECT_NEAR(distance(s.point, evaluate_surface_point(sphere, s.uv.x, s.uv.y)), 0.0, 1e-12);
    }

    // The same circle as a NURBS curve: searching each split point once gives
    // the samples of searching it for both steps it bounds; the ends' nearest
    // parameters come back filled, and handed in again (as a chain passes a
    // step's end on) they give the same samples bit for bit.
    std::vector<Vec3> cps = test::nurbs_circle_points(1.0, 0.0);
    for (Vec3& p : cps) p = {0.5, r * p.x, r * p.y};
    const Curve nurbs{nurbs_curve_new(2, cps, test::nurbs_circle_weights(), test::nurbs_circle_knots())};
    ctx.edge_curve = &nurbs;
    std::vector<TrimSample> first;
    CurveEndParameters ends;
    refine_trim_segment_to_edge(ctx, pa, pb, 8, first, a.x, a.y, b.x, b.y, 1e-4, ends);
    ASSERT_GT(first.size(), 4u);
    std::vector<TrimSample> unshared;
    refine_trim_segment_to_edge(ctx, pa, pb, 8, unshared, a.x, a.y, b.x, b.y, 1e-4);
    EXPECT_EQ(first, unshared);
    ASSERT_TRUE(ends.a && ends.b);
    EXPECT_EQ(*ends.a, nurbs_curve_closest_parameter(*nurbs.as<Curve::Nurbs>(), pa));
    EXPECT_EQ(*ends.b, nurbs_curve_closest_parameter(*nurbs.as<Curve::Nurbs>(), pb));
    std::vector<TrimSample> again;
    refine_trim_segment_to_edge(ctx, pa, pb, 8, again, a.x, a.y, b.x, b.y, 1e-4, ends);
    EXPECT_EQ(again, first);

    // Without a curve the split points go to the chord midpoint's projection: off the circle.
    ctx.edge_curve = nullptr;
    std::vector<TrimSample> free;
    refine_trim_segment_to_edge(ctx, pa, pb, 8, free, a.x, a.y, b.x, b.y, 1e-4);
    ASSERT_GT(free.size(), 2u);
    EXPECT_FALSE(on_circle(free[free.size() / 2].point));
}

bool same_samples(const std::vector<TrimSample>& a, const std::vector<TrimSample>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_bits(a[i].uv, b[i].uv) || !same_bits(a[i].point, b[i].point)) return false;
    }
    return true;
}

TEST(RefineTrimSegmentToEdge, PooledInvertersTheReusedMidpointAndKeptSurfacePointsGiveTheSameSamples)
{
    // Steps across wavy sheets, whose split points the general inversion
    // places: traced with fresh inverters and the split's own evaluation of
    // the plain midpoint (the evaluation surface a copy, so not the one the
    // midpoint came from), then through a pool and with the midpoint's point
    // reused, and again with the sheet's points evaluated through its kept
    // record, the samples agree bit for bit.
    RandomNurbs random(5);
    std::size_t splits = 0;
    for (int k = 0; k < 24; ++k) {
        const Surface sheet{random.surface(1 + k % 3, 1 + (k / 3) % 3, k % 2 == 0, k % 4 < 2)};
        const Surface copy = sheet;
        const SurfaceDomain d = surface_domain(sheet);
        const auto at = [&](double fu, double fv) {
            return Vec2{d.u0 + (d.u1 - d.u0) * fu, d.v0 + (d.v1 - d.v0) * fv};
        };
        const Vec2 a = at(random.uniform(0, 0.3), random.uniform(0, 1)), b = at(random.uniform(0.7, 1), random.uniform(0, 1));
        const Vec3 pa = evaluate_surface_point(sheet, a.x, a.y), pb = evaluate_surface_point(sheet, b.x, b.y);

        // Contexts tracing the sheet, each point evaluated on `evaluation`.
        const auto context = [&](const Surface& evaluation) {
            TrimSegmentContext c;
            c.surface = &sheet;
            c.inversion_surface = &sheet;
            c.evaluation_surface = &evaluation;
            return c;
        };
        const auto trace = [&](const TrimSegmentContext& c) {
            std::vector<TrimSample> samples;
            refine_trim_segment_to_edge(c, pa, pb, 8, samples, a.x, a.y, b.x, b.y, 1e-4);
            return samples;
        };
        const std::vector<TrimSample> expected = trace(context(copy));

        SurfaceInverterPool pool;
        TrimSegmentContext pooled = context(sheet);
        pooled.inverters = &pool;
        EXPECT_TRUE(same_samples(trace(pooled), expected)) << k;
        if (pooled.loan) ++splits;

        const NurbsSurfacePoints points(*sheet.as<Surface::Nurbs>());
        TrimSegmentContext kept = context(sheet);
        kept.surface_points = &points;
        const std::vector<TrimSample> through_points = trace(kept);
        EXPECT_TRUE(same_samples(through_points, expected)) << k;
    }
    EXPECT_GT(splits, 12u);  // most steps split, through the pool's inverter
}

// A frame with random, skewed axes and its origin up to `far` away.
Frame skewed_frame(RandomNurbs& random, double far)
{
    Frame f;
    f.origin = Vec3{random.uniform(-1, 1), random.uniform(-1, 1), random.uniform(-1, 1)} * far;
    const auto axis = [&] { return Vec3{random.uniform(-2, 2), random.uniform(-2, 2), random.uniform(-2, 2)}; };
    f.x_axis = axis();
    f.y_axis = axis();
    f.z_axis = axis();
    return f;
}

// One step traced to the edge on `s` itself, with or without a bend bound.
std::vector<TrimSample> trace_on(const Surface& s, const StepBendBound* bend, Vec3 p0, Vec3 p1, double s0, double t0,
                                 double s1, double t1, double tolerance)
{
    TrimSegmentContext c;
    c.surface = &s;
    c.inversion_surface = &s;
    c.evaluation_surface = &s;
    c.bend = bend;
    std::vector<TrimSample> samples;
    refine_trim_segment_to_edge(c, p0, p1, 8, samples, s0, t0, s1, t1, tolerance);
    return samples;
}

struct TraceStep {
    Vec3 p0, p1;
    double s0, t0, s1, t1, tolerance;
};

// Traced with the bound and without, the samples agree bit for bit; counts
// whether the bound kept the step whole.
void expect_bound_keeps_trace(const Surface& s, const StepBendBound& bound, const TraceStep& a, int k,
                              std::size_t& skipped, std::size_t& evaluated)
{
    const auto trace = [&](const StepBendBound* bend) {
        return trace_on(s, bend, a.p0, a.p1, a.s0, a.t0, a.s1, a.t1, a.tolerance);
    };
    const std::vector<TrimSample> want = trace(nullptr), got = trace(&bound);
    EXPECT_TRUE(same_samples(got, want)) << k;
    ++(bound.within(a.s0, a.t0, a.s1, a.t1, a.tolerance) ? skipped : evaluated);
}

TEST(RefineTrimSegmentToEdge, TheBendBoundSkipsOnlyMidpointsThatPass)
{
    // Steps on planes and cylinders with skewed frames, far origins and
    // tolerances around each step's bend (a cylinder's r (1 - cos(du / 2)))
    // or around the rounding of the points (a plane's, a step along a
    // cylinder's axis): traced with the bend bound and without, the samples
    // agree bit for bit, and the bound passes some steps and not others.
    RandomNurbs random(29);
    std::size_t skipped = 0, evaluated = 0;
    for (int k = 0; k < 400; ++k) {
        const double far = k % 3 == 0 ? 1e6 : 1e3;
        const Frame f = skewed_frame(random, far);
        const bool plane = k % 4 == 0;
        const double radius = random.uniform(-50, 50);
        const Surface s = plane ? Surface{Surface::Plane{f}} : Surface{Surface::Cylinder{f, radius}};
        const double s0 = random.uniform(-10, 10), t0 = random.uniform(-100, 100);
        const double du = k % 5 == 1 ? 0.0 : random.uniform(-1.5, 1.5), dv = random.uniform(-50, 50);
        const double s1 = s0 + du, t1 = t0 + dv;
        const double bend = plane ? 0.0 : std::fabs(radius) * (1.0 - std::cos(du / 2.0)) * length(f.x_axis);
        const double tolerance = bend > 1e-9 ? bend * std::exp(random.uniform(-1.5, 1.5))
                                              : far * 1e-16 * std::exp(random.uniform(-3, 6));
        const Vec3 p0 = evaluate_surface_point(s, s0, t0), p1 = evaluate_surface_point(s, s1, t1);

        const std::optional<StepBendBound> bound = StepBendBound::of(s);
        ASSERT_TRUE(bound);
        expect_bound_keeps_trace(s, *bound, {p0, p1, s0, t0, s1, t1, tolerance}, k, skipped, evaluated);
    }
    EXPECT_GT(skipped, 80u);
    EXPECT_GT(evaluated, 80u);

    // Other surfaces, frames that are not finite and parameters that are not
    // finite have no bound or never pass it.
    EXPECT_FALSE(StepBendBound::of(test::standard_sphere(1.0)));
    Frame broken;
    broken.z_axis.x = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(StepBendBound::of(Surface{Surface::Plane{broken}}));
    EXPECT_FALSE(StepBendBound::of(Surface{Surface::Cylinder{Frame{}, std::numeric_limits<double>::quiet_NaN()}}));
    const std::optional<StepBendBound> flat = StepBendBound::of(test::standard_plane());
    ASSERT_TRUE(flat);
    EXPECT_TRUE(flat->within(0, 0, 1, 1, 1e-9));
    EXPECT_FALSE(flat->within(0, std::numeric_limits<double>::quiet_NaN(), 1, 1, 1e-9));
    EXPECT_FALSE(flat->within(0, 0, std::numeric_limits<double>::infinity(), 1, std::numeric_limits<double>::infinity()));
}

TEST(RefineTrimSegmentToEdge, TheBendBoundOfConesAndToriSkipsOnlyMidpointsThatPass)
{
    // Steps on cones (far past the apex too) and tori with skewed frames and
    // far origins, long steps along a cone's rulings and across a torus's
    // tube, tolerances around each step's measured midpoint distance: traced
    // with the bend bound and without, the samples agree bit for bit, and the
    // bound passes some steps and not others.
    RandomNurbs random(53);
    std::size_t skipped = 0, evaluated = 0;
    for (int k = 0; k < 600; ++k) {
        const double far = k % 3 == 0 ? 1e6 : 1e2;
        const Frame f = skewed_frame(random, far);
        const bool cone = k % 2 == 0;
        const Surface s = cone ? Surface{Surface::Cone{f, random.uniform(-20, 20), random.uniform(-1.4, 1.4)}}
                               : Surface{Surface::Torus{f, random.uniform(-30, 30), random.uniform(-10, 10)}};
        const double s0 = random.uniform(-10, 10), t0 = cone ? random.uniform(-100, 100) : random.uniform(-5, 5);
        const double du = k % 7 == 1 ? 0.0 : random.uniform(-1, 1) * std::pow(10.0, random.uniform(-3, 0));
        const double dv = k % 7 == 2 ? 0.0 : (cone ? random.uniform(-50, 50) : random.uniform(-1, 1));
        const double s1 = s0 + du, t1 = t0 + dv;
        const Vec3 p0 = evaluate_surface_point(s, s0, t0), p1 = evaluate_surface_point(s, s1, t1);
        const double off = distance(evaluate_surface_point(s, (s0 + s1) / 2.0, (t0 + t1) / 2.0), (p0 + p1) * 0.5);
        const double tolerance = std::max(off, far * 1e-16) * std::exp(random.uniform(-1, 3));

        const std::optional<StepBendBound> bound = StepBendBound::of(s);
        ASSERT_TRUE(bound);
        expect_bound_keeps_trace(s, *bound, {p0, p1, s0, t0, s1, t1, tolerance}, k, skipped, evaluated);
    }
    EXPECT_GT(skipped, 100u);
    EXPECT_GT(evaluated, 100u);

    Frame broken;
    broken.origin.y = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(StepBendBound::of(Surface{Surface::Cone{Frame{}, 1.0, std::numeric_limits<double>::infinity()}}));
    EXPECT_FALSE(StepBendBound::of(Surface{Surface::Cone{broken, 1.0, 0.5}}));
    EXPECT_FALSE(StepBendBound::of(Surface{Surface::Torus{Frame{}, 2.0, std::numeric_limits<double>::infinity()}}));
}

// A sheet of equal weights (1, or one other value) moved far off the origin
// one time in three, so that the points round at that size.
NurbsSurface equal_weight_sheet(RandomNurbs& random, int k)
{
    NurbsSurface n = random.surface(1 + k % 4, 1 + (k / 4) % 4, k % 2 == 0, false);
    if (k % 5 == 0) std::fill(n.weights.begin(), n.weights.end(), 3.7);
    if (k % 3 == 0) {
        for (Vec3& p : n.control_points) p = p + Vec3{1e5, -2e5, 3e4};
    }
    return n;
}

TEST(RefineTrimSegmentToEdge, TheBendBoundOfNurbsSheetsSkipsOnlyMidpointsThatPass)
{
    // Steps on sheets of degrees 1 to 4, clamped or not, with interior knots
    // repeated up to the degree, far off the origin or not: from anywhere in
    // the domain, from its edges and from knots, short and long, in a
    // rectangle of their own ends or a larger one, with tolerances around
    // each step's measured midpoint distance. Traced with the bend bound and
    // without, the samples agree bit for bit; the bound passes some steps,
    // not others, and declines rectangles across creases.
    RandomNurbs random(71);
    std::size_t skipped = 0, evaluated = 0, declined = 0;
    for (int k = 0; k < 800; ++k) {
        const NurbsSurface n = equal_weight_sheet(random, k);
        const Surface s{n};
        const auto [u0, u1, v0, v1] = *nurbs_surface_ordered_domain(n);
        // A value of the domain: anywhere, one of its ends, or a knot inside.
        const auto place = [&](const std::vector<double>& knots, double lo, double hi) {
            switch (random.integer(0, 3)) {
            case 0: return random.integer(0, 1) == 0 ? lo : hi;
            case 1: {
                const double knot = knots[random.integer(0, knots.size() - 1)];
                return lo <= knot && knot <= hi ? knot : lo;
            }
            default: return random.uniform(lo, hi);
            }
        };
        const double s0 = place(n.knots_u, u0, u1), t0 = place(n.knots_v, v0, v1);
        const double reach = std::pow(10.0, random.uniform(-3, 0));
        const double s1 = std::clamp(s0 + random.uniform(-1, 1) * reach * (u1 - u0), u0, u1);
        const double t1 = std::clamp(t0 + random.uniform(-1, 1) * reach * (v1 - v0), v0, v1);
        const Vec3 p0 = evaluate_surface_point(s, s0, t0), p1 = evaluate_surface_point(s, s1, t1);
        const double off = distance(evaluate_surface_point(s, (s0 + s1) / 2.0, (t0 + t1) / 2.0), (p0 + p1) * 0.5);
        const double tolerance = std::max(off, 1e-15) * std::exp(random.uniform(-1, 3));

        Vec2 lo{std::min(s0, s1), std::min(t0, t1)}, hi{std::max(s0, s1), std::max(t0, t1)};
        if (k % 2 == 1) {
            lo = {random.uniform(u0, lo.x), random.uniform(v0, lo.y)};
            hi = {random.uniform(hi.x, u1), random.uniform(hi.y, v1)};
        }
        const std::optional<StepBendBound> bound = StepBendBound::of_nurbs_region(n, lo, hi);
        if (!bound) {
            ++declined;
            continue;
        }
        expect_bound_keeps_trace(s, *bound, {p0, p1, s0, t0, s1, t1, tolerance}, k, skipped, evaluated);
    }
    EXPECT_GT(skipped, 150u);
    EXPECT_GT(evaluated, 150u);
    EXPECT_GT(declined, 50u);
}

TEST(RefineTrimSegmentToEdge, TheBendBoundOfANurbsSurfaceNeedsEqualWeightsAndARectangleWithoutCreases)
{
    // A bicubic sheet with a knot of u repeated three times at 0.5 (a crease)
    // and one repeated twice at 0.25 (smooth enough).
    NurbsSurface n = RandomNurbs(3).surface(3, 3, true, false);
    n.count_u = 10;
    n.knots_u = {0, 0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.5, 0.75, 1, 1, 1, 1};
    n.control_points.resize(n.count_u * n.count_v, Vec3{0.5, 1.0, 0.0});
    for (std::uint64_t i = 4; i < n.count_u; ++i) {
        for (std::uint64_t j = 0; j < n.count_v; ++j) n.control_points[i * n.count_v + j] = {0.2 * i, 0.3 * j, i % 2 * 0.4};
    }
    n.weights.assign(n.count_u * n.count_v, 1.0);
    ASSERT_TRUE(nurbs_surface_is_valid(n));
    const auto [u0, u1, v0, v1] = *nurbs_surface_ordered_domain(n);
    const double nan = std::numeric_limits<double>::quiet_NaN();

    const std::optional<StepBendBound> smooth = StepBendBound::of_nurbs_region(n, {0.1, v0}, {0.45, v1});
    ASSERT_TRUE(smooth);
    EXPECT_TRUE(smooth->within(0.2, 0.3, 0.2001, 0.3, 1e-3));
    // Steps leaving the rectangle, or not numbers, never pass.
    EXPECT_FALSE(smooth->within(0.2, 0.3, 0.46, 0.3, 1e9));
    EXPECT_FALSE(smooth->within(0.2, 0.3, nan, 0.3, 1e9));
    EXPECT_TRUE(StepBendBound::of_nurbs_region(n, {0.55, v0}, {u1, v1}));

    EXPECT_FALSE(StepBendBound::of_nurbs_region(n, {0.4, v0}, {0.6, v1}));  // across the crease
    EXPECT_FALSE(StepBendBound::of_nurbs_region(n, {u0 - 0.1, v0}, {0.2, v1}));
    EXPECT_FALSE(StepBendBound::of_nurbs_region(n, {0.1, v0}, {0.2, v1 + 0.1}));
    EXPECT_FALSE(StepBendBound::of_nurbs_region(n, {nan, v0}, {0.2, v1}));
    EXPECT_FALSE(StepBendBound::of_nurbs_region(n, {0.3, v0}, {0.2, v1}));

    NurbsSurface rational = n;
    rational.weights[7] = 2.0;
    EXPECT_FALSE(StepBendBound::of_nurbs_region(rational, {0.1, v0}, {0.45, v1}));
    NurbsSurface broken = n;
    broken.control_points[5].y = nan;
    EXPECT_FALSE(StepBendBound::of_nurbs_region(broken, {0.1, v0}, {0.45, v1}));
    broken.control_points[5].y = 1e300;
    EXPECT_FALSE(StepBendBound::of_nurbs_region(broken, {0.1, v0}, {0.45, v1}));
    // Knots out of order inside an ordered domain, as a file may give them:
    // the span search then places the rectangle's corners anywhere, the
    // later one before the earlier, and no bound holds over such spans.
    NurbsSurface unordered = n;
    unordered.knots_u = {0, 0, 0, 0, 0.9, 0.8, 0.1, 0.05, 0.5, 0.75, 1, 1, 1, 1};
    for (const auto& [a, b] : {std::pair{0.1, 0.45}, std::pair{0.02, 0.95}, std::pair{0.6, 0.85}}) {
        EXPECT_FALSE(StepBendBound::of_nurbs_region(unordered, {a, v0}, {b, v1})) << a << ' ' << b;
    }
}

}  // namespace
}  // namespace morvalden
