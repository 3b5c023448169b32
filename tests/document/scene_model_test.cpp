/*
 * Tests how a scene model is put together and how SceneModelScene answers questions about its
 * nodes. Free functions each take a model and return it with one more per-node list, and the
 * finished model is moved into the scene. The scene then works out meshes, edges, isocurves and
 * bounds from whatever a node has: ready data, a provider or a builder. Results are kept, so the
 * tests compare pointers and count builder runs to see what was reused and what was made again.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/error.h"
#include "support/fake_model.h"
#include "support/gpu_face_fixtures.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

using test::BuildCounts;
using test::tetrahedron;

// The lambda holds its own copy of the mesh and returns a fresh copy on each call, so it can be
// called repeatedly and outlives the argument.
MeshProvider provider_of(TriangleMesh mesh)
{
    return [mesh] { return mesh; };
}

TEST(SceneModelBuilders, ConstructorsSizeThePerNodeLists)
{
    // Only the first of the three nodes has a provider, yet the per-node lists get a slot for each
    // node. Lists for which nothing was given stay empty instead.
    const SceneModel a = scene_new({provider_of(tetrahedron({})), {}, {}}, {}, "brep");
    EXPECT_EQ(a.caches.size(), 3u);
    EXPECT_EQ(a.builders.size(), 3u);
    EXPECT_EQ(a.edge_sets.size(), 3u);
    EXPECT_EQ(a.isocurve_sets.size(), 3u);
    EXPECT_TRUE(a.curve_beziers.empty());
    EXPECT_TRUE(a.generator_names.empty() && a.surface_providers.empty() && a.brep_providers.empty());

    const SceneModel b = scene_new_default(test::tetrahedron_builders(2, BuildCounts(2)), "brep");
    EXPECT_EQ(b.mesh_providers.size(), 2u);
    EXPECT_FALSE(b.mesh_providers[0] || b.mesh_providers[1]);
    EXPECT_TRUE(b.builders[0] && b.builders[1]);
    EXPECT_EQ(b.caches.size(), 2u);
    ASSERT_EQ(b.curve_beziers.size(), 2u);
    EXPECT_FALSE(b.curve_beziers[0] || b.curve_beziers[1]);

    SceneModel c = scene_with_generator_names(scene_new_with_absent_entries({{}, {}}, "csg"), {"first"});
    // The second call replaces the first list rather than merging with it: "first" is gone, and
    // node 0, now with an empty name, falls back to the scene's "csg". Node 2 lies beyond the two
    // nodes and gets an empty name.
    c = scene_with_generator_names(std::move(c), {"", "second"});
    const SceneModelScene scene(std::move(c));
    EXPECT_EQ(scene.generator(0), "csg");
    EXPECT_EQ(scene.generator(1), "second");
    EXPECT_EQ(scene.generator(2), "");
}

TEST(SceneModelBuilders, EdgeSetsAndBuildersExcludeEachOther)
{
    // Two nodes, of which only node 1 has a builder, so an edge set clashes at index 1 and nowhere
    // else.
    const auto with_builder_at_1 = [] {
        std::vector<NodeBuilder> builders(2);
        builders[1] = test::tetrahedron_builders(1, BuildCounts(1))[0];
        return scene_new_default(std::move(builders), "brep");
    };
    std::vector<std::optional<BezierList>> at0(2), at1(2), beyond(3);
    at0[0] = BezierList{};
    at1[1] = BezierList{};
    beyond[2] = BezierList{};  // reaches past the builders: not checked there
    EXPECT_NO_THROW(scene_with_edge_sets(with_builder_at_1(), at0));
    EXPECT_NO_THROW(scene_with_edge_sets(with_builder_at_1(), beyond));
    // Caught by hand because the message is checked as well: it must name the node at fault.
    try {
        scene_with_edge_sets(with_builder_at_1(), at1);
        FAIL() << "no conflict reported";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "node 1 has both a reader-supplied edge set and a builder that yields its own edges -- pick one");
    }
}

TEST(SceneModelDefaults, BuilderFillsMeshAndEdgesOnce)
{
    BuildCounts counts(2);
    std::vector<NodeBuilder> builders = test::tetrahedron_builders(2, counts);
    const BezierList own = {straight_cubic_segment({0, 0, 0}, {0, 0, 5})};
    // counts is captured by copy, yet the test reads this hit from its own object below, so copies
    // of BuildCounts share their counters.
    builders[1] = [own, counts] {
        counts.hit(1);
        // The polyline and the own segment end at different points, (2, 2, 2) and (0, 0, 5), so
        // the checks below can tell which of them the edges came from.
        return NodeBuild{tetrahedron({}), {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}}, own};
    };
    // One estimator for two nodes: node 1 has none and must answer nullopt.
    SceneModelScene scene(scene_with_triangle_estimators(scene_new_default(std::move(builders), "brep"),
                                                         {[] { return std::uint64_t{99}; }}));

    EXPECT_FALSE(scene.is_meshed(0));
    EXPECT_EQ(scene.triangle_estimate(0), 99u);
    EXPECT_EQ(scene.triangle_estimate(1), std::nullopt);
    const TriangleMesh* mesh = scene.node_mesh(0);
    ASSERT_NE(mesh, nullptr);
    // The same pointer means the mesh was kept, not built again.
    EXPECT_EQ(scene.node_mesh(0), mesh);
    EXPECT_TRUE(scene.is_meshed(0));
    EXPECT_EQ(scene.triangle_estimate(0), 4u);  // the mesh wins over the estimator

    // Without own segments the builder's polylines become straight segments.
    ASSERT_NE(scene.edge_beziers(0), nullptr);
    EXPECT_EQ(scene.edge_beziers(0)->size(), 1u);
    ASSERT_NE(scene.edge_polylines(0), nullptr);
    EXPECT_EQ(scene.edge_polylines(0)->size(), 1u);
    // With own segments those are the edges; the polylines stay as given.
    ASSERT_NE(scene.edge_beziers(1), nullptr);
    EXPECT_EQ(scene.edge_beziers(1)->front().p3, (Vec3{0, 0, 5}));
    EXPECT_EQ(scene.edge_polylines(1)->front().size(), 3u);
    // One run per node served all the questions above. Node 1 was never asked for its mesh; its
    // builder ran because its edges were wanted.
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 1);

    const Box3* box = scene.bounds(0);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->max, (Vec3{1, 1, 1}));
    scene.forget_node(0);
    EXPECT_FALSE(scene.is_meshed(0));
    EXPECT_EQ(scene.bounds(0), box);  // bounds survive forgetting
    scene.forget_meshes();
    EXPECT_FALSE(scene.is_meshed(1));
    ASSERT_NE(scene.node_mesh(0), nullptr);
    // Forgetting drops the built mesh but not the builder, so asking again costs a second run.
    EXPECT_EQ(counts[0], 2);
}

TEST(SceneModelDefaults, ProvidersAndOverrides)
{
    TriangleMesh empty_indices = tetrahedron({});
    empty_indices.indices.clear();
    // Four nodes, each a different case: node 0 has a mesh plus overrides, node 1 a mesh alone,
    // node 2 a mesh without indices plus a curve, and node 3 nothing.
    std::vector<std::optional<BezierList>> curves(4), edge_sets(4), iso_sets(4);
    curves[2] = BezierList{straight_cubic_segment({-1, 0, 0}, {0, 2, 3})};
    // Present but empty, which differs from nullopt: it still overrides, so node 0 has zero edges
    // instead of the mesh's feature edges.
    edge_sets[0] = BezierList{};
    iso_sets[0] = BezierList{straight_cubic_segment({0, 0, 0}, {1, 0, 0})};
    SceneModel model = scene_new({provider_of(tetrahedron({})), provider_of(tetrahedron({5, 0, 0})),
                                  provider_of(empty_indices), {}},
                                 curves, "csg");
    model = scene_with_edge_sets(std::move(model), edge_sets);
    model = scene_with_isocurve_sets(std::move(model), iso_sets);
    // Slot 0 has no builder; slot 1 has one that answers none.
    model = scene_with_isocurve_builders(std::move(model), {{}, [] { return std::optional<BezierList>(); }});
    const SceneModelScene scene(std::move(model));

    // Overrides come first.
    EXPECT_TRUE(scene.edge_beziers(0)->empty());
    EXPECT_EQ(scene.isocurve_beziers(0)->size(), 1u);
    // A provider's mesh gets feature edges (every tetrahedron edge is a crease) and no polylines.
    ASSERT_NE(scene.edge_beziers(1), nullptr);
    EXPECT_EQ(scene.edge_beziers(1)->size(), 6u);
    EXPECT_EQ(scene.edge_polylines(1), nullptr);
    // The isocurve builder's answer (none) is taken over the mesh's sections.
    EXPECT_EQ(scene.isocurve_beziers(1), nullptr);
    // A mesh without indices counts as none; the node's curve gives its bounds.
    EXPECT_EQ(scene.node_mesh(2), nullptr);
    EXPECT_EQ(scene.generator(2), "curve");
    ASSERT_NE(scene.bounds(2), nullptr);
    EXPECT_EQ(scene.bounds(2)->min, (Vec3{-1, 0, 0}));
    EXPECT_EQ(scene.bounds(2)->max, (Vec3{0, 2, 3}));
    EXPECT_EQ(scene.bounds(3), nullptr);
    EXPECT_EQ(scene.curve_beziers(3), nullptr);
    EXPECT_EQ(scene.points(0), nullptr);
    EXPECT_TRUE(scene.geometry_diagnostics().empty());
}

TEST(SceneModelDefaults, SurfacesAndBreps)
{
    SceneModel model = scene_new_with_absent_entries({{}, {}, provider_of(tetrahedron({}))}, "brep");
    // Faces are given directly for node 0 only; node 1 gets its three from the provider and node 2
    // has none. Lists shorter than the node count are accepted.
    model.surfaces = {GpuFaceList{GpuFace{}, GpuFace{}}};
    model = scene_with_surface_providers(std::move(model), {{}, [] { return std::optional<GpuFaceList>(GpuFaceList(3)); }});
    auto brep = std::make_shared<const TrimmedBrep>();
    model = scene_with_brep_providers(std::move(model), {[brep] { return brep; }});
    const SceneModelScene scene(std::move(model));
    EXPECT_EQ(scene.surfaces(0)->size(), 2u);
    EXPECT_EQ(scene.surfaces(1)->size(), 3u);
    EXPECT_EQ(scene.surfaces(2), nullptr);
    EXPECT_EQ(scene.brep(0), brep);
    EXPECT_EQ(scene.brep(1), nullptr);
    EXPECT_FALSE(scene.surface_proxy_mesh(2, 4).has_value());
    // A node with both a mesh and faces takes its box from the mesh.
    ASSERT_NE(scene.bounds(2), nullptr);
}

// A node given only as faces takes its box from them, and its proxy mesh is
// built from them; faces that keep no cell give no proxy mesh.
TEST(SceneModelDefaults, FaceBoxesAndProxyMeshes)
{
    SceneModel model = scene_new_with_absent_entries({{}, {}}, "brep");
    GpuFace outside = test::rectangle_face(test::standard_plane(), 0, 0, 1, 1);
    // The trimming loop lies around (5, 5) to (6, 6), clear of the unit rectangle, so no cell of
    // the face is kept.
    outside.outer_loop = {{5, 5}, {6, 5}, {6, 6}};
    model.surfaces = {GpuFaceList{test::rectangle_face(test::standard_plane(), 1, 2, 3, 5)}, GpuFaceList{outside}};
    const SceneModelScene scene(std::move(model));
    ASSERT_NE(scene.bounds(0), nullptr);
    EXPECT_EQ(scene.bounds(0)->min, (Vec3{1, 2, 0}));
    EXPECT_EQ(scene.bounds(0)->max, (Vec3{3, 5, 0}));
    const std::optional<TriangleMesh> proxy = scene.surface_proxy_mesh(0, 2);
    ASSERT_TRUE(proxy);
    // Two steps per side give 3 x 3 = 9 points and 2 x 2 = 4 cells; at two triangles a cell that
    // is 8 x 3 = 24 indices.
    EXPECT_EQ(proxy->positions.size(), 9u);
    EXPECT_EQ(proxy->indices.size(), 24u);
    EXPECT_FALSE(scene.surface_proxy_mesh(1, 2));
    EXPECT_FALSE(scene.surface_proxy_mesh(0, 0));
}

TEST(SceneModelDefaults, IndicesBeyondTheModelAnswerNone)
{
    SceneModelScene scene(scene_new_default(test::tetrahedron_builders(1, BuildCounts(1)), "brep"));
    const NodeIndex far = 5;
    EXPECT_EQ(scene.node_mesh(far), nullptr);
    EXPECT_EQ(scene.edge_beziers(far), nullptr);
    EXPECT_EQ(scene.edge_polylines(far), nullptr);
    EXPECT_EQ(scene.isocurve_beziers(far), nullptr);
    EXPECT_EQ(scene.surfaces(far), nullptr);
    EXPECT_EQ(scene.bounds(far), nullptr);
    EXPECT_EQ(scene.brep(far), nullptr);
    EXPECT_FALSE(scene.is_meshed(far));
    EXPECT_EQ(scene.triangle_estimate(far), std::nullopt);
    // Nothing to compare here: the call just has to return without throwing or crashing.
    scene.forget_node(far);
}

TEST(SceneModelDefaults, AFailingBuilderLeavesTheNodeUnmeshed)
{
    int calls = 0;
    SceneModelScene scene(scene_new_default({[&calls]() -> NodeBuild {
                                                if (++calls == 1) throw std::runtime_error("tessellation failed");
                                                return NodeBuild{tetrahedron({}), {}, {}};
                                            }},
                                            "brep"));
    // The builder's exception reaches the caller unchanged, and nothing is kept for the node.
    EXPECT_THROW(scene.node_mesh(0), std::runtime_error);
    EXPECT_FALSE(scene.is_meshed(0));
    EXPECT_NE(scene.node_mesh(0), nullptr);  // asked again, the builder runs again
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace morvalden
