#include "brep_model/trimmed_brep/edge_surface_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/nurbs/surface_derivatives.h"
#include "core/nurbs/surface_inversion.h"
#include "support/expect_geometry.h"
#include "support/plain_nurbs_pass.h"
#include "support/random_nurbs.h"
#include "support/same_bits.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

using test::kPi;

TEST(SurfaceParametersNearGuess, NewtonFromAGoodGuessAndTheGeneralInversionOtherwise)
{
    const Surface tube = test::nurbs_tube(1.0, 1.0);
    const Vec3 p = evaluate_surface_point(tube, 0.3, 0.4);
    // On the point already: the guess comes back as it is.
    EXPECT_EQ(surface_parameters_near_guess(tube, p, Vec2{0.3, 0.4}, 1e-6), (Vec2{0.3, 0.4}));
    const Vec2 near = surface_parameters_near_guess(tube, p, Vec2{0.31, 0.38}, 1e-6);
    EXPECT_NEAR(distance(evaluate_surface_point(tube, near.x, near.y), p), 0.0, 1e-6);
    // From the antipode the iteration stalls far away: the general inversion answers.
    const Vec2 far = surface_parameters_near_guess(tube, p, Vec2{0.8, 0.4}, 1e-6);
    EXPECT_NEAR(far.x, 0.3, 1e-6);
    EXPECT_NEAR(far.y, 0.4, 1e-6);
    // A NaN domain bound cannot be clamped into.
    Surface broken = tube;
    broken.as<Surface::Nurbs>()->knots_u.back() = std::nan("");
    broken.as<Surface::Nurbs>()->knots_u[9] = std::nan("");
    EXPECT_THROW(surface_parameters_near_guess(broken, p, Vec2{0.3, 0.4}, 1e-6), InternalError);
}

// A memo kept over many searches on one surface changes no answer, and the
// point handed back is the surface's point at the answer, to the bit: after
// Newton steps that succeed, after ones that fail, and without a guess.
TEST(SurfaceParametersNearGuess, AMemoKeepsEveryAnswer)
{
    const Surface tube = test::nurbs_tube(1.0, 1.0);
    GuessSearchMemo memo;
    const auto bits = [](Vec2 a) { return std::array{std::bit_cast<std::uint64_t>(a.x), std::bit_cast<std::uint64_t>(a.y)}; };
    const auto point_bits = [](Vec3 a) {
        return std::array{std::bit_cast<std::uint64_t>(a.x), std::bit_cast<std::uint64_t>(a.y),
                          std::bit_cast<std::uint64_t>(a.z)};
    };
    struct Case {
        Vec2 at;
        std::optional<Vec2> guess;
    };
    for (const Case& c : {Case{{0.3, 0.4}, Vec2{0.31, 0.38}}, Case{{0.3, 0.4}, Vec2{0.8, 0.4}},
                          Case{{0.65, 0.9}, std::nullopt}, Case{{0.1, 0.05}, Vec2{0.12, 0.1}}}) {
        const Vec3 p = evaluate_surface_point(tube, c.at.x, c.at.y) + Vec3{0, 0, 1e-9};
        const Vec2 fresh = surface_parameters_near_guess(tube, p, c.guess, 1e-6);
        const SurfacePlace kept = surface_place_near_guess(tube, p, c.guess, 1e-6, memo);
        EXPECT_EQ(bits(kept.uv), bits(fresh));
        EXPECT_EQ(point_bits(kept.point), point_bits(evaluate_surface_point(tube, fresh.x, fresh.y)));
        EXPECT_EQ(bits(surface_parameters_near_guess(tube, p, c.guess, 1e-6, memo)), bits(fresh));
    }
    EXPECT_TRUE(memo.domain && memo.corner);
}

// A walk along an edge guesses each point from the previous answer, so a
// search starts where the last one stopped and takes its first step from the
// memo: every answer and point stays that of a fresh search, on random wavy
// sheets (creases, rational nets) with steps both short and long enough to
// fail back to the general inversion, off-surface points, and guesses
// beside the last answer.
TEST(SurfaceParametersNearGuess, AMemoKeepsEveryAnswerOfAWalk)
{
    const auto bits = [](Vec2 a) { return std::array{std::bit_cast<std::uint64_t>(a.x), std::bit_cast<std::uint64_t>(a.y)}; };
    const auto point_bits = [](Vec3 a) {
        return std::array{std::bit_cast<std::uint64_t>(a.x), std::bit_cast<std::uint64_t>(a.y),
                          std::bit_cast<std::uint64_t>(a.z)};
    };
    RandomNurbs random(20240611);
    for (int shape = 0; shape < 12; ++shape) {
        const Surface s{random.surface(random.integer(1, 3), random.integer(1, 3), shape % 2 == 0, shape % 3 == 0)};
        const SurfaceDomain d = surface_domain(s);
        GuessSearchMemo memo;
        std::optional<Vec2> guess_kept, guess_fresh;
        Vec2 at{random.uniform(d.u0, d.u1), random.uniform(d.v0, d.v1)};
        for (int step = 0; step < 60; ++step) {
            const double reach = step % 7 == 0 ? 0.3 : 0.02;
            at.x = std::clamp(at.x + random.uniform(-reach, reach) * (d.u1 - d.u0), d.u0, d.u1);
            at.y = std::clamp(at.y + random.uniform(-reach, reach) * (d.v1 - d.v0), d.v0, d.v1);
            const Vec3 p = evaluate_surface_point(s, at.x, at.y) + Vec3{0, 0, step % 5 == 0 ? 1e-3 : 0.0};
            const SurfacePlace kept = surface_place_near_guess(s, p, guess_kept, 1e-4, memo);
            GuessSearchMemo fresh_memo;
            const SurfacePlace fresh = surface_place_near_guess(s, p, guess_fresh, 1e-4, fresh_memo);
            ASSERT_EQ(bits(kept.uv), bits(fresh.uv)) << "shape " << shape << " step " << step;
            ASSERT_EQ(point_bits(kept.point), point_bits(fresh.point)) << "shape " << shape << " step " << step;
            // Now and then the next guess is not where the last search stopped.
            const Vec2 nudge = step % 4 == 3 ? Vec2{1e-3 * (d.u1 - d.u0), 0.0} : Vec2{0.0, 0.0};
            guess_kept = kept.uv + nudge;
            guess_fresh = fresh.uv + nudge;
        }
        EXPECT_TRUE(memo.last_step);
    }
}

// Steps from a guess toward a point past an extrusion's ends, farther from
// every point of it than they may land, are left out: the answer and its
// point stay those of the search that takes the steps and then falls back to
// the general inversion (a memo that knows no bound for the surface), to the
// bit, for targets inside, just past the ends within reach and far past them,
// on NURBS, circle and ellipse profiles.
TEST(SurfaceParametersNearGuess, StepsPastAnExtrusionsEndAreLeftOutOnlyWhereTheyCannotLand)
{
    RandomNurbs random(20261217);
    const Frame tilted{{0.5, -1.0, 0.25}, {0.8, 0.6, 0.0}, {-0.36, 0.48, 0.8}, {0.48, -0.64, 0.6}};
    const std::vector<Surface> extrusions{
        Surface{Surface::Extrusion{Curve{random.curve(3, true, true)}, {0.2, -0.1, 2.0}}},
        Surface{Surface::Extrusion{Curve{random.curve(2, true, false)}, {0.0, 0.0, -0.5}}},
        Surface{Surface::Extrusion{Curve{Curve::Circle{1.5, -kPi, kPi, tilted}}, {0.3, 0.2, 1.0}}},
        Surface{Surface::Extrusion{Curve{Curve::Ellipse{2.0, 0.5, 0.0, kPi, Frame{}}}, {0.1, 0.2, -3.0}}},
    };
    int left_out = 0, stepped = 0;
    for (const Surface& s : extrusions) {
        const auto& e = *s.as<Surface::Extrusion>();
        const SurfaceDomain d = surface_domain(s);
        const double len = length(e.direction);
        for (int k = 0; k < 120; ++k) {
            const double reach = std::array{1e-6, 1e-3, 0.05}[k % 3];
            const double u = random.uniform(d.u0, d.u1);
            // Inside, just past an end by a part of the reach, or well past it
            // (and past the bend of the profile along the direction).
            const double past = (std::array{0.0, 0.5, 0.99, 1.5, 40.0}[k % 5] * reach + (k % 5 == 4 ? 3.0 : 0.0)) / len;
            const double v = k % 5 == 0 ? random.uniform(0.0, 1.0) : (k % 2 == 0 ? 1.0 + past : -past);
            const Vec3 p = evaluate_curve_point(e.profile, u) + v * e.direction;
            const Vec2 guess{u + random.uniform(-0.05, 0.05) * (d.u1 - d.u0), v + random.uniform(-0.05, 0.05)};
            GuessSearchMemo memo;
            GuessSearchMemo every_step;
            every_step.extrusion_heights.emplace();
            const SurfacePlace found = surface_place_near_guess(s, p, guess, reach, memo);
            const SurfacePlace plain = surface_place_near_guess(s, p, guess, reach, every_step);
            const auto surface = &s - extrusions.data();
            ASSERT_TRUE(same_bits(found.uv, plain.uv)) << "surface " << surface << " case " << k;
            ASSERT_TRUE(same_bits(found.point, plain.point)) << "surface " << surface << " case " << k;
            ASSERT_TRUE(memo.extrusion_heights && *memo.extrusion_heights);
            (memo.first_step ? stepped : left_out) += 1;
        }
    }
    EXPECT_GT(left_out, 80);
    EXPECT_GT(stepped, 100);
}

TEST(SurfaceUnitNormal, NoneWhereTheSurfaceHasNoNormal)
{
    const Surface cone = test::standard_cone(1.0, -kPi / 4);  // apex at v = 1
    EXPECT_FALSE(surface_unit_normal(cone, 0.3, 1.0));
    EXPECT_TRUE(surface_unit_normal(cone, 0.3, 0.5));
    // The sphere's pole keeps its analytic normal.
    const auto pole = surface_unit_normal(test::standard_sphere(2.0), 0.3, kPi / 2);
    ASSERT_TRUE(pole);
    expect_near(*pole, {0, 0, 1});
    // A NURBS patch whose first row collapses to one point.
    const Surface fan{nurbs_surface_new(1, 1, 2, 2, {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, std::nullopt,
                                        {0, 0, 1, 1}, {0, 0, 1, 1})};
    EXPECT_FALSE(surface_unit_normal(fan, 0.0, 0.5));
    EXPECT_TRUE(surface_unit_normal(fan, 0.5, 0.5));
    // A point on the axis of a surface of revolution.
    Surface::Revolution r{Curve{Curve::Line{{0, 0, 0}, {1, 0, 1}}}, {0, 0, 0}, {0, 0, 1}};
    r.curve_range = {0, 1};
    r.angle_parameter_range = {0, 1};
    r.angle_range = {0, 2 * kPi};
    const Surface revolution{r};
    EXPECT_FALSE(surface_unit_normal(revolution, 0.3, 0.0));
    EXPECT_TRUE(surface_unit_normal(revolution, 0.3, 0.5));
}

TEST(SurfacePointAndUnitNormal, SameBitsAsThePointAndTheNormalAlone)
{
    Surface::Revolution r{Curve{Curve::Line{{0, 0, 0}, {1, 0, 1}}}, {0, 0, 0}, {0, 0, 1}};
    r.curve_range = {0, 1};
    r.angle_parameter_range = {0, 1};
    r.angle_range = {0, 2 * kPi};
    const Surface fan{nurbs_surface_new(1, 1, 2, 2, {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, std::nullopt,
                                        {0, 0, 1, 1}, {0, 0, 1, 1})};
    const std::vector<Surface> surfaces{test::standard_plane(),          test::standard_cone(1.0, -kPi / 4),
                                        test::standard_sphere(2.0),      test::nurbs_tube(1.0, 2.0),
                                        fan,                             Surface{r},
                                        test::standard_cylinder(1.5),    Surface{Surface::Torus{Frame{}, 3.0, 0.5}}};
    const auto bits = [](Vec3 p) {
        return std::array{std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y),
                          std::bit_cast<std::uint64_t>(p.z)};
    };
    for (const Surface& s : surfaces) {
        // The cone's apex, the fan's collapsed row and the revolution's axis give no normal.
        for (double u : {0.0, 0.3, 0.5}) {
            for (double v : {0.0, 0.5, 1.0}) {
                const SurfacePointNormal both = surface_point_and_unit_normal(s, u, v);
                const std::optional<Vec3> normal = surface_unit_normal(s, u, v);
                EXPECT_EQ(bits(both.point), bits(evaluate_surface_point(s, u, v))) << surface_kind_name(s) << " " << u << " " << v;
                ASSERT_EQ(both.normal.has_value(), normal.has_value()) << surface_kind_name(s) << " " << u << " " << v;
                if (!normal) continue;
                EXPECT_EQ(bits(*both.normal), bits(*normal)) << surface_kind_name(s) << " " << u << " " << v;
            }
        }
    }
}

// Cones of many semi-angles, each asked at its apex, beside it, along both
// nappes and at values that are not numbers: the point and the normal taken
// together keep the bits of the two alone, and the apex still has no normal.
TEST(SurfacePointAndUnitNormal, ConesKeepTheBitsOfThePointAndTheNormalAlone)
{
    RandomNurbs random(17);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Surface::Cone> cones;
    for (const double angle : {0.0, -0.0, 1e-300, kPi / 4, -kPi / 4, kPi / 2, 1.5, -1.5, nan, inf})
        cones.push_back(Surface::Cone{Frame{}, 1.0, angle});
    for (int k = 0; k < 20; ++k) {
        Frame f;
        f.origin = {random.uniform(-5, 5), random.uniform(-5, 5), random.uniform(-5, 5)};
        cones.push_back(Surface::Cone{f, random.uniform(0, 4), random.uniform(-1.5, 1.5)});
    }
    // Any NaN matches any NaN: which operand's NaN a sum passes on is the
    // compiler's choice of operand order, not the evaluator's.
    const auto same = [](Vec3 a, Vec3 b) {
        const auto one = [](double x, double y) { return (x != x && y != y) || same_bits(x, y); };
        return one(a.x, b.x) && one(a.y, b.y) && one(a.z, b.z);
    };
    int apexes = 0;
    for (const Surface::Cone& cone : cones) {
        const Surface s{cone};
        // v where the radius r + v tan a vanishes, and the values either side of it.
        const double apex = -cone.radius / std::tan(cone.semi_angle);
        for (const double u : {0.0, 0.7, -2.5, 1e9, nan}) {
            for (const double v : {apex, std::nextafter(apex, inf), std::nextafter(apex, -inf), 0.0, 2.0, -3.0,
                                   random.uniform(-9, 9), inf, nan}) {
                const SurfacePointNormal both = surface_point_and_unit_normal(s, u, v);
                const std::optional<Vec3> normal = surface_unit_normal(s, u, v);
                const std::string at = std::to_string(cone.semi_angle) + " at " + std::to_string(u) + ", " + std::to_string(v);
                EXPECT_TRUE(same(both.point, evaluate_surface_point(s, u, v))) << at;
                ASSERT_EQ(both.normal.has_value(), normal.has_value()) << at;
                if (!normal) {
                    if (std::isfinite(v)) ++apexes;
                    continue;
                }
                EXPECT_TRUE(same(*both.normal, *normal)) << at;
            }
        }
    }
    // The apex is met on the cones whose apex is a finite value of v.
    EXPECT_GT(apexes, 20);
}

// The one-pass normals of a NURBS surface against the plain pass over its
// net, on random nets of degrees 1 to 8 each way (8 takes the plain pass),
// rational or not, with repeated knots, with a row or a column collapsed to
// a pole and with zero weights, at every knot, inside spans, past both ends
// and at NaN.
TEST(SurfacePointAndUnitNormal, NurbsNormalsHaveTheBitsOfThePlainPass)
{
    RandomNurbs random(61);
    const auto bits = [](Vec3 p) {
        return std::array{std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y),
                          std::bit_cast<std::uint64_t>(p.z)};
    };
    int normals = 0, none = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const std::uint64_t p = random.integer(1, 8), q = random.integer(1, 8);
        NurbsSurface n = random.degenerate_surface(p, q);
        const Surface s{n};
        for (const double u : random.probe_parameters(n.knots_u, p, n.count_u)) {
            for (const double v : random.probe_parameters(n.knots_v, q, n.count_v)) {
                const PlainNurbsPass plain = plain_nurbs_pass(n, u, v);
                const std::optional<Vec3> plain_normal =
                    plain.derivatives ? nurbs_unit_normal(plain.derivatives->first, plain.derivatives->second)
                                      : std::nullopt;
                const SurfacePointNormal both = surface_point_and_unit_normal(s, u, v);
                const std::optional<Vec3> normal = surface_unit_normal(s, u, v);
                const std::string at = "degrees " + std::to_string(p) + "x" + std::to_string(q) + " trial " +
                                       std::to_string(trial) + " at " + std::to_string(u) + ", " + std::to_string(v);
                EXPECT_EQ(bits(both.point), bits(dehomogenize(plain.point))) << at;
                ASSERT_EQ(both.normal.has_value(), plain_normal.has_value()) << at;
                ASSERT_EQ(normal.has_value(), plain_normal.has_value()) << at;
                if (!plain_normal) {
                    ++none;
                    continue;
                }
                ++normals;
                EXPECT_EQ(bits(*both.normal), bits(*plain_normal)) << at;
                EXPECT_EQ(bits(*normal), bits(*plain_normal)) << at;
            }
        }
    }
    // Most places have a normal, and the poles, zero weights and NaN give some none.
    EXPECT_GT(normals, 10000);
    EXPECT_GT(none, 1000);
}

TEST(ProjectPolylineToSurface, ThreadsTheHintAlongTheSeamOfAClosedSurface)
{
    const Surface tube = test::nurbs_tube(1.0, 1.0);
    std::vector<Vec3> points;
    for (const double u : {0.9, 0.95, 0.999, 0.02, 0.07}) points.push_back(evaluate_surface_point(tube, u, 0.5));
    std::optional<Vec2> hint;
    const std::vector<Vec2> uv = project_polyline_to_surface(tube, points, 1e-3, hint);
    ASSERT_EQ(uv.size(), points.size());
    for (std::size_t i = 0; i < uv.size(); ++i) {
        EXPECT_NEAR(distance(evaluate_surface_point(tube, uv[i].x, uv[i].y), points[i]), 0.0, 1e-7);
    }
    EXPECT_EQ(hint, uv.back());

    // The points evaluated on the way are those at the answers, to the bit.
    std::optional<Vec2> again;
    SurfaceInverter invert(tube);
    std::vector<std::optional<Vec3>> at;
    EXPECT_EQ(project_polyline_to_surface(invert, tube, points, 1e-3, again, &at), uv);
    ASSERT_EQ(at.size(), points.size());
    // From the third point on each has one; the first two where the search left it.
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (i >= 2) {
            ASSERT_TRUE(at[i]);
        }
        if (at[i]) {
            EXPECT_EQ(*at[i], evaluate_surface_point(tube, uv[i].x, uv[i].y)) << i;
        }
    }
}

TEST(ProjectPolylineToSurface, KnownAnswersStandOnlyForTheirOwnQuestions)
{
    // Points near a closed NURBS tube and a cylinder (some far enough off to
    // be retried), projected with and without known answers. The known ones
    // are a second inverter's, asked along the points from the previous
    // answer as the projection asks, from a first hint that may match the
    // projection's or not; some ask about a point moved by a rounding step
    // or with a hint a turn away (on these surfaces that moves the answer by
    // a turn). The answers and points agree bit for bit.
    RandomNurbs random(53);
    const Surface tube = test::nurbs_tube(1.0, 1.0);
    const Surface cylinder = test::standard_cylinder(1.0);
    std::size_t matching = 0;
    for (int k = 0; k < 60; ++k) {
        const Surface& s = k % 2 == 0 ? tube : cylinder;
        std::vector<Vec3> points;
        double u = random.uniform(-1.0, 1.0);
        for (int i = 0; i < 12; ++i) {
            u += random.uniform(0.02, 0.3) * (k % 4 < 2 ? 1.0 : 1.0 / (2.0 * kPi));
            const double off = i % 5 == 3 ? 1e-3 : 1e-6;
            const Vec3 p = evaluate_surface_point(s, u, random.uniform(0.1, 0.9));
            points.push_back(p + Vec3{random.uniform(-off, off), random.uniform(-off, off), random.uniform(-off, off)});
        }
        const std::optional<Vec2> start = k % 3 == 0 ? std::nullopt : std::optional<Vec2>{Vec2{u, 0.5}};

        SurfaceInverter other(s);
        std::vector<KnownInversion> known;
        std::optional<Vec2> hint = k % 5 == 0 ? std::optional<Vec2>{Vec2{0.0, 0.0}} : start;
        for (std::size_t i = 0; i < points.size(); ++i) {
            Vec3 target = points[i];
            std::optional<Vec2> asked = hint;
            if (i % 4 == 1) target.x = std::nextafter(target.x, 2.0);
            if (i % 4 == 2 && asked) asked->x += 2.0 * kPi;
            const SurfaceInverter::Answer a = other.answer(target, asked);
            known.push_back({target, asked, a.uv, a.point});
            hint = other(points[i], hint);
        }

        const auto project = [&](std::span<const KnownInversion> given, std::vector<std::optional<Vec3>>& at) {
            SurfaceInverter invert(s);
            std::optional<Vec2> h = start;
            return project_polyline_to_surface(invert, s, points, 1e-3, h, &at, given);
        };
        std::vector<std::optional<Vec3>> want_at, got_at;
        const std::vector<Vec2> want = project({}, want_at), got = project(known, got_at);
        ASSERT_EQ(got.size(), want.size());
        ASSERT_EQ(got_at.size(), want_at.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_TRUE(same_bits(got[i], want[i])) << k << " " << i;
            ASSERT_EQ(got_at[i].has_value(), want_at[i].has_value()) << k << " " << i;
            if (want_at[i]) {
                EXPECT_TRUE(same_bits(*got_at[i], *want_at[i])) << k << " " << i;
            }
            const std::optional<Vec2> h = i == 0 ? start : std::optional<Vec2>{want[i - 1]};
            if (known[i].asks(points[i], h)) ++matching;
        }
    }
    EXPECT_GT(matching, 150u);  // many known answers are taken
}

TEST(FaceNormalsAtEdgePoint, FootprintsPerSurface)
{
    const Surface cylinder = test::standard_cylinder(1.0);
    const Surface plane = test::standard_plane();
    const Surface sphere = test::standard_sphere(1.0);
    const Vec3 p{1, 0, 0};
    std::vector<PartnerSample> partner{
        {{0, 1, 0}, {true, {kPi / 2, 0}, {0, 1, 0}}},
        {{1, 0, 0}, {true, {0, 0}, {1, 0, 0}}},
        {{0, -1, 0}, {true, {-kPi / 2, 0}, {0, -1, 0}}},
    };
    EdgeFootprintContext ctx;
    ctx.surfaces = {&cylinder, &plane, &sphere, &cylinder};
    ctx.hints = {std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    ctx.partners = {nullptr, nullptr, &partner, nullptr};
    ctx.cursors = {0, 0, 0, 0};
    ctx.reach = 1e-6;
    const std::vector<EdgeFootprint> f = face_normals_at_edge_point(ctx, p, {0, 0});
    ASSERT_EQ(f.size(), 4u);
    EXPECT_TRUE(f[0].has_normal);  // own surface, at the given (u, v)
    expect_near(f[0].normal, {1, 0, 0});
    EXPECT_FALSE(f[1].has_normal);  // planes bring no footprint
    EXPECT_TRUE(f[2].has_normal);  // the nearest partner sample
    EXPECT_EQ(f[2].uv, (Vec2{0, 0}));
    EXPECT_EQ(ctx.cursors[2], 1u);
    EXPECT_TRUE(f[3].has_normal);  // projected from the hint
    EXPECT_TRUE(ctx.hints[3]);
    // Beyond the reach of every partner sample: no footprint there.
    const std::vector<EdgeFootprint> g = face_normals_at_edge_point(ctx, {0.7071, 0.7071, 0}, {kPi / 4, 0});
    EXPECT_FALSE(g[2].has_normal);
    // Fewer hints than surfaces: only that many footprints.
    ctx.hints.resize(2);
    EXPECT_EQ(face_normals_at_edge_point(ctx, p, {0, 0}).size(), 2u);
}

}  // namespace
}  // namespace morvalden
