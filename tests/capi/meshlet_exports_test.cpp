// Meshlets of host arrays through the C interface: the checks, the handle and
// its accessors.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "morvalden/morvalden.h"
#include "support/mesh_fixtures.h"

namespace morvalden {
namespace {

// Flat arrays in the layout the C interface takes, three floats per vertex. The vertex count is
// derived from the positions, so 12 floats mean 4 vertices, and normals may stay empty without
// affecting it.
struct HostArrays {
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<std::uint32_t> indices;
    std::size_t vertex_count() const { return positions.size() / 3; }
};

// Narrows the mesh's coordinates to float and keeps vertex and index order, so the indices still
// name the same vertices in the flat arrays.
HostArrays host_arrays(const TriangleMesh& mesh)
{
    HostArrays a;
    for (const Vec3 p : mesh.positions) a.positions.insert(a.positions.end(), {float(p.x), float(p.y), float(p.z)});
    for (const Vec3 n : mesh.normals) a.normals.insert(a.normals.end(), {float(n.x), float(n.y), float(n.z)});
    a.indices = mesh.indices;
    return a;
}

using Handle = std::unique_ptr<MorvaldenMeshlets, decltype(&morvalden_meshlets_free)>;

// Wraps the raw result so the handle is freed when a test leaves early through an ASSERT. A
// refused build gives an empty Handle, and unique_ptr does not run its deleter on null. With
// normals set, a.normals must hold three floats per vertex, because the call receives just the one
// vertex count.
Handle build(const HostArrays& a, std::uint32_t max_triangles, std::uint32_t max_vertices, int hierarchy,
             bool normals = false)
{
    return Handle(morvalden_meshlets_build(a.positions.data(), normals ? a.normals.data() : nullptr, a.vertex_count(),
                                           a.indices.data(), a.indices.size(), max_triangles, max_vertices, hierarchy),
                  &morvalden_meshlets_free);
}

// Maps a null message to the empty string, since building a std::string from a null pointer is
// undefined.
std::string last_error() { return morvalden_last_error() ? morvalden_last_error() : ""; }

// Each case spoils one part of an otherwise usable call and must give the same message with and
// without a hierarchy. The export is called directly because build() cannot express a null
// positions array or an index count that differs from the array's size.
TEST(MeshletExports, RefusalsNameTheReason)
{
    const HostArrays grid = host_arrays(fixtures::flat_grid(4, 4));
    // Gives the "no index" case a real address with a count of 0, so it gets past the null check
    // and reaches the message about missing triangles.
    const std::uint32_t one = 0;
    struct Case {
        const char* name;
        const float* positions;
        const std::uint32_t* indices;
        std::size_t index_count;
        std::uint32_t max_triangles, max_vertices;
        const char* message;
    };
    const Case cases[] = {
        {"no positions", nullptr, grid.indices.data(), grid.indices.size(), 8, 24, "meshlets need positions and indices"},
        {"no indices", grid.positions.data(), nullptr, 3, 8, 24, "meshlets need positions and indices"},
        {"no triangle allowed", grid.positions.data(), grid.indices.data(), grid.indices.size(), 0, 24,
         "a meshlet holds at least one triangle and three vertices"},
        {"two vertices", grid.positions.data(), grid.indices.data(), grid.indices.size(), 8, 2,
         "a meshlet holds at least one triangle and three vertices"},
        {"no index", grid.positions.data(), &one, 0, 8, 24, "that mesh has no triangles to split"},
        {"only broken triangles", grid.positions.data(), grid.indices.data(), 2, 8, 24, "that mesh has no triangles to split"},
    };
    // In the "only broken triangles" case the count is 2, and 2 / 3 is 0 whole triangles, so it
    // ends in the same message as a count of 0.
    for (const Case& c : cases) {
        for (const int hierarchy : {0, 1}) {
            EXPECT_EQ(morvalden_meshlets_build(c.positions, nullptr, grid.vertex_count(), c.indices, c.index_count,
                                               c.max_triangles, c.max_vertices, hierarchy),
                      nullptr)
                << c.name;
            EXPECT_EQ(last_error(), c.message) << c.name;
        }
    }
}

TEST(MeshletExports, NonFinitePositionsAreRefused)
{
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        HostArrays grid = host_arrays(fixtures::flat_grid(4, 4));
        // Float 7 is the y coordinate of vertex 2 (7 = 2 * 3 + 1). One bad coordinate inside the
        // array is enough to refuse the whole mesh.
        grid.positions[7] = bad;
        for (const int hierarchy : {0, 1}) {
            EXPECT_EQ(build(grid, 8, 24, hierarchy).get(), nullptr);
            EXPECT_EQ(last_error(), "meshlet positions must be finite");
        }
    }
}

TEST(MeshletExports, IndicesPastTheVerticesAreLeftOutInBothModes)
{
    // The first two triangles of a 10 x 10 grid name vertices past the count.
    HostArrays grid = host_arrays(fixtures::flat_grid(10, 10));
    grid.indices[1] = 1000;
    // The vertex count itself is the smallest index out of range, so this catches an off-by-one in
    // the bound, while 1000 above is far past it. Positions 1 and 5 fall in triangles 0 and 1, so
    // two separate triangles are spoiled.
    grid.indices[5] = static_cast<std::uint32_t>(grid.vertex_count());
    // The two spoiled triangles are dropped and the rest kept: 200 - 2 = 198.
    const std::size_t valid = grid.indices.size() / 3 - 2;
    for (const int hierarchy : {0, 1}) {
        const Handle set = build(grid, 16, 48, hierarchy);
        ASSERT_NE(set.get(), nullptr);
        // Level 0 alone is compared with the input, because the higher levels of a hierarchy cover
        // the same surface again and would inflate the sum.
        std::size_t level0 = 0;
        for (std::uint32_t i = 0; i < morvalden_meshlets_count(set.get()); ++i) {
            std::vector<std::uint32_t> indices(morvalden_meshlet_triangle_count(set.get(), i) * 3);
            morvalden_meshlet_indices(set.get(), i, indices.data());
            // A meshlet's indices count from its own first vertex, so the bound is that meshlet's
            // vertex count and not the grid's.
            for (const std::uint32_t k : indices) EXPECT_LT(k, morvalden_meshlet_vertex_count(set.get(), i));
            if (morvalden_meshlet_level(set.get(), i) == 0) level0 += indices.size() / 3;
        }
        EXPECT_EQ(level0, valid) << hierarchy;
    }
}

// Walks a whole hierarchy twice, without and with input normals, and checks each accessor against
// the sizes the count functions report. It then asks for a meshlet past the end and passes null
// arguments.
TEST(MeshletExports, AccessorsCopyTheMeshletsOut)
{
    const TriangleMesh sphere = fixtures::closed_sphere(16, 32);
    HostArrays arrays = host_arrays(sphere);
    // On a sphere about the origin the direction of a position is also its outward normal, so the
    // normals come from the positions themselves.
    for (const Vec3 p : sphere.positions) {
        const Vec3 n = normalized_or_z(p);
        arrays.normals.insert(arrays.normals.end(), {float(n.x), float(n.y), float(n.z)});
    }
    // Tests run earlier in the same process may have left a message behind, so success is checked
    // against the text found here and not against an empty one.
    const std::string before = last_error();
    for (const bool normals : {false, true}) {
        const Handle set = build(arrays, 32, 48, 1, normals);
        ASSERT_NE(set.get(), nullptr);
        EXPECT_EQ(last_error(), before);  // success leaves the last error alone
        const std::uint32_t count = morvalden_meshlets_count(set.get());
        // Besides showing that the sphere was really split, this stops the test before count - 1
        // further down could wrap around on an empty set.
        ASSERT_GT(count, 30u);
        std::size_t triangles0 = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t v = morvalden_meshlet_vertex_count(set.get(), i);
            const std::uint32_t t = morvalden_meshlet_triangle_count(set.get(), i);
            const std::uint32_t level = morvalden_meshlet_level(set.get(), i);
            EXPECT_LE(v, 48u);
            EXPECT_LE(t, 32u);
            // One float more than needed, filled with a value no unit-sphere coordinate can take.
            // For 48 vertices that is 145 floats, and the last must still be -7 after the copy.
            // The extra slot also keeps normal_out[0] valid to read.
            std::vector<float> positions(v * 3 + 1, -7.0f), normal_out(v * 3 + 1, -7.0f);
            morvalden_meshlet_positions(set.get(), i, positions.data());
            morvalden_meshlet_normals(set.get(), i, normal_out.data());
            EXPECT_EQ(positions.back(), -7.0f);  // exactly 3 per vertex
            for (std::uint32_t k = 0; k < v; ++k) {
                const float r = std::sqrt(positions[k * 3] * positions[k * 3] + positions[k * 3 + 1] * positions[k * 3 + 1] +
                                          positions[k * 3 + 2] * positions[k * 3 + 2]);
                // Holds on the higher levels too, so the vertices of the simplified meshlets must
                // still lie on the unit sphere.
                EXPECT_NEAR(r, 1.0f, 1e-5f);
            }
            // Normals only where the meshlet has them: level 0 when given, always above.
            EXPECT_EQ(normal_out[0] != -7.0f, normals || level > 0) << i;
            std::vector<std::uint32_t> children(morvalden_meshlet_child_count(set.get(), i));
            morvalden_meshlet_children(set.get(), i, children.data());
            // Children have smaller indices than their parent, which rules out cycles. They sit
            // exactly one level below it, and their error is not above the parent's, so the error
            // cannot shrink on the way up.
            for (const std::uint32_t c : children) {
                EXPECT_LT(c, i);
                EXPECT_EQ(morvalden_meshlet_level(set.get(), c) + 1, level);
                EXPECT_GE(morvalden_meshlet_error(set.get(), i), morvalden_meshlet_error(set.get(), c));
            }
            // Level 0 holds the input triangles unsimplified, so its error is exactly 0. Its
            // triangle counts add up to the sphere's own count after the loop.
            if (level == 0) {
                triangles0 += t;
                EXPECT_EQ(morvalden_meshlet_group(set.get(), i), i);
                EXPECT_EQ(morvalden_meshlet_error(set.get(), i), 0.0f);
            }
        }
        EXPECT_EQ(triangles0, sphere.triangle_count());
        // The last meshlet lies above level 0, which shows that a hierarchy was built and that the
        // coarser meshlets follow the finer ones.
        EXPECT_GT(morvalden_meshlet_level(set.get(), count - 1), 0u);
        // Out of range and null arrays: nothing.
        float sentinel = -7.0f;
        // The index count is one past the last meshlet. The sentinels have room for a single value
        // and start at one a stray write would change, so they show that the four copying calls
        // left them alone.
        std::uint32_t index_sentinel = 77;
        EXPECT_EQ(morvalden_meshlet_vertex_count(set.get(), count), 0u);
        EXPECT_EQ(morvalden_meshlet_triangle_count(set.get(), count), 0u);
        EXPECT_EQ(morvalden_meshlet_child_count(set.get(), count), 0u);
        EXPECT_EQ(morvalden_meshlet_group(set.get(), count), 0u);
        EXPECT_EQ(morvalden_meshlet_level(set.get(), count), 0u);
        EXPECT_EQ(morvalden_meshlet_error(set.get(), count), 0.0f);
        morvalden_meshlet_positions(set.get(), count, &sentinel);
        morvalden_meshlet_normals(set.get(), count, &sentinel);
        morvalden_meshlet_indices(set.get(), count, &index_sentinel);
        morvalden_meshlet_children(set.get(), count, &index_sentinel);
        EXPECT_EQ(sentinel, -7.0f);
        EXPECT_EQ(index_sentinel, 77u);
        // Meshlet 0 exists here, so it is the null output array that must be tolerated. There is
        // no result to compare; returning without a crash is the check.
        morvalden_meshlet_positions(set.get(), 0, nullptr);
        morvalden_meshlet_indices(set.get(), 0, nullptr);
    }
    EXPECT_EQ(morvalden_meshlets_count(nullptr), 0u);
    EXPECT_EQ(morvalden_meshlet_vertex_count(nullptr, 0), 0u);
    EXPECT_EQ(morvalden_meshlet_error(nullptr, 0), 0.0f);
    // Freeing null is accepted, as with free().
    morvalden_meshlets_free(nullptr);
}

TEST(MeshletExports, FlatSplitCountsMatchTheCaps)
{
    // 200 triangles, a vertex cap that never binds: ceil(200 / 64) = 4 meshlets.
    const HostArrays grid = host_arrays(fixtures::flat_grid(10, 10));
    // The vertex cap is 3 * 64 = 192, so 64 triangles fit even if they share no vertex, and the
    // triangle cap alone decides the split.
    const Handle set = build(grid, 64, 192, 0);
    ASSERT_NE(set.get(), nullptr);
    ASSERT_EQ(morvalden_meshlets_count(set.get()), 4u);
    // The first three meshlets are filled to the cap and the last takes the rest: 200 - 3 * 64 =
    // 8.
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(morvalden_meshlet_triangle_count(set.get(), i), 64u);
    EXPECT_EQ(morvalden_meshlet_triangle_count(set.get(), 3), 8u);
}

}  // namespace
}  // namespace morvalden
