/*
 * Checks how planar polygon faces with holes become triangle meshes, and the ring cleaning, plane
 * basis and transforms that go with them. Most tests build faces from two shared squares in z = 0
 * and triangulate them one at a time through a small helper. The options test instead meshes a
 * list of faces, so index offsets, flipping, welding and recomputed normals are exercised too.
 * Facing is judged from triangle corners as well as stored normals, because the two could
 * disagree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "brep_model/polygon_face/polygon_face.h"
#include "core/error.h"

namespace morvalden {
namespace {

using Points = std::vector<Vec3>;

// Seen from +z this ring turns counter-clockwise, so its own winding gives the normal +z.
// kSquareCw visits the same corners from the same start the other way round and gives -z.
const Points kSquareCcw{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
const Points kSquareCw{{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}};

// Unnormalised normal taken from the index order, not from m.normals. Its length is twice the
// triangle's area, so callers test only the sign of a component.
Vec3 face_normal(const TriangleMesh& m, std::size_t t)
{
    const auto c = triangle_corner_positions(m, t);
    return cross(c[1] - c[0], c[2] - c[0]);
}

TriangleMesh mesh_of(const PolygonFace& face, std::uint8_t mode = kUvPlane)
{
    TriangleMesh m;
    triangulate_planar_polygon_face(m, face, mode);
    return m;
}

TEST(PolygonFace, VertexAndTriangleCounts)
{
    struct Case {
        const char* name;
        PolygonFace face;
        std::size_t vertices;
        std::size_t triangles;
    };
    // A hole adds its own corners and two triangles for joining it to the outline: 4 + 4 corners
    // give 8 + 2 - 2 = 8 triangles. Degenerate outlines must leave no vertices behind either, not
    // just no triangles.
    const Case cases[] = {
        {"closing point repeated", {{}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {}}, 3, 1},
        {"all within 1e-6 of the first", {{}, {{0, 0, 0}, {5e-7, 0, 0}, {0, 5e-7, 0}, {4e-7, 4e-7, 0}}, {}}, 0, 0},
        {"collinear", {{}, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {}}, 0, 0},
        {"two-point hole ignored", {{}, kSquareCcw, {{{1, 1, 0}, {2, 2, 0}}}}, 4, 2},
        {"square hole", {{}, kSquareCcw, {{{3, 3, 0}, {7, 3, 0}, {7, 7, 0}, {3, 7, 0}}}}, 8, 8},
        {"empty", {}, 0, 0},
    };
    for (const Case& c : cases) {
        const TriangleMesh m = mesh_of(c.face);
        EXPECT_EQ(m.positions.size(), c.vertices) << c.name;
        EXPECT_EQ(m.normals.size(), c.vertices) << c.name;
        EXPECT_EQ(m.uvs.size(), c.vertices) << c.name;
        EXPECT_EQ(m.triangle_count(), c.triangles) << c.name;
        EXPECT_TRUE(m.colors.empty()) << c.name;
        // The uvs array is filled to the vertex count even though this flag stays false, so the
        // flag cannot be used to tell whether the array is empty.
        EXPECT_FALSE(m.has_uvs) << c.name;
    }
}

TEST(PolygonFace, TrianglesFaceAlongTheReferenceNormal)
{
    struct Case {
        const char* name;
        PolygonFace face;
        double expected_z;
    };
    // The reference normal decides the facing whatever the ring's turn; without one the winding
    // decides. A reference of length 2 must still give stored normals of length 1.
    const Case cases[] = {
        {"clockwise with reference +z", {Vec3{0, 0, 2}, kSquareCw, {}}, 1.0},
        {"clockwise without reference", {{}, kSquareCw, {}}, -1.0},
        {"zero reference counts as none", {Vec3{0, 0, 0}, kSquareCw, {}}, -1.0},
        {"counter-clockwise with reference -z", {Vec3{0, 0, -1}, kSquareCcw, {}}, -1.0},
    };
    for (const Case& c : cases) {
        const TriangleMesh m = mesh_of(c.face);
        ASSERT_EQ(m.triangle_count(), 2u) << c.name;
        // The product is positive only when both signs agree, so one check serves upward and
        // downward cases.
        for (std::size_t t = 0; t < 2; ++t) EXPECT_GT(face_normal(m, t).z * c.expected_z, 0.0) << c.name;
        for (const Vec3& n : m.normals) EXPECT_EQ(n, (Vec3{0, 0, c.expected_z})) << c.name;
    }
}

TEST(PolygonFace, TextureCoordinateModes)
{
    const PolygonFace square{{}, kSquareCcw, {}};
    const TriangleMesh plane = mesh_of(square, 0);
    EXPECT_EQ(mesh_of(square, 2).uvs, plane.uvs);
    // Plane coordinates against the first point: a side of 10 along each axis.
    EXPECT_EQ(plane.uvs[0], (Vec2{0, 0}));
    // The absolute value leaves the direction of the u axis open: corners may lie at +10 or -10
    // from the first point.
    for (const Vec2& uv : plane.uvs) EXPECT_TRUE(std::abs(uv.x) == 0 || std::abs(uv.x) == 10);
    for (const Vec2& uv : mesh_of(square, 3).uvs) EXPECT_EQ(uv, (Vec2{0, 0}));
    for (const Vec2& uv : mesh_of(square, 1).uvs) {
        EXPECT_TRUE(uv.x == 0 || uv.x == 1);
        EXPECT_TRUE(uv.y == 0 || uv.y == 1);
    }

    // Less than 1e-12 across in u (the y direction here): divided by 1, not by its extent.
    const PolygonFace thin{{}, {{0, 0, 0}, {1, 0, 0}, {2, 1e-13, 0}}, {}};
    const TriangleMesh m = mesh_of(thin, 1);
    ASSERT_EQ(m.uvs.size(), 3u);
    // Here u follows y and v follows -x. The v extent is 2, so x = 0, 1, 2 gives (2 - x) / 2 = 1,
    // 0.5, 0, while u keeps its raw 1e-13.
    const std::vector<Vec2> expected{{0, 1}, {0, 0.5}, {1e-13, 0}};
    EXPECT_EQ(m.uvs, expected);
}

TEST(PolygonFace, MeshingWithOptions)
{
    // Two squares sharing the edge x = 10; the second stands up at a right angle.
    const PolygonFace floor{Vec3{0, 0, 1}, kSquareCcw, {}};
    const PolygonFace wall{Vec3{1, 0, 0}, {{10, 0, 0}, {10, 10, 0}, {10, 10, 10}, {10, 0, 10}}, {}};
    const std::vector<PolygonFace> faces{floor, wall};

    const TriangleMesh plain = mesh_polygon_faces(faces, MeshOptions{});
    ASSERT_EQ(plain.positions.size(), 8u);
    ASSERT_EQ(plain.triangle_count(), 4u);
    // Entries 6 to 11 are the wall's two triangles. Without the offset of 4 they would point at
    // the floor's vertices.
    for (std::size_t i = 6; i < 12; ++i) EXPECT_GE(plain.indices[i], 4u);  // second face starts at 4
    EXPECT_GT(face_normal(plain, 2).x, 0.0);

    MeshOptions flip;
    // Flipping has to reverse the index order and negate the stored normals together, or lighting
    // and facing would disagree.
    flip.flip_winding = 1;
    const TriangleMesh flipped = mesh_polygon_faces(faces, flip);
    EXPECT_LT(face_normal(flipped, 0).z, 0.0);
    EXPECT_EQ(flipped.normals[0], (Vec3{0, 0, -1}));

    MeshOptions positions_only;
    positions_only.weld_mode = 2;
    positions_only.weld_tolerance = 1e-6;
    // Matching by position alone merges the two corners at each end of the shared edge: 8 - 2 = 6.
    EXPECT_EQ(mesh_polygon_faces(faces, positions_only).positions.size(), 6u);

    MeshOptions with_attributes = positions_only;
    with_attributes.weld_mode = 1;
    with_attributes.mode = kUvZero;  // uvs must not keep the edge apart; normals do
    EXPECT_EQ(mesh_polygon_faces(faces, with_attributes).positions.size(), 8u);

    MeshOptions smooth = positions_only;
    smooth.compute_normals = 1;
    const TriangleMesh welded = mesh_polygon_faces(faces, smooth);
    ASSERT_EQ(welded.normals.size(), 6u);
    int shared = 0;
    for (std::size_t i = 0; i < welded.positions.size(); ++i) {
        // Picks (10, 0, 0) and (10, 10, 0); the wall's upper corners also have x = 10 but lie at z
        // = 10.
        if (welded.positions[i].x != 10 || welded.positions[i].z != 0) continue;
        ++shared;  // the shared edge mixes both faces' normals
        EXPECT_GT(welded.normals[i].x, 0.1);
        EXPECT_GT(welded.normals[i].z, 0.1);
    }
    // Keeps the loop from passing without having checked a single vertex.
    EXPECT_EQ(shared, 2);

    EXPECT_TRUE(mesh_polygon_faces({}, smooth).positions.empty());
    EXPECT_EQ(mesh_polygon_face(floor, MeshOptions{}).positions, mesh_of(floor).positions);
}

TEST(PolygonFace, TransformKeepsTheTurnAboutTheNormal)
{
    const PolygonFace face{Vec3{0, 0, 3}, kSquareCcw, {{{3, 3, 0}, {3, 7, 0}, {7, 7, 0}, {7, 3, 0}}}};
    Transform mirror;
    // Negating one axis makes the determinant -1. The mirrored outline would turn clockwise about
    // +z, so its points are reversed to match the reference normal, which the mirror leaves
    // unchanged.
    mirror.x = {-1, 0, 0};
    mirror.translation = {5, 6, 7};
    const PolygonFace m = transform_polygon_with_holes(face, mirror);
    EXPECT_EQ(m.outer, reversed_points(transform_points(face.outer, mirror)));
    EXPECT_EQ(m.holes[0], transform_ring(face.holes[0], mirror, true));
    EXPECT_EQ(*m.reference_normal, (Vec3{0, 0, 3}));  // no translation, no normalising
    const TriangleMesh mm = mesh_of(m);
    for (std::size_t t = 0; t < mm.triangle_count(); ++t) EXPECT_GT(face_normal(mm, t).z, 0.0);

    Transform turn;  // a quarter turn about x, determinant +1
    turn.y = {0, 0, 1};
    turn.z = {0, -1, 0};
    const PolygonFace r = transform_polygon_with_holes(face, turn);
    EXPECT_EQ(r.outer, transform_points(face.outer, turn));
    // The normal goes through the axes only: 3 times the image of z, (0, -1, 0), is (0, -3, 0).
    EXPECT_EQ(*r.reference_normal, (Vec3{0, -3, 0}));
    EXPECT_FALSE(transform_polygon_with_holes(PolygonFace{{}, kSquareCcw, {}}, turn).reference_normal);
}

TEST(PolygonFace, RingCleaning)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Points in;
        Points out;
    };
    // The first point of a close group survives with its coordinates untouched, and trailing
    // points near the start are removed repeatedly, not just once. A ring of equal points shrinks
    // to one point, not to none.
    const Case cases[] = {
        {"empty", {}, {}},
        {"near neighbours", {{0, 0, 0}, {1e-7, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
        {"tail on the first", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1e-7, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
        {"nan dropped", {{0, 0, 0}, {nan, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}},
        {"all the same", {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}}, {{2, 2, 2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(dedup_polygon_ring(c.in), c.out) << c.name;
}

TEST(PolygonFace, PlaneBasisIsRightHanded)
{
    // Each normal has unit length, for example 0.48² + 0.6² + 0.64² = 1; the triple product below
    // could not be compared with 1 otherwise.
    for (Vec3 n : {Vec3{1, 0, 0}, Vec3{0, -1, 0}, Vec3{0, 0, 1}, Vec3{0.6, 0, -0.8}, Vec3{0.48, 0.6, 0.64}}) {
        const PlaneBasis b = plane_basis(n);
        EXPECT_NEAR(length(b.u), 1.0, 1e-15);
        EXPECT_NEAR(dot(b.u, n), 0.0, 1e-15);
        // Swapping u and v, or negating one of them, would give -1 here while the two checks on u
        // could still pass.
        EXPECT_NEAR(dot(cross(b.u, b.v), n), 1.0, 1e-15);
    }
    // A zero normal has no plane, yet it yields a fixed u axis instead of NaN from a division by
    // zero length.
    EXPECT_EQ(plane_basis({0, 0, 0}).u, (Vec3{0, 0, 1}));
}

}  // namespace
}  // namespace morvalden
