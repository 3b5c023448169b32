#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "parameter_space/near_planarity.h"
#include "uv_meshing/grid/parameter_density.h"
#include "brep_tessellation/face/structured_grid.h"
#include "support/fake_uv_surface.h"
#include "support/same_bits.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

using test::FakeUvSurface;

constexpr double kPi = 3.14159265358979323846;

FaceBoundary rectangle(const UvSurface& s, double u0, double u1, double v0, double v1)
{
    FaceBoundary b;
    b.outer_uv = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    for (const Vec2& p : b.outer_uv) b.outer_points.push_back(s.point(p.x, p.y));
    return b;
}

double largest_gap(const std::vector<double>& list)
{
    double gap = 0.0;
    for (std::size_t i = 1; i < list.size(); ++i) gap = std::max(gap, list[i] - list[i - 1]);
    return gap;
}

TEST(StructuredGrid, TwistedCellsAreSplitUntilFlatAndFlatOnesNever)
{
    const double t = 0.01;
    // z = u v: every iso-line is straight, so only the twist of the cells can
    // ask for lines.
    FakeUvSurface twisted([](double u, double v) { return Vec3{u, v, u * v}; });
    const auto [u, v] = structured_grid_lists(twisted, rectangle(twisted, 0, 1, 0, 1), t, 0.0);
    EXPECT_GT(u.size() + v.size(), 4u);
    for (std::size_t i = 0; i + 1 < u.size(); ++i) {
        for (std::size_t j = 0; j + 1 < v.size(); ++j) {
            const Vec3 a = twisted.point(u[i], v[j]), b = twisted.point(u[i], v[j + 1]);
            const Vec3 c = twisted.point(u[i + 1], v[j]), d = twisted.point(u[i + 1], v[j + 1]);
            const Vec3 n = normalized_or_z(cross(b - c, d - a));
            EXPECT_LE(0.25 * std::fabs(dot(n, (a + d) - (b + c))), t) << i << ", " << j;
        }
    }
    // A flat grid of square cells (not declared a plane) gets no line.
    FakeUvSurface sheared([](double u, double v) { return Vec3{u, v, 0.0}; });
    const auto flat = structured_grid_lists(sheared, rectangle(sheared, 0, 1, 0, 1), t, 0.0);
    EXPECT_EQ(flat.first, (std::vector<double>{0, 1}));
    EXPECT_EQ(flat.second, (std::vector<double>{0, 1}));
}

TEST(StructuredGrid, LinesOfALongPieceAreNoFurtherApartThanItIsWide)
{
    FakeUvSurface sheet([](double u, double v) { return Vec3{u, v, 0.0}; });
    sheet.surface_domain = {0.0, 10.0, 0.0, 1.0};
    const auto [u, v] = structured_grid_lists(sheet, rectangle(sheet, 0, 10, 0, 0.5), 0.01, 0.0);
    EXPECT_LE(largest_gap(u), 0.5);
    EXPECT_EQ(v, (std::vector<double>{0, 1}));  // 10 wide across u: no limit on the v lines
    // An edge limit shorter than the width wins.
    EXPECT_LE(largest_gap(structured_grid_lists(sheet, rectangle(sheet, 0, 10, 0, 0.5), 0.01, 0.2).first), 0.2);
}

// The mid lines' points the width was measured through, handed on to the
// normalised plane, are the points evaluation gives again: the plan's scale is
// the one worked out afresh, and shared points have the bits of fresh ones,
// on NURBS and analytic surfaces over whole and partial pieces.
TEST(StructuredGrid, SharedMidLinePointsAreTheFreshOnes)
{
    const Surface tube = test::nurbs_tube(1.0, 2.0), patch = test::nurbs_flat_patch(3.0);
    const Surface cylinder = test::standard_cylinder(2.0), sphere = test::standard_sphere(1.5);
    const Surface cone = test::standard_cone(1.0, 0.3);
    struct Case {
        const Surface* surface;
        UvBox box;
    };
    const Case cases[] = {{&tube, {0, 0, 1, 1}},     {&tube, {0.1, 0.2, 0.7, 0.9}}, {&patch, {0, 0, 1, 1}},
                          {&patch, {0.3, 0.1, 0.8, 0.6}}, {&cylinder, {0, 0, 2 * kPi, 1}}, {&cylinder, {0.5, -1, 2, 3}},
                          {&sphere, {0, -1.2, 2 * kPi, 1.2}}, {&cone, {0, 0, 4, 2}}};
    std::size_t shared = 0;
    for (const Case& c : cases) {
        const SurfaceAdaptor surface(*c.surface, false);
        for (const double tolerance : {0.05, 0.002}) {
            const FaceBoundary piece = rectangle(surface, c.box.u_min, c.box.u_max, c.box.v_min, c.box.v_max);
            const StructuredGridPlan plan = plan_structured_grid(surface, piece, tolerance, 0.0);
            EXPECT_EQ(plan.scale, uv_normalisation_scale(surface, plan.u, plan.v, plan.box))
                << c.box.u_max << " " << tolerance;

            MidLinePoints lines;
            structured_grid_lists(surface, piece, tolerance, 0.0, &lines);
            for (const IsoLinePoints* line : {&lines.along_u, &lines.along_v}) {
                const std::vector<double>& plan_list = line->along_v ? plan.v : plan.u;
                const std::vector<Vec3> fresh = iso_line_points(surface, line->along_v, line->fixed, plan_list);
                const std::vector<Vec3> taken = iso_line_points(surface, line->along_v, line->fixed, plan_list, line);
                ASSERT_EQ(taken.size(), plan_list.size());
                for (std::size_t k = 0; k < plan_list.size(); ++k) {
                    EXPECT_TRUE(same_bits(taken[k], fresh[k])) << plan_list[k];
                    for (const double t : line->at) shared += same_bits(t, plan_list[k]) ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(shared, 0u);  // the table does share points
}

// Known points are taken only for the same values on the same line: a line of
// the other direction or at another fixed value, values between, past or
// outside the known ones, repeated, or NaN, are evaluated.
TEST(IsoLinePoints, TakesKnownPointsOnlyForTheSameValuesOnTheSameLine)
{
    const Surface tube = test::nurbs_tube(1.0, 2.0), cylinder = test::standard_cylinder(2.0);
    std::mt19937_64 engine(62);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const Surface* s : {&tube, &cylinder}) {
        const SurfaceAdaptor surface(*s, false);
        for (int round = 0; round < 40; ++round) {
            const bool along_v = round % 2 == 0;
            const double fixed = unit(engine);
            std::vector<double> known_at(1 + round % 7);
            for (double& t : known_at) t = unit(engine);
            std::sort(known_at.begin(), known_at.end());
            IsoLinePoints known{along_v, fixed, known_at, iso_line_points(surface, along_v, fixed, known_at)};
            // The asked values: some known, some new, a repeat, maybe NaN.
            std::vector<double> params;
            for (const double t : known_at)
                if (unit(engine) < 0.6) params.push_back(t);
            for (int k = 0; k < round % 5; ++k) params.push_back(unit(engine) * 1.4 - 0.2);
            std::sort(params.begin(), params.end());
            if (!params.empty() && round % 3 == 0) params.push_back(params.back());
            if (round % 4 == 1) params.push_back(std::nan(""));
            const std::vector<Vec3> fresh = iso_line_points(surface, along_v, fixed, params);
            const auto expect_fresh = [&](const IsoLinePoints& with, const char* what) {
                const std::vector<Vec3> got = iso_line_points(surface, along_v, fixed, params, &with);
                ASSERT_EQ(got.size(), fresh.size());
                for (std::size_t k = 0; k < got.size(); ++k)
                    EXPECT_TRUE(same_bits(got[k], fresh[k])) << what << " " << round << " " << params[k];
            };
            expect_fresh(known, "same line");
            IsoLinePoints other_fixed = known;
            other_fixed.fixed = fixed + 0.25;
            other_fixed.points = iso_line_points(surface, along_v, other_fixed.fixed, known_at);
            expect_fresh(other_fixed, "other fixed value");
            IsoLinePoints other_direction = known;
            other_direction.along_v = !along_v;
            other_direction.points = iso_line_points(surface, !along_v, fixed, known_at);
            expect_fresh(other_direction, "other direction");
        }
    }
}

TEST(StructuredGrid, NodesFallInsideThePieceAndOutOfItsHoles)
{
    FakeUvSurface bowl([](double u, double v) { return Vec3{u, v, u * u + v * v}; });
    FaceBoundary piece = rectangle(bowl, 0, 1, 0, 1);
    piece.holes_uv = {{{0.4, 0.4}, {0.4, 0.6}, {0.6, 0.6}, {0.6, 0.4}}};
    piece.holes_points = {{}};
    for (const Vec2& p : piece.holes_uv[0]) piece.holes_points[0].push_back(bowl.point(p.x, p.y));
    const StructuredGridPlan plan = plan_structured_grid(bowl, piece, 0.001, 0.0);

    ASSERT_EQ(plan.loops.size(), 2u);
    EXPECT_EQ(plan.loops[0], (std::vector<std::uint64_t>{0, 1, 2, 3}));
    EXPECT_EQ(plan.loops[1], (std::vector<std::uint64_t>{4, 5, 6, 7}));
    EXPECT_EQ(plan.box, (UvBox{0, 0, 1, 1}));
    ASSERT_GT(plan.uv.size(), 20u);
    ASSERT_EQ(plan.points.size(), plan.uv.size());
    ASSERT_EQ(plan.node_normals.size(), plan.uv.size() - 8);
    for (std::size_t k = 8; k < plan.uv.size(); ++k) {
        const Vec2 p = plan.uv[k];
        EXPECT_TRUE(p.x > 1e-5 && p.x < 1 - 1e-5 && p.y > 1e-5 && p.y < 1 - 1e-5) << k;
        EXPECT_FALSE(point_in_polygon(piece.holes_uv[0], p.x, p.y)) << k;
        EXPECT_EQ(plan.points[k], bowl.point(p.x, p.y));
        EXPECT_EQ(plan.node_normals[k - 8], bowl.normal(p.x, p.y));
        // The nodes stand u by u, each u's column up v.
        if (k > 8) {
            EXPECT_LT(std::pair(plan.uv[k - 1].x, plan.uv[k - 1].y), std::pair(p.x, p.y)) << k;
        }
    }
    // Too short an outer loop: nothing to mesh.
    FaceBoundary two;
    two.outer_uv = {{0, 0}, {1, 1}};
    two.outer_points = {{0, 0, 0}, {1, 1, 2}};
    const StructuredGridPlan none = plan_structured_grid(bowl, two, 0.001, 0.0);
    EXPECT_TRUE(none.loops.empty());
    EXPECT_TRUE(none.uv.empty());
}

TEST(StructuredGrid, RepeatedLoopPointsKeepOnlyTheirBestVisitUnlessOnASeam)
{
    FakeUvSurface cylinder = test::angle_height_cylinder(1.0);
    cylinder.surface_domain = {-kPi, kPi, 0.0, 1.0};
    cylinder.closed = {true, false};
    const Vec3 p = cylinder.point(0.0, 0.5);
    FaceBoundary piece = rectangle(cylinder, -1.0, 1.0, 0.0, 1.0);
    // The loop passes p twice: at its own (u, v), and at a (u, v) nearby
    // whose surface point lies 0.1 from p, beyond the chord tolerance.
    piece.outer_uv.insert(piece.outer_uv.begin() + 2, {{1.0, 0.5}, {0.0, 0.5}, {0.1, 0.5}, {1.0, 0.5}});
    piece.outer_points.insert(piece.outer_points.begin() + 2, {cylinder.point(1.0, 0.5), p, p, cylinder.point(1.0, 0.5)});
    const StructuredGridPlan plan = plan_structured_grid(cylinder, piece, 0.01, 0.0);
    EXPECT_EQ(plan.points[3], p);
    EXPECT_EQ(plan.points[4], cylinder.point(0.1, 0.5));

    // Within the chord tolerance the second visit keeps p: a face narrower
    // than the conforming distance takes its own far point into an edge, as
    // the face across that edge does, and both must end on the same point.
    const StructuredGridPlan close = plan_structured_grid(cylinder, piece, 0.2, 0.0);
    EXPECT_EQ(close.points[3], p);
    EXPECT_EQ(close.points[4], p);
    // The point (1.0, 0.5) also repeats at one (u, v): both visits keep it.
    EXPECT_EQ(plan.points[2], cylinder.point(1.0, 0.5));
    EXPECT_EQ(plan.points[5], cylinder.point(1.0, 0.5));

    // A whole band: the seam point (-pi, 0.5) and (pi, 0.5) keep one stored point.
    FaceBoundary band = rectangle(cylinder, -kPi, kPi, 0.0, 1.0);
    const Vec3 seam{-1.0, 1e-17, 0.5};
    band.outer_uv.insert(band.outer_uv.begin() + 2, {kPi, 0.5});
    band.outer_points.insert(band.outer_points.begin() + 2, seam);
    band.outer_uv.push_back({-kPi, 0.5});
    band.outer_points.push_back(seam);
    const StructuredGridPlan banded = plan_structured_grid(cylinder, band, 0.01, 0.0);
    EXPECT_EQ(banded.points[2], seam);
    EXPECT_EQ(banded.points[5], seam);
}

TEST(StructuredGrid, EveryVisitOfAPoleKeepsTheStoredPoint)
{
    // A cone's apex at v = 1, visited at u = 1 and u = 0; the stored apex is
    // the B-rep's vertex, a rounding step off what the surface gives there,
    // and the neighbouring faces end their edges on it.
    const FakeUvSurface cone([](double u, double v) { return Vec3{(1 - v) * std::cos(u), (1 - v) * std::sin(u), v}; });
    const Vec3 apex{1e-12, 0.0, 1.0};
    FaceBoundary piece = rectangle(cone, 0.0, 1.0, 0.0, 1.0);
    piece.outer_points[2] = apex;
    piece.outer_points[3] = apex;
    const StructuredGridPlan plan = plan_structured_grid(cone, piece, 0.01, 0.0);
    EXPECT_EQ(plan.points[2], apex);
    EXPECT_EQ(plan.points[3], apex);
}

TEST(StructuredGrid, APieceOnePeriodAwayStillGetsNodes)
{
    FakeUvSurface cylinder = test::angle_height_cylinder(1.0);
    cylinder.surface_domain = {-kPi, kPi, 0.0, 1.0};
    cylinder.closed = {true, false};
    const StructuredGridPlan base = plan_structured_grid(cylinder, rectangle(cylinder, 0.5, 2.5, 0, 1), 0.01, 0.25);
    const StructuredGridPlan shifted =
        plan_structured_grid(cylinder, rectangle(cylinder, 0.5 + 2 * kPi, 2.5 + 2 * kPi, 0, 1), 0.01, 0.25);
    EXPECT_GT(base.uv.size(), 4u);
    EXPECT_EQ(shifted.uv.size(), base.uv.size());
}

TEST(StructuredGrid, EveningOutTheListsKeepsTheGridWithinItsPointCap)
{
    // Breakpoints crowded into the first thousandth of u and v: the capped
    // lists stay crowded there, and evening them out over the rest of the
    // piece fills every wide gap with values.
    FakeUvSurface sheet([](double u, double v) { return Vec3{u, v, 0.0}; });
    for (int i = 0; i <= 2000; ++i) {
        sheet.breaks.first.push_back(1e-3 * i / 2000.0);
        sheet.breaks.second.push_back(1e-3 * i / 2000.0);
    }
    sheet.breaks.first.push_back(1.0);
    sheet.breaks.second.push_back(1.0);
    const StructuredGridPlan plan = plan_structured_grid(sheet, rectangle(sheet, 0, 1, 0, 1), 0.01, 0.0);
    ASSERT_GE(plan.u.size(), 2u);
    ASSERT_GE(plan.v.size(), 2u);
    EXPECT_LE(plan.u.size() * plan.v.size(), kGridPointCap);
    EXPECT_EQ(plan.u.front(), 0.0);
    EXPECT_EQ(plan.u.back(), 1.0);
    EXPECT_GT(plan.uv.size(), kGridPointCap / 4);
}

}  // namespace
}  // namespace morvalden
