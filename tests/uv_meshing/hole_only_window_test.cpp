// The parameter rectangle as an outer loop: the whole domain of a closed
// surface, and the window of one period around a face's holes.
#include "uv_meshing/boundary/hole_only_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "uv_meshing/boundary/domain_rectangle_boundary.h"
#include "uv_meshing/grid/grid_parameters.h"
#include "parameter_space/uv_surface.h"
#include "support/fake_trim_loop_source.h"
#include "support/fake_uv_surface.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

using test::kPi;
constexpr double kTwoPi = 2.0 * kPi;

// The unit sphere with u over [0, 2 pi].
test::FakeUvSurface sphere_0_2pi()
{
    test::FakeUvSurface s([](double u, double v) {
        return Vec3{std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v)};
    });
    s.closed = {true, false};
    s.surface_domain = {0.0, kTwoPi, -kPi / 2, kPi / 2};
    return s;
}

SampledLoop hole_at(const UvSurface& s, std::vector<Vec2> uv)
{
    SampledLoop l{std::move(uv), LoopRole::hole, {}};
    for (const Vec2& p : l.uv) l.points.push_back(s.point(p.x, p.y));
    return l;
}

// Clockwise box [u0, u1] x [v0, v1].
std::vector<Vec2> clockwise_box(double u0, double u1, double v0, double v1)
{
    return {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
}

// A prepared face whose single coedge reports the kernel's trim flag or not.
struct FlaggedFace {
    explicit FlaggedFace(const UvSurface& surface, bool flag)
    {
        source.flag = flag;
        face.loops.push_back({loop, true});
        face.surface = &surface;
    }
    test::FakeTrimLoopSource source;
    const TrimLoopSource* loop[1]{&source};
    PreparedFace face;
};

TEST(DomainRectangleBoundary, PoleSidesKeepTheirSamplesAndOtherSidesFollowTheGrid)
{
    const Surface sphere = test::standard_sphere(1.0);
    const BareSurfaceUv s(sphere);
    const SurfaceDomain d = s.domain();
    const auto loop = domain_rectangle_boundary(s, {d.u0, d.u1, d.v0, d.v1}, 32, RectangleEvaluation::direct, 0.01);
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->uv.front(), loop->uv.back());
    std::size_t south = 0, north = 0;
    for (std::size_t i = 0; i < loop->uv.size(); ++i) {
        south += loop->uv[i].y == d.v0;
        north += loop->uv[i].y == d.v1;
        EXPECT_EQ(loop->points[i], s.point(loop->uv[i].x, loop->uv[i].y));
    }
    // A collapsed side: its 32 samples (and the next side's start corner).
    EXPECT_EQ(south, 32u + 2u);  // with the closing repeat of the first point
    EXPECT_EQ(north, 32u + 1u);
    EXPECT_GT(twice_signed_area(loop->uv), 0.0);
    // The meridian sides are refined: the chord of a meridian step stays within the tolerance.
    for (std::size_t i = 0; i + 1 < loop->uv.size(); ++i) {
        const Vec2 m = (loop->uv[i] + loop->uv[i + 1]) * 0.5;
        EXPECT_LE(distance(s.point(m.x, m.y), (loop->points[i] + loop->points[i + 1]) * 0.5), 0.01 + 1e-12) << i;
    }
}

TEST(DomainRectangleBoundary, GivesTheGridOfItsRectangleAsTheAdaptorWorksItOut)
{
    // The grid is worked out through the row and angle caches; the mesher's
    // grid over the loop's box comes from the adaptor itself.
    const Surface sphere = test::standard_sphere(1.0);
    const BareSurfaceUv s(sphere);
    const SurfaceDomain d = s.domain();
    struct Case {
        const char* name;
        UvRectangle rectangle;
        RectangleEvaluation mode;
        double tolerance;
    };
    const Case cases[] = {
        {"whole domain", {d.u0, d.u1, d.v0, d.v1}, RectangleEvaluation::direct, 0.01},
        {"window past the seam", {4.0, 4.0 + kTwoPi, d.v0, d.v1}, RectangleEvaluation::wrapped, 0.003},
        {"reversed sides", {2.5, 0.5, 1.0, -0.25}, RectangleEvaluation::wrapped, 0.01},
    };
    for (const Case& c : cases) {
        const UvRectangle& r = c.rectangle;
        std::optional<RectangleGrid> grid;
        ASSERT_TRUE(domain_rectangle_boundary(s, r, 32, c.mode, c.tolerance, &grid)) << c.name;
        ASSERT_TRUE(grid) << c.name;
        const double u0 = std::fmin(r.u0, r.u1), u1 = std::fmax(r.u0, r.u1);
        const double v0 = std::fmin(r.v0, r.v1), v1 = std::fmax(r.v0, r.v1);
        EXPECT_EQ(*grid, (RectangleGrid{u0, v0, u1, v1, c.tolerance,
                                        grid_parameters_for_surface(s, u0, v0, u1, v1, c.tolerance)}))
            << c.name;
    }
}

TEST(HoleOnlyWindow, TheSeamGoesThroughTheWidestGapAndHolesMoveIntoTheWindow)
{
    const test::FakeUvSurface sphere = sphere_0_2pi();
    FlaggedFace f(sphere, true);
    const std::vector<SampledLoop> loops{hole_at(sphere, clockwise_box(1.0, 2.0, -0.2, 0.2))};
    const auto boundary = hole_only_window(f.face, sphere, loops, true, false, 0.01);
    ASSERT_TRUE(boundary);
    const double seam = 2.0 + (kTwoPi - 1.0) / 2.0;
    double lo = boundary->outer_uv[0].x, hi = lo;
    for (const Vec2& p : boundary->outer_uv) {
        lo = std::fmin(lo, p.x);
        hi = std::fmax(hi, p.x);
    }
    EXPECT_NEAR(lo, seam, 1e-12);
    EXPECT_NEAR(hi, seam + kTwoPi, 1e-12);
    // No closing repeat in the face boundary.
    EXPECT_NE(boundary->outer_uv.back(), boundary->outer_uv.front());
    ASSERT_EQ(boundary->holes_uv.size(), 1u);
    EXPECT_EQ(boundary->holes_uv[0], clockwise_box(1.0 + kTwoPi, 2.0 + kTwoPi, -0.2, 0.2));
    EXPECT_EQ(boundary->holes_points[0], loops[0].points);
    // The window is evaluated wrapped into the domain.
    for (std::size_t i = 0; i < boundary->outer_uv.size(); ++i) {
        const Vec2 p = boundary->outer_uv[i];
        EXPECT_LE(distance(boundary->outer_points[i], sphere.point(p.x, p.y)), 1e-12);
    }
}

TEST(HoleOnlyWindow, Declines)
{
    const test::FakeUvSurface sphere = sphere_0_2pi();
    struct Case {
        const char* name;
        std::vector<std::vector<Vec2>> holes;
        bool flag;
    };
    std::vector<Vec2> counter_clockwise = clockwise_box(1.0, 2.0, -0.2, 0.2);
    std::swap(counter_clockwise[1], counter_clockwise[3]);
    const Case cases[] = {
        {"holes leave no free band", {clockwise_box(0.0, 3.2, -0.2, 0.2), clockwise_box(3.1, 6.3, 0.3, 0.5)}, true},
        {"a counter-clockwise loop is no hole", {counter_clockwise}, true},
        {"without the trim flag every loop must be degenerate", {clockwise_box(1.0, 2.0, -0.2, 0.2)}, false},
        {"a hole leaving the domain in v", {clockwise_box(1.0, 2.0, 1.4, 1.7)}, true},
        {"a loop as wide as the period", {clockwise_box(0.0, kTwoPi, -0.2, 0.2)}, true},
    };
    for (const Case& c : cases) {
        FlaggedFace f(sphere, c.flag);
        std::vector<SampledLoop> loops;
        for (const std::vector<Vec2>& h : c.holes) loops.push_back(hole_at(sphere, h));
        EXPECT_FALSE(hole_only_window(f.face, sphere, loops, true, false, 0.01)) << c.name;
    }
}

TEST(HoleOnlyWindow, HolesCollapsedToALineAreDropped)
{
    const test::FakeUvSurface sphere = sphere_0_2pi();
    FlaggedFace f(sphere, true);
    const std::vector<SampledLoop> loops{hole_at(sphere, clockwise_box(1.0, 2.0, -0.2, 0.2)),
                                         hole_at(sphere, {{4.0, 0.1}, {4.5, 0.2}, {5.0, 0.3}})};
    const auto boundary = hole_only_window(f.face, sphere, loops, true, false, 0.01);
    ASSERT_TRUE(boundary);
    ASSERT_EQ(boundary->holes_uv.size(), 1u);
    EXPECT_EQ(boundary->holes_points[0], loops[0].points);
}

}  // namespace
}  // namespace morvalden
