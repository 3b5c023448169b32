// Collision shapes: which primitive a mesh is taken for, its dimensions, the
// principal frame, and the fallbacks.

#include "core/collision/collision_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/collision/collision_hull.h"
#include "support/mesh_fixtures.h"

namespace morvalden {
namespace {

// Feeds fixture meshes to build_collision_shape and checks the kind, dimensions, frame, fit error
// and hull that come back. Closed solids near a primitive must return as that primitive, and other
// closed solids as a convex hull. Open, inconsistently wound, flat, empty or invalid meshes must
// return as an oriented box. The frame is read as sixteen numbers by column: column k starts at
// entry k * 4, so axis 1 is entries 4 to 6 and the origin is entries 12 to 14.
Vec3 frame_column(const CollisionShape& s, int k) { return {s.frame[k * 4], s.frame[k * 4 + 1], s.frame[k * 4 + 2]}; }

// Columns 0 and 2 need no dot product of their own: for unit columns the triple product reaches 1
// only when all three are perpendicular and right-handed. A mirrored frame would give -1.
void expect_orthonormal_right_handed(const CollisionShape& s, const char* name)
{
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(length(frame_column(s, k)), 1.0, 1e-12) << name;
    EXPECT_NEAR(dot(frame_column(s, 0), frame_column(s, 1)), 0.0, 1e-12) << name;
    EXPECT_NEAR(dot(frame_column(s, 1), frame_column(s, 2)), 0.0, 1e-12) << name;
    EXPECT_NEAR(dot(cross(frame_column(s, 0), frame_column(s, 1)), frame_column(s, 2)), 1.0, 1e-12) << name;
    // The bottom row is constant in an affine transform, so it is compared exactly rather than
    // within a tolerance.
    EXPECT_EQ(s.frame[3], 0.0);
    EXPECT_EQ(s.frame[7], 0.0);
    EXPECT_EQ(s.frame[11], 0.0);
    EXPECT_EQ(s.frame[15], 1.0);
}

// The cube with each face's four corners its own: 24 positions, three per corner.
TriangleMesh split_corner_cube() { return fixtures::cube_mesh(true); }

TriangleMesh open_box()
{
    TriangleMesh box = fixtures::cube_mesh();
    // Indices 6 to 11 are the third and fourth triangles, which make up one square face. The
    // positions stay, so the box keeps its full extent while its surface is no longer closed.
    box.indices.erase(box.indices.begin() + 6, box.indices.begin() + 12);  // no top
    return box;
}

TriangleMesh one_face_flipped()
{
    TriangleMesh cube = fixtures::cube_mesh();
    // Swapping two corners reverses the winding of the first triangle only, so it disagrees with
    // its neighbours although no surface is missing.
    std::swap(cube.indices[1], cube.indices[2]);
    return cube;
}

TEST(CollisionShape, PrimitivesAreRecognised)
{
    struct Case {
        const char* name;
        TriangleMesh mesh;
        CollisionKind kind;
        double radius, length;
        std::uint32_t axis;
        // Zero demands exact equality, which suits the boxes because their radius and length stay
        // 0. Round shapes need slack for their facets: with corners on a unit circle, the flats of
        // a 32-sided prism lie at cos(pi/32), about 0.995, from the axis.
        double tolerance;  // on radius and length
    };
    const Case cases[] = {
        {"cube", fixtures::cube_mesh(), CollisionKind::Box, 0, 0, 0, 0},
        {"cube with split corners", split_corner_cube(), CollisionKind::Box, 0, 0, 0, 0},
        {"cylinder of 32 sides along x", fixtures::turned_to_x(fixtures::closed_cylinder(32, 1.0, 10.0)),
         CollisionKind::Cylinder, 1.0, 10.0, 0, 0.01},
        {"fine sphere", fixtures::closed_sphere(48, 96, 2.0), CollisionKind::Sphere, 2.0, 0, 0, 0.01},
        {"capsule", fixtures::closed_capsule(12, 48, 1.0, 6.0), CollisionKind::Capsule, 1.0, 6.0, 0, 0.01},
    };
    for (const Case& c : cases) {
        const CollisionShape s = build_collision_shape(c.mesh, 0);
        EXPECT_EQ(s.kind, c.kind) << c.name;
        EXPECT_NEAR(s.radius, c.radius, c.tolerance) << c.name;
        EXPECT_NEAR(s.length, c.length, c.tolerance) << c.name;
        EXPECT_EQ(s.axis, c.axis) << c.name;
        EXPECT_GE(s.fit_error, 0.0) << c.name;
        EXPECT_LE(s.fit_error, 0.02) << c.name;
        EXPECT_TRUE(s.hull_vertices.empty() && s.hull_triangles.empty()) << c.name;
        EXPECT_EQ(s.flag, 0) << c.name;
        expect_orthonormal_right_handed(s, c.name);
    }
}

TEST(CollisionShape, CubeIsItsOwnBox)
{
    const CollisionShape s = build_collision_shape(fixtures::cube_mesh(), 0);
    ASSERT_EQ(s.kind, CollisionKind::Box);
    EXPECT_EQ(s.fit_error, 0.0);
    // All three half extents are equal, so the check holds whichever order the box axes come in.
    for (const double h : s.half_extents) EXPECT_NEAR(h, 0.5, 1e-12);
    EXPECT_NEAR(s.frame[12], 0.5, 1e-12);
    EXPECT_NEAR(s.frame[13], 0.5, 1e-12);
    EXPECT_NEAR(s.frame[14], 0.5, 1e-12);
}

TEST(CollisionShape, CylinderAxisCarriesTheLength)
{
    const CollisionShape s = build_collision_shape(fixtures::turned_to_x(fixtures::closed_cylinder(32, 1.0, 10.0)), 0);
    ASSERT_EQ(s.kind, CollisionKind::Cylinder);
    // An axis has no preferred sign, so the first column may point along +x or -x.
    EXPECT_NEAR(std::fabs(frame_column(s, 0).x), 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(s.length, 2 * s.half_extents[0]);
}

TEST(CollisionShape, SphereRadiusIsTheMeanDistance)
{
    const TriangleMesh sphere = fixtures::closed_sphere(48, 96, 2.0);
    const CollisionShape s = build_collision_shape(sphere, 0);
    ASSERT_EQ(s.kind, CollisionKind::Sphere);
    // The fitted centre is the frame's origin, so the mean below is taken about the shape's own
    // centre.
    const Vec3 centre{s.frame[12], s.frame[13], s.frame[14]};
    double sum = 0;
    for (const Vec3 p : sphere.positions) sum += distance(p, centre);
    EXPECT_NEAR(s.radius, sum / static_cast<double>(sphere.positions.size()), 1e-12);
}

TEST(CollisionShape, TetrahedronIsItsOwnHull)
{
    const CollisionShape s = build_collision_shape(fixtures::regular_tetrahedron(), 0);
    ASSERT_EQ(s.kind, CollisionKind::ConvexHull);
    EXPECT_EQ(s.hull_vertices.size(), 4u);
    // Three indices per triangle, so 12 indices are the tetrahedron's four faces.
    EXPECT_EQ(s.hull_triangles.size(), 12u);
    EXPECT_EQ(s.fit_error, 0.0);
    EXPECT_EQ(s.radius, 0.0);
    EXPECT_EQ(s.length, 0.0);
    EXPECT_EQ(s.axis, 0u);
    expect_orthonormal_right_handed(s, "tetrahedron");
}

TEST(CollisionShape, WhatCannotBeFittedIsAnOrientedBox)
{
    TriangleMesh nan_corner = fixtures::cube_mesh();
    nan_corner.positions[5].y = std::nan("");
    TriangleMesh bad_index = fixtures::cube_mesh();
    // The cube has eight shared corners, so 7 is the last valid index and 8 is one past it.
    bad_index.indices[4] = 8;
    const struct {
        const char* name;
        TriangleMesh mesh;
    } cases[] = {
        {"single triangle", fixtures::single_triangle()},
        {"open box", open_box()},
        {"one face flipped", one_face_flipped()},
        {"flat grid", fixtures::flat_grid(3, 3)},
        {"empty", TriangleMesh{}},
        {"corner at NaN", nan_corner},
        {"index past the end", bad_index},
    };
    for (const auto& c : cases) {
        const CollisionShape s = build_collision_shape(c.mesh, 0);
        EXPECT_EQ(s.kind, CollisionKind::OrientedBox) << c.name;
        EXPECT_EQ(s.fit_error, 0.0) << c.name;
        EXPECT_EQ(s.radius, 0.0) << c.name;
        EXPECT_TRUE(s.hull_vertices.empty()) << c.name;
        // Must hold for the NaN corner and the bad index too: neither may leak into the frame or
        // the extents.
        for (const double v : s.frame) EXPECT_TRUE(std::isfinite(v)) << c.name;
        for (const double h : s.half_extents) EXPECT_TRUE(std::isfinite(h) && h >= 0) << c.name;
    }
    // The open box still gets its box.
    const CollisionShape box = build_collision_shape(open_box(), 0);
    for (const double h : box.half_extents) EXPECT_NEAR(h, 0.5, 1e-12);
    // No area at all: the point at the origin.
    EXPECT_EQ(build_collision_shape(TriangleMesh{}, 0), CollisionShape{});
}

TEST(CollisionShape, UnusedNonFinitePositionsAreLeftOut)
{
    TriangleMesh cube = fixtures::cube_mesh();
    cube.positions.push_back({std::numeric_limits<double>::infinity(), 0, 0});
    cube.positions.push_back({0, std::nan(""), 0});
    EXPECT_EQ(build_collision_shape(cube, 0), build_collision_shape(fixtures::cube_mesh(), 0));
    TriangleMesh tetra = fixtures::regular_tetrahedron();
    tetra.positions.insert(tetra.positions.begin(), {std::nan(""), 0, 0});
    // The bad position went in at the front, so each index moves up by one to keep naming the same
    // corner. Whole-shape equality then also requires the hull's own indices to be unaffected by
    // the shift.
    for (std::uint32_t& i : tetra.indices) ++i;
    EXPECT_EQ(build_collision_shape(tetra, 0), build_collision_shape(fixtures::regular_tetrahedron(), 0));
}

TEST(CollisionShape, BudgetZeroIsTwoHundredFiftyFiveAndALargeHullIsReduced)
{
    // A closed, lumpy blob: a sphere pushed in and out, no primitive.
    TriangleMesh blob = fixtures::closed_sphere(40, 80, 1.0);
    // On the unit sphere the factor stays between 0.7 and 1.8, so no point reaches or crosses the
    // centre. A point at (0, 0, 1), for example, moves out to 1.5.
    for (Vec3& p : blob.positions) p = p * (1.0 + 0.3 * std::sin(3 * p.x) * std::cos(2 * p.y) + 0.5 * p.z * p.z);
    const CollisionShape zero = build_collision_shape(blob, 0);
    EXPECT_EQ(zero, build_collision_shape(blob, 255));
    ASSERT_EQ(zero.kind, CollisionKind::ConvexHull);
    EXPECT_LE(zero.hull_triangles.size() / 3, 255u);
    EXPECT_GT(zero.fit_error, 0.0);
    const CollisionShape small = build_collision_shape(blob, 20);
    ASSERT_EQ(small.kind, CollisionKind::ConvexHull);
    EXPECT_LE(small.hull_triangles.size() / 3, 20u);
    // Fewer triangles must cost accuracy here, so the error has to grow as the budget drops from
    // 255 to 20.
    EXPECT_GT(small.fit_error, zero.fit_error);
    // Building the hull directly with the same budget must give identical vertices and error,
    // which shows that the shape carries the hull's results through unchanged.
    const CollisionHull direct = collision_hull(blob.positions, 20);
    EXPECT_EQ(small.hull_vertices, direct.hull.vertices);
    EXPECT_EQ(small.fit_error, direct.fit_error);
}

}  // namespace
}  // namespace morvalden
