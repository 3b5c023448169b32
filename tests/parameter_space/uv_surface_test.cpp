#include "parameter_space/uv_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/nurbs/angle_turn_bound.h"
#include "core/nurbs/surface_closedness.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

using test::kPi;

void expect_same(Vec3 a, Vec3 b)
{
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}

TEST(UvSurface, AdaptorWrapsAClosedNurbsDirectionBeforeEvaluating)
{
    const Surface tube = test::nurbs_tube(2.0, 3.0);
    ASSERT_EQ(surface_closed_uv(tube), (std::pair{true, false}));
    const SurfaceAdaptor adaptor(tube, false);
    const ForwardingUvSurface forward(adaptor);
    struct Case {
        double u;
        double evaluated_at;
    };
    for (const Case c : {Case{1.25, 0.25}, Case{-0.25, 0.75}, Case{1.0, 1.0}, Case{0.5, 0.5}, Case{3.5, 0.5}}) {
        SCOPED_TRACE(c.u);
        expect_same(adaptor.point(c.u, 0.4), evaluate_surface_point(tube, c.evaluated_at, 0.4));
        expect_same(forward.point(c.u, 0.4), evaluate_surface_point(tube, c.evaluated_at, 0.4));
    }
    // Only the closed direction wraps: v = 1.5 is clamped by the evaluation, not wrapped.
    expect_same(adaptor.point(0.25, 1.5), evaluate_surface_point(tube, 0.25, 1.0));
    // Normals go through the same wrap.
    const Vec3 n = adaptor.normal(1.25, 0.5);
    EXPECT_NEAR(n.x, 0.0, 1e-12);
    EXPECT_NEAR(std::fabs(n.y), 1.0, 1e-12);
}

TEST(UvSurface, OpenNurbsAndAnalyticSurfacesAreEvaluatedAsGiven)
{
    const Surface patch = test::nurbs_flat_patch(1.0);
    const SurfaceAdaptor open(patch, false);
    expect_same(open.point(1.25, 0.5), evaluate_surface_point(patch, 1.25, 0.5));
    EXPECT_EQ(open.point(1.25, 0.5).x, 1.0);  // clamped by the NURBS evaluation, not wrapped to 0.25

    const Surface cylinder = test::standard_cylinder(1.0);
    const SurfaceAdaptor adaptor(cylinder, false);
    const double u = 0.3 + 2.0 * kPi;
    expect_same(adaptor.point(u, 0.5), evaluate_surface_point(cylinder, u, 0.5));
    const Vec3 p = adaptor.point(u, 0.5), q = adaptor.point(0.3, 0.5);
    EXPECT_NEAR(distance(p, q), 0.0, 1e-12);

    // The bare surface never wraps, even where the adaptor would.
    const Surface tube = test::nurbs_tube(1.0, 1.0);
    const BareSurfaceUv bare(tube);
    expect_same(bare.point(1.25, 0.5), evaluate_surface_point(tube, 1.25, 0.5));
}

TEST(UvSurface, WrapLeavesDegenerateRangesAndNonNumbersAlone)
{
    // A sum surface whose first curve is a circle of zero angular range: u range [1, 1].
    Curve::Circle arc{1.0, 1.0, 1.0, Frame{}};
    const Surface sum{Surface::Sum{Curve{arc}, Curve{Curve::Line{{0, 0, 0}, {0, 0, 1}}}, Vec3{}}};
    EXPECT_EQ(wrap_uv_into_surface_domain(sum, true, true, 5.0, 0.5).x, 5.0);
    EXPECT_EQ(wrap_uv_into_surface_domain(sum, true, true, 5.0, 1.5).y, 0.5);

    const Surface tube = test::nurbs_tube(1.0, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(wrap_uv_into_surface_domain(tube, true, false, nan, 0.5).x));
    EXPECT_EQ(wrap_uv_into_surface_domain(tube, true, false, 1.0, 0.5).x, 1.0);
    EXPECT_EQ(wrap_uv_into_surface_domain(tube, true, false, 2.75, 0.5).x, 0.75);
    EXPECT_EQ(wrap_uv_into_surface_domain(tube, false, false, 2.75, 0.5).x, 2.75);
    // Analytic kinds are never wrapped, periodic or not.
    EXPECT_EQ(wrap_uv_into_surface_domain(test::standard_cylinder(1.0), true, true, 9.0, 9.0).x, 9.0);
}

TEST(UvSurface, PrefersGridDependsOnTheRefineFlag)
{
    struct Case {
        Surface surface;
        bool refine_nurbs_only;
        bool expected;
    };
    const Case cases[] = {
        {test::standard_cylinder(1.0), false, true}, {test::standard_cylinder(1.0), true, false},
        {test::nurbs_tube(1.0, 1.0), false, true},   {test::nurbs_tube(1.0, 1.0), true, true},
        {test::standard_plane(), false, false},      {test::standard_plane(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(surface_kind_name(c.surface));
        SCOPED_TRACE(c.refine_nurbs_only);
        EXPECT_EQ(SurfaceAdaptor(c.surface, c.refine_nurbs_only).prefers_grid(), c.expected);
    }
    EXPECT_TRUE(BareSurfaceUv(test::standard_cylinder(1.0)).prefers_grid());
    EXPECT_FALSE(BareSurfaceUv(test::standard_plane()).prefers_grid());
}

TEST(UvSurface, PeriodicPairIsTakenOnceAndKept)
{
    Surface tube = test::nurbs_tube(1.0, 1.0);
    const SurfaceAdaptor adaptor(tube, false);
    EXPECT_FALSE(adaptor.periodic().has_value());
    (void)adaptor.point(0.5, 0.5);
    ASSERT_EQ(adaptor.periodic(), (std::optional<std::pair<bool, bool>>{{true, false}}));

    // Open the tube under the adaptor: the pair sampled first still decides
    // the wrapping and closed_uv, so no answer of the adaptor drifts mid-face.
    tube.as<Surface::Nurbs>()->control_points.back() = {1.0, -0.5, 1.0};
    tube.as<Surface::Nurbs>()->control_points[16] = {1.0, -0.5, 0.0};
    ASSERT_EQ(surface_closed_uv(tube), (std::pair{false, false}));
    EXPECT_EQ(adaptor.closed_uv(), (std::pair{true, false}));
    expect_same(adaptor.point(1.25, 0.5), evaluate_surface_point(tube, 0.25, 0.5));

    // A pair known beforehand is taken as it is, without sampling the surface.
    const SurfaceAdaptor told(tube, false, {true, false});
    EXPECT_EQ(told.periodic(), (std::optional<std::pair<bool, bool>>{{true, false}}));
    EXPECT_EQ(told.closed_uv(), (std::pair{true, false}));
    expect_same(told.point(1.25, 0.5), evaluate_surface_point(tube, 0.25, 0.5));
    const SurfaceAdaptor sampled(tube, false);
    EXPECT_EQ(sampled.closed_uv(), (std::pair{false, false}));
}

TEST(UvSurface, PointAndNormalTogetherMatchThemApartBitForBit)
{
    // A row-cached NURBS takes both from one u stage (an open one without
    // the adaptor's wrap); a cylinder through its angle cache and the
    // interface's own default give the separate answers. The kinds built
    // from curves take a grid a column or a row at a time: an extrusion of
    // a closed NURBS profile (whose u wraps), a surface of revolution about
    // a profile along v or along u, and a sum.
    const Surface tube = test::nurbs_tube(2.0, 3.0);
    const Surface patch = test::nurbs_flat_patch(1.0);
    const Surface cylinder = test::standard_cylinder(1.0);
    const Curve ring{test::nurbs_circle(1.5, 0.0)};
    const Curve slant{Curve::Line{{1, 0, 0}, {0.5, 0.2, 1}}};
    const Surface extrusion{Surface::Extrusion{ring, {0.2, -0.1, 2.0}}};
    const auto revolution = [&](bool swapped) {
        return Surface{Surface::Revolution{slant, {0, 0, 0}, {0, 0, 1}, {0, 1}, {0, 1}, {0, 2 * kPi}, swapped}};
    };
    const Surface turned = revolution(false), turned_swapped = revolution(true);
    const Surface sum{Surface::Sum{slant, ring, {1, 2, 3}}};
    for (const Surface* surface : {&tube, &patch, &cylinder, &extrusion, &turned, &turned_swapped, &sum}) {
        const SurfaceAdaptor adaptor(*surface, false);
        const RowCachedUvSurface cached(adaptor);
        // Along rows of v, as interior sampling asks, then back over a row the
        // cache has seen, and beyond the closed direction's range.
        for (const double v : {0.25, 0.5, 0.25}) {
            for (const double u : {0.1, 0.4, 0.8, 1.3, -0.2}) {
                SCOPED_TRACE(u);
                const auto [point, normal] = cached.point_and_normal(u, v);
                expect_same(point, adaptor.point(u, v));
                expect_same(normal, adaptor.normal(u, v));
                const auto [plain_point, plain_normal] = adaptor.point_and_normal(u, v);
                expect_same(plain_point, point);
                expect_same(plain_normal, normal);
            }
        }
        // As one grid over some of its nodes (each u value wrapped once),
        // each at the place it is given.
        const std::vector<double> us{0.1, 0.4, 0.8, 1.3, -0.2}, vs{0.25, 0.5, 0.75};
        std::vector<std::uint32_t> at(us.size() * vs.size(), 0);
        std::uint32_t count = 0;
        for (std::size_t k = at.size(); k-- > 0;) at[k] = k % 4 == 1 ? 0 : ++count;
        for (const UvSurface* s : {static_cast<const UvSurface*>(&adaptor), static_cast<const UvSurface*>(&cached)}) {
            std::vector<Vec3> points(count), normals(count);
            s->grid_points_and_normals(us, vs, at, points.data(), normals.data());
            for (std::size_t i = 0; i < us.size(); ++i) {
                for (std::size_t j = 0; j < vs.size(); ++j) {
                    const std::uint32_t k = at[i * vs.size() + j];
                    if (k == 0) continue;
                    SCOPED_TRACE(k);
                    expect_same(points[k - 1], adaptor.point(us[i], vs[j]));
                    expect_same(normals[k - 1], adaptor.normal(us[i], vs[j]));
                }
            }
        }
    }
}

TEST(UvSurface, GridPointsAreThePointsOneByOne)
{
    // A row-cached NURBS, closed or open (which the adaptor does not wrap),
    // a cylinder through its angle cache, and a plane through the
    // interface's own loop; u values past the closed range wrap.
    // Extrusions, surfaces of revolution and sums share a curve point along
    // a column or a row; their closed circle wraps too.
    const Surface tube = test::nurbs_tube(2.0, 3.0);
    const Surface patch = test::nurbs_flat_patch(1.0);
    const Surface cylinder = test::standard_cylinder(1.0);
    const Surface plane = test::standard_plane();
    const Curve circle{Curve::Circle{1.5, -kPi, kPi, Frame{}}};
    const Curve line{Curve::Line{{2, 0, 0}, {3, 0, 2}}};
    const Surface extrusion{Surface::Extrusion{circle, {0, 0.5, 2}}};
    const auto revolution = [](const Curve& profile, bool swapped) {
        return Surface{Surface::Revolution{profile, {0, 0, 0}, {0, 0, 1}, {0, 1}, {0, 1}, {0, 2 * kPi}, swapped}};
    };
    const Surface turned = revolution(line, false), turned_swapped = revolution(line, true);
    const Surface sum{Surface::Sum{circle, line, {1, 1, 1}}};
    const std::vector<double> us{0.1, 0.4, 0.8, 1.3, -0.2, 0.4, 4.0};
    const std::vector<double> vs{0.25, 0.5, 0.0, 1.0, 1.75, -3.5};
    for (const Surface* surface : {&tube, &patch, &cylinder, &plane, &extrusion, &turned, &turned_swapped, &sum}) {
        const SurfaceAdaptor adaptor(*surface, false);
        const RowCachedUvSurface cached(adaptor);
        for (const UvSurface* s : {static_cast<const UvSurface*>(&adaptor), static_cast<const UvSurface*>(&cached)}) {
            std::vector<Vec3> out(us.size() * vs.size());
            s->grid_points(us, vs, out.data());
            for (std::size_t i = 0; i < us.size(); ++i)
                for (std::size_t j = 0; j < vs.size(); ++j) expect_same(out[i * vs.size() + j], adaptor.point(us[i], vs[j]));
        }
    }
}

TEST(UvSurface, ForwardsTheRemainingOperations)
{
    const Surface tube = test::nurbs_tube(1.0, 2.0);
    const SurfaceAdaptor adaptor(tube, true);
    const ForwardingUvSurface forward(adaptor);
    EXPECT_FALSE(forward.is_plane());
    EXPECT_EQ(forward.closed_uv(), (std::pair{true, false}));
    EXPECT_EQ(forward.domain().u1, 1.0);
    EXPECT_TRUE(forward.prefers_grid());
    EXPECT_EQ(forward.breakpoints().first, (std::vector<double>{0.25, 0.5, 0.75}));
    EXPECT_TRUE(forward.breakpoints().second.empty());
}

// The twist bound comes from the analytic kinds alone, through the adaptor
// and the row-cached view of it (whose points are the adaptor's), never
// through a forwarding wrapper, which may change the points.
TEST(UvSurface, TwistBoundOfAnalyticKindsOnlyWhereThePointsAreTheAdaptors)
{
    const std::vector<double> us{0.0, 0.1, 0.3}, vs{-0.2, 0.0, 0.4};
    const Surface torus{Surface::Torus{Frame{}, 3.0, 1.0}};
    const SurfaceAdaptor adaptor(torus, false);
    const RowCachedUvSurface cached(adaptor);
    const ForwardingUvSurface forward(adaptor);
    const std::optional<double> bound = analytic_grid_twist_bound(torus, us, vs);
    ASSERT_TRUE(bound.has_value());
    EXPECT_EQ(adaptor.grid_twist_bound(us, vs), bound);
    EXPECT_EQ(cached.grid_twist_bound(us, vs), bound);
    EXPECT_FALSE(forward.grid_twist_bound(us, vs));
    const Surface tube = test::nurbs_tube(1.0, 2.0);
    const SurfaceAdaptor nurbs(tube, false);
    EXPECT_FALSE(RowCachedUvSurface(nurbs).grid_twist_bound(us, vs));
    EXPECT_FALSE(SurfaceAdaptor(Surface{Surface::Plane{Frame{}}}, false).grid_twist_bound(us, vs));
}

}  // namespace
}  // namespace morvalden
