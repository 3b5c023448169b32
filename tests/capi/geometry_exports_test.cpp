/*
 * Reads node geometry through the C interface and compares the flat arrays with shapes whose
 * coordinates are known in advance. One fixture scene covers the ways a node can get geometry: a
 * builder, an instance, a mesh provider and a curve list, beside an empty node and a broken mesh.
 * The document keeps the arrays it hands out, so repeated calls and instances return the same
 * pointers, even after the model has forgotten its meshes. Requests that cannot be met give a
 * record of zero bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/fake_model.h"
#include "support/fake_reader.h"

namespace morvalden {
namespace {

using test::BuildCounts;
using test::OpenDocument;
using test::tetrahedron;

// Compares raw bytes, so a stray pointer, a count left behind or dirty padding in a record all
// make it fail.
bool all_zero(const void* record, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(record);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i]) return false;
    return true;
}
// Takes the size from the record's type, so it must be given the record itself and not a pointer
// to one.
template <class R>
bool all_zero(const R& r)
{
    return all_zero(&r, sizeof r);
}

// 0 builder node (tetrahedron at (0,0,0), one edge polyline); 1 instance of 0 moved
// by 10 in x; 2 provider node (no normals or uvs; edges only as segments); 3 curve
// node; 4 no geometry; 5 builder whose mesh names a vertex that does not exist.
LoadedScene shapes(BuildCounts counts)
{
    LoadedScene s;
    s.nodes.resize(6);
    for (std::size_t i = 0; i < s.nodes.size(); ++i) s.nodes[i].key = i;
    // Node 1 is left out because it borrows its geometry, and node 4 because it has none.
    for (NodeIndex i : {0, 2, 3, 5}) s.nodes[i].has_geometry = true;
    s.nodes[1].instance_of = 0;
    s.nodes[1].transform.translation = {10, 0, 0};
    // Node 0 is not a root, so the placed scene reaches its mesh only through the instance at x
    // 10.
    s.roots = {1, 2, 3};

    std::vector<NodeBuilder> builders(6);
    // The counter object is captured by copy, yet the tests read the hits from their own one, so
    // the copies share their counts.
    builders[0] = [counts] {
        counts.hit(0);
        return NodeBuild{tetrahedron({}, 2.0), {{{0, 0, 0}, {2, 0, 0}}, {{5, 5, 5}}}, {}};
    };
    builders[5] = [] {
        TriangleMesh broken = tetrahedron({});
        // The tetrahedron has four vertices, so 99 cannot be a valid index. The rest of the mesh
        // stays intact, which leaves this as the one reason to refuse it.
        broken.indices[4] = 99;
        return NodeBuild{broken, {}, {}};
    };
    SceneModel model = scene_new_default(std::move(builders), "brep");
    TriangleMesh plain = tetrahedron({0, 0, 5});
    plain.normals.clear();
    plain.uvs.clear();
    model.mesh_providers[2] = [plain] { return plain; };
    std::vector<std::optional<BezierList>> curves(6);
    // One cubic segment with four control points and a weight of 1 at each, so it is a plain curve
    // from x 0 to x 3.
    curves[3] = BezierList{{{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}, 1, 1, 1, 1}};
    s.scene = make_scene(scene_with_curve_beziers(std::move(model), std::move(curves)));
    return s;
}

TEST(GeometryExports, MeshArraysAndInstances)
{
    BuildCounts counts(6);
    const OpenDocument doc = test::document_from(shapes(counts));
    MorvaldenDocument* d = doc.get();
    const MorvaldenMesh mesh = morvalden_node_mesh(d, 0);
    ASSERT_NE(mesh.positions, nullptr);
    EXPECT_EQ(mesh.vertex_count, 4u);
    EXPECT_EQ(mesh.index_count, 12u);
    EXPECT_NE(mesh.normals, nullptr);
    EXPECT_NE(mesh.uvs, nullptr);
    EXPECT_EQ(mesh.colors, nullptr);
    // Positions are packed as x, y, z, so element 3 is the x of the second vertex, which lies at
    // the tetrahedron's size of 2.
    EXPECT_EQ(mesh.positions[3], 2.0f);
    EXPECT_EQ(mesh.indices[1], 2u);
    // The instance hands out the very arrays of its target.
    const MorvaldenMesh again = morvalden_node_mesh(d, 1);
    EXPECT_EQ(std::memcmp(&again, &mesh, sizeof mesh), 0);
    // Two nodes were asked and the builder ran once, so the instance did not cause a second build.
    EXPECT_EQ(counts[0], 1);

    const MorvaldenMesh plain = morvalden_node_mesh(d, 2);
    EXPECT_NE(plain.positions, nullptr);
    // Absent normals and uvs are null pointers, which a host has to test for before reading.
    EXPECT_EQ(plain.normals, nullptr);
    EXPECT_EQ(plain.uvs, nullptr);
    EXPECT_EQ(plain.positions[2], 5.0f);

    // A curve node has geometry but no triangles, so its mesh record is as empty as that of a node
    // with nothing.
    EXPECT_TRUE(all_zero(morvalden_node_mesh(d, 3)));
    EXPECT_TRUE(all_zero(morvalden_node_mesh(d, 4)));
}

TEST(GeometryExports, PolylinesAndSegments)
{
    const OpenDocument doc = test::document_from(shapes(BuildCounts(6)));
    MorvaldenDocument* d = doc.get();
    // The builder's polylines; the one-point polyline is dropped.
    const MorvaldenPolylines edges = morvalden_node_edges(d, 0);
    ASSERT_EQ(edges.polyline_count, 1u);
    EXPECT_EQ(edges.point_count, 2u);
    EXPECT_EQ(edges.counts[0], 2u);
    EXPECT_EQ(edges.points[3], 2.0f);
    // Edges known only as segments become one polyline each.
    const MorvaldenPolylines feature = morvalden_node_edges(d, 2);
    // A tetrahedron has six edges, and each comes back as a polyline of its own.
    EXPECT_EQ(feature.polyline_count, 6u);
    const MorvaldenBeziers segments = morvalden_node_edge_beziers(d, 2);
    ASSERT_EQ(segments.segment_count, 6u);
    EXPECT_EQ(segments.weights[3], 1.0f);

    const MorvaldenBeziers curve = morvalden_node_curve_beziers(d, 3);
    ASSERT_EQ(curve.segment_count, 1u);
    // The fourth control point starts at element 3 * 3 = 9, and its x is 3.
    EXPECT_EQ(curve.points[9], 3.0f);
    const MorvaldenPolylines flattened = morvalden_node_curves(d, 3);
    ASSERT_EQ(flattened.polyline_count, 1u);
    // More points than the four control points means that the curve was sampled and not just
    // copied out.
    EXPECT_GT(flattened.point_count, 4u);
    // The last point starts at 3 * count - 3. Its x must be exactly 3, so flattening keeps the end
    // of the curve.
    EXPECT_EQ(flattened.points[3 * flattened.point_count - 3], 3.0f);
    // The flattened points are made once and kept, so a second request returns the same array.
    EXPECT_EQ(morvalden_node_curves(d, 3).points, flattened.points);

    // Isocurves of a mesh without an isocurve builder: its section lines.
    EXPECT_GT(morvalden_node_isocurves(d, 0).polyline_count, 0u);
    EXPECT_GT(morvalden_node_isocurve_beziers(d, 0).segment_count, 0u);
    // Edges and section lines do not count as curves: a mesh node gives nothing here.
    EXPECT_TRUE(all_zero(morvalden_node_curves(d, 0)));
    EXPECT_TRUE(all_zero(morvalden_node_curve_beziers(d, 0)));
    EXPECT_TRUE(all_zero(morvalden_node_edges(d, 4)));
}

TEST(GeometryExports, Bounds)
{
    const OpenDocument doc = test::document_from(shapes(BuildCounts(6)));
    MorvaldenDocument* d = doc.get();
    const MorvaldenBounds b = morvalden_node_bounds(d, 0);
    EXPECT_EQ(b.max[0], 2.0f);
    EXPECT_EQ(b.min[2], 0.0f);
    EXPECT_TRUE(all_zero(morvalden_node_bounds(d, 4)));
    EXPECT_EQ(morvalden_node_bounds(d, 3).max[0], 3.0f);  // a curve's control points

    // The placed scene: the instance at x 10 to 12, the plain mesh at z 5 to 6, the curve.
    const MorvaldenBounds all = morvalden_bounds(d);
    EXPECT_EQ(all.min[0], 0.0f);
    // The tetrahedron reaches 2 in x and its instance is moved by 10, which gives 12. The box must
    // therefore be taken after the transforms.
    EXPECT_EQ(all.max[0], 12.0f);
    EXPECT_EQ(all.max[2], 6.0f);
    EXPECT_TRUE(all_zero(morvalden_bounds(nullptr)));
    const OpenDocument empty = test::document_from(test::flat_scene({}));
    // A scene without geometry gives zeros, not the inverted infinite box that a union over
    // nothing often starts from.
    EXPECT_TRUE(all_zero(morvalden_bounds(empty.get())));
}

TEST(GeometryExports, ArraysOutliveForgettingMeshes)
{
    BuildCounts counts(6);
    const OpenDocument doc = test::document_from(shapes(counts));
    MorvaldenDocument* d = doc.get();
    const MorvaldenMesh before = morvalden_node_mesh(d, 0);
    // The values are copied before forgetting, so the later comparison does not depend on the
    // pointers under test.
    const std::vector<float> copy(before.positions, before.positions + 3 * before.vertex_count);
    morvalden_forget_meshes(d);
    EXPECT_FALSE(morvalden_node_is_meshed(d, 0));
    const MorvaldenMesh after = morvalden_node_mesh(d, 0);
    // The model has lost its mesh but the document still holds the arrays, so the same pointers
    // come back and the builder count stays at 1.
    EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);
    EXPECT_EQ(std::vector<float>(after.positions, after.positions + 3 * after.vertex_count), copy);
    EXPECT_EQ(counts[0], 1);
}

TEST(GeometryExports, ABrokenModelMeshGivesNothingAndAnError)
{
    const OpenDocument doc = test::document_from(shapes(BuildCounts(6)));
    EXPECT_TRUE(all_zero(morvalden_node_mesh(doc.get(), 5)));
    ASSERT_NE(morvalden_last_error(), nullptr);
    // The text names the call, the offending index and the vertex count, so a change to any of
    // these shows here.
    EXPECT_STREQ(morvalden_last_error(), "node_mesh: index out of range: mesh vertex [99] of 4");
}

TEST(GeometryExports, BadArgumentsGetAllZeroRecords)
{
    const OpenDocument doc = test::document_from(shapes(BuildCounts(6)));
    // The first round has no document and the second has a real one, so the bad index is tried
    // both with and without a model behind it.
    for (MorvaldenDocument* d : {static_cast<MorvaldenDocument*>(nullptr), doc.get()}) {
        // The scene has nodes 0 to 5, so 6 is the first index past the end.
        const std::uint32_t bad = 6;
        EXPECT_TRUE(all_zero(morvalden_node_mesh(d, bad)));
        EXPECT_TRUE(all_zero(morvalden_node_edges(d, bad)));
        EXPECT_TRUE(all_zero(morvalden_node_curves(d, bad)));
        EXPECT_TRUE(all_zero(morvalden_node_isocurves(d, bad)));
        EXPECT_TRUE(all_zero(morvalden_node_edge_beziers(d, bad)));
        EXPECT_TRUE(all_zero(morvalden_node_curve_beziers(d, bad)));
        EXPECT_TRUE(all_zero(morvalden_node_isocurve_beziers(d, bad)));
        EXPECT_TRUE(all_zero(morvalden_node_bounds(d, bad)));
    }
}

}  // namespace
}  // namespace morvalden
