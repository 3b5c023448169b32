#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/nurbs/knots.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/nurbs/nurbs_surface.h"
#include "core/nurbs/surface_derivatives.h"
#include "support/expect_geometry.h"
#include "core/nurbs/nurbs_packing.h"
#include "core/nurbs/nurbs_row_cache.h"
#include "core/nurbs/surface_isocurve.h"
#include "support/plain_nurbs_pass.h"
#include "support/random_nurbs.h"
#include "support/same_bits.h"

namespace morvalden {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

NurbsSurface bilinear_patch()
{
    return nurbs_surface_new(1, 1, 2, 2, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}, std::nullopt, {0, 0, 1, 1},
                             {0, 0, 1, 1});
}

// Rational, cubic in u (5 rows, one interior knot) and quadratic in v (4 columns):
// different degrees and counts catch any exchange of the two directions.
NurbsSurface rational_patch()
{
    std::vector<Vec3> pts;
    std::vector<double> weights;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 4; ++j) {
            pts.push_back({i * 1.0 + 0.1 * j, j * 0.8 - 0.05 * i * i, std::sin(i * 1.3) + std::cos(j * 0.7)});
            weights.push_back(0.5 + 0.3 * ((i * 3 + j * 5) % 6));
        }
    }
    return nurbs_surface_new(3, 2, 5, 4, pts, weights, {0, 0, 0, 0, 0.4, 1, 1, 1, 1}, {2, 2, 2, 2.5, 3, 3, 3});
}

TEST(NurbsSurfaceDerivatives, MatchCentralDifferencesOfARationalPatch)
{
    const NurbsSurface s = rational_patch();
    const double h = 1e-6;
    for (double u : {0.05, 0.4, 0.71}) {
        for (double v : {2.1, 2.5, 2.93}) {
            const auto d = nurbs_surface_derivatives(s, u, v);
            ASSERT_TRUE(d.has_value());
            const Vec3 su = (evaluate_nurbs_surface(s, u + h, v) - evaluate_nurbs_surface(s, u - h, v)) / (2 * h);
            const Vec3 sv = (evaluate_nurbs_surface(s, u, v + h) - evaluate_nurbs_surface(s, u, v - h)) / (2 * h);
            expect_near(d->first, su, 1e-6 * (1 + length(su)));
            expect_near(d->second, sv, 1e-6 * (1 + length(sv)));
        }
    }
    // At the domain corners (clamped parameters) the one-sided difference agrees.
    const auto d = nurbs_surface_derivatives(s, 7.0, -1.0);
    ASSERT_TRUE(d.has_value());
    const Vec3 su = (evaluate_nurbs_surface(s, 1.0, 2.0) - evaluate_nurbs_surface(s, 1.0 - h, 2.0)) / h;
    const Vec3 sv = (evaluate_nurbs_surface(s, 1.0, 2.0 + h) - evaluate_nurbs_surface(s, 1.0, 2.0)) / h;
    expect_near(d->first, su, 1e-4 * (1 + length(su)));
    expect_near(d->second, sv, 1e-4 * (1 + length(sv)));
}

TEST(NurbsSurfaceNormal, BilinearPatchAndRationalCylinder)
{
    const NurbsSurface flat = bilinear_patch();
    for (double u : {0.0, 0.3, 1.0}) {
        for (double v : {0.0, 0.6, 1.0}) {
            const auto d = nurbs_surface_derivatives(flat, u, v);
            ASSERT_TRUE(d.has_value());
            expect_near(d->first, {1, 0, 0}, 1e-15);
            expect_near(d->second, {0, 1, 0}, 1e-15);
            EXPECT_EQ(nurbs_surface_normal(flat, u, v), (Vec3{0, 0, 1}));
        }
    }
    // Quarter of a unit cylinder: rational quadratic arcs in u, straight in v.
    const double w = std::sqrt(0.5);
    const NurbsSurface cyl = nurbs_surface_new(2, 1, 3, 2, {{1, 0, 0}, {1, 0, 2}, {1, 1, 0}, {1, 1, 2}, {0, 1, 0}, {0, 1, 2}},
                                               std::vector<double>{1, 1, w, w, 1, 1}, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1});
    for (double u : {0.0, 0.25, 0.5, 1.0}) {
        const Vec3 p = evaluate_nurbs_surface(cyl, u, 0.5);
        const Vec3 n = nurbs_surface_normal(cyl, u, 0.5);
        expect_near(n, Vec3{p.x, p.y, 0}, 1e-14);  // radial, pointing away from the axis
    }
}

TEST(NurbsSurfaceNormal, PoleRowFallsBackToTheNudgeIntoTheSurface)
{
    // Row 0 collapses onto an apex: Sv vanishes along u = 0.
    const std::vector<Vec3> pts{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {1, 1, 0.5}, {0, 1, 0}};
    const NurbsSurface cone = nurbs_surface_new(1, 2, 2, 3, pts, std::nullopt, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 1});
    const double eu = 1e-5 + 1e-9;
    for (double v : {0.0, 0.3, 0.5}) {
        EXPECT_FALSE(nurbs_surface_normal_from_derivatives(cone, 0.0, v).has_value());
        const auto nudged = nurbs_surface_normal_from_derivatives(cone, eu, v);
        ASSERT_TRUE(nudged.has_value());
        const Vec3 n = nurbs_surface_normal(cone, 0.0, v);
        expect_near(n, *nudged, 1e-15);
        EXPECT_NEAR(length(n), 1.0, 1e-15);
    }
}

TEST(NurbsSurfaceNormal, DegenerateAndBrokenSurfacesFallBackToZ)
{
    const NurbsSurface good = bilinear_patch();
    auto with = [&](auto change) {
        NurbsSurface s = good;
        change(s);
        return s;
    };
    struct Case {
        const char* name;
        NurbsSurface surface;
        bool has_derivatives;
    };
    const std::vector<Case> cases{
        {"all points coincide", with([](NurbsSurface& s) { s.control_points.assign(4, Vec3{3, 4, 5}); }), true},
        {"all weights zero", with([](NurbsSurface& s) { s.weights.assign(4, 0.0); }), false},
        {"invalid counts", with([](NurbsSurface& s) { s.weights.pop_back(); }), false},
        {"u knots too short", with([](NurbsSurface& s) { s.knots_u = {0}; }), false},
        {"no v knots", with([](NurbsSurface& s) { s.knots_v.clear(); }), false},
        {"inverted u domain", with([](NurbsSurface& s) { s.knots_u = {0, 1, 0, 1}; }), false},
        {"NaN v domain end", with([](NurbsSurface& s) { s.knots_v[2] = kNaN; }), false},
        {"no points at all", NurbsSurface{}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nurbs_surface_derivatives(c.surface, 0.5, 0.5).has_value(), c.has_derivatives) << c.name;
        EXPECT_FALSE(nurbs_surface_normal_from_derivatives(c.surface, 0.5, 0.5).has_value()) << c.name;
        for (double u : {0.0, 0.5, 1.0}) EXPECT_EQ(nurbs_surface_normal(c.surface, u, 0.5), (Vec3{0, 0, 1})) << c.name;
    }
    // A NaN parameter yields no derivative-based normal, and the fallbacks still give a unit vector.
    for (const auto& [u, v] : {std::pair{kNaN, 0.5}, std::pair{0.5, kNaN}, std::pair{kNaN, kNaN}}) {
        EXPECT_FALSE(nurbs_surface_normal_from_derivatives(rational_patch(), u, v).has_value());
        EXPECT_EQ(nurbs_surface_normal(rational_patch(), u, v), (Vec3{0, 0, 1}));
    }
}

// The normal straight from the homogeneous derivatives, which the row cache
// takes at every grid node, is the quotient rule then the unit normal, the
// same bits or none alike: weights at and about the zero threshold, NaN and
// infinite parts, derivatives parallel, vanishing or too large to normalise,
// and random vectors over weights of every sign and size.
TEST(NurbsUnitNormal, FromHomogeneousIsTheQuotientThenTheNormal)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Triple {
        Vec4 a, du, dv;
    };
    std::vector<Triple> cases{
        {{1, 2, 3, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}},
        {{1, 2, 3, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}},
        {{1, 2, 3, -0.0}, {1, 0, 0, 0}, {0, 1, 0, 0}},
        {{1, 2, 3, kNurbsZero}, {1, 0, 0, 0.5}, {0, 1, 0, 0}},
        {{1, 2, 3, kNurbsZero}, {1, 0, 0, 0}, {0, 1, 0, 0}},
        {{1, 2, 3, -kNurbsZero}, {1, 0, 0, 0}, {0, 1, 0, 0.5}},
        {{1, 2, 3, -1e-300}, {1, 0, 0, 0}, {0, 1, 0, 0}},
        {{1, 2, 3, 2 * kNurbsZero}, {1, 0, 0, 0}, {0, 1, 0, 0}},
        {{1, 2, 3, kNaN}, {1, 0, 0, 0}, {0, 1, 0, 0}},
        {{kNaN, 2, 3, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}},
        {{1, 2, 3, 1}, {kNaN, 0, 0, 0}, {0, 1, 0, 0}},
        {{1, 2, 3, 1}, {1, 0, 0, 0}, {0, 1, 0, kNaN}},
        {{1, 2, 3, 1}, {inf, 0, 0, 0}, {0, 1, 0, 0}},
        {{1, 2, 3, inf}, {1, 0, 0, 0}, {0, 1, 0, 0}},
        {{1, 2, 3, 1}, {1, 1, 1, 0}, {2, 2, 2, 0}},
        {{1, 2, 3, 1}, {0, 0, 0, 0}, {0, 1, 0, 0}},
        {{1, 2, 3, 1}, {1, 0, 0, 0}, {1e-10, 1e-12, 0, 0}},
        {{1, 2, 3, 1}, {1e300, 0, 0, 0}, {0, 1e300, 0, 0}},
        {{1e300, 1e300, 0, 1e-300}, {1, 0, 0, 1}, {0, 1, 0, 1}},
        {{1, 2, 3, 1}, {1e-160, 0, 0, 0}, {0, 1e-160, 0, 0}},
    };
    RandomNurbs random(7);
    for (int k = 0; k < 2000; ++k) {
        const auto vec4 = [&](double w) {
            return Vec4{random.uniform(-2, 2), random.uniform(-2, 2), random.uniform(-2, 2), w};
        };
        // Weights about the threshold give a normal only where the weight
        // does not change along either direction.
        const bool tiny = k % 4 == 0;
        const double w = tiny ? random.uniform(-5e-16, 5e-16) : random.uniform(-5, 5);
        cases.push_back({vec4(w), vec4(tiny ? 0.0 : random.uniform(-3, 3)), vec4(tiny ? 0.0 : random.uniform(-3, 3))});
    }
    int normals = 0, none = 0;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto& [a, du, dv] = cases[k];
        const auto derivatives = nurbs_derivatives_from_homogeneous(a, du, dv);
        const std::optional<Vec3> plain =
            derivatives ? nurbs_unit_normal(derivatives->first, derivatives->second) : std::nullopt;
        const std::optional<Vec3> direct = nurbs_unit_normal_from_homogeneous(a, du, dv);
        ASSERT_EQ(direct.has_value(), plain.has_value()) << "case " << k;
        if (!plain) {
            ++none;
            continue;
        }
        ++normals;
        ASSERT_TRUE(same_bits(*direct, *plain)) << "case " << k;
    }
    EXPECT_GT(normals, 1000);
    EXPECT_GT(none, 150);
}

TEST(NurbsSurfacePointAndDerivatives, SameBitsAsThePointAndTheDerivativesAlone)
{
    // Degree 8 along u is past the shared blend factors: the two calls go their own ways.
    std::vector<Vec3> pts;
    for (int i = 0; i < 9; ++i) {
        for (int j = 0; j < 3; ++j) pts.push_back({i * 0.5, j * 1.0 + 0.1 * i, std::cos(i * 0.9 + j)});
    }
    std::vector<double> knots_u(9, 0.0);
    knots_u.resize(18, 1.0);
    const NurbsSurface high = nurbs_surface_new(8, 2, 9, 3, pts, std::nullopt, knots_u, {0, 0, 0, 1, 1, 1});
    NurbsSurface weightless = bilinear_patch();
    weightless.weights.assign(4, 0.0);
    NurbsSurface invalid = rational_patch();
    invalid.weights.pop_back();
    struct Case {
        const char* name;
        NurbsSurface surface;
    };
    const std::vector<Case> cases{{"rational", rational_patch()},
                                  {"degree 8", high},
                                  {"zero weights", weightless},
                                  {"invalid counts", invalid},
                                  {"no points", NurbsSurface{}}};
    for (const Case& c : cases) {
        for (double u : {-1.0, 0.0, 0.4, 0.77, 1.0, 5.0, kNaN}) {
            for (double v : {0.0, 0.3, 2.0, 2.61, 3.0, kNaN}) {
                const NurbsPointAndDerivatives both = nurbs_surface_point_and_derivatives(c.surface, u, v);
                const auto alone = nurbs_surface_derivatives(c.surface, u, v);
                EXPECT_TRUE(same_bits(both.point, evaluate_nurbs_surface(c.surface, u, v))) << c.name << " " << u << " " << v;
                ASSERT_EQ(both.derivatives.has_value(), alone.has_value()) << c.name << " " << u << " " << v;
                if (!alone) continue;
                EXPECT_TRUE(same_bits(both.derivatives->first, alone->first)) << c.name << " " << u << " " << v;
                EXPECT_TRUE(same_bits(both.derivatives->second, alone->second)) << c.name << " " << u << " " << v;
            }
        }
    }
}

// The patch pass against the passes it stands for, on random nets: degrees 1
// to 7 each way, rational or not, clamped knots or not (with repeated
// interior knots), at every distinct knot of the domain and inside spans.
TEST(NurbsPatchWithDerivatives, SameBitsAsTheRowsThenTheirReductionAlongU)
{
    RandomNurbs random(56);
    int answered = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const std::uint64_t p = random.integer(1, 7), q = random.integer(1, 7);
        const bool clamped = random.integer(0, 1) == 1, rational = random.integer(0, 1) == 1;
        const NurbsSurface s = random.surface(p, q, clamped, rational);
        const std::span<const double> U = s.knots_u, V = s.knots_v;
        // Parameters at each knot inside the domain and at random places.
        const auto parameters = [&](std::span<const double> knots, std::uint64_t degree, std::uint64_t count) {
            std::vector<double> t(knots.begin() + static_cast<std::ptrdiff_t>(degree),
                                  knots.begin() + static_cast<std::ptrdiff_t>(count) + 1);
            for (int i = 0; i < 4; ++i) t.push_back(random.uniform(knots[degree], knots[count]));
            return t;
        };
        for (const double u : parameters(U, p, s.count_u)) {
            for (const double v : parameters(V, q, s.count_v)) {
                const std::uint64_t ku = find_knot_span(s.count_u - 1, p, U, u);
                const std::uint64_t kv = find_knot_span(s.count_v - 1, q, V, v);
                const std::uint64_t first = (ku - p) * s.count_v + (kv - q);
                NetPointAndDerivatives fast;
                if (!de_boor_patch_with_derivatives(
                        {&s.control_points[first], &s.weights[first], s.count_v, p, q, ku, kv, U, V, u, v}, fast)) {
                    continue;
                }
                ++answered;
                std::vector<BlendFactor> fu(p * (p + 1) / 2), fv(q * (q + 1) / 2);
                de_boor_factors(p, ku, U, u, fu);
                de_boor_factors(q, kv, V, v, fv);
                std::vector<Vec4> rows(p + 1), slopes(p + 1);
                de_boor_apply_to_lines_with_derivative(&s.control_points[first], &s.weights[first], s.count_v, p + 1, q,
                                                       kv, V, fv, rows.data(), slopes.data());
                const PointAndDerivative along_u = de_boor_reduce_with_derivative(rows.data(), p, ku, U, fu);
                const std::string at = "degrees " + std::to_string(p) + "x" + std::to_string(q) + " trial " +
                                       std::to_string(trial) + " at " + std::to_string(u) + ", " + std::to_string(v);
                EXPECT_TRUE(same_bits(fast.point, along_u.point)) << at;
                EXPECT_TRUE(same_bits(fast.du, along_u.derivative)) << at;
                EXPECT_TRUE(same_bits(fast.dv, de_boor_reduce(slopes.data(), p, fu))) << at;
            }
        }
    }
    // It answers on every processor with 256-bit instructions (empty spans aside).
    if (answered == 0) GTEST_SKIP() << "no patch pass on this processor";
    EXPECT_GT(answered, 4000);
}

// Every caller of the one pass over the patch against the plain pass, bit
// for bit: the derivatives, the point with them, the normal, and a row
// cache's normal and point, one cache asked along lines of u after a point
// at each line's start (its u held) and one across the grid (places new in
// both), on random nets of degrees 1 to 8 each way (8 takes the plain
// pass), rational or not, with repeated knots, with a row or a column
// collapsed to a pole and with zero weights, at every knot, inside spans,
// past both ends and at NaN.
TEST(NurbsSurfaceDerivatives, OnePassCallersHaveTheBitsOfThePlainPass)
{
    RandomNurbs random(62);
    int normals = 0, none = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const std::uint64_t p = random.integer(1, 8), q = random.integer(1, 8);
        const NurbsSurface s = random.degenerate_surface(p, q);
        const std::vector<double> us = random.probe_parameters(s.knots_u, p, s.count_u);
        const std::vector<double> vs = random.probe_parameters(s.knots_v, q, s.count_v);
        NurbsRowCache along_u(s), across(s);
        for (std::size_t i = 0; i < us.size(); ++i) {
            along_u.point(us[i], vs[0]);
            for (std::size_t j = 0; j < vs.size(); ++j) {
                const double u = us[i], v = vs[j];
                const std::string at = "degrees " + std::to_string(p) + "x" + std::to_string(q) + " trial " +
                                       std::to_string(trial) + " at " + std::to_string(u) + ", " + std::to_string(v);
                const PlainNurbsPass plain = plain_nurbs_pass(s, u, v);
                const auto alone = nurbs_surface_derivatives(s, u, v);
                const NurbsPointAndDerivatives both = nurbs_surface_point_and_derivatives(s, u, v);
                EXPECT_TRUE(same_bits(both.point, dehomogenize(plain.point))) << at;
                ASSERT_EQ(alone.has_value(), plain.derivatives.has_value()) << at;
                ASSERT_EQ(both.derivatives.has_value(), plain.derivatives.has_value()) << at;
                const std::optional<Vec3> normal =
                    plain.derivatives ? nurbs_unit_normal(plain.derivatives->first, plain.derivatives->second)
                                      : std::nullopt;
                // The cache across the grid takes the places on a diagonal walk.
                const double cu = us[i], cv = vs[(i + j) % vs.size()];
                const PlainNurbsPass plain_across = plain_nurbs_pass(s, cu, cv);
                const std::pair<Vec3, Vec3> cached = across.point_and_normal(cu, cv);
                EXPECT_TRUE(same_bits(cached.first, dehomogenize(plain_across.point))) << at;
                const std::optional<Vec3> normal_across =
                    plain_across.derivatives
                        ? nurbs_unit_normal(plain_across.derivatives->first, plain_across.derivatives->second)
                        : std::nullopt;
                if (normal_across) {
                    EXPECT_TRUE(same_bits(cached.second, *normal_across)) << at << " across";
                }
                if (!normal) {
                    ++none;
                    continue;
                }
                ++normals;
                EXPECT_TRUE(same_bits(alone->first, plain.derivatives->first)) << at;
                EXPECT_TRUE(same_bits(alone->second, plain.derivatives->second)) << at;
                EXPECT_TRUE(same_bits(both.derivatives->first, plain.derivatives->first)) << at;
                EXPECT_TRUE(same_bits(both.derivatives->second, plain.derivatives->second)) << at;
                EXPECT_TRUE(same_bits(nurbs_surface_normal(s, u, v), *normal)) << at;
                EXPECT_TRUE(same_bits(along_u.normal(u, v), *normal)) << at << " along u";
            }
        }
    }
    // Poles, zero weights and NaN give no normal at some places, most places one.
    EXPECT_GT(normals, 20000);
    EXPECT_GT(none, 1000);
}

TEST(NurbsSurfaceIsocurve, CurvesFollowTheSurfaceInBothDirections)
{
    const NurbsSurface s = rational_patch();
    const auto along_v = nurbs_surface_isocurve(s, 0.3, std::nullopt);
    ASSERT_TRUE(along_v.has_value());
    EXPECT_EQ(along_v->degree, 2u);
    EXPECT_EQ(along_v->control_points.size(), 4u);
    EXPECT_EQ(along_v->knots, s.knots_v);
    const auto along_u = nurbs_surface_isocurve(s, std::nullopt, 2.7);
    ASSERT_TRUE(along_u.has_value());
    EXPECT_EQ(along_u->degree, 3u);
    EXPECT_EQ(along_u->control_points.size(), 5u);
    EXPECT_EQ(along_u->knots, s.knots_u);
    for (double t : {0.0, 0.2, 0.5, 0.9, 1.0}) {
        const double v = 2.0 + t;
        expect_near(evaluate_nurbs_curve(*along_v, v), evaluate_nurbs_surface(s, 0.3, v), 1e-12);
        expect_near(evaluate_nurbs_curve(*along_u, t), evaluate_nurbs_surface(s, t, 2.7), 1e-12);
    }
    // Outside the domain: the isocurve at the nearest end.
    const auto beyond = nurbs_surface_isocurve(s, 4.0, std::nullopt);
    const auto at_end = nurbs_surface_isocurve(s, 1.0, std::nullopt);
    ASSERT_TRUE(beyond && at_end);
    EXPECT_EQ(beyond->control_points, at_end->control_points);
    EXPECT_EQ(beyond->weights, at_end->weights);
}

TEST(NurbsSurfaceIsocurve, RefusesAmbiguousRequestsAndBrokenSurfaces)
{
    const NurbsSurface s = rational_patch();
    EXPECT_FALSE(nurbs_surface_isocurve(s, 0.5, 2.5).has_value());
    EXPECT_FALSE(nurbs_surface_isocurve(s, std::nullopt, std::nullopt).has_value());
    NurbsSurface inverted = s;
    inverted.knots_v = {2, 2, 3, 2.5, 2, 3, 3};
    EXPECT_FALSE(nurbs_surface_isocurve(inverted, 0.5, std::nullopt).has_value());
    NurbsSurface short_knots = s;
    short_knots.knots_u.resize(3);
    EXPECT_FALSE(nurbs_surface_isocurve(short_knots, std::nullopt, 2.5).has_value());
}

TEST(NurbsSurfacePacking, LayoutOfABicubicPatch)
{
    std::vector<Vec3> pts;
    for (int i = 0; i < 16; ++i) pts.push_back({100.0 + i, 200.0 - i, 0.5 * i});
    std::vector<double> weights(16, 1.0);
    weights[5] = 2.0;
    const std::vector<double> knots{0, 0, 0, 0, 1, 1, 1, 1};
    const NurbsSurface s = nurbs_surface_new(3, 3, 4, 4, pts, weights, knots, {0, 0, 0, 0, 2, 2, 2, 2});
    const std::vector<float> packed = pack_nurbs_surface_f32(s, {100, 200, 0});
    ASSERT_EQ(packed.size(), 84u);
    EXPECT_EQ((std::vector<float>(packed.begin(), packed.begin() + 4)), (std::vector<float>{3, 3, 4, 4}));
    EXPECT_EQ(packed[4 + 4], 1.0f);
    EXPECT_EQ(packed[12 + 4], 2.0f);
    // Point 5 is (105, 195, 2.5) with weight 2, stored relative to the origin and weighted.
    const std::size_t at = 20 + 4 * 5;
    EXPECT_EQ((std::vector<float>(packed.begin() + at, packed.begin() + at + 4)),
              (std::vector<float>{10.0f, -10.0f, 5.0f, 2.0f}));
    EXPECT_EQ(packed[20 + 4 * 15 + 3], 1.0f);

    // A weight list shorter than the points packs only the points that have one.
    NurbsSurface fewer = s;
    fewer.weights.resize(3);
    EXPECT_EQ(pack_nurbs_surface_f32(fewer, {}).size(), 20u + 12u);
    // Doubles beyond float range become infinities rather than anything undefined.
    NurbsSurface huge = s;
    huge.knots_u[7] = 1e300;
    EXPECT_TRUE(std::isinf(pack_nurbs_surface_f32(huge, {})[11]));
}

}  // namespace
}  // namespace morvalden
