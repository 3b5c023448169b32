/*
 * Applies a convention to a whole loaded scene and checks that geometry, node placements and
 * caching stay consistent. apply_convention either leaves the model as it is or wraps it in a
 * ConvertedScene, which converts a node's data when asked and keeps the result. Node transforms
 * are rewritten at once, so they must agree with geometry that is converted later. Build counters
 * in the fake model show when a forgotten mesh is really built again, and the final test shares
 * the cache between threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "document/converted/converted_scene.h"
#include "core/number_text.h"
#include "support/fake_model.h"

namespace morvalden {
namespace {

using test::BuildCounts;

// Centimetres with the y axis negated and a left-handed target; for a file in millimetres the
// scale is 0.1.
const Convention kZUpLeftCm = *preset_convention(1, false);

std::string shortest(double value)
{
    std::string out;
    append_shortest_decimal(out, value);
    return out;
}

LoadedScene two_nodes(BuildCounts counts)
{
    LoadedScene loaded = test::flat_scene(test::tetrahedron_builders(2, counts));
    // Node 1 turns a quarter about z, x to y and y to -x, then moves by (1, 2, 3). The turn does
    // not commute with negating y, so a transform that is not conjugated properly shows up.
    loaded.nodes[1].transform = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}};
    return loaded;
}

TEST(ApplyConvention, NativeKeepsTheModelAndOthersWrapIt)
{
    BuildCounts counts(2);
    LoadedScene native = std::get<LoadedScene>(apply_convention(two_nodes(counts), *preset_convention(0, false)));
    // The first preset keeps the file's units and axes, so there is nothing to convert and no
    // wrapper is added.
    EXPECT_EQ(dynamic_cast<ConvertedScene*>(native.scene.get()), nullptr);

    // Identity axes, but into metres: the file's millimetres are scaled.
    LoadedScene blender = std::get<LoadedScene>(apply_convention(two_nodes(counts), *preset_convention(4, false)));
    const auto* wrapped = dynamic_cast<ConvertedScene*>(blender.scene.get());
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->scale(), 0.001);
    EXPECT_EQ(blender.scene->node_mesh(0)->positions[1], (Vec3{0.001, 0, 0}));
    EXPECT_EQ(blender.metres_per_unit, 0.001);  // the file's own value stays
}

TEST(ApplyConvention, NodeTransformsAreConjugated)
{
    LoadedScene loaded = std::get<LoadedScene>(apply_convention(two_nodes(BuildCounts(2)), kZUpLeftCm));
    // P = diag(1, -1, 1), s = 0.1: L' = P L P, t' = s P t.
    const Transform& t = loaded.nodes[1].transform;
    // x is negated by P to itself, turned to (0, 1, 0) by L, and negated in y to (0, -1, 0). The
    // scale appears only in the translation, because the node's points are already scaled and
    // would otherwise shrink twice.
    EXPECT_EQ(t.x, (Vec3{0, -1, 0}));
    EXPECT_EQ(t.y, (Vec3{1, 0, 0}));
    EXPECT_EQ(t.z, (Vec3{0, 0, 1}));
    EXPECT_NEAR(t.translation.x, 0.1, 1e-15);
    EXPECT_NEAR(t.translation.y, -0.2, 1e-15);
    EXPECT_NEAR(t.translation.z, 0.3, 1e-15);
    // The converted geometry agrees with the converted placement: a point of node 1
    // placed and then converted lands where the converted point placed lands.
    const Vec3 local = {1, 0, 0};
    // (1, 0, 0) turns to (0, 1, 0) and moves to (1, 3, 3); the converted route must end at (0.1,
    // -0.3, 0.3).
    const Vec3 file_world = apply_point(two_nodes(BuildCounts(2)).nodes[1].transform, local);
    const Vec3 via_convert = apply_point(t, Vec3{0.1, 0, 0});
    EXPECT_NEAR(via_convert.x, file_world.x * 0.1, 1e-15);
    EXPECT_NEAR(via_convert.y, -file_world.y * 0.1, 1e-15);
}

TEST(ApplyConvention, UnusableFileUnitsFailUnlessFileUnitsAreKept)
{
    for (double m : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        LoadedScene loaded = two_nodes(BuildCounts(2));
        loaded.metres_per_unit = m;
        // The scene is moved in and cannot be used afterwards, so the second half of the loop
        // builds a new one.
        auto result = apply_convention(std::move(loaded), kZUpLeftCm);
        ASSERT_TRUE(std::holds_alternative<LoadError>(result));
        const auto& error = std::get<InvalidConvention>(std::get<LoadError>(result));
        EXPECT_EQ(error.message,
                  "this convention converts into the target's units, but the file declares              meters_per_unit = " +
                      shortest(m) + ", which is not a positive finite number");
        loaded = two_nodes(BuildCounts(2));
        loaded.metres_per_unit = m;
        // The same bad unit is accepted here, since a preset that keeps file units never computes
        // a scale from it.
        EXPECT_TRUE(std::holds_alternative<LoadedScene>(apply_convention(std::move(loaded), *preset_convention(1, true))));
    }
}

TEST(ConvertedScene, ConvertsOncePerNodeAndForgetsOnRequest)
{
    BuildCounts counts(2);
    LoadedScene loaded = std::get<LoadedScene>(apply_convention(two_nodes(counts), kZUpLeftCm));
    Scene& scene = *loaded.scene;

    const TriangleMesh* mesh = scene.node_mesh(0);
    ASSERT_NE(mesh, nullptr);
    // The same address shows that the second call returns the stored mesh instead of converting
    // again.
    EXPECT_EQ(scene.node_mesh(0), mesh);
    EXPECT_EQ(mesh->positions[2], (Vec3{0, -0.1, 0}));
    EXPECT_EQ(mesh->indices[1], 2u);  // mirror into a left-handed target: winding kept
    const Box3* box = scene.bounds(0);
    ASSERT_NE(box, nullptr);
    // Negating y turns the file's range [0, 1] into [-0.1, 0], so the corners have been sorted
    // again.
    EXPECT_EQ(box->min, (Vec3{0, -0.1, 0}));
    EXPECT_EQ(box->max, (Vec3{0.1, 0, 0.1}));
    EXPECT_EQ(scene.edge_polylines(0)->front().back(), (Vec3{0.1, 0, 0}));
    EXPECT_EQ(scene.edge_beziers(0)->front().p3, (Vec3{0.1, 0, 0}));
    EXPECT_TRUE(scene.is_meshed(0));
    EXPECT_EQ(scene.generator(0), "brep");

    // Forgetting one node drops its converted cells and the model's mesh.
    scene.forget_node(0);
    // The pointers taken above refer to dropped data from here on, so they must be fetched anew.
    EXPECT_FALSE(scene.is_meshed(0));
    EXPECT_NE(scene.node_mesh(0), nullptr);
    // One build before forgetting and one after; the bounds and edge queries in between caused
    // none of their own.
    EXPECT_EQ(counts[0], 2);

    // Forgetting all meshes reaches the wrapped model, so the memory goes.
    scene.node_mesh(1);
    scene.forget_meshes();
    EXPECT_FALSE(scene.is_meshed(0));
    EXPECT_FALSE(scene.is_meshed(1));
    scene.node_mesh(1);
    EXPECT_EQ(counts[1], 2);
}

TEST(ConvertedCache, OneEntryPerNodeSharedAcrossThreads)
{
    ConvertedCache cache;
    ConvertedNodeCache& a = cache.converted_entry_for(3);
    // Callers hold on to the reference, so asking again must give the same entry.
    EXPECT_EQ(&cache.converted_entry_for(3), &a);
    EXPECT_NE(&cache.converted_entry_for(4), &a);
    // Looking up an entry only creates it; its cells stay empty until something is converted.
    EXPECT_EQ(a.mesh.get(), nullptr);
    EXPECT_EQ(a.bounds.get(), nullptr);

    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element without a lock and
    // nothing reallocates. The elements are read only after the joins.
    std::vector<ConvertedNodeCache*> seen(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // All eight threads race to create the same 1000 entries. Entry 500 must then have one
            // address for all of them, even though 499 more were added after it.
            for (NodeIndex i = 0; i < 1000; ++i) cache.converted_entry_for(i);
            seen[t] = &cache.converted_entry_for(500);
        });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
}  // namespace morvalden
