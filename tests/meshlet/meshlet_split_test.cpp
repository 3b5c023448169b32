// The flat meshlet split: caps, counts, and that every valid triangle lands in
// exactly one meshlet with its own copies of its corners.

#include "meshlet/meshlet_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "core/point_hash.h"
#include "support/mesh_fixtures.h"

namespace morvalden {
namespace {

using Corners = std::array<PointKey, 3>;

// The triangles of a mesh as their corner positions, sorted.
std::vector<Corners> triangles_by_position(std::span<const Vec3> positions, std::span<const std::uint32_t> indices)
{
    std::vector<Corners> out;
    // Stops before a trailing partial triple. The indices must be in range, since positions are
    // read unchecked.
    for (std::size_t t = 0; t + 3 <= indices.size(); t += 3) {
        // The corner order within a triangle is kept, so a changed winding or a rotated triple
        // counts as a difference.
        out.push_back({point_key(positions[indices[t]]), point_key(positions[indices[t + 1]]),
                       point_key(positions[indices[t + 2]])});
    }
    // Sorting makes the comparison independent of triangle order, while duplicates stay, so a
    // triangle lost or written twice still shows.
    std::sort(out.begin(), out.end());
    return out;
}

// Pools the triangles of all meshlets through their local indices, then sorts again, because
// joining sorted lists does not give a sorted one.
std::vector<Corners> triangles_of(const std::vector<Meshlet>& meshlets)
{
    std::vector<Corners> out;
    for (const Meshlet& m : meshlets) {
        const auto t = triangles_by_position(m.mesh.positions, m.mesh.indices);
        out.insert(out.end(), t.begin(), t.end());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A fixed seed keeps the index sequence the same from run to run. Indices are in range but may
// repeat within a triangle, so the soup can hold triangles that the split has to drop. The vertex
// count must not be zero.
TriangleMesh random_mesh(std::size_t vertices, std::size_t triangles, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coordinate(-10.0, 10.0);
    TriangleMesh mesh;
    for (std::size_t v = 0; v < vertices; ++v) mesh.positions.push_back({coordinate(random), coordinate(random), coordinate(random)});
    for (std::size_t i = 0; i < triangles * 3; ++i) mesh.indices.push_back(static_cast<std::uint32_t>(random() % vertices));
    return mesh;
}

TEST(MeshletSplit, CapsHoldAndEveryValidTriangleLandsOnce)
{
    struct Case {
        const char* name;
        TriangleMesh mesh;
        std::uint32_t max_triangles, max_vertices;
    };
    // The pairs are the triangle cap and the vertex cap. With 64 and 192 only the triangle cap can
    // bind; with 8 and 3 the vertex cap closes each grid meshlet after one triangle.
    const Case cases[] = {
        {"sphere, roomy vertex cap", fixtures::closed_sphere(16, 24), 64, 192},
        {"sphere, tight vertex cap", fixtures::closed_sphere(16, 24), 124, 64},
        {"grid, one triangle each", fixtures::flat_grid(7, 5), 1, 3},
        {"grid, three vertices", fixtures::flat_grid(7, 5), 8, 3},
        {"random soup", random_mesh(300, 900, 5), 32, 40},
        {"wavy sheet with normals", fixtures::wavy_sheet(20), 126, 64},
        {"one big meshlet", fixtures::cube_mesh(true), 1000, 1000},
    };
    for (const Case& c : cases) {
        const std::vector<Meshlet> meshlets = split_into_meshlets(c.mesh, c.max_triangles, c.max_vertices);
        ASSERT_FALSE(meshlets.empty()) << c.name;
        // Normals are carried over only when there is one per position; otherwise every meshlet
        // must have none.
        const bool normals = c.mesh.normals.size() == c.mesh.positions.size();
        for (std::size_t i = 0; i < meshlets.size(); ++i) {
            const Meshlet& m = meshlets[i];
            EXPECT_LE(m.mesh.triangle_count(), c.max_triangles) << c.name;
            EXPECT_LE(m.mesh.positions.size(), c.max_vertices) << c.name;
            EXPECT_GT(m.mesh.triangle_count(), 0u) << c.name;
            EXPECT_EQ(m.mesh.normals.size(), normals ? m.mesh.positions.size() : 0u) << c.name;
            EXPECT_TRUE(m.mesh.uvs.empty() && m.mesh.colors.empty() && !m.mesh.has_uvs) << c.name;
            // In a flat split each meshlet is its own group, at level 0 with no error and no
            // children.
            EXPECT_EQ(m.group, i) << c.name;
            EXPECT_EQ(m.level, 0u) << c.name;
            EXPECT_EQ(m.error, 0.0) << c.name;
            EXPECT_TRUE(m.children.empty()) << c.name;
            // Every local vertex is used, and the box is that of the positions.
            std::vector<bool> used(m.mesh.positions.size(), false);
            // The checked at() also catches a local index past the meshlet's own positions, by
            // throwing.
            for (const std::uint32_t v : m.mesh.indices) used.at(v) = true;
            EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](bool u) { return u; })) << c.name;
            for (const Vec3 p : m.mesh.positions) {
                EXPECT_TRUE(p.x >= m.bounds_min.x && p.y >= m.bounds_min.y && p.z >= m.bounds_min.z) << c.name;
                EXPECT_TRUE(p.x <= m.bounds_max.x && p.y <= m.bounds_max.y && p.z <= m.bounds_max.z) << c.name;
            }
        }
        // Valid source triangles, and only those, make up the meshlets.
        std::vector<std::uint32_t> valid;
        for (std::size_t t = 0; t < c.mesh.triangle_count(); ++t) {
            const std::uint32_t* i = &c.mesh.indices[t * 3];
            // Valid here means three different indices. Range needs no test because these meshes
            // have no index past the end.
            if (i[0] != i[1] && i[1] != i[2] && i[0] != i[2]) valid.insert(valid.end(), i, i + 3);
        }
        EXPECT_EQ(triangles_of(meshlets), triangles_by_position(c.mesh.positions, valid)) << c.name;
        // A meshlet of n triangles needs at most 3n vertices, so from this cap on only the
        // triangle cap closes meshlets. The count is then the triangle count divided by the cap,
        // rounded up: 70 grid triangles at one each give 70 meshlets.
        if (c.max_vertices >= 3 * c.max_triangles) {
            const std::size_t t = valid.size() / 3;
            EXPECT_EQ(meshlets.size(), (t + c.max_triangles - 1) / c.max_triangles) << c.name;
            // Every meshlet but the last must be full. Writing i + 1 < size avoids the wrap that
            // size - 1 would give on an empty list.
            for (std::size_t i = 0; i + 1 < meshlets.size(); ++i) EXPECT_EQ(meshlets[i].mesh.triangle_count(), c.max_triangles);
        }
    }
}

TEST(MeshletSplit, SmallVertexCapClosesMeshletsEarly)
{
    const TriangleMesh sphere = fixtures::closed_sphere(16, 24);
    const std::size_t t = sphere.triangle_count();
    // (t + 63) / 64 is the count that the triangle cap alone would give, so any excess comes from
    // the cap of 20 vertices.
    EXPECT_GT(split_into_meshlets(sphere, 64, 20).size(), (t + 63) / 64);
}

TEST(MeshletSplit, NothingToSplit)
{
    const TriangleMesh cube = fixtures::cube_mesh();
    EXPECT_TRUE(split_into_meshlets(cube, 0, 64).empty());
    // A cap of two vertices cannot hold even one triangle, so the result is empty, as it is for a
    // triangle cap of zero.
    EXPECT_TRUE(split_into_meshlets(cube, 64, 2).empty());
    EXPECT_TRUE(split_into_meshlets(TriangleMesh{}, 64, 64).empty());
    TriangleMesh broken;
    broken.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Read in threes: 0 1 3 has an index equal to the vertex count, 0 0 1 and 2 2 1 repeat one,
    // and 0 1 is incomplete.
    broken.indices = {0, 1, 3, 0, 0, 1, 2, 2, 1, 0, 1};  // past the end, repeats, a trailing part
    EXPECT_TRUE(split_into_meshlets(broken, 64, 64).empty());
}

TEST(MeshletSplit, ZeroAreaStaysAndUnusedVerticesAndShortNormalsAreLeftOut)
{
    TriangleMesh mesh;
    // Vertices 0, 1 and 2 lie on one line, so their triangle has no area, yet its indices differ
    // and it must be kept.
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {9, 9, 9}, {0, 1, 0}};
    mesh.normals = {{0, 0, 1}, {0, 0, 1}};  // fewer than positions: none are used
    mesh.indices = {0, 1, 2, 0, 1, 4};        // a zero-area triangle, then a proper one; vertex 3 unused
    const std::vector<Meshlet> meshlets = split_into_meshlets(mesh, 8, 8);
    ASSERT_EQ(meshlets.size(), 1u);
    EXPECT_EQ(meshlets[0].mesh.triangle_count(), 2u);
    // Six corners use four different vertices, 0, 1, 2 and 4; the shared 0 and 1 are stored once
    // within the meshlet.
    EXPECT_EQ(meshlets[0].mesh.positions.size(), 4u);
    EXPECT_TRUE(meshlets[0].mesh.normals.empty());
    // Maxima of 2 and 0 show that the unused vertex at (9, 9, 9) does not widen the box.
    EXPECT_EQ(meshlets[0].bounds_max.x, 2.0);
    EXPECT_EQ(meshlets[0].bounds_max.z, 0.0);
}

TEST(MeshletSplit, SharedVertexIsCopiedIntoEveryMeshletThatUsesIt)
{
    // A fan of 6 triangles round vertex 0, two triangles per meshlet: the
    // centre appears in all three.
    TriangleMesh fan;
    fan.positions.push_back({0, 0, 0});
    // Six rim points, a sixth of a turn apart, become vertices 1 to 6.
    for (int i = 0; i < 6; ++i) fan.positions.push_back({std::cos(i * 1.0471975511965976), std::sin(i * 1.0471975511965976), 0});
    // The modulo closes the fan: the last triangle is 0 6 1.
    for (std::uint32_t i = 0; i < 6; ++i) fan.indices.insert(fan.indices.end(), {0, 1 + i, 1 + (i + 1) % 6});
    const std::vector<Meshlet> meshlets = split_into_meshlets(fan, 2, 6);
    ASSERT_EQ(meshlets.size(), 3u);
    for (const Meshlet& m : meshlets) {
        // Both triangles of a meshlet use the centre, so a count of 1 also shows that it is not
        // duplicated inside one.
        EXPECT_EQ(std::count(m.mesh.positions.begin(), m.mesh.positions.end(), Vec3{0, 0, 0}), 1) << m.group;
    }
}

TEST(MeshletSplit, NanPositionsStayInTheirTrianglesButNotInTheBox)
{
    TriangleMesh mesh = fixtures::flat_grid(4, 4);
    mesh.positions[6].z = std::nan("");
    const std::vector<Meshlet> meshlets = split_into_meshlets(mesh, 4, 12);
    // Comparing by point key lets a NaN corner match its copy, which == on doubles never would.
    // Every grid triangle is valid, so the source indices serve directly.
    EXPECT_EQ(triangles_of(meshlets), triangles_by_position(mesh.positions, mesh.indices));
    for (const Meshlet& m : meshlets) {
        // The other corners have a finite z, so each box still has a value to take.
        EXPECT_FALSE(std::isnan(m.bounds_min.z) || std::isnan(m.bounds_max.z)) << m.group;
    }
}

}  // namespace
}  // namespace morvalden
