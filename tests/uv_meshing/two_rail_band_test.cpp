#include "uv_meshing/period/two_rail_band.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "uv_meshing/boundary/face_boundary.h"
#include "parameter_space/uv_surface.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

using test::kPi;
constexpr double kTwoPi = 2.0 * kPi;

// A loop along v = const from u0 to u1 in n steps, with its surface points.
SampledLoop along_u(const UvSurface& s, double u0, double u1, double v, int n)
{
    SampledLoop l;
    for (int i = 0; i <= n; ++i) {
        const double u = u0 + (u1 - u0) * i / n;
        l.uv.push_back({u, v});
        l.points.push_back(s.point(u, v));
    }
    return l;
}

std::vector<Vec2> frame_line(double u0, double u1, double v, int n)
{
    std::vector<Vec2> p;
    for (int i = 0; i <= n; ++i) p.push_back({u0 + (u1 - u0) * i / n, v});
    return p;
}

TEST(TwoRailBand, CylinderSideRunsAlongTheBottomUpTheSeamBackAlongTheTopAndDown)
{
    const Surface cylinder = test::standard_cylinder(1.0);
    const BareSurfaceUv s(cylinder);
    // The top circle comes first; the lower one still becomes the bottom rail.
    const SampledLoop top = along_u(s, kPi, -kPi, 1.0, 8), bottom = along_u(s, -kPi, kPi, 0.0, 8);
    const auto band = two_rail_band(s, top, bottom, true, false, false, 1e-3);
    ASSERT_TRUE(band);
    // The straight seam edges need no points of their own.
    std::vector<Vec2> expected = frame_line(-kPi, kPi, 0.0, 8);
    const std::vector<Vec2> back = frame_line(kPi, -kPi, 1.0, 8);
    expected.insert(expected.end(), back.begin(), back.end());
    EXPECT_EQ(band->uv, expected);
    std::vector<Vec3> points = bottom.points;
    points.insert(points.end(), top.points.begin(), top.points.end());
    EXPECT_EQ(band->points, points);
    EXPECT_GT(twice_signed_area(band->uv), 0.0);
}

TEST(TwoRailBand, SphereZoneSeamEdgesAreSampledOnTheSurface)
{
    const Surface sphere = test::standard_sphere(2.0);
    const BareSurfaceUv s(sphere);
    const SampledLoop lower = along_u(s, -kPi, kPi, -0.5, 16), upper = along_u(s, kPi, -kPi, 0.7, 16);
    const auto band = two_rail_band(s, lower, upper, true, false, false, 1e-3);
    ASSERT_TRUE(band);
    ASSERT_EQ(band->uv.size(), band->points.size());
    ASSERT_GT(band->uv.size(), 34u);  // both seam edges gained points
    for (std::size_t i = 0; i < band->uv.size(); ++i)
        EXPECT_LE(distance(s.point(band->uv[i].x, band->uv[i].y), band->points[i]), 1e-12) << i;
    // The seam edge up from the bottom rail's end lies on u = pi, strictly between the rails.
    EXPECT_EQ(band->uv[17].x, kPi);
    EXPECT_GT(band->uv[17].y, -0.5);
    EXPECT_LT(band->uv[17].y, 0.7);
    EXPECT_GT(twice_signed_area(band->uv), 0.0);
}

TEST(TwoRailBand, TheUpperRailIsEnteredAboveTheLowerRailsStart)
{
    const Surface cylinder = test::standard_cylinder(1.0);
    const BareSurfaceUv s(cylinder);
    // The top circle starts at u = 0, half a period from the bottom's start.
    const SampledLoop bottom = along_u(s, -kPi, kPi, 0.0, 8), top = along_u(s, 0.0, -kTwoPi, 1.0, 8);
    const auto band = two_rail_band(s, bottom, top, true, false, false, 1e-3);
    ASSERT_TRUE(band);
    ASSERT_EQ(band->uv.size(), 18u);
    // Its top rail runs back from pi to -pi like the bottom one.
    EXPECT_EQ(band->uv[9], (Vec2{kPi, 1.0}));
    EXPECT_EQ(band->uv[17], (Vec2{-kPi, 1.0}));
    EXPECT_EQ(band->points[9], top.points[4]);
}

TEST(TwoRailBand, NoBand)
{
    const Surface cylinder = test::standard_cylinder(1.0), torus{Surface::Torus{Frame{}, 3.0, 1.0}};
    const BareSurfaceUv on_cylinder(cylinder), on_torus(torus);
    const SampledLoop bottom = along_u(on_cylinder, -kPi, kPi, 0.0, 8);
    const SampledLoop hole{{{0, 0.4}, {0.5, 0.4}, {0.5, 0.6}, {0, 0.6}}, LoopRole::hole,
                           {on_cylinder.point(0, 0.4), on_cylinder.point(0.5, 0.4), on_cylinder.point(0.5, 0.6),
                            on_cylinder.point(0, 0.6)}};
    EXPECT_FALSE(two_rail_band(on_cylinder, bottom, hole, true, false, false, 1e-3)) << "a loop not around the period";
    // A top rail dipping below the bottom one crosses it.
    SampledLoop crossing = along_u(on_cylinder, kPi, -kPi, 1.0, 8);
    crossing.uv[4].y = -0.5;
    crossing.points[4] = on_cylinder.point(crossing.uv[4].x, -0.5);
    EXPECT_FALSE(two_rail_band(on_cylinder, bottom, crossing, true, false, false, 1e-3)) << "crossing rails";
    // Two torus rims running round u the same way.
    const SampledLoop a = along_u(on_torus, -kPi, kPi, 0.5, 8), b = along_u(on_torus, -kPi, kPi, 2.0, 8);
    EXPECT_FALSE(two_rail_band(on_torus, a, b, true, true, false, 1e-3)) << "same sense on a torus";
    EXPECT_FALSE(two_rail_band(on_cylinder, bottom, along_u(on_cylinder, kPi, -kPi, 1.0, 8), false, false, false, 1e-3))
        << "not periodic";
}

TEST(TwoRailBand, TorusRailsFollowTheSenses)
{
    const Surface torus{Surface::Torus{Frame{}, 3.0, 1.0}};
    const BareSurfaceUv s(torus);
    const SampledLoop forwards = along_u(s, -kPi, kPi, 0.5, 8), backwards = along_u(s, kPi, -kPi, 2.0, 8);
    for (const bool reversed : {false, true}) {
        const auto band = two_rail_band(s, forwards, backwards, true, true, reversed, 1e-3);
        ASSERT_TRUE(band) << reversed;
        // Not reversed: the loop running +u is the lower rail; reversed: the other.
        const double lower_v = reversed ? 2.0 : 0.5;
        EXPECT_EQ(band->uv.front().y, lower_v) << reversed;
        // The upper rail lies within one period above the lower one.
        for (const Vec2& p : band->uv) {
            EXPECT_GE(p.y, lower_v) << reversed;
            EXPECT_LT(p.y, lower_v + kTwoPi) << reversed;
        }
        EXPECT_GT(twice_signed_area(band->uv), 0.0);
    }
}

TEST(PrepareSeamRail, RunsForwardsOverOnePeriod)
{
    const std::vector<Vec3> pts{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const UvLoop backwards = prepare_seam_rail({{3, 0}, {2, 0}, {1, 0}}, pts, 4.0);
    EXPECT_EQ(backwards.uv, (std::vector<Vec2>{{1, 0}, {2, 0}, {3, 0}, {5, 0}}));
    EXPECT_EQ(backwards.points, (std::vector<Vec3>{{2, 0, 0}, {1, 0, 0}, {0, 0, 0}, {2, 0, 0}}));
    const UvLoop whole = prepare_seam_rail({{0, 0}, {2, 0}, {4, 0}}, pts, 4.0);
    EXPECT_EQ(whole.uv.size(), 3u);
    EXPECT_EQ(whole.points, pts);
    EXPECT_TRUE(prepare_seam_rail({}, pts, 4.0).uv.empty());
}

}  // namespace
}  // namespace morvalden
