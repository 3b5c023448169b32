/*
 * Checks the boxes put around trimmed faces. A face first becomes a BoundShape: a grid of surface
 * points with steps set by the surface kind, empty where the loops leave a point out, plus the
 * loop points as further points. The shape is then boxed under a transform, with an allowance for
 * the bulge between samples. The tests follow that path from step counts to shapes to the boxes of
 * face lists.
 */
#include "core/gpu_surface/face_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/nurbs/nurbs_surface.h"
#include "support/expect_geometry.h"
#include "support/gpu_face_fixtures.h"

namespace morvalden {
namespace {

using Steps = std::pair<std::uint64_t, std::uint64_t>;

Surface nurbs_of_counts(std::uint64_t cu, std::uint64_t cv)
{
    NurbsSurface n;
    n.count_u = cu;
    n.count_v = cv;
    return Surface{n};
}

TEST(FaceBounds, GridStepsByKind)
{
    const struct {
        Surface surface;
        // Steps along u, then v. Small NURBS counts get four steps per control point but at least
        // 8: 3 gives 12, 5 gives 20, and 1 gives 8 rather than 4. Large counts are held down: 40
        // by 40 gives 20 by 20, and 100 beside 2 gives 80 rather than 400.
        Steps steps;
    } cases[] = {
        {test::standard_plane(), {1, 1}},
        {test::standard_cylinder(1), {32, 1}},
        {test::standard_cone(1, 0.2), {32, 1}},
        {test::standard_sphere(1), {32, 16}},
        {Surface{Surface::Torus{Frame{}, 2, 1}}, {32, 32}},
        {test::revolution_surface(false), {32, 64}},
        {test::revolution_surface(true), {64, 32}},
        {Surface{Surface::Extrusion{test::circle_curve(1), {0, 0, 1}}}, {64, 1}},
        {Surface{Surface::Sum{test::circle_curve(1), test::circle_curve(1), {}}}, {64, 64}},
        {nurbs_of_counts(3, 3), {12, 12}},
        {nurbs_of_counts(1, 5), {8, 20}},
        {nurbs_of_counts(40, 40), {20, 20}},
        {nurbs_of_counts(2, 100), {8, 80}},
    };
    for (const auto& c : cases) EXPECT_EQ(bound_shape_steps(c.surface), c.steps) << surface_kind_name(c.surface);
}

TEST(FaceBounds, PlanarFaceHasFourCornersAndNoAllowance)
{
    const GpuFace face = test::rectangle_face(Surface{Surface::Plane{test::tilted_frame()}}, 0, 0, 2, 1);
    const BoundShape shape = gpu_face_bound_shape(face);
    ASSERT_EQ(shape.samples.size(), 4u);
    EXPECT_EQ(shape.steps, 1u);
    for (const auto& s : shape.samples) EXPECT_TRUE(s.has_value());
    EXPECT_EQ(shape.further_points.size(), 4u);

    Box3 exact;
    for (const Vec2& p : face.outer_loop) exact.add(evaluate_surface_point(face.surface, p.x, p.y));
    const Box3 box = bound_shape_box(shape, Transform{});
    // A plane has no bulge between its corners, so the box is compared exactly: a pad of any size
    // would fail here.
    EXPECT_EQ(box.min, exact.min);
    EXPECT_EQ(box.max, exact.max);
}

// Inside is decided per sample by the loops; a short outer loop makes every
// sample inside, and a short inner loop is no hole but still a loop point.
TEST(FaceBounds, SamplesFollowTheLoops)
{
    GpuFace face = test::rectangle_face(test::standard_cylinder(1), 0, 0, 1, 1);
    face.outer_loop = {{0, 0}, {1, 0}, {0, 1}};  // the lower left half
    const BoundShape half = gpu_face_bound_shape(face);
    // 32 by 1 steps make two rows of 33 points, u running fastest. Sample 16 is (0.5, 0), on the
    // triangle's edge, and counts as inside; sample 33 + 16 is (0.5, 1), beyond the diagonal u + v
    // = 1.
    ASSERT_EQ(half.samples.size(), 33u * 2u);
    EXPECT_TRUE(half.samples[0].has_value());
    EXPECT_TRUE(half.samples[16].has_value());
    EXPECT_FALSE(half.samples[33 + 16].has_value());

    face.outer_loop = {{0, 0}, {1, 1}};
    face.inner_loops = {{{0.5, 0.5}, {0.6, 0.5}}};
    const BoundShape all = gpu_face_bound_shape(face);
    for (const auto& s : all.samples) EXPECT_TRUE(s.has_value());
    // Two outer points come first, then the two inner ones, so index 2 is the inner loop's (0.5,
    // 0.5).
    EXPECT_EQ(all.further_points.size(), 4u);
    expect_near(all.further_points[2], evaluate_surface_point(face.surface, 0.5, 0.5));
}

TEST(FaceBounds, ListsAndEmptyBoxes)
{
    const Transform identity;
    // An empty face list gives no value at all, while faces with nothing inside, as below, give a
    // box that is present but empty. Callers have to tell the two apart.
    EXPECT_FALSE(gpu_faces_bounds({}, identity).has_value());
    EXPECT_FALSE(gpu_faces_bound_shapes({}).has_value());
    EXPECT_TRUE(placed_bounds_of_shapes({}, identity).empty());

    // Loops that are not numbers: no sample is inside and no loop point counts.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    GpuFace lost = test::rectangle_face(test::standard_plane(), 0, 0, 1, 1);
    lost.outer_loop = {{nan, nan}, {nan, nan}, {nan, nan}};
    const std::optional<Box3> none_inside = gpu_faces_bounds(std::span(&lost, 1), identity);
    ASSERT_TRUE(none_inside.has_value());
    EXPECT_TRUE(none_inside->empty());

    // An empty box does not widen the union.
    const std::vector<GpuFace> two{lost, test::rectangle_face(test::standard_plane(), 2, 3, 4, 5)};
    const std::optional<Box3> union_box = gpu_faces_bounds(two, identity);
    ASSERT_TRUE(union_box.has_value());
    EXPECT_EQ(union_box->min, (Vec3{2, 3, 0}));
    EXPECT_EQ(union_box->max, (Vec3{4, 5, 0}));
    const std::optional<std::vector<BoundShape>> shapes = gpu_faces_bound_shapes(two);
    ASSERT_TRUE(shapes.has_value());
    // The last column is the translation, so the minimum x of 2 moves to 12.
    const Box3 placed = placed_bounds_of_shapes(*shapes, Transform{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}});
    EXPECT_EQ(placed.min, (Vec3{12, 3, 0}));
}

// A tilted cylinder band bounded by its (u, v) rectangle: the placed box holds
// the whole rotated surface, both rims and the bulge between samples, and is
// not much larger than the surface itself.
TEST(FaceBounds, RotatedCylinderBandStaysInsideItsBox)
{
    const double pi = std::numbers::pi;
    const GpuFace face = test::rectangle_face(test::standard_cylinder(1.0), -pi, 0, pi, 3);
    const double a = 0.7;
    const Transform turn{{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}, {0, 0, 5}};
    const Box3 box = placed_bounds_of_shapes(*gpu_faces_bound_shapes(std::span(&face, 1)), turn);
    // Grid samples lie 11.25 degrees apart, and halfway between two of them the unit circle stands
    // out by 1 - cos(5.625 degrees), about 0.0048. Half-degree steps reach that bulge, so a box
    // drawn round the samples alone could fail.
    Box3 dense;
    for (int i = 0; i <= 720; ++i) {
        for (int j = 0; j <= 30; ++j) {
            const Vec3 p = apply_point(turn, evaluate_surface_point(face.surface, -pi + 2 * pi * i / 720.0, j / 10.0));
            dense.add(p);
            ASSERT_TRUE(p.x >= box.min.x && p.y >= box.min.y && p.z >= box.min.z) << i << " " << j;
            ASSERT_TRUE(p.x <= box.max.x && p.y <= box.max.y && p.z <= box.max.z) << i << " " << j;
        }
    }
    EXPECT_LT(box.diagonal(), dense.diagonal() * 1.01);
}

}  // namespace
}  // namespace morvalden
