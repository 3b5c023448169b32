// Levels of detail and collision shapes of a document's nodes, through the C
// interface.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "support/fake_model.h"
#include "support/fake_reader.h"
#include "support/mesh_fixtures.h"

namespace morvalden {
namespace {

using test::OpenDocument;

// Looks at the raw bytes, so pointers and counts must be zero and so must any padding. A negative
// zero in a float field would fail too.
template <class R>
bool all_zero(const R& r)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    return std::all_of(bytes, bytes + sizeof r, [](unsigned char b) { return b == 0; });
}

// A closed lumpy sphere: no primitive fits, and its hull has hundreds of triangles.
TriangleMesh lumpy_blob()
{
    TriangleMesh blob = fixtures::closed_sphere(24, 48, 1.0);
    // Each point is scaled by a factor taken from its own old coordinates. At (0, 0, 1) the sine
    // is 0 and the factor is 1 + 0.5 = 1.5, while at (0, 1, 0) it stays 1, so the poles stretch
    // and the sides ripple.
    for (Vec3& p : blob.positions) p = p * (1.0 + 0.3 * std::sin(3 * p.x) * std::cos(2 * p.y) + 0.5 * p.z * p.z);
    return blob;
}

// Nodes: 0 a lumpy blob, 1 the unit cube, 2 a 6 x 6 grid, 3 an instance of 0,
// 4 a node without geometry.
OpenDocument document()
{
    // Slots 3 and 4 get no builder: node 3 answers through its target and node 4 has nothing to
    // build.
    std::vector<NodeBuilder> builders(5);
    builders[0] = [] { return NodeBuild{lumpy_blob(), {}, {}}; };
    builders[1] = [] { return NodeBuild{fixtures::cube_mesh(), {}, {}}; };
    builders[2] = [] { return NodeBuild{fixtures::flat_grid(6, 6), {}, {}}; };
    LoadedScene loaded;
    for (NodeIndex i = 0; i < 5; ++i) loaded.nodes.push_back(test::geometry_node(i));
    // The helper makes a node with geometry, so the flag is taken back before the node is turned
    // into an instance.
    loaded.nodes[3].has_geometry = false;
    loaded.nodes[3].instance_of = 0;
    loaded.nodes[4].has_geometry = false;
    loaded.roots = {0, 1, 2, 3, 4};
    loaded.scene = make_scene(scene_new_default(std::move(builders), "brep"));
    return test::document_from(std::move(loaded));
}

// Walks the levels of the blob, the grid and the instance, carrying the last count and error along
// so that each level is held against the one before.
TEST(LodExports, LevelsShareTheNodesVerticesAndShrink)
{
    const OpenDocument doc = document();
    EXPECT_EQ(morvalden_lod_levels(), 3u);
    for (const std::uint32_t node : {0u, 2u, 3u}) {
        const MorvaldenMesh full = morvalden_node_mesh(doc.get(), node);
        const MorvaldenMesh zero = morvalden_node_mesh_lod(doc.get(), node, 0);
        // The records hold pointers, so equal bytes mean that level 0 hands out the very arrays of
        // the full mesh and not a copy with the same contents.
        EXPECT_EQ(std::memcmp(&full, &zero, sizeof full), 0) << node;
        EXPECT_EQ(morvalden_node_lod_error(doc.get(), node, 0), 0.0f);
        std::uint32_t previous_count = full.index_count;
        float previous_error = 0.0f;
        for (std::uint32_t level = 1; level <= 3; ++level) {
            const MorvaldenMesh lod = morvalden_node_mesh_lod(doc.get(), node, level);
            EXPECT_EQ(lod.positions, full.positions) << node;
            EXPECT_EQ(lod.normals, full.normals) << node;
            EXPECT_EQ(lod.vertex_count, full.vertex_count) << node;
            // Neighbouring levels may have equal counts, since simplification can run out of edges
            // to remove. Only the first step from the full mesh must be a real reduction, which is
            // checked after the loop.
            EXPECT_LE(lod.index_count, previous_count) << node;
            for (std::uint32_t k = 0; k < lod.index_count; ++k) ASSERT_LT(lod.indices[k], lod.vertex_count);
            const float error = morvalden_node_lod_error(doc.get(), node, level);
            EXPECT_GE(error, previous_error) << node;
            previous_count = lod.index_count;
            previous_error = error;
            // Asked again: the same arrays.
            const MorvaldenMesh again = morvalden_node_mesh_lod(doc.get(), node, level);
            EXPECT_EQ(std::memcmp(&again, &lod, sizeof lod), 0);
        }
        EXPECT_LT(morvalden_node_mesh_lod(doc.get(), node, 1).index_count, full.index_count) << node;
        // Level 4 is one past the last level, and it gives an empty record instead of falling back
        // to level 3.
        EXPECT_TRUE(all_zero(morvalden_node_mesh_lod(doc.get(), node, 4)));
        EXPECT_EQ(morvalden_node_lod_error(doc.get(), node, 4), 0.0f);
    }
    // Only the blob is asked for a positive error. A flat grid can lose triangles without leaving
    // its plane, so zero may be right there.
    EXPECT_GT(morvalden_node_lod_error(doc.get(), 0, 3), 0.0f);
    // No mesh, no node, no document.
    EXPECT_TRUE(all_zero(morvalden_node_mesh_lod(doc.get(), 4, 1)));
    // Zero is also the error of an exact level, so a host has to look at the mesh record to tell
    // the two cases apart.
    EXPECT_EQ(morvalden_node_lod_error(doc.get(), 4, 1), 0.0f);
    // The document has five nodes, so 99 is far out of range.
    EXPECT_TRUE(all_zero(morvalden_node_mesh_lod(doc.get(), 99, 1)));
    EXPECT_TRUE(all_zero(morvalden_node_mesh_lod(nullptr, 0, 1)));
    EXPECT_EQ(morvalden_node_lod_error(nullptr, 0, 1), 0.0f);
}

TEST(LodExports, LevelsIndexTheVerticesHandedOutEvenAfterTheModelRemeshes)
{
    // The model's mesh changes once it has been forgotten: a small grid first,
    // a large one after. The levels must still index the arrays the host holds.
    auto calls = std::make_shared<std::atomic<int>>(0);
    // The counter sits behind a shared pointer because an atomic cannot be copied, while a builder
    // may be. Copies of the builder then count together.
    std::vector<NodeBuilder> builders(1);
    builders[0] = [calls] {
        // fetch_add returns the value before the addition, so the first call sees 0 and builds the
        // small grid of 5 x 5 = 25 vertices. A later call would build 31 x 31 = 961.
        return NodeBuild{calls->fetch_add(1) == 0 ? fixtures::flat_grid(4, 4) : fixtures::flat_grid(30, 30), {}, {}};
    };
    LoadedScene loaded;
    loaded.nodes.push_back(test::geometry_node(0));
    loaded.roots = {0};
    loaded.scene = make_scene(scene_new_default(std::move(builders), "brep"));
    const OpenDocument doc = test::document_from(std::move(loaded));
    // The mesh must be fetched before forgetting: this call hands out the arrays that the levels
    // are later compared with.
    const MorvaldenMesh full = morvalden_node_mesh(doc.get(), 0);
    ASSERT_EQ(full.vertex_count, 25u);
    morvalden_forget_meshes(doc.get());
    // Shows that the model really dropped its mesh. Without this the loop below could pass on a
    // mesh that was never forgotten.
    ASSERT_FALSE(morvalden_node_is_meshed(doc.get(), 0));
    for (std::uint32_t level = 1; level <= 3; ++level) {
        const MorvaldenMesh lod = morvalden_node_mesh_lod(doc.get(), 0, level);
        EXPECT_EQ(lod.positions, full.positions);
        EXPECT_EQ(lod.vertex_count, 25u);
        // An empty level would let the index loop below pass without checking anything.
        EXPECT_GT(lod.index_count, 0u);
        // Levels made from the large grid could hold indices up to 960, which would read far past
        // the 25 vertices the host has.
        for (std::uint32_t k = 0; k < lod.index_count; ++k) ASSERT_LT(lod.indices[k], 25u) << "level " << level;
    }
}

// Fills in the size the call demands and passes the result on through ok when the caller wants it.
// After a refusal the returned record holds nothing but that size.
MorvaldenCollision collision_of(const OpenDocument& doc, std::uint32_t node, std::uint32_t budget, bool* ok = nullptr)
{
    MorvaldenCollision c{};
    c.size = sizeof c;
    const bool filled = morvalden_node_collision(doc.get(), node, budget, &c);
    if (ok) *ok = filled;
    return c;
}

// Covers the three outcomes in turn: a primitive without hull arrays, a hull whose record and
// arrays agree, and an oriented box for an open mesh.
TEST(CollisionExports, RecordAndHullOfANode)
{
    const OpenDocument doc = document();
    bool ok = false;
    const MorvaldenCollision cube = collision_of(doc, 1, 0, &ok);
    ASSERT_TRUE(ok);
    // 200 bytes is the size of the record in the interface. The refusal test below builds on it
    // with 199 and 200.
    EXPECT_EQ(cube.size, 200u);
    EXPECT_EQ(cube.kind, MORVALDEN_COLLISION_BOX);
    EXPECT_EQ(cube.flag, 0u);
    EXPECT_EQ(cube.hull_vertex_count, 0u);
    EXPECT_EQ(cube.hull_index_count, 0u);
    // The unit cube has edges of length 1, so each half extent is 0.5.
    for (const double h : cube.half_extents) EXPECT_NEAR(h, 0.5, 1e-12);
    EXPECT_EQ(cube.frame[15], 1.0);
    // A node that a primitive fits has no hull, so its hull record is empty and agrees with the
    // zero counts above.
    EXPECT_TRUE(all_zero(morvalden_node_collision_hull(doc.get(), 1, 0)));

    const MorvaldenCollision blob = collision_of(doc, 0, 0, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(blob.kind, MORVALDEN_COLLISION_CONVEX_HULL);
    EXPECT_GT(blob.fit_error, 0.0);
    const MorvaldenHull hull = morvalden_node_collision_hull(doc.get(), 0, 0);
    // The record and the arrays come from separate calls, so a host that sizes its buffers from
    // the record depends on these counts agreeing.
    EXPECT_EQ(hull.vertex_count, blob.hull_vertex_count);
    EXPECT_EQ(hull.index_count, blob.hull_index_count);
    EXPECT_LE(hull.index_count, 3u * 255u);
    for (std::uint32_t k = 0; k < hull.index_count; ++k) ASSERT_LT(hull.indices[k], hull.vertex_count);
    // The instance answers for its target with the same arrays.
    const MorvaldenHull through_instance = morvalden_node_collision_hull(doc.get(), 3, 0);
    // Equal bytes include equal pointers, so the instance did not get a hull of its own.
    EXPECT_EQ(std::memcmp(&through_instance, &hull, sizeof hull), 0);
    // Open grid: an oriented box.
    EXPECT_EQ(collision_of(doc, 2, 0).kind, MORVALDEN_COLLISION_ORIENTED_BOX);
}

// Budget 0 is the default and resolves to 255 before the lookup, so both calls must return the
// same pointers and not merely equal hulls.
TEST(CollisionExports, BudgetsZeroAndTwoHundredFiftyFiveShareAnEntry)
{
    const OpenDocument doc = document();
    const MorvaldenHull zero = morvalden_node_collision_hull(doc.get(), 0, 0);
    const MorvaldenHull full = morvalden_node_collision_hull(doc.get(), 0, 255);
    EXPECT_EQ(std::memcmp(&zero, &full, sizeof zero), 0);
    // Two empty records would also compare equal, so this makes sure there was a hull to share.
    ASSERT_NE(zero.vertices, nullptr);
}

// Hulls are kept per budget. A request with a new budget adds an entry and must neither free nor
// overwrite the arrays handed out earlier.
TEST(CollisionExports, AnotherBudgetLeavesEarlierHullArraysValid)
{
    const OpenDocument doc = document();
    const MorvaldenHull first = morvalden_node_collision_hull(doc.get(), 0, 100);
    ASSERT_NE(first.vertices, nullptr);
    // The contents are copied before the second request, since afterwards there would be nothing
    // independent to compare the first pointers with.
    const std::vector<float> vertices(first.vertices, first.vertices + first.vertex_count * 3);
    const std::vector<std::uint32_t> indices(first.indices, first.indices + first.index_count);
    const MorvaldenHull second = morvalden_node_collision_hull(doc.get(), 0, 200);
    ASSERT_NE(second.vertices, nullptr);
    // If both budgets gave the same hull, an overwrite of the first arrays would go unnoticed.
    EXPECT_NE(second.vertex_count, first.vertex_count);
    // Read through the first call's pointers: still the first hull.
    EXPECT_TRUE(std::equal(vertices.begin(), vertices.end(), first.vertices));
    EXPECT_TRUE(std::equal(indices.begin(), indices.end(), first.indices));
    // Asking for the first budget again gives the kept entry, not a rebuild.
    const MorvaldenHull again = morvalden_node_collision_hull(doc.get(), 0, 100);
    EXPECT_EQ(std::memcmp(&again, &first, sizeof first), 0);
}

TEST(CollisionExports, RefusalsWriteNothing)
{
    const OpenDocument doc = document();
    MorvaldenCollision small{};
    // The pattern fills each byte, padding included, so a write of zeros or of a real result would
    // show in the comparison.
    std::memset(&small, 0xAB, sizeof small);
    // One byte short of the 200 the record needs, which is the closest size that must be refused.
    small.size = 199;
    MorvaldenCollision untouched = small;
    EXPECT_FALSE(morvalden_node_collision(doc.get(), 1, 0, &small));
    EXPECT_EQ(std::memcmp(&small, &untouched, sizeof small), 0);
    EXPECT_FALSE(morvalden_node_collision(doc.get(), 1, 0, nullptr));
    MorvaldenCollision c{};
    // The size is right this time, so the three refusals below can only come from the document or
    // the node.
    c.size = 200;
    const MorvaldenCollision before = c;
    EXPECT_FALSE(morvalden_node_collision(nullptr, 1, 0, &c));
    EXPECT_FALSE(morvalden_node_collision(doc.get(), 4, 0, &c));   // no mesh
    EXPECT_FALSE(morvalden_node_collision(doc.get(), 99, 0, &c));  // no node
    // One comparison after the three calls is enough, because a write by any of them would still
    // be there.
    EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0);
    EXPECT_TRUE(all_zero(morvalden_node_collision_hull(doc.get(), 4, 0)));
    EXPECT_TRUE(all_zero(morvalden_node_collision_hull(nullptr, 0, 0)));
}

}  // namespace
}  // namespace morvalden
