#include <gtest/gtest.h>

#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "brep_model/trimmed_brep/surface_poles.h"

namespace morvalden {
namespace {

constexpr double kPi = std::numbers::pi;

Curve line(Vec3 a, Vec3 b) { return Curve{Curve::Line{a, b}}; }

// Bilinear 3 x 3 grid on [0, 2] x [0, 2]; u_min and v_min collapse those
// sides onto one point.
NurbsSurface grid_with_collapsed_sides(bool u_min, bool v_min)
{
    std::vector<Vec3> points;
    const Vec3 p{-1, -1, 0};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const bool collapsed = (u_min && i == 0) || (v_min && j == 0);
            points.push_back(collapsed ? p : Vec3{double(i), double(j), 0.1 * i * j});
        }
    }
    return nurbs_surface_new(1, 1, 3, 3, std::move(points), std::nullopt, {0, 0, 1, 2, 2}, {0, 0, 1, 2, 2});
}

TEST(FindSurfacePoles, ByKind)
{
    struct Case {
        const char* what;
        Surface surface;
        bool u_min, u_max, v_min, v_max;
    };
    const std::vector<Case> cases = {
        {"sphere", Surface{Surface::Sphere{{}, 1.0}}, false, false, true, true},
        {"plane", Surface{Surface::Plane{}}, false, false, false, false},
        {"cylinder", Surface{Surface::Cylinder{{}, 1.0}}, false, false, false, false},
        {"torus", Surface{Surface::Torus{{}, 1.0, 2.0}}, false, false, false, false},
        // A revolution whose profile touches the axis still reports nothing.
        {"revolution", Surface{Surface::Revolution{line({0, 0, 0}, {1, 0, 1}), {}, {0, 0, 1}, {0, 1}, {0, 1}, {0, 6}, false}},
         false, false, false, false},
        {"extrusion", Surface{Surface::Extrusion{line({0, 0, 0}, {1, 0, 0}), {0, 0, 1}}}, false, false, false, false},
        {"sum", Surface{Surface::Sum{line({0, 0, 0}, {1, 0, 0}), line({0, 0, 0}, {0, 0, 0}), {}}}, false, false, false, false},
        {"nurbs, u side collapsed", Surface{grid_with_collapsed_sides(true, false)}, true, false, false, false},
        {"nurbs, u and v sides collapsed", Surface{grid_with_collapsed_sides(true, true)}, true, false, true, false},
        {"nurbs, nothing collapsed", Surface{grid_with_collapsed_sides(false, false)}, false, false, false, false},
        {"nurbs, all one point", Surface{nurbs_surface_new(1, 1, 2, 2, std::vector<Vec3>(4, Vec3{3, 3, 3}), std::nullopt,
                                                          {0, 0, 1, 1}, {0, 0, 1, 1})},
         false, false, false, false},
        {"nurbs, invalid counts", Surface{nurbs_surface_new(1, 1, 2, 3, {{0, 0, 0}, {1, 0, 0}}, std::nullopt, {0, 0, 1, 1}, {0, 0, 1, 1})},
         false, false, false, false},
    };
    for (const Case& c : cases) {
        const SurfacePoles p = find_surface_poles(c.surface);
        EXPECT_FALSE(p.apex.has_value()) << c.what;
        EXPECT_EQ(p.u_min, c.u_min) << c.what;
        EXPECT_EQ(p.u_max, c.u_max) << c.what;
        EXPECT_EQ(p.v_min, c.v_min) << c.what;
        EXPECT_EQ(p.v_max, c.v_max) << c.what;
    }
}

// The 3 x 3 grid above with its u_min side opened by `spread` per step of v
// (2 spread across the side), moved by `offset`, its middle weight `weight`.
// The sampled grid spans 3 across, so the side collapses for a spread up to
// 1.5e-9.
NurbsSurface grid_with_nearly_collapsed_side(double spread, Vec3 offset, double weight)
{
    std::vector<Vec3> points;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const Vec3 p = i == 0 ? Vec3{-1 + spread * j, -1, 0} : Vec3{double(i), double(j), 0.1 * i * j};
            points.push_back(p + offset);
        }
    }
    std::vector<double> weights(9, 1.0);
    weights[4] = weight;
    return nurbs_surface_new(1, 1, 3, 3, std::move(points), std::move(weights), {0, 0, 1, 2, 2}, {0, 0, 1, 2, 2});
}

TEST(FindSurfacePoles, SidesNearTheCollapseDistance)
{
    // Sides whose first step is within any collapse distance the grid could
    // give are settled by the grid; the others open without it. Both must
    // agree with the grid's own answer on each side of its distance.
    struct Case {
        double spread;
        bool collapsed;
    };
    const Case cases[] = {{0.0, true}, {1.0e-9, true}, {1.4e-9, true}, {1.6e-9, false}, {4e-9, false}, {1e-6, false}};
    const Vec3 offsets[] = {{0, 0, 0}, {1e4, -1e4, 1e4}};
    const double weights[] = {1.0, 5.0};
    for (const Case& c : cases) {
        for (const Vec3 offset : offsets) {
            for (const double weight : weights) {
                const SurfacePoles p = find_surface_poles(Surface{grid_with_nearly_collapsed_side(c.spread, offset, weight)});
                const std::string what = "spread " + std::to_string(c.spread * 1e9) + "e-9, offset " +
                                         std::to_string(offset.x) + ", weight " + std::to_string(weight);
                EXPECT_EQ(p.u_min, c.collapsed) << what;
                EXPECT_FALSE(p.u_max || p.v_min || p.v_max) << what;
            }
        }
    }
}

TEST(FindSurfacePoles, ConeApex)
{
    const SurfacePoles p = find_surface_poles(Surface{Surface::Cone{{}, 2.0, kPi / 4}});
    ASSERT_TRUE(p.apex.has_value());
    EXPECT_NEAR(p.apex->v, -2.0, 1e-12);
    EXPECT_NEAR(p.apex->tolerance, 3e-6, 1e-15);
    EXPECT_FALSE(p.u_min || p.u_max || p.v_min || p.v_max);

    // A cylinder-like cone, and a tangent that is not finite, have no apex.
    EXPECT_FALSE(find_surface_poles(Surface{Surface::Cone{{}, 2.0, 0.0}}).any());
    EXPECT_FALSE(find_surface_poles(Surface{Surface::Cone{{}, 2.0, std::numeric_limits<double>::infinity()}}).any());
}

TEST(SnapUvPointsOnPoles, SphereTakesUFromNearestPoleFreeNeighbour)
{
    const Surface sphere{Surface::Sphere{{}, 1.0}};
    const double top = kPi / 2, bottom = -kPi / 2;
    struct Case {
        const char* what;
        std::vector<Vec2> in;
        std::vector<Vec2> out;
    };
    const std::vector<Case> cases = {
        {"tie takes the earlier", {{0.1, 0}, {0.9, top}, {0.3, 0}}, {{0.1, 0}, {0.1, top}, {0.3, 0}}},
        {"nearer later neighbour",
         {{0.1, 0}, {0.8, top}, {0.9, top}, {0.3, 0}},
         {{0.1, 0}, {0.1, top}, {0.3, top}, {0.3, 0}}},
        {"first point looks forward", {{0.7, bottom}, {0.2, -1}, {0.4, -1}}, {{0.2, bottom}, {0.2, -1}, {0.4, -1}}},
        {"no wrap at the end", {{0.2, 1}, {0.4, 1}, {0.7, top}}, {{0.2, 1}, {0.4, 1}, {0.4, top}}},
        {"all on poles stay", {{0.7, bottom}, {0.2, top}}, {{0.7, bottom}, {0.2, top}}},
        {"within the tolerance", {{0.5, 0}, {0.9, top - 1e-7}}, {{0.5, 0}, {0.5, top - 1e-7}}},
        {"outside the tolerance", {{0.5, 0}, {0.9, top - 1e-4}}, {{0.5, 0}, {0.9, top - 1e-4}}},
    };
    for (const Case& c : cases) {
        std::vector<Vec2> points = c.in;
        snap_uv_points_on_poles(sphere, points);
        ASSERT_EQ(points.size(), c.out.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].x, c.out[i].x) << c.what << " at " << i;
            EXPECT_EQ(points[i].y, c.out[i].y) << c.what << " at " << i;
        }
    }
    std::vector<Vec2> none;
    snap_uv_points_on_poles(sphere, none);
    EXPECT_TRUE(none.empty());
}

TEST(SnapUvPointsOnPoles, ConeApexAndItsAbsence)
{
    std::vector<Vec2> points{{0.1, 0.5}, {2.0, -2.0}, {0.4, 0.2}, {0.6, 0.2}};
    snap_uv_points_on_poles(Surface{Surface::Cone{{}, 2.0, kPi / 4}}, points);
    EXPECT_EQ(points[1].x, 0.1);
    EXPECT_EQ(points[1].y, -2.0);

    std::vector<Vec2> untouched{{0.1, 0.5}, {2.0, -2.0}, {0.4, 0.0}};
    const std::vector<Vec2> before = untouched;
    snap_uv_points_on_poles(Surface{Surface::Cone{{}, 2.0, 0.0}}, untouched);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(untouched[i] == before[i]) << i;
}

TEST(SnapUvPointsOnPoles, NurbsSidesAndCorners)
{
    // u = 0 collapses: its points take v from a neighbour, keep u.
    std::vector<Vec2> points{{1.0, 1.5}, {0.0, 0.2}, {0.0, 1.9}, {1.2, 0.7}};
    snap_uv_points_on_poles(Surface{grid_with_collapsed_sides(true, false)}, points);
    EXPECT_EQ(points[1].x, 0.0);
    EXPECT_EQ(points[1].y, 1.5);
    EXPECT_EQ(points[2].y, 0.7);

    // Where the collapsed u and v sides meet, the corner point is left alone;
    // a point on the v side alone takes u from a neighbour.
    std::vector<Vec2> corner{{1.0, 1.5}, {0.0, 0.0}, {0.8, 0.0}, {1.2, 0.7}};
    snap_uv_points_on_poles(Surface{grid_with_collapsed_sides(true, true)}, corner);
    EXPECT_EQ(corner[1].x, 0.0);
    EXPECT_EQ(corner[1].y, 0.0);
    EXPECT_EQ(corner[2].x, 1.2);
    EXPECT_EQ(corner[2].y, 0.0);
}

}  // namespace
}  // namespace morvalden
