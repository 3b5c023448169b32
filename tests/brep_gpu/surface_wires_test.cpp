#include "brep_gpu/surface_wires.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "brep_gpu/polyline_stack_simplify.h"
#include "support/expect_geometry.h"
#include "support/gpu_face_fixtures.h"

namespace morvalden {
namespace {

constexpr double kPi = std::numbers::pi;

std::vector<Vec3> lifted(const GpuFace& face, std::initializer_list<Vec2> uvs)
{
    std::vector<Vec3> out;
    for (Vec2 p : uvs) out.push_back(evaluate_surface_point(face.surface, p.x, p.y));
    return out;
}

TEST(SurfaceEdges, LoopsWithoutRunsAreClosed)
{
    GpuFace face = test::rectangle_face(test::standard_cylinder(1), 0, 0, 1, 1, 0.0);
    face.inner_loops = {{{0.4, 0.4}, {0.6, 0.4}, {0.6, 0.6}}, {{0.5, 0.5}}};
    const std::vector<Polyline3> edges = gpu_faces_surface_edges(std::span(&face, 1));
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0], lifted(face, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}));
    EXPECT_EQ(edges[1], lifted(face, {{0.4, 0.4}, {0.6, 0.4}, {0.6, 0.6}, {0.4, 0.4}}));
}

// An edge shared by two faces is drawn by the first; runs without an edge id
// are drawn by both; a run past the loop's end wraps to its start.
TEST(SurfaceEdges, SharedEdgesOnceAndWrappingRuns)
{
    GpuFace a = test::rectangle_face(test::standard_cylinder(1), 0, 0, 1, 1, 0.0);
    a.edge_runs = {{7, 0, 0, 2}, {std::nullopt, 0, 1, 2}, {8, 0, 3, 2}, {9, 0, 2, 1}, {10, 3, 0, 2}};
    GpuFace b = a;
    b.edge_runs = {{7, 0, 2, 3}, {std::nullopt, 0, 1, 2}};
    const std::vector<GpuFace> faces{a, b};
    const std::vector<Polyline3> edges = gpu_faces_surface_edges(faces);
    ASSERT_EQ(edges.size(), 4u);
    EXPECT_EQ(edges[0], lifted(a, {{0, 0}, {1, 0}}));
    EXPECT_EQ(edges[1], lifted(a, {{1, 0}, {1, 1}}));
    EXPECT_EQ(edges[2], lifted(a, {{0, 1}, {0, 0}}));
    EXPECT_EQ(edges[3], lifted(a, {{1, 0}, {1, 1}}));
}

// A whole cylinder: three lines along v at the quarter points of u, straight
// (one segment each) and kept whole, their far ends included; then three lines
// around u, closed on themselves.
TEST(SurfaceIsocurves, UntrimmedCylinder)
{
    const GpuFace face = test::rectangle_face(test::standard_cylinder(2), -kPi, 0, kPi, 3, 0.0);
    const std::vector<Polyline3> lines = gpu_faces_surface_isocurves(std::span(&face, 1));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], lifted(face, {{-kPi / 2, 0}, {-kPi / 2, 3}}));
    EXPECT_EQ(lines[1], lifted(face, {{0, 0}, {0, 3}}));
    EXPECT_EQ(lines[2], lifted(face, {{kPi / 2, 0}, {kPi / 2, 3}}));
    for (std::size_t i = 3; i < 6; ++i) {
        EXPECT_EQ(lines[i].front(), evaluate_surface_point(face.surface, -kPi, 0.75 * static_cast<double>(i - 2)));
        expect_near(lines[i].back(), lines[i].front(), 1e-12);
    }
}

TEST(SurfaceIsocurves, PlanesHaveNoneAndHolesCutLines)
{
    const GpuFace plane = test::rectangle_face(test::standard_plane(), 0, 0, 1, 1);
    EXPECT_TRUE(gpu_faces_surface_isocurves(std::span(&plane, 1)).empty());

    GpuFace holed = test::rectangle_face(test::standard_cylinder(2), 0, 0, 1, 4, 0.0);
    holed.inner_loops = {test::uv_rectangle(0.4, 1.5, 0.6, 2.5)};
    const std::vector<Polyline3> lines = gpu_faces_surface_isocurves(std::span(&holed, 1));
    // u = 0.25, 0.5 (split by the hole), 0.75; v = 1, 2 (split), 3.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0].size(), 17u);  // a trimmed face: 16 segments, nothing to thin at tolerance 0
    EXPECT_EQ(lines[1].front(), evaluate_surface_point(holed.surface, 0.5, 0));
    EXPECT_LT(lines[1].back().z, 1.5);
    EXPECT_GE(lines[2].front().z, 2.5);
    EXPECT_EQ(lines[2].back(), evaluate_surface_point(holed.surface, 0.5, 4));
}

// A curved line gets segments by its bulge: a NURBS bulge needs more than one.
TEST(SurfaceIsocurves, SegmentsFollowTheBulge)
{
    const GpuFace face = test::rectangle_face(test::cubic_quadratic_patch(), 0, 0, 1, 1, 0.0);
    const std::vector<Polyline3> lines = gpu_faces_surface_isocurves(std::span(&face, 1));
    ASSERT_EQ(lines.size(), 6u);
    for (const Polyline3& line : lines) {
        EXPECT_GT(line.size(), 2u);
        EXPECT_LE(line.size(), 33u);
    }
}

TEST(PolylineStackSimplify, Cases)
{
    std::vector<Vec3> straight;
    for (int i = 0; i < 10; ++i) straight.push_back({static_cast<double>(i), 2.0 * i, 0});
    EXPECT_EQ(simplify_polyline_stack(straight, 1e-9), (std::vector<Vec3>{straight.front(), straight.back()}));
    EXPECT_EQ(simplify_polyline_stack(straight, 0.0), straight);
    EXPECT_EQ(simplify_polyline_stack(straight, std::numeric_limits<double>::quiet_NaN()), straight);
    const std::vector<Vec3> two{{0, 0, 0}, {1, 1, 1}};
    EXPECT_EQ(simplify_polyline_stack(two, 5.0), two);

    // Equal distances: the earlier point is kept first, the later then judged
    // against the new chord.
    const std::vector<Vec3> tie{{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}};
    EXPECT_EQ(simplify_polyline_stack(tie, 0.9), (std::vector<Vec3>{{0, 0, 0}, {1, 1, 0}, {3, 0, 0}}));
    EXPECT_EQ(simplify_polyline_stack(tie, 0.4), tie);
    EXPECT_EQ(simplify_polyline_stack(tie, 1.1), (std::vector<Vec3>{{0, 0, 0}, {3, 0, 0}}));
    // Measured to the chord segment: a point beyond the chord's end is as far
    // as from that end, though it lies on the chord's line.
    const std::vector<Vec3> overshoot{{0, 0, 0}, {3, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(simplify_polyline_stack(overshoot, 1.5), overshoot);
}

}  // namespace
}  // namespace morvalden
