#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/nurbs/nurbs_row_cache.h"
#include "core/nurbs/surface_closedness.h"
#include "core/nurbs/surface_creases.h"
#include "core/nurbs/surface_derivatives.h"
#include "core/nurbs/surface_inversion.h"
#include "core/nurbs/surface_tangents.h"
#include "core/nurbs/surface_normal.h"
#include "core/transform.h"
#include "support/random_nurbs.h"
#include "support/same_bits.h"

namespace morvalden {
namespace {

constexpr double kPi = std::numbers::pi;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Curve line(Vec3 a, Vec3 b) { return Curve{Curve::Line{a, b}}; }

// Rotated about a tilted axis, moved and scaled by 3: what a uniformly scaled
// B-rep transform leaves in a frame.
Frame scaled_frame()
{
    const Transform t = frame_from_axis_and_ref_direction({1, 2, 2}, {1, 0, 0}, {4, -5, 6});
    return {t.translation, 3.0 * t.x, 3.0 * t.y, 3.0 * t.z};
}

// The same rotated frame with unit axes.
Frame rotated_frame()
{
    return frame_from_transform(frame_from_axis_and_ref_direction({1, 2, 2}, {1, 0, 0}, {4, -5, 6}));
}

// Revolution about z of a profile; u the angle parameter over [0, 1] -> one turn.
Surface revolution(Curve profile)
{
    return Surface{Surface::Revolution{std::move(profile), {0, 0, 0}, {0, 0, 1}, {0, 1}, {0, 1}, {0, 2 * kPi}, false}};
}

// Bicubic wavy patch over [0, 1]^2 with interior knots 1/3 and 2/3 in both directions.
Surface wavy_patch()
{
    const int count = 6;
    std::vector<Vec3> points;
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j) {
            const double x = i / double(count - 1), y = j / double(count - 1);
            points.push_back({x, y, 0.2 * std::sin(5 * x) * std::cos(4 * y)});
        }
    }
    const std::vector<double> knots{0, 0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1};
    return Surface{nurbs_surface_new(3, 3, count, count, points, std::nullopt, knots, knots)};
}

TEST(InvertAnalytic, ClosedFormsOnUnitFramesStayExact)
{
    const Surface cylinder{Surface::Cylinder{Frame{}, 1.0}};
    EXPECT_EQ(surface_parameters_of_point_forward(cylinder, {0, -1, 5}), (Vec2{-kPi / 2, 5}));
    // The hint brings the periodic u next to it.
    EXPECT_EQ(surface_parameters_of_point(cylinder, {0, -1, 5}, Vec2{3, 0}), (Vec2{-kPi / 2 + 2 * kPi, 5}));

    // The centre of a sphere: asin(0) and atan2(0, 0).
    EXPECT_EQ(surface_parameters_of_point_forward(Surface{Surface::Sphere{Frame{}, 2.0}}, {0, 0, 0}), (Vec2{0, 0}));

    // Self-intersecting torus: the far-side candidate (0, pi) at (-1, 0, 0) is nearer
    // than the principal (pi, pi) at (1, 0, 0).
    const Surface torus{Surface::Torus{Frame{}, 1.0, 2.0}};
    EXPECT_EQ(surface_parameters_of_point_forward(torus, {-0.5, 0, 0}), (Vec2{0, kPi}));
    // With R > r only the principal candidate exists.
    const Surface ring{Surface::Torus{Frame{}, 3.0, 1.0}};
    const Vec2 uv = surface_parameters_of_point(ring, {-3, 0, -1}, Vec2{-3, -2});
    EXPECT_DOUBLE_EQ(uv.x, -kPi);
    EXPECT_DOUBLE_EQ(uv.y, -kPi / 2);

    // A plane ignores the hint; a zero-length axis reads as coordinate 0.
    Frame flat;
    flat.x_axis = {2, 0, 0};
    flat.y_axis = {0, 0, 0};
    EXPECT_EQ(surface_parameters_of_point(Surface{Surface::Plane{flat}}, {4, 7, 1}, Vec2{9, 9}), (Vec2{2, 0}));
}

TEST(InvertAnalytic, ScaledAndRotatedFramesRoundTrip)
{
    struct Case {
        const char* name;
        Surface s;
        double u, v;
    };
    for (const Frame& f : {scaled_frame(), rotated_frame()}) {
        const Case cases[] = {
            {"plane", Surface{Surface::Plane{f}}, 0.3, -0.7},
            {"cylinder", Surface{Surface::Cylinder{f, 2.0}}, 2.5, 0.4},
            {"cone", Surface{Surface::Cone{f, 1.0, 0.4}}, -1.2, 0.8},
            // Past the apex the radius is negative: the point lies opposite u's direction.
            {"cone beyond its apex", Surface{Surface::Cone{f, 1.0, 0.4}}, -1.2, -4.0},
            {"cone beyond its apex, near the seam", Surface{Surface::Cone{f, 1.0, 0.4}}, 3.1, -2.6},
            {"sphere", Surface{Surface::Sphere{f, 1.5}}, -2.0, 0.9},
            {"sphere, southern", Surface{Surface::Sphere{f, 1.5}}, 1.0, -1.3},
            {"torus", Surface{Surface::Torus{f, 2.0, 0.5}}, 0.7, -2.2},
            {"self-intersecting torus", Surface{Surface::Torus{f, 0.5, 2.0}}, 0.7, 2.8},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Vec3 p = evaluate_surface_point(c.s, c.u, c.v);
            const Vec2 uv = surface_parameters_of_point_forward(c.s, p);
            EXPECT_NEAR(uv.x, c.u, 1e-9);
            EXPECT_NEAR(uv.y, c.v, 1e-9);
        }
    }
}

TEST(InvertAnalytic, HintsThatAreNotNearbyNumbersStillReturn)
{
    const Surface cylinder{Surface::Cylinder{Frame{}, 1.0}};
    // A walk by whole periods from 1e300 would never move; the answer comes back anyway.
    const Vec2 far = surface_parameters_of_point(cylinder, {0, -1, 5}, Vec2{1e300, 0});
    EXPECT_TRUE(std::isfinite(far.x));
    EXPECT_EQ(far.y, 5.0);
    const Vec2 hints[] = {{kInf, 0}, {-kInf, 0}, {kNaN, kNaN}};
    for (const Vec2 h : hints) EXPECT_EQ(surface_parameters_of_point(cylinder, {0, -1, 5}, h), (Vec2{-kPi / 2, 5}));
}

TEST(InvertExtrusion, ProfileSearchAndPeriodicHint)
{
    const Surface e{Surface::Extrusion{Curve{Curve::Circle{1.0, -kPi, kPi, Frame{}}}, {0, 0, 2}}};
    const Vec3 target{std::cos(-3.1), std::sin(-3.1), 1.0};
    const Vec2 plain = surface_parameters_of_point_forward(e, target);
    EXPECT_NEAR(plain.x, -3.1, 1e-9);
    EXPECT_NEAR(plain.y, 0.5, 1e-12);  // v counts multiples of the unnormalised direction
    const Vec2 hinted = surface_parameters_of_point(e, target, Vec2{3.1, 0});
    EXPECT_NEAR(hinted.x, -3.1 + 2 * kPi, 1e-9);

    // An arc is not periodic: the hint leaves u alone.
    const Surface arc{Surface::Extrusion{Curve{Curve::Circle{1.0, -3.0, 3.0, Frame{}}}, {0, 0, 1}}};
    EXPECT_NEAR(surface_parameters_of_point(arc, {std::cos(-2.5), std::sin(-2.5), 0}, Vec2{3.1, 0}).x, -2.5, 1e-9);
}

TEST(InvertExtrusion, DownwardProfileRangeSearchesAroundTheBestSample)
{
    // Ellipse stored over (pi, -pi). The nearest point to the target is at t = +-pi;
    // a search window not ordered first spans the whole range and ends near t = 0.
    const Surface e{Surface::Extrusion{Curve{Curve::Ellipse{0.5, 2.0, kPi, -kPi, Frame{}}}, {0, 0, 1}}};
    const Vec3 target{-1.2, 0, 0.3};
    const Vec2 uv = surface_parameters_of_point_forward(e, target);
    EXPECT_NEAR(std::fabs(uv.x), kPi, 1e-6);
    EXPECT_NEAR(uv.y, 0.3, 1e-12);
    EXPECT_NEAR(distance(evaluate_surface_point(e, uv.x, uv.y), target), 0.7, 1e-9);
}

TEST(InvertGeneral, NurbsPointsRoundTripWithAndWithoutHints)
{
    const Surface s = wavy_patch();
    const Vec2 samples[] = {{0.1, 0.2}, {0.5, 0.5}, {0.93, 0.07}, {0.0, 1.0}, {1.0, 0.4}};
    for (const Vec2 uv : samples) {
        SCOPED_TRACE(testing::Message() << uv.x << ", " << uv.y);
        const Vec3 p = evaluate_surface_point(s, uv.x, uv.y);
        const std::optional<Vec2> hints[] = {std::nullopt, uv + Vec2{0.02, -0.03}, Vec2{5, -3}, Vec2{kNaN, kNaN}};
        for (const auto& hint : hints) {
            const Vec2 found = surface_parameters_of_point(s, p, hint);
            EXPECT_NEAR(found.x, uv.x, 1e-7);
            EXPECT_NEAR(found.y, uv.y, 1e-7);
            EXPECT_LT(distance(evaluate_surface_point(s, found.x, found.y), p), 1e-9);
        }
    }
}

TEST(InvertGeneral, HintedWalkOffTheSurfaceFindsEachFootPoint)
{
    // Edge points of a model written with a coarse tolerance lie off their
    // face's surface by more than the acceptance tolerance; walked with the
    // previous answer as hint, each comes back as its foot point, from the
    // free function and from one inverter reused along the walk.
    struct Case {
        const char* name;
        Surface s;
        Vec2 from, to;  // the walk: a straight line in (u, v) with a wave across it
    };
    const Case cases[] = {
        {"NURBS patch", wavy_patch(), {0.05, 0.5}, {0.95, 0.5}},
        {"extruded ellipse arc", Surface{Surface::Extrusion{Curve{Curve::Ellipse{0.5, 2.0, -2.0, 2.5, Frame{}}}, {0.3, 0, 1}}},
         {-1.9, 0.1}, {2.4, 0.9}},
    };
    for (const Case& c : cases) {
        for (const double offset : {2e-4, -5e-4, 1e-3}) {
            SurfaceInverter invert(c.s);
            std::optional<Vec2> hint, reused_hint;
            for (int k = 0; k <= 40; ++k) {
                const double f = k / 40.0;
                const Vec2 uv = c.from + f * (c.to - c.from) + Vec2{0.0, 0.08 * std::sin(4.0 * f)};
                SCOPED_TRACE(testing::Message() << c.name << ", offset " << offset << " at " << uv.x << ", " << uv.y);
                const Vec3 normal = evaluate_surface_normal(c.s, uv.x, uv.y);
                const Vec3 target = evaluate_surface_point(c.s, uv.x, uv.y) + offset / length(normal) * normal;
                const Vec2 found = surface_parameters_of_point(c.s, target, hint);
                const Vec2 reused = invert(target, reused_hint);
                EXPECT_NEAR(found.x, uv.x, 1e-6);
                EXPECT_NEAR(found.y, uv.y, 1e-6);
                EXPECT_EQ(reused, found);
                hint = found;
                reused_hint = reused;
            }
        }
    }
}

TEST(InvertGeneral, HintOutsideTheDomainIsClampedOrWrapped)
{
    const Surface patch = wavy_patch();
    SurfaceSearchContext open = make_surface_search_context(patch, {0, 0, 0});
    // Values inside need no closedness, so it is not computed.
    EXPECT_EQ(bring_into_domain(open, {0.25, 0.75}), (Vec2{0.25, 0.75}));
    EXPECT_FALSE(open.closed.has_value());
    EXPECT_EQ(bring_into_domain(open, {5, -3}), (Vec2{1, 0}));
    EXPECT_EQ(open.closed, (std::pair{false, false}));

    // A full turn of revolution is closed in u: an outside u wraps by the span.
    const Surface tube = revolution(line({1, 0, 0}, {1, 0, 1}));
    SurfaceSearchContext closed = make_surface_search_context(tube, {0, 0, 0});
    const Vec2 wrapped = bring_into_domain(closed, {2.25, 1.5});
    EXPECT_DOUBLE_EQ(wrapped.x, 0.25);
    EXPECT_EQ(wrapped.y, 1.0);
    EXPECT_DOUBLE_EQ(bring_into_domain(closed, {-0.25, 0.5}).x, 0.75);
    // Both ends of the period belong to the domain: neither wraps to the other.
    EXPECT_EQ(bring_into_domain(closed, {1.0, 0.5}), (Vec2{1.0, 0.5}));
    EXPECT_EQ(bring_into_domain(closed, {0.0, 1.0}), (Vec2{0.0, 1.0}));
}

// A walk around a tube across its seam: an inverter told the closedness that
// surface_closed_uv gives answers as one that samples it, point for point.
TEST(InvertGeneral, AnInverterToldItsClosednessAnswersAsOneThatSamplesIt)
{
    const Surface tube = revolution(line({1, 0, 0}, {1, 0, 1}));
    ASSERT_EQ(surface_closed_uv(tube), (std::pair{true, false}));
    SurfaceInverter sampled(tube), told(tube, surface_closed_uv(tube));
    std::optional<Vec2> hint;
    for (int k = 0; k <= 24; ++k) {
        const double u = 0.7 + 0.025 * k;  // past 1: across the seam
        const Vec3 target = evaluate_surface_point(tube, u, 0.5) + Vec3{0, 0, 1e-4 * std::sin(k)};
        const Vec2 a = sampled(target, hint), b = told(target, hint);
        EXPECT_EQ(a, b) << k;
        EXPECT_LT(distance(evaluate_surface_point(tube, b.x, b.y), target), 1e-3) << k;
        hint = Vec2{b.x + 0.025, b.y};
    }
}

TEST(InvertGeneral, RevolutionAndSumRoundTrip)
{
    // A quarter circle in the xz plane from the bottom pole out to the rim.
    const Frame xz{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    const Surface bowl = revolution(Curve{Curve::Circle{2.0, -kPi / 2, 0.0, xz}});
    const Curve quarter{Curve::Circle{1.0, 0, kPi / 2, Frame{}}};
    const Surface sheet{Surface::Sum{line({0, 0, 0}, {3, 0, 0}), quarter, {0, 0, 7}}};
    for (const Surface* s : {&bowl, &sheet}) {
        for (const Vec2 uv : {Vec2{0.3, 0.6}, Vec2{0.8, 0.1}}) {
            const Vec3 p = evaluate_surface_point(*s, uv.x, uv.y);
            const Vec2 found = surface_parameters_of_point_forward(*s, p);
            EXPECT_LT(distance(evaluate_surface_point(*s, found.x, found.y), p), 1e-9);
        }
    }
}

TEST(InvertGeneral, OffSurfaceTargetsFindTheNearestPoint)
{
    // A unit disk swept about z; its v = 0 line collapses onto the centre.
    const Surface disk = revolution(line({0, 0, 0}, {1, 0, 0}));
    struct Case {
        Vec3 target;
        Vec3 foot;
    };
    const Case cases[] = {
        {{0.3, 0.2, 1.0}, {0.3, 0.2, 0}},
        // The grid's best sample is the centre at u = 0, where the refinement can
        // only push v below 0; the search beside the collapsed line gets out.
        {{-0.01, 0.0, 1.0}, {-0.01, 0, 0}},
        {{3.0, 0.0, -1.0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target.x << ", " << c.target.y << ", " << c.target.z);
        const Vec2 uv = surface_parameters_of_point_forward(disk, c.target);
        EXPECT_LT(distance(evaluate_surface_point(disk, uv.x, uv.y), c.foot), 1e-6);
    }
}

TEST(InvertGeneral, CreasedSheetsAreSearchedBeyondTheirKnotLines)
{
    // A flat face on [0, 0.05] in u, folded up by 60 degrees along the knot line
    // u = 0.05 into a face on [0.05, 1]. The nearest grid sample of a point on the
    // short face lies on the long one, and the refinement from there stopped at
    // the knot line.
    const double c = std::cos(kPi / 3), s = std::sin(kPi / 3);
    const Surface sheet{nurbs_surface_new(1, 1, 3, 2, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {1 + c, 0, s}, {1 + c, 1, s}},
                                          std::nullopt, {0, 0, 0.05, 1, 1}, {0, 0, 1, 1})};
    for (const double u : {0.01, 0.02, 0.03, 0.04, 0.06, 0.5}) {
        for (const double v : {0.1, 0.5, 0.9}) {
            const Vec3 p = evaluate_surface_point(sheet, u, v);
            const Vec2 found = surface_parameters_of_point_forward(sheet, p);
            EXPECT_LE(distance(evaluate_surface_point(sheet, found.x, found.y), p), 1e-9) << u << ", " << v;
        }
    }
}

// An inverter keeps what does not depend on the target (its start grid among
// it) from one search to the next: every answer is that of a fresh inverter.
TEST(InvertGeneral, OneInverterForManyTargetsAnswersAsFreshOnes)
{
    RandomNurbs random(4711);
    std::vector<Surface> surfaces{wavy_patch(), revolution(line({1, 0, 0}, {1, 0, 1}))};
    for (const std::uint64_t degree : {1, 2, 3, 5}) {
        surfaces.push_back(Surface{random.surface(degree, degree, true, true)});
    }
    for (std::size_t si = 0; si < surfaces.size(); ++si) {
        const Surface& s = surfaces[si];
        const SurfaceDomain d = surface_domain(s);
        SurfaceInverter shared(s);
        for (int k = 0; k < 12; ++k) {
            const double u = d.u0 + (d.u1 - d.u0) * (0.05 + 0.08 * k), v = d.v1 - (d.v1 - d.v0) * (0.07 * k);
            // On the surface, then off it, and now and then far away.
            const Vec3 target = evaluate_surface_point(s, u, v) + Vec3{0.0, 0.01 * (k % 3), k % 5 == 4 ? 50.0 : 0.0};
            SurfaceInverter fresh(s);
            EXPECT_EQ(shared(target, std::nullopt), fresh(target, std::nullopt)) << "surface " << si << " target " << k;
        }
    }
}

// The point an answer brings along is the one its caller would evaluate
// there, and the answer is the plain call's, hinted or not, on the surface,
// off it and far away, walking along it as edge samplers do.
TEST(InvertGeneral, AnswerPointsAreTheSurfacePointsAtTheAnswers)
{
    RandomNurbs random(912);
    const double c = std::cos(kPi / 3), sn = std::sin(kPi / 3);
    std::vector<Surface> surfaces{
        wavy_patch(), revolution(line({1, 0, 0}, {1, 0, 1})),
        Surface{Surface::Sum{line({0, 0, 0}, {3, 0, 0}), Curve{Curve::Circle{1.0, 0, kPi / 2, Frame{}}}, {0, 0, 7}}},
        Surface{nurbs_surface_new(1, 1, 3, 2, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {1 + c, 0, sn}, {1 + c, 1, sn}},
                                  std::nullopt, {0, 0, 0.05, 1, 1}, {0, 0, 1, 1})},
        Surface{Surface::Cylinder{rotated_frame(), 2.0}}};
    for (const std::uint64_t degree : {1, 2, 3, 5}) {
        surfaces.push_back(Surface{random.surface(degree, degree + 1, degree % 2 == 1, degree > 1)});
    }
    int with_point = 0;
    for (std::size_t si = 0; si < surfaces.size(); ++si) {
        const Surface& s = surfaces[si];
        const SurfaceDomain d = surface_domain(s);
        SurfaceInverter walker(s);
        std::optional<Vec2> hint;
        for (int k = 0; k < 24; ++k) {
            const double u = d.u0 + (d.u1 - d.u0) * (0.02 + 0.04 * k), v = d.v0 + (d.v1 - d.v0) * (0.9 - 0.035 * k);
            const Vec3 target =
                evaluate_surface_point(s, u, v) + Vec3{0.0, 0.003 * (k % 4), k % 7 == 6 ? 40.0 : 0.0};
            const SurfaceInverter::Answer a = walker.answer(target, hint);
            const Vec2 plain = SurfaceInverter(s)(target, hint);
            EXPECT_TRUE(same_bits(a.uv, plain)) << "surface " << si << " target " << k;
            if (a.point) {
                ++with_point;
                EXPECT_TRUE(same_bits(*a.point, evaluate_surface_point(s, a.uv.x, a.uv.y)))
                    << "surface " << si << " target " << k;
            }
            hint = k % 5 == 3 ? std::nullopt : std::optional<Vec2>(a.uv);
        }
    }
    EXPECT_GT(with_point, 100);
}

// A caller that stepped on the surface itself (without a row cache) may tell
// the inverter the point and tangents it found at the hint: the search then
// starts from them. Told in the search's own rectangle they are the ones it
// would evaluate, so every answer and point stays a fresh inverter's; told in
// another rectangle they must be passed over. Random sheets with creases,
// rational and not, targets on and off them and far away.
TEST(InvertGeneral, TangentsToldByACallerChangeNoAnswer)
{
    RandomNurbs random(5150);
    for (int shape = 0; shape < 12; ++shape) {
        const Surface s{random.surface(random.integer(1, 4), random.integer(1, 4), shape % 2 == 0, shape % 3 == 0)};
        const SurfaceDomain d = surface_domain(s);
        const Vec2 lo{std::min(d.u0, d.u1), std::min(d.v0, d.v1)}, hi{std::max(d.u0, d.u1), std::max(d.v0, d.v1)};
        const NewtonRectangle own{lo, hi, {(hi.x - lo.x) * 1e-5 + 1e-9, (hi.y - lo.y) * 1e-5 + 1e-9}};
        const NewtonRectangle other{lo, hi, {own.h.x * 3.0, own.h.y * 3.0}};
        SurfaceInverter told(s);
        for (int k = 0; k < 16; ++k) {
            const Vec2 at{random.uniform(lo.x, hi.x), random.uniform(lo.y, hi.y)};
            // Hints on the border (the derivatives scaled there) now and then.
            const Vec2 hint{k % 5 == 0 ? lo.x : std::clamp(at.x + random.uniform(-0.05, 0.05), lo.x, hi.x),
                            std::clamp(at.y + random.uniform(-0.05, 0.05), lo.y, hi.y)};
            const Vec3 target = evaluate_surface_point(s, at.x, at.y) + Vec3{0.0, 0.0, k % 4 == 1 ? 1e-2 : 0.0} +
                                Vec3{k % 7 == 6 ? 30.0 : 0.0, 0.0, 0.0};
            const NewtonRectangle& box = k % 3 == 2 ? other : own;
            told.know_tangents(box, hint, surface_point_and_tangents(s, nullptr, box, hint));
            const SurfaceInverter::Answer a = told.answer(target, hint);
            const SurfaceInverter::Answer fresh = SurfaceInverter(s).answer(target, hint);
            ASSERT_TRUE(same_bits(a.uv, fresh.uv)) << "shape " << shape << " target " << k;
            ASSERT_EQ(a.point.has_value(), fresh.point.has_value()) << "shape " << shape << " target " << k;
            if (a.point) {
                EXPECT_TRUE(same_bits(*a.point, *fresh.point)) << "shape " << shape << " target " << k;
            }
        }
    }
}

// A refinement reads the point and tangents kept at earlier answers where it
// starts and evaluates the rest afresh: each step and the answer, its
// distance, the number of steps and the last point evaluated are those of the
// refinement that keeps nothing, with the row cache and without. Random
// sheets, rational and not, with repeated knots; starts on knots, on the
// border, beyond the domain and NaN; kept answers at the start, beside it
// (one coordinate the same) and elsewhere; targets on, off and far from the sheet.
TEST(RefineSurfaceParameters, KeptAnswersChangeNoStep)
{
    RandomNurbs random(6262);
    for (int shape = 0; shape < 16; ++shape) {
        const NurbsSurface n = random.surface(random.integer(1, 5), random.integer(1, 5), shape % 2 == 0, shape % 4 < 2);
        const Surface s{n};
        const std::uint64_t p = n.degree_u, q = n.degree_v;
        const double u0 = n.knots_u[p], u1 = n.knots_u[n.count_u], v0 = n.knots_v[q], v1 = n.knots_v[n.count_v];
        for (int k = 0; k < 14; ++k) {
            const Vec2 at{random.uniform(u0, u1), random.uniform(v0, v1)};
            const Vec3 target = evaluate_surface_point(s, at.x, at.y) + Vec3{0.0, k % 3 == 1 ? 1e-2 : 0.0, 0.0} +
                                Vec3{0.0, 0.0, k % 7 == 6 ? 25.0 : 0.0};
            const double knot_u = n.knots_u[random.integer(p, n.count_u)];
            const Vec2 starts[] = {
                {knot_u, std::clamp(at.y + 0.03, v0, v1)},
                {u0, at.y},
                {at.x + 0.02, v1},
                {u1 + 0.5, v0 - 0.25},
                {kNaN, at.y},
                {std::clamp(at.x - 0.04, u0, u1), std::clamp(at.y + 0.01, v0, v1)},
            };
            const Vec2 start = starts[k % 6];
            for (const bool cached : {false, true}) {
                const std::string where = "shape " + std::to_string(shape) + " target " + std::to_string(k) +
                                          (cached ? " with rows" : "");
                std::optional<NurbsRowCache> rows;
                SurfacePointAt plain_last, kept_last;
                SurfaceSearchContext plain = make_surface_search_context(s, target);
                plain.stop_length = (length(target) + 1.0) * 1e-6;
                if (cached) plain.rows = &rows.emplace(n);
                plain.last_point = &plain_last;
                SurfaceSearchContext kept = plain;
                kept.last_point = &kept_last;
                SurfaceTangentsMemo memo;
                const NewtonRectangle box{{plain.u_min, plain.v_min}, {plain.u_max, plain.v_max}, {plain.hu, plain.hv}};
                // Kept where a walk would leave them: one beside the start, then the start itself.
                const Vec2 beside{std::clamp(at.x, u0, u1), start.y};
                memo.keep(box, beside, surface_point_and_tangents(s, nullptr, box, beside));
                if (k % 2 == 0) memo.keep(box, start, surface_point_and_tangents(s, nullptr, box, start));
                kept.tangents = &memo;
                const RefinedSurfaceParameters a = refine_surface_parameters(plain, start);
                const RefinedSurfaceParameters b = refine_surface_parameters(kept, start);
                EXPECT_TRUE(same_bits(a.uv, b.uv)) << where;
                EXPECT_TRUE(same_bits(a.distance_squared, b.distance_squared)) << where;
                EXPECT_EQ(a.stationary, b.stationary) << where;
                EXPECT_EQ(a.steps, b.steps) << where;
                ASSERT_EQ(plain_last.set, kept_last.set) << where;
                EXPECT_TRUE(same_bits(plain_last.uv, kept_last.uv)) << where;
                EXPECT_TRUE(same_bits(plain_last.point, kept_last.point)) << where;
            }
        }
    }
}

TEST(InvertGeneral, PointsOnRandomSheetsComeBack)
{
    // Wavy sheets of every pair of degrees, clamped and not, rational and not,
    // with repeated knots (creases in degree 1 or at knots repeated degree
    // times). The refinement stops within 1e-9 absolute, hence the floor of 1
    // under the size.
    RandomNurbs random(77);
    int variant = 0;
    for (std::uint64_t p = 1; p <= 9; ++p) {
        for (std::uint64_t q = 1; q <= 9; ++q, ++variant) {
            const bool clamped = variant % 2 == 0, rational = variant / 2 % 2 == 1;
            const NurbsSurface n = random.surface(p, q, clamped, rational);
            const Surface s{n};
            const double tol = 1e-9 * std::max(sampled_size(n), 1.0);
            for (int k = 0; k < 6; ++k) {
                const double u = random.uniform(n.knots_u[p], n.knots_u[n.count_u]);
                const double v = random.uniform(n.knots_v[q], n.knots_v[n.count_v]);
                const Vec3 x = evaluate_surface_point(s, u, v);
                const Vec2 found = surface_parameters_of_point_forward(s, x);
                EXPECT_LE(distance(evaluate_surface_point(s, found.x, found.y), x), tol)
                    << "degrees " << p << ", " << q << (clamped ? " clamped" : " unclamped")
                    << (rational ? " rational" : "") << " at " << u << ", " << v;
            }
        }
    }
}

TEST(RefineSurfaceParameters, BorderPointsComeBackInAFewSteps)
{
    // Random sheets, half of them with a u range 1000 times their v range
    // (then the u slope is 1000 times smaller: damped by the v slope, the u
    // steps came out halved), and targets at border and corner parameters,
    // where a slope halved by the border overshot: from a start inside, the
    // steps must settle in a few, on the parameters of the target.
    RandomNurbs random(5);
    for (int sheet = 0; sheet < 24; ++sheet) {
        NurbsSurface n = random.surface(1 + sheet % 4, 2 + sheet % 3, true, sheet % 3 == 0);
        if (sheet % 2 == 1) {
            for (double& k : n.knots_u) k *= 1000.0;
        }
        const Surface s{n};
        const double u0 = n.knots_u[n.degree_u], u1 = n.knots_u[n.count_u];
        const double v0 = n.knots_v[n.degree_v], v1 = n.knots_v[n.count_v];
        for (int k = 0; k < 12; ++k) {
            // Targets on the border or a corner from a start inside; from
            // k = 8 on, targets just inside (within the difference step)
            // from a start on the border.
            const bool corner = k % 2 == 1, from_border = k >= 8;
            const double border_u = k % 4 < 2 ? u0 : u1, inward = border_u == u0 ? 1.0 : -1.0;
            const double hu = (u1 - u0) * 1e-5 + 1e-9;
            const double u = from_border ? border_u + inward * 0.6 * hu : border_u;
            const double v = corner ? (k % 8 < 4 ? v0 : v1) : random.uniform(v0, v1);
            const Vec3 target = evaluate_surface_point(s, u, v);
            SurfaceSearchContext ctx = make_surface_search_context(s, target);
            ctx.stop_length = (std::min(length(target), distance(target, evaluate_surface_point(s, u0, v0))) + 1.0) * 1e-6;
            const Vec2 start = from_border ? Vec2{border_u, v + 0.01 * (v1 - v0) * (v == v1 ? -1.0 : 1.0)}
                                           : Vec2{u + inward * 0.01 * (u1 - u0),
                                                  corner ? v + (v == v0 ? 0.01 : -0.01) * (v1 - v0) : v};
            const RefinedSurfaceParameters r = refine_surface_parameters(ctx, start);
            const std::string where = "sheet " + std::to_string(sheet) + " target " + std::to_string(k);
            EXPECT_LE(r.steps, 5) << where;
            // The last step, shorter than the stop length, is still taken:
            // it lands far nearer than that, though not always to rounding.
            EXPECT_LE(std::sqrt(r.distance_squared), 1e-2 * ctx.stop_length) << where;
            EXPECT_LE(std::fabs(r.uv.x - u), 1e-7 * (u1 - u0)) << where;
            EXPECT_LE(std::fabs(r.uv.y - v), 1e-7 * (v1 - v0)) << where;
        }
    }
}

TEST(SurfaceCreaseLines, KnotsRepeatedToTheDegreeAndCurveBreakpoints)
{
    // Degree 1 in u: every interior knot; degree 2 in v: only the knot repeated twice.
    const std::vector<Vec3> net(4 * 6);
    const Surface nurbs{nurbs_surface_new(1, 2, 4, 6, net, std::nullopt, {0, 0, 0.3, 0.6, 1, 1},
                                          {0, 0, 0, 0.25, 0.5, 0.5, 1, 1, 1})};
    EXPECT_EQ(surface_crease_lines(nurbs), (std::pair{std::vector<double>{0.3, 0.6}, std::vector<double>{0.5}}));
    Surface broken = nurbs;
    broken.as<Surface::Nurbs>()->knots_v.pop_back();
    EXPECT_EQ(surface_crease_lines(broken), (std::pair{std::vector<double>{}, std::vector<double>{}}));

    // A polyline profile turned about z: its inner points are creases in v; the
    // reversed curve range maps them in falling order, and they come back sorted.
    const Curve polyline{Curve::Sampled{{{1, 0, 0}, {2, 0, 1}, {1, 0, 2}, {1, 0, 3}}, {0, 1, 2, 3}}};
    Surface turned = revolution(polyline);
    turned.as<Surface::Revolution>()->curve_range = {3, 0};
    EXPECT_EQ(surface_crease_lines(turned), (std::pair{std::vector<double>{}, std::vector<double>{1, 2}}));
    EXPECT_EQ(surface_crease_lines(Surface{Surface::Sphere{Frame{}, 1.0}}),
              (std::pair{std::vector<double>{}, std::vector<double>{}}));
}

TEST(InvertGeneral, ZeroDirectionExtrusionUsesTheGeneralSearch)
{
    const Surface e{Surface::Extrusion{Curve{Curve::Circle{1.0, 0, kPi, Frame{}}}, {0, 0, 0}}};
    const Vec2 uv = surface_parameters_of_point_forward(e, {0, 3, 0});
    EXPECT_NEAR(uv.x, kPi / 2, 1e-6);
}

TEST(InvertGeneral, UnreadableDomainsAreInternalErrors)
{
    Surface nan_range = revolution(line({1, 0, 0}, {1, 0, 1}));
    nan_range.as<Surface::Revolution>()->angle_parameter_range = {kNaN, 1.0};
    EXPECT_THROW(surface_parameters_of_point_forward(nan_range, {1, 0, 0.5}), InternalError);
    Surface short_knots = wavy_patch();
    short_knots.as<Surface::Nurbs>()->knots_u.resize(3);
    EXPECT_THROW(surface_parameters_of_point_forward(short_knots, {0, 0, 0}), InternalError);
}

}  // namespace
}  // namespace morvalden
