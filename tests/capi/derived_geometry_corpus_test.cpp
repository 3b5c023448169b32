// Every node of the public .brep files gets meshlets in both modes, three
// levels of detail and a collision shape, through the C interface, with the
// caps, the child links and the order of the errors holding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "morvalden/morvalden.h"

namespace morvalden {
namespace {

namespace fs = std::filesystem;

// Both caps go into morvalden_meshlets_build and are checked again on the meshlets that come back,
// so changing a value here moves the request and the expectation together.
constexpr std::uint32_t kMaxTriangles = 124;
constexpr std::uint32_t kMaxVertices = 64;

// The result is empty both when MORVALDEN_SHARED is unset and when the folder is missing, and the
// test turns either case into a skip instead of a failure.
std::vector<fs::path> corpus_files()
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    if (!shared) return {};
    const fs::path dir = fs::path(shared) / "corpus" / "brep";
    std::vector<fs::path> out;
    if (!fs::is_directory(dir)) return out;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".brep") out.push_back(entry.path());
    // A directory iterator gives its entries in no particular order, so sorting keeps the printed
    // summary and the first failure the same from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

using Meshlets = std::unique_ptr<MorvaldenMeshlets, decltype(&morvalden_meshlets_free)>;

// Builds one meshlet set and walks it once, from the first meshlet to the last. The ASSERT macros
// return from this helper alone, so the caller still goes on to its other checks and closes the
// document.
void check_meshlets(const MorvaldenMesh& mesh, int hierarchy, const std::string& where)
{
    const Meshlets set(morvalden_meshlets_build(mesh.positions, mesh.normals, mesh.vertex_count, mesh.indices,
                                                mesh.index_count, kMaxTriangles, kMaxVertices, hierarchy),
                       &morvalden_meshlets_free);
    ASSERT_NE(set.get(), nullptr) << where << ": " << morvalden_last_error();
    std::size_t valid = 0;
    for (std::uint32_t t = 0; t + 3 <= mesh.index_count; t += 3) {
        const std::uint32_t* i = mesh.indices + t;
        // The comparison adds 1 for a triangle with three different corners and 0 otherwise.
        // Corners 4, 7, 9 count, while 4, 4, 7 do not, because a triangle that repeats a vertex
        // covers no area.
        valid += i[0] != i[1] && i[1] != i[2] && i[0] != i[2];
    }
    std::size_t level0 = 0;
    for (std::uint32_t m = 0; m < morvalden_meshlets_count(set.get()); ++m) {
        ASSERT_LE(morvalden_meshlet_vertex_count(set.get(), m), kMaxVertices) << where;
        ASSERT_LE(morvalden_meshlet_triangle_count(set.get(), m), kMaxTriangles) << where;
        const std::uint32_t level = morvalden_meshlet_level(set.get(), m);
        if (level == 0) level0 += morvalden_meshlet_triangle_count(set.get(), m);
        // The count has to be read first, since the next call writes the child indices straight
        // into this buffer.
        std::vector<std::uint32_t> children(morvalden_meshlet_child_count(set.get(), m));
        morvalden_meshlet_children(set.get(), m, children.data());
        // Level 0 meshlets are the leaves, and a meshlet of a higher level must name at least one
        // child.
        ASSERT_EQ(children.empty(), level == 0) << where;
        for (const std::uint32_t c : children) {
            // Children stand before their parents. This rules out cycles in the links and lets a
            // single forward pass meet a child before the meshlet that uses it.
            ASSERT_LT(c, m) << where;
            ASSERT_EQ(morvalden_meshlet_level(set.get(), c) + 1, level) << where;
            // The error may not fall on the way up. Otherwise a coarse parent could look more
            // exact than the child it replaces.
            ASSERT_GE(morvalden_meshlet_error(set.get(), m), morvalden_meshlet_error(set.get(), c)) << where;
        }
    }
    // Level 0 must hold as many triangles as the mesh has valid ones. Higher levels stay out of
    // the sum because they stand for the same surface again.
    EXPECT_EQ(level0, valid) << where;
}

// Compares each level with the one before it. The running count starts at the full mesh and the
// running error at zero, so level 1 is measured against the node's own mesh.
void check_levels(MorvaldenDocument* doc, std::uint32_t node, const MorvaldenMesh& mesh, const std::string& where)
{
    std::uint32_t count = mesh.index_count;
    float error = 0.0f;
    for (std::uint32_t level = 1; level <= morvalden_lod_levels(); ++level) {
        const MorvaldenMesh lod = morvalden_node_mesh_lod(doc, node, level);
        // This compares pointers, not coordinates: a level brings its own indices but must use the
        // vertex array of the full mesh.
        ASSERT_EQ(lod.positions, mesh.positions) << where;
        ASSERT_LE(lod.index_count, count) << where;
        for (std::uint32_t k = 0; k < lod.index_count; ++k) ASSERT_LT(lod.indices[k], lod.vertex_count) << where;
        const float e = morvalden_node_lod_error(doc, node, level);
        // Infinity would pass the comparison below and then become the bar for the next level, so
        // finiteness is checked first.
        ASSERT_TRUE(std::isfinite(e)) << where;
        ASSERT_GE(e, error) << where;
        count = lod.index_count;
        error = e;
    }
}

// Returns the shape's kind.
std::uint32_t check_collision(MorvaldenDocument* doc, std::uint32_t node, const std::string& where)
{
    MorvaldenCollision c{};
    // The caller states the size of its record before the call, and a record that states too small
    // a size is refused.
    c.size = sizeof c;
    // EXPECT is used throughout because the ASSERT macros need a function returning void, and this
    // one returns the kind.
    EXPECT_TRUE(morvalden_node_collision(doc, node, 0, &c)) << where;
    EXPECT_LE(c.kind, MORVALDEN_COLLISION_CONVEX_HULL) << where;
    EXPECT_TRUE(std::isfinite(c.fit_error) && c.fit_error >= 0.0) << where;
    for (int k = 0; k < 3; ++k) {
        // The axes start at elements 0, 4 and 8 of the frame. The squared length of each must be
        // 1, so the half extents are plain distances along them.
        const double* a = &c.frame[k * 4];
        EXPECT_NEAR(a[0] * a[0] + a[1] * a[1] + a[2] * a[2], 1.0, 1e-9) << where;
        EXPECT_TRUE(std::isfinite(c.half_extents[k]) && c.half_extents[k] >= 0.0) << where;
    }
    const MorvaldenHull hull = morvalden_node_collision_hull(doc, node, 0);
    EXPECT_EQ(hull.vertex_count, c.hull_vertex_count) << where;
    EXPECT_EQ(hull.index_count, c.hull_index_count) << where;
    // Budget 0 means 255 triangles, which at three indices each gives at most 765.
    EXPECT_LE(hull.index_count, 3u * 255u) << where;
    for (std::uint32_t k = 0; k < hull.index_count; ++k) EXPECT_LT(hull.indices[k], hull.vertex_count) << where;
    return c.kind;
}

// Runs the three helpers over each node that yields triangles, and counts the shapes by kind so
// that a shift between kinds shows in the output.
TEST(DerivedGeometryCorpus, EveryNodeGetsMeshletsLevelsAndACollisionShape)
{
    const std::vector<fs::path> files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "no shared .brep corpus";
    std::uint32_t all_nodes = 0;
    for (const fs::path& path : files) {
        MorvaldenDocument* doc = morvalden_open(path.c_str(), nullptr);
        ASSERT_NE(doc, nullptr) << path << ": " << morvalden_last_error();
        morvalden_realize_all(doc);
        std::uint32_t kinds[6] = {};
        std::uint32_t nodes = 0;
        for (std::uint32_t node = 0; node < morvalden_node_count(doc); ++node) {
            if (!morvalden_node_can_mesh(doc, node)) continue;
            const MorvaldenMesh mesh = morvalden_node_mesh(doc, node);
            if (mesh.index_count == 0) continue;
            const std::string where = path.filename().string() + " node " + std::to_string(node);
            ++nodes;
            check_meshlets(mesh, 0, where);
            check_meshlets(mesh, 1, where);
            check_levels(doc, node, mesh, where);
            // A kind above 5 has already been reported as a failure, but that does not stop the
            // test, so the clamp keeps the index inside the six counters.
            ++kinds[std::min<std::uint32_t>(check_collision(doc, node, where), 5)];
        }
        all_nodes += nodes;  // files of loose edges and wires have none
        std::cout << path.filename().string() << ": " << nodes << " nodes; oriented box " << kinds[0] << ", box "
                  << kinds[1] << ", sphere " << kinds[2] << ", capsule " << kinds[3] << ", cylinder " << kinds[4]
                  << ", hull " << kinds[5] << '\n';
        morvalden_close(doc);
    }
    // The bound is on the total and not on each file. It keeps the test from passing on a corpus
    // where nearly all nodes were skipped above.
    EXPECT_GT(all_nodes, 100u);
}

}  // namespace
}  // namespace morvalden
