/*
 * Builds parametric solids and compares their triangle counts, normals, positions and volumes with
 * values worked out by hand. Most builders take a frame, left at its default or derived from a
 * point and an axis, so the closed-solid checks also run on tilted solids. Later tests send meshes
 * through transform_mesh and through the conversion to polygons and back, where winding, dropped
 * triangles and index offsets matter. Several expectations compare exact vertex or index order, so
 * reordering a builder's output breaks them even when the shape stays the same.
 */
#include "csg/mesh_primitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/error.h"
#include "core/segment_count.h"
#include "csg/polygon_mesh.h"
#include "support/solid_checks.h"

namespace morvalden {
namespace {

constexpr double kPi = std::numbers::pi;

// Flat triangle i's normal, as stored on its first vertex.
Vec3 triangle_normal(const TriangleMesh& m, std::size_t i) { return m.normals[m.indices[3 * i]]; }

TEST(MeshPrimitives, BoxFacesComeInOrder)
{
    const TriangleMesh box = mesh_box({}, 1, 2, 3);
    ASSERT_EQ(box.triangle_count(), 12u);
    // No vertex is shared, 12 * 3 = 36, which lets each triangle carry its own flat normal.
    EXPECT_EQ(box.positions.size(), 36u);
    const Vec3 expected[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    for (std::size_t t = 0; t < 12; ++t) EXPECT_EQ(triangle_normal(box, t), expected[t / 2]) << t;
    // With a zero y extent only the two y faces keep an area, so 2 * 2 triangles remain.
    EXPECT_EQ(mesh_box({}, 1, 0, 3).triangle_count(), 4u);
}

TEST(MeshPrimitives, SolidsAreClosedOutwardAndOfTheirVolume)
{
    const MeshFrame tilted = frame_from_axis_placement({1, 2, 3}, {1, 1, 0.5});
    const double n = 64;
    const double polygon_area = 0.5 * n * std::sin(2 * kPi / n);  // of a unit n-gon
    const struct {
        const char* name;
        TriangleMesh mesh;
        // For the frustum, height 3 and radii 2 and 1 give 3 / 3 * (4 + 2 + 1) = 7 polygon areas.
        // For the cone, 1 - 2 * tan(pi / 4) would be a negative top radius; the expected volume is
        // that of an apex at the full height of 2.
        double volume;
        // Relative to the volume. Flat-faced solids and those measured against the 64-gon must
        // match to rounding, while the sphere and torus are held against the smooth formula and
        // need 2 % for their facets.
        double tolerance;
    } cases[] = {
        {"box", mesh_box(tilted, 1, 2, 3), 6.0, 1e-12},
        {"wedge", mesh_wedge(tilted, 2, 1, 1, 1), 1.5, 1e-12},
        {"pyramid wedge", mesh_wedge(tilted, 2, 1, 1, 0), 1.0, 1e-12},
        {"cylinder", mesh_cylinder(tilted, 64, 2, 1), 2 * polygon_area, 1e-12},
        {"cone", mesh_cone_by_semi_angle(tilted, 64, 2, 1, kPi / 4), 2 * polygon_area / 3, 1e-12},
        {"frustum", mesh_frustum(tilted, 64, 3, 2, 1), polygon_area * 7, 1e-12},
        {"sphere", mesh_sphere({1, 2, 3}, 64, 1), 4 * kPi / 3, 2e-2},
        {"torus", mesh_torus(tilted, 64, 3, 1), 2 * kPi * kPi * 3, 2e-2},
        {"half-space box", mesh_half_space_box(tilted, false, 2), 64.0, 1e-12},
        {"flipped half-space box", mesh_half_space_box(tilted, true, 2), 64.0, 1e-12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::SolidCheck check = test::check_solid(c.mesh);
        EXPECT_TRUE(check.closed()) << check.boundary_edges << " open";
        EXPECT_NEAR(check.volume, c.volume, c.tolerance * c.volume);
    }
}

TEST(MeshPrimitives, HalfSpaceBoxesLieBehindTheirPlane)
{
    const MeshFrame frame = frame_from_axis_placement({0, 0, 1}, {0, 0, 1});
    for (const bool flip : {false, true}) {
        // A size of 1 gives a cube of side 2 that touches the plane z = 1: z runs over [-1, 1], or
        // over [1, 3] when flipped.
        const TriangleMesh box = mesh_half_space_box(frame, flip, 1);
        for (const Vec3& p : box.positions) {
            if (flip) EXPECT_TRUE(p.z >= 1.0 && p.z <= 3.0);
            else EXPECT_TRUE(p.z <= 1.0 && p.z >= -1.0);
        }
    }
    // Cut to the enclosure [0, 4] x [0, 2] x [0, 2]: the part below z = 1.
    const TriangleMesh boxed = mesh_boxed_half_space(frame, false, {0, 0, 0}, {4, 2, 2});
    const test::SolidCheck check = test::check_solid(boxed);
    EXPECT_TRUE(check.closed());
    // 4 * 2 * 1 = 8, half of the enclosure's 16.
    EXPECT_NEAR(check.volume, 8.0, 1e-9 * 8.0);
}

TEST(MeshPrimitives, DegenerateArgumentsGiveFewerOrNoTriangles)
{
    // Wedge: a top longer than the base is a box; a negative top is a ridge.
    EXPECT_EQ(mesh_wedge({}, 2, 1, 1, 5).positions, mesh_box({}, 2, 1, 1).positions);
    // The ridge costs the box's 12 triangles the two of the top face and one on each end, where a
    // quad shrinks to a triangle: 12 - 2 - 2 = 8.
    EXPECT_EQ(mesh_wedge({}, 2, 1, 1, -1).triangle_count(), 8u);
    // A negative or NaN extent yields an empty mesh rather than an inverted solid or an exception.
    EXPECT_EQ(mesh_wedge({}, -2, 1, 1, 1).triangle_count(), 0u);
    EXPECT_EQ(mesh_wedge({}, std::nan(""), 1, 1, 1).triangle_count(), 0u);
    // Fewer than 3 segments make 3; the apex cone loses its top cap and a side triangle per facet.
    for (const std::uint64_t s : {0u, 1u, 2u, 3u}) EXPECT_EQ(mesh_cylinder({}, s, 1, 1).triangle_count(), 12u);
    EXPECT_EQ(mesh_cone_by_semi_angle({}, 16, 2, 1, kPi / 4).triangle_count(), 32u);
    // Spheres: 3 segments make 2 rings, 8 make 4; the triangles at the north
    // pole drop out (at the south pole sin(pi) leaves slivers).
    EXPECT_EQ(mesh_sphere({}, 3, 1).triangle_count(), 2u * 3 * 2 - 3);
    // Four rings of eight quads are 64 triangles; the eight lost at the pole leave 56.
    EXPECT_EQ(mesh_sphere({}, 8, 1).triangle_count(), 2u * 8 * 4 - 8);
}

TEST(MeshPrimitives, SegmentCountsFromFilesAreCapped)
{
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    // Each segment costs four triangles, two on the side and one in each cap. The largest 64-bit
    // count and the first one past the limit must both land on the cap, while 100 segments pass
    // through unchanged.
    EXPECT_EQ(mesh_cylinder({}, huge, 1, 1).triangle_count(), 4 * kMaxCircleSegments);
    EXPECT_EQ(mesh_cylinder({}, kMaxCircleSegments + 1, 1, 1).triangle_count(), 4 * kMaxCircleSegments);
    EXPECT_EQ(mesh_cylinder({}, 100, 1, 1).triangle_count(), 400u);
}

TEST(MeshPrimitives, FrameFromAnAxis)
{
    const MeshFrame f = frame_from_axis_placement({1, 2, 3}, {0, 0, 5});
    // The axis is normalised from length 5 to 1, and this exact x and y choice is fixed: for the z
    // axis, x is (0, 1, 0) and y is (-1, 0, 0), still right-handed.
    EXPECT_EQ(f, (MeshFrame{{1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}));
    // An axis without a direction, zero here and NaN below, falls back to +z so that the frame
    // stays usable.
    EXPECT_EQ(frame_from_axis_placement({}, {0, 0, 0}).z, (Vec3{0, 0, 1}));
    EXPECT_EQ(frame_from_axis_placement({}, {std::nan(""), 0, 0}).z, (Vec3{0, 0, 1}));
    for (const Vec3 axis : {Vec3{1, 0, 0}, Vec3{0, -1, 0}, Vec3{1, 2, 3}, Vec3{-3, 1, 2}}) {
        const MeshFrame g = frame_from_axis_placement({}, axis);
        EXPECT_NEAR(dot(g.x, g.y), 0.0, 1e-15);
        // A triple product of +1 means right-handed; a left-handed frame would give -1 and turn
        // every solid placed by it inside out.
        EXPECT_NEAR(dot(cross(g.x, g.y), g.z), 1.0, 1e-15);
        EXPECT_NEAR(dot(g.z, axis / length(axis)), 1.0, 1e-15);
    }
}

TEST(MeshPrimitives, PolyhedronFacesFanFromTheirFirstIndex)
{
    const std::vector<Vec3> pentagon = {{1, 0, 0}, {0.3, 0.95, 0}, {-0.8, 0.6, 0}, {-0.8, -0.6, 0}, {0.3, -0.95, 0}};
    const std::vector<std::vector<std::uint64_t>> faces = {{0, 1, 2, 3, 4}, {0, 1}};
    TriangleMesh kept = polyhedron_to_mesh(pentagon, faces, true);
    // The five-sided face fans into (0, 1, 2), (0, 2, 3) and (0, 3, 4); the face with two indices
    // adds nothing.
    EXPECT_EQ(kept.triangle_count(), 3u);
    EXPECT_EQ(triangle_normal(kept, 0), (Vec3{0, 0, 1}));
    // Positions 3 and 4 open the second fan triangle, which starts again at index 0 and goes on
    // with index 2.
    EXPECT_EQ(kept.positions[3], pentagon[0]);
    EXPECT_EQ(kept.positions[4], pentagon[2]);
    TriangleMesh reversed = polyhedron_to_mesh(pentagon, faces, false);
    EXPECT_EQ(triangle_normal(reversed, 0), (Vec3{0, 0, -1}));
    // Index 9 is out of range: only the two triangles naming it go.
    const std::vector<std::vector<std::uint64_t>> broken = {{0, 1, 9, 3, 4}};
    // Of (0, 1, 9), (0, 9, 3) and (0, 3, 4) only the last survives.
    EXPECT_EQ(polyhedron_to_mesh(pentagon, broken, true).triangle_count(), 1u);
}

TEST(TransformMesh, NormalsStayPerpendicularUnderShearAndScale)
{
    const TriangleMesh torus = mesh_torus({}, 16, 2, 1);
    // The determinant is 2 * 0.5 * 3 = 3, so nothing is mirrored and the indices must stay as they
    // were.
    const Transform shear{{2, 0, 0}, {0.7, 0.5, 0}, {0, 0.3, 3}, {1, 1, 1}};
    const TriangleMesh moved = transform_mesh(torus, shear);
    ASSERT_EQ(moved.indices, torus.indices);
    for (std::size_t t = 0; t < moved.triangle_count(); ++t) {
        const auto [a, b, c] = triangle_corner_positions(moved, t);
        const Vec3 face = normalized_or_z(cross(b - a, c - a));
        // Mapping a normal like an ordinary vector would tilt it off its face under this shear, so
        // the stored normal is compared with one recomputed from the moved corners.
        EXPECT_NEAR(dot(face, triangle_normal(moved, t)), 1.0, 1e-12) << t;
    }
}

TEST(TransformMesh, MirrorsReverseTheWindings)
{
    TriangleMesh m;
    add_flat_triangle(m, {0, 0, 0}, {0, 1, 0}, {0, 0, 1});  // normal (1, 0, 0)
    const TriangleMesh mirrored = transform_mesh(m, Transform{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {}});
    // The swap happens in the indices, not in the vertices, so normals[0] still belongs to the
    // first corner.
    EXPECT_EQ(mirrored.indices, (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_EQ(mirrored.normals[0], (Vec3{-1, 0, 0}));
    const TriangleMesh box = transform_mesh(mesh_box({}, 1, 1, 1), Transform{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {}});
    EXPECT_NEAR(test::check_solid(box).volume, 1.0, 1e-15);
}

TEST(PolygonMesh, TrianglesBecomePolygonsAndBack)
{
    TriangleMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {0, 0, 1}};
    m.indices = {0, 1, 2, 0, 1, 3, 0, 2};  // the second triangle is collinear, the last partial
    const std::vector<CsgPolygon> polygons = mesh_to_csg_polygons(m);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].vertices, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    // Only five positions exist, so index 7 throws, unlike the collinear and partial triangles
    // above, which are skipped silently.
    m.indices = {0, 1, 7};
    EXPECT_THROW(mesh_to_csg_polygons(m), InternalError);
}

TEST(PolygonMesh, CornersAreCutWhereTheyTurnMost)
{
    const CsgPolygon square = *csg_polygon_plane({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    const CsgPolygon triangle = *csg_polygon_plane({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}});
    const TriangleMesh two = csg_polygons_to_mesh({square, triangle});
    EXPECT_EQ(two.positions.size(), 7u);
    EXPECT_EQ(two.normals.size(), 7u);
    // Vertices are shared within a polygon but not between polygons, so the triangle's indices
    // start at 4. The square's corners turn equally and corner 0 goes first as (3, 0, 1), leaving
    // (1, 2, 3).
    EXPECT_EQ(two.indices, (std::vector<std::uint32_t>{3, 0, 1, 1, 2, 3, 4, 5, 6}));

    // M lies on the edge AB: its turn is 0, so it is never cut.
    CsgPolygon with_middle = *csg_polygon_plane({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 2, 0}});
    // Cutting M would give the flat triangle (0, 1, 2). The right angle at A goes first instead,
    // which leaves M, B and C as a triangle with area.
    EXPECT_EQ(csg_polygons_to_mesh({with_middle}).indices, (std::vector<std::uint32_t>{3, 0, 1, 1, 2, 3}));
}

}  // namespace
}  // namespace morvalden
