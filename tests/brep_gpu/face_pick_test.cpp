#include "brep_gpu/face_pick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/error.h"
#include "support/expect_geometry.h"
#include "support/gpu_face_fixtures.h"

namespace morvalden {
namespace {

constexpr double kPi = std::numbers::pi;

GpuFace square_at_height(double z)
{
    Frame f;
    f.origin = {0, 0, z};
    return test::rectangle_face(Surface{Surface::Plane{f}}, -1, -1, 1, 1);
}

TEST(FacePick, DegenerateAndShortSegmentsMiss)
{
    const GpuFace face = square_at_height(0);
    const std::span faces(&face, 1);
    EXPECT_FALSE(pick_gpu_faces(faces, {0, 0, 1}, {0, 0, 1}));
    EXPECT_FALSE(pick_gpu_faces(faces, {0, 0, 1}, {0, 0, 0.5}));  // the line would hit
    EXPECT_FALSE(pick_gpu_faces({}, {0, 0, 1}, {0, 0, -1}));
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(pick_gpu_faces(faces, {0, 0, 1}, {0, 0, -inf}));
    EXPECT_FALSE(pick_gpu_faces(faces, {2, 0, 1}, {2, 0, -1}));  // beside the trimmed square
}

// Through a stack of faces the nearest is picked, whatever their order.
TEST(FacePick, NearestOfStackedFaces)
{
    const std::vector<GpuFace> low_first{square_at_height(0), square_at_height(1), square_at_height(-1)};
    const std::vector<GpuFace> high_first{square_at_height(1), square_at_height(-1), square_at_height(0)};
    const std::optional<GpuFacePick> a = pick_gpu_faces(low_first, {0.2, 0.3, 5}, {0.2, 0.3, -5});
    const std::optional<GpuFacePick> b = pick_gpu_faces(high_first, {0.2, 0.3, 5}, {0.2, 0.3, -5});
    ASSERT_TRUE(a && b);
    expect_near(a->point, {0.2, 0.3, 1}, 1e-9);
    EXPECT_EQ(a->face, 1u);
    EXPECT_NEAR(a->t, 0.4, 1e-9);
    expect_near(b->point, {0.2, 0.3, 1}, 1e-9);
    EXPECT_EQ(b->face, 0u);
    // From below the lowest one wins.
    const std::optional<GpuFacePick> c = pick_gpu_faces(low_first, {0.2, 0.3, -5}, {0.2, 0.3, 5});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->face, 2u);
}

TEST(FacePick, CurvedSurfaceHitLiesOnTheSurface)
{
    const GpuFace cylinder = test::rectangle_face(test::standard_cylinder(2.0), -kPi, 0, kPi, 4);
    const std::optional<GpuFacePick> hit = pick_gpu_faces(std::span(&cylinder, 1), {5, 1, 3}, {-5, 1, 1});
    ASSERT_TRUE(hit);
    // The line x = 5 - 10 t, z = 3 - 2 t meets x^2 + 1 = 4 first at x = sqrt(3).
    const double t = (5 - std::sqrt(3.0)) / 10;
    EXPECT_NEAR(hit->t, t, 1e-9);
    expect_near(hit->point, {std::sqrt(3.0), 1, 3 - 2 * t}, 1e-8);
}

// A root inside a hole is rejected and the walk goes on to the next root of
// the same face: a sphere with its top cap cut away is hit at the bottom.
TEST(FacePick, RootInAHoleIsPassedBy)
{
    GpuFace sphere = test::rectangle_face(test::standard_sphere(1.0), -kPi, -kPi / 2, kPi, 1.2);
    const std::optional<GpuFacePick> hit = pick_gpu_faces(std::span(&sphere, 1), {0.05, 0.02, 3}, {0.05, 0.02, -3});
    ASSERT_TRUE(hit);
    EXPECT_LT(hit->point.z, -0.99);

    GpuFace holed = square_at_height(0);
    holed.inner_loops = {test::uv_rectangle(-0.5, -0.5, 0.5, 0.5)};
    EXPECT_FALSE(pick_gpu_faces(std::span(&holed, 1), {0.1, 0.1, 1}, {0.1, 0.1, -1}));
    EXPECT_TRUE(pick_gpu_faces(std::span(&holed, 1), {0.7, 0.1, 1}, {0.7, 0.1, -1}));
}

// A segment that only comes near a surface, never crossing it, gives no hit.
TEST(FacePick, GrazingSegmentMisses)
{
    const GpuFace cylinder = test::rectangle_face(test::standard_cylinder(1.0), -kPi, 0, kPi, 1);
    EXPECT_FALSE(pick_gpu_faces(std::span(&cylinder, 1), {1 + 1e-7, -3, 0.5}, {1 + 1e-7, 3, 0.5}));
}

TEST(FacePick, PrecomputedBoxesGiveTheSamePick)
{
    const std::vector<GpuFace> faces = test::faces_of_every_kind();
    const std::vector<Box3> boxes = gpu_face_pick_boxes(faces);
    const Vec3 a{-4, -3, 9}, b{5, 6, -7};
    const std::optional<GpuFacePick> plain = pick_gpu_faces(faces, a, b);
    ASSERT_TRUE(plain);
    EXPECT_EQ(pick_gpu_faces(faces, boxes, a, b), plain);
    EXPECT_THROW(pick_gpu_faces(faces, std::span(boxes).first(2), a, b), InternalError);
}

}  // namespace
}  // namespace morvalden
