/*
 * Checks the triangle mesh built from trimmed faces. Each face's (u, v) rectangle is cut into n by
 * n cells, trimming drops whole cells, and those kept give two triangles each. The faces share one
 * vertex and index list, so a face's indices are offset by the vertices before it. The last test
 * covers the limit on n, first as a plain function and then through the builder.
 */
#include "core/gpu_surface/proxy_mesh.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/nurbs/surface_normal.h"
#include "support/expect_geometry.h"
#include "support/gpu_face_fixtures.h"

namespace morvalden {
namespace {

using Indices = std::vector<std::uint32_t>;

TEST(ProxyMesh, OneCellPerFaceAndItsWinding)
{
    GpuFace face = test::rectangle_face(test::standard_cylinder(2.0), 0, 0, 1, 3);
    const TriangleMesh front = build_surface_proxy_mesh(std::span(&face, 1), 1);
    // Vertices run along u first: 0 is (0, 0), 1 is (1, 0), 2 is (0, 3) and 3 is (1, 3). Both
    // triangles share the diagonal from 0 to 3.
    EXPECT_EQ(front.indices, (Indices{0, 1, 3, 0, 3, 2}));
    ASSERT_EQ(front.positions.size(), 4u);
    EXPECT_FALSE(front.has_uvs);
    EXPECT_TRUE(front.uvs.empty() && front.colors.empty());
    expect_near(front.positions[3], evaluate_surface_point(face.surface, 1, 3));
    expect_near(front.normals[1], evaluate_surface_normal(face.surface, 1, 0));

    face.reversed = true;
    const TriangleMesh back = build_surface_proxy_mesh(std::span(&face, 1), 1);
    // Reversing swaps the last two corners of each triangle and negates the normals. Both must
    // change together, or the winding and the shading would disagree about the front.
    EXPECT_EQ(back.indices, (Indices{0, 3, 1, 0, 2, 3}));
    EXPECT_EQ(back.positions, front.positions);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(back.normals[i], -front.normals[i]);
}

// Exactly the cells whose centres lie on the face are kept: a triangle keeps
// the cells below its diagonal, a hole removes the cells centred in it.
TEST(ProxyMesh, CellsFollowTheTrimming)
{
    GpuFace triangle = test::rectangle_face(test::standard_plane(), 0, 0, 1, 1);
    triangle.outer_loop = {{0, 0}, {1, 0}, {0, 1}};
    // Of 16 cells, 1 + 2 + 3 = 6 have centres below the diagonal; the four centred exactly on it
    // are left out.
    EXPECT_EQ(build_surface_proxy_mesh(std::span(&triangle, 1), 4).triangle_count(), 2u * 6u);

    GpuFace holed = test::rectangle_face(test::standard_plane(), 0, 0, 1, 1);
    holed.inner_loops = {test::uv_rectangle(0.25, 0.25, 0.75, 0.75)};
    const TriangleMesh mesh = build_surface_proxy_mesh(std::span(&holed, 1), 4);
    EXPECT_EQ(mesh.triangle_count(), 2u * 12u);
    // The hole removes the middle 2 by 2 cells, yet all 5 by 5 grid points stay, including the one
    // at (0.5, 0.5) that no triangle uses.
    EXPECT_EQ(mesh.positions.size(), 25u);
    for (std::size_t t = 0; t < mesh.triangle_count(); ++t) {
        Vec3 centre{};
        for (int k = 0; k < 3; ++k) centre = centre + mesh.positions[mesh.indices[3 * t + k]] / 3.0;
        EXPECT_FALSE(centre.x > 0.25 && centre.x < 0.75 && centre.y > 0.25 && centre.y < 0.75) << t;
    }
}

// A face without a kept cell adds no vertex; the next face's indices start
// where the vertices so far end.
TEST(ProxyMesh, EmptyFacesAddNoVertices)
{
    GpuFace first = test::rectangle_face(test::standard_plane(), 0, 0, 1, 1);
    GpuFace none = first;
    // With n = 2 the cell centres lie at 0.25 and 0.75, so this small loop contains none of them.
    none.outer_loop = {{0.01, 0.01}, {0.02, 0.01}, {0.01, 0.02}};
    const std::vector<GpuFace> faces{first, none, first};
    const TriangleMesh mesh = build_surface_proxy_mesh(faces, 2);
    EXPECT_EQ(mesh.positions.size(), 18u);
    EXPECT_EQ(mesh.normals.size(), 18u);
    ASSERT_EQ(mesh.indices.size(), 48u);
    // The first face has 3 by 3 vertices and 8 triangles, so index 24 opens the third face and
    // must point at vertex 9.
    EXPECT_EQ(mesh.indices[24], 9u);

    EXPECT_TRUE(build_surface_proxy_mesh(faces, 0).indices.empty());
    EXPECT_TRUE(build_surface_proxy_mesh({}, 8).positions.empty());
}

// The host's n is capped, and lowered with the face count, so that the grids
// cannot exhaust memory or run past 32-bit indices.
TEST(ProxyMesh, CellCountIsCapped)
{
    const struct {
        std::uint64_t faces;
        std::uint32_t n;
        std::uint32_t cells;
    } cases[] = {
        {1, 0, 0},
        {1, 5, 5},
        {1, 256, 256},
        {1, 257, 256},
        {1, std::numeric_limits<std::uint32_t>::max(), 256},
        {100, 256, 203},
        {100, 16, 16},
        {10000, 256, 19},
        {std::uint64_t{1} << 40, 8, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(proxy_mesh_cells_per_side(c.faces, c.n), c.cells) << c.faces << " faces, n " << c.n;
        const std::uint64_t side = c.cells + 1;
        // One cell per side is the floor, so for a huge face count the budget is not promised:
        // 2^40 faces still take four vertices each. Above the floor it holds: 100 faces at 203
        // cells need 100 * 204 * 204 = 4,161,600 vertices.
        if (c.cells > 1) {
            EXPECT_LE(c.faces * side * side, kProxyVertexBudget);
        }
    }
    const GpuFace face = test::rectangle_face(test::standard_plane(), 0, 0, 1, 1);
    const TriangleMesh huge = build_surface_proxy_mesh(std::span(&face, 1), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(huge.positions.size(), 257u * 257u);
    EXPECT_EQ(huge.triangle_count(), 2u * 256u * 256u);
}

}  // namespace
}  // namespace morvalden
