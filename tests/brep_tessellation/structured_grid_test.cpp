#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "parameter_space/near_planarity.h"
#include "uv_meshing/grid/parameter_density.h"
#include "brep_tessellation/face/structured_grid.h"
#include "support/fake_uv_surface.h"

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
