/*
 * Checks the C functions that hand out a node's packed faces, proxy mesh, edges, isocurves, picks
 * and placed bounds, on a small scene built in memory. The tests open their documents from
 * surface_shapes() and address its nodes by literal number, so a change to that scene's order
 * changes what they ask for. Answers are compared with the packer's own output, with counts and
 * boxes worked out by hand, or with an earlier answer by pointer to show that it was kept. The
 * last test drives the node exports through empty nodes, null handles and a failing provider, and
 * checks the error text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>

#include "brep_gpu/packed_surfaces.h"
#include "core/error.h"
#include "support/fake_model.h"
#include "support/fake_reader.h"
#include "support/gpu_face_fixtures.h"

namespace morvalden {
namespace {

using test::OpenDocument;

// Looks at the raw bytes, padding included, so it suits only records whose padding is zero as
// well. MorvaldenSurfaces has its own overload below, which wins over this template because it is
// an exact non-template match.
template <class R>
bool all_zero(const R& r)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    for (std::size_t i = 0; i < sizeof r; ++i)
        if (bytes[i]) return false;
    return true;
}

// Field by field: the record has padding after each count.
bool same_record(const MorvaldenSurfaces& a, const MorvaldenSurfaces& b)
{
    // The pointers are compared, not what they point to: two records are the same only when they
    // view the same arrays. That is what lets a test tell a kept answer from an equal one packed
    // again.
    return a.faces == b.faces && a.face_count == b.face_count && a.loops == b.loops && a.loop_count == b.loop_count &&
           a.uvs == b.uvs && a.uv_count == b.uv_count && a.curves == b.curves && a.curve_count == b.curve_count &&
           a.nurbs == b.nurbs && a.nurbs_count == b.nurbs_count;
}
bool all_zero(const MorvaldenSurfaces& s) { return same_record(s, MorvaldenSurfaces{}); }

// Only the origin is set. The tests rely on the frame's default axes, under which the parameters
// (u, v) land at the point (u, v, z).
Surface plane_at(double z)
{
    Frame f;
    f.origin = {0, 0, z};
    return Surface{Surface::Plane{f}};
}

// Two stacked rectangles [0, 2] x [0, 1] at z = 0 and z = 1.
GpuFaceList stacked_planes()
{
    return {test::rectangle_face(plane_at(0), 0, 0, 2, 1), test::rectangle_face(plane_at(1), 0, 0, 2, 1)};
}

// 0 two stacked planes; 1 instance of 0; 2 mesh only; 3 no geometry; 4 half a
// cylinder of radius 1 and height 2; 5 faces whose provider fails.
LoadedScene surface_shapes()
{
    LoadedScene s;
    s.nodes.resize(6);
    // Node i gets key i, and the slots of meshes, surfaces and providers below use the same
    // numbers, so a slot number is also the node number a test passes in.
    for (std::size_t i = 0; i < s.nodes.size(); ++i) s.nodes[i].key = i;
    for (NodeIndex i : {0, 2, 4, 5}) s.nodes[i].has_geometry = true;
    s.nodes[1].instance_of = 0;
    // Nodes 0 and 3 are not roots. The tests still ask for them by index, and node 0 also through
    // its instance, node 1.
    s.roots = {1, 2, 4, 5};
    std::vector<MeshProvider> meshes(6);
    meshes[2] = [] { return test::tetrahedron({}); };
    SceneModel model = scene_new_with_absent_entries(std::move(meshes), "brep");
    model.surfaces.resize(6);
    model.surfaces[0] = stacked_planes();
    // The first parameter is the angle and runs from 0 to pi, the second is the height from 0 to
    // 2. The half kept is therefore the one with y >= 0, which the isocurve test checks.
    model.surfaces[4] =
        GpuFaceList{test::rectangle_face(Surface{Surface::Cylinder{Frame{}, 1.0}}, 0, 0, std::numbers::pi, 2)};
    std::vector<SurfaceProvider> providers(6);
    // The failure comes when the faces of node 5 are asked for, so the scene itself still opens.
    // The return type must be written out, since a body without a return statement would make the
    // lambda return void.
    providers[5] = []() -> std::optional<GpuFaceList> { fail("face record without a surface"); };
    s.scene = make_scene(scene_with_surface_providers(std::move(model), std::move(providers)));
    return s;
}

// Every pointer of the record views the packer's own arrays.
TEST(SurfaceExports, PackedSurfacesMatchThePackerAndAreKept)
{
    const OpenDocument doc = test::document_from(surface_shapes());
    // Packed a second time from the same faces, outside the document, to give a reference. The
    // counts are asserted first because the memcmp calls below read that many bytes through the
    // record's pointers.
    const PackedSurfaces expected = pack_gpu_surfaces(stacked_planes());
    const MorvaldenSurfaces s = morvalden_node_surfaces(doc.get(), 0);
    ASSERT_EQ(s.face_count, expected.faces.size());
    // The packer's vectors are flat while the record counts whole items: two values to a loop, two
    // to a uv point and four to a curve.
    ASSERT_EQ(s.loop_count, expected.loops.size() / 2);
    ASSERT_EQ(s.uv_count, expected.uvs.size() / 2);
    ASSERT_EQ(s.curve_count, expected.curves.size() / 4);
    ASSERT_EQ(s.nurbs_count, expected.nurbs.size());
    EXPECT_EQ(s.face_count, 2u);
    EXPECT_EQ(std::memcmp(s.faces, expected.faces.data(), expected.faces.size() * sizeof(PackedFace)), 0);
    EXPECT_EQ(std::memcmp(s.loops, expected.loops.data(), expected.loops.size() * 4), 0);
    EXPECT_EQ(std::memcmp(s.uvs, expected.uvs.data(), expected.uvs.size() * 4), 0);
    // The pointer is null exactly when the count is zero.
    EXPECT_EQ(s.nurbs_count == 0, s.nurbs == nullptr);
    // Kept, and the instance answers with its target's cell.
    const MorvaldenSurfaces again = morvalden_node_surfaces(doc.get(), 0);
    const MorvaldenSurfaces instance = morvalden_node_surfaces(doc.get(), 1);
    EXPECT_TRUE(same_record(again, s));
    EXPECT_TRUE(same_record(instance, s));
}

// The grid size is capped, and each capped size has its own mesh: asking with
// another n never hands out the mesh made for the first.
TEST(SurfaceExports, ProxyMeshIsKeptPerCappedGridSize)
{
    const OpenDocument doc = test::document_from(surface_shapes());
    MorvaldenDocument* d = doc.get();
    const MorvaldenMesh four = morvalden_node_surface_proxy_mesh(d, 0, 4);
    const MorvaldenMesh sixteen = morvalden_node_surface_proxy_mesh(d, 0, 16);
    // A grid of n cells has n + 1 points a side, so n = 4 gives 25 vertices for each of the two
    // faces, 50 in all. Its 16 cells hold two triangles each, which makes 2 * 16 * 6 = 192
    // indices.
    EXPECT_EQ(four.vertex_count, 2u * 5 * 5);
    EXPECT_EQ(four.index_count, 2u * 4 * 4 * 6);
    EXPECT_EQ(sixteen.vertex_count, 2u * 17 * 17);
    EXPECT_NE(sixteen.positions, four.positions);
    const MorvaldenMesh four_again = morvalden_node_surface_proxy_mesh(d, 0, 4);
    // The bytes compared include the pointers, so this holds only if the first mesh is still
    // stored where it was after the call for 16.
    EXPECT_EQ(std::memcmp(&four_again, &four, sizeof four), 0);
    // Sizes above the cap share the capped mesh; the instance shares its target's.
    const MorvaldenMesh capped = morvalden_node_surface_proxy_mesh(d, 0, 256);
    const MorvaldenMesh huge = morvalden_node_surface_proxy_mesh(d, 1, UINT32_MAX);
    // 257 points a side means that 256 cells is the cap, and that UINT32_MAX was brought down to
    // it before any n + 1 could wrap to 0.
    EXPECT_EQ(capped.vertex_count, 2u * 257 * 257);
    EXPECT_EQ(std::memcmp(&huge, &capped, sizeof capped), 0);
    for (std::uint32_t k = 0; k < four.vertex_count; ++k) {
        const float z = four.positions[3 * k + 2];
        EXPECT_TRUE(z == 0.0f || z == 1.0f) << z;
    }
    // A grid of zero cells has no mesh and gives the empty record.
    EXPECT_TRUE(all_zero(morvalden_node_surface_proxy_mesh(d, 0, 0)));
}

TEST(SurfaceExports, EdgesAndIsocurvesLieOnTheFaces)
{
    const OpenDocument doc = test::document_from(surface_shapes());
    const MorvaldenPolylines edges = morvalden_node_surface_edges(doc.get(), 0);
    ASSERT_EQ(edges.polyline_count, 2u);
    EXPECT_EQ(edges.counts[0], 5u);  // the rectangle closed by its first corner
    // The outlines follow the order of the faces: points 0 to 4 belong to the rectangle at z = 0,
    // the rest to the one at z = 1.
    for (std::uint32_t k = 0; k < edges.point_count; ++k) EXPECT_EQ(edges.points[3 * k + 2], k < 5 ? 0.0f : 1.0f);
    EXPECT_TRUE(all_zero(morvalden_node_surface_isocurves(doc.get(), 0)));  // planes get none

    const MorvaldenPolylines iso = morvalden_node_surface_isocurves(doc.get(), 4);
    ASSERT_GT(iso.polyline_count, 0u);
    for (std::uint32_t k = 0; k < iso.point_count; ++k) {
        const float* p = iso.points + 3 * k;
        // The cylinder's axis is z, so the distance from it is taken in x and y alone and must
        // equal the radius 1.
        EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-6);
        EXPECT_GE(p[1], -1e-6f);
    }
    const MorvaldenPolylines again = morvalden_node_surface_isocurves(doc.get(), 4);
    EXPECT_EQ(again.points, iso.points);
}

TEST(SurfaceExports, PickFindsTheNearestStackedFace)
{
    const OpenDocument doc = test::document_from(surface_shapes());
    MorvaldenDocument* d = doc.get();
    struct Case {
        const char* what;
        double a[3], b[3];
        bool hits;
        double z;
    };
    // A pick tests the segment from a to b, not an endless ray: the one that stops at z = 2 never
    // reaches the face at z = 1. Of several hits the one nearest to a counts. A segment of no
    // length misses even though its point lies on a face.
    const Case cases[] = {
        {"from above", {1, 0.5, 5}, {1, 0.5, -5}, true, 1.0},
        {"from below", {1, 0.5, -5}, {1, 0.5, 5}, true, 0.0},
        {"between the faces, going down", {1, 0.5, 0.5}, {1, 0.5, -5}, true, 0.0},
        {"beside the faces", {3, 0.5, 5}, {3, 0.5, -5}, false, 0},
        {"stops short", {1, 0.5, 5}, {1, 0.5, 2}, false, 0},
        {"a point", {1, 0.5, 1}, {1, 0.5, 1}, false, 0},
    };
    for (const Case& c : cases) {
        // The -7 marks the output as untouched; a miss must leave it so.
        double hit[3] = {-7, -7, -7};
        EXPECT_EQ(morvalden_node_surface_pick(d, 0, c.a, c.b, hit), c.hits) << c.what;
        if (c.hits) {
            EXPECT_NEAR(hit[0], 1.0, 1e-9) << c.what;
            EXPECT_NEAR(hit[1], 0.5, 1e-9) << c.what;
            EXPECT_NEAR(hit[2], c.z, 1e-9) << c.what;
        } else {
            EXPECT_EQ(hit[0], -7.0) << c.what;
        }
    }
}

TEST(SurfaceExports, PlacedBoundsApplyTheConventionThenThePlacement)
{
    const OpenDocument native = test::document_from(surface_shapes());
    const MorvaldenBounds plain = morvalden_node_bounds_placed(native.get(), 0, nullptr);
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const MorvaldenBounds same = morvalden_node_bounds_placed(native.get(), 0, identity);
    EXPECT_EQ(std::memcmp(&plain, &same, sizeof same), 0);
    const float box[6] = {0, 0, 0, 2, 1, 1};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(plain.min[k], box[k], 1e-5);
        EXPECT_NEAR(plain.max[k], box[k + 3], 1e-5);
    }

    // Millimetres from metres: the convention scales first, the placement's
    // translation is not scaled, and its bottom row is ignored.
    LoadedScene loaded = surface_shapes();
    Convention mm;
    mm.file_units = false;
    mm.units_per_metre = 1000;
    const OpenDocument scaled(build_document(std::move(loaded), mm, std::nullopt));
    float m[16];
    morvalden_surface_matrix(scaled.get(), m);
    const float expected[16] = {1000, 0, 0, 0, 0, 1000, 0, 0, 0, 0, 1000, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(m, expected, sizeof m), 0);
    const double swap_xy_move[16] = {0, 1, 0, 9, 1, 0, 0, 9, 0, 0, 1, 9, 5, 0, 0, 9};
    // The matrix is stored by columns, so its translation is (5, 0, 0) and the nines form the
    // ignored bottom row. The 2 x 1 x 1 box is first scaled to 2000 x 1000 x 1000. Swapping x and
    // y and adding 5 to x then gives x from 5 to 1005 and y from 0 to 2000.
    const MorvaldenBounds placed = morvalden_node_bounds_placed(scaled.get(), 0, swap_xy_move);
    const float placed_box[6] = {5, 0, 0, 1005, 2000, 1000};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(placed.min[k], placed_box[k], 1e-2);
        EXPECT_NEAR(placed.max[k], placed_box[k + 3], 1e-2);
    }
    // The packed faces keep the file's own values.
    const MorvaldenSurfaces a = morvalden_node_surfaces(native.get(), 0);
    const MorvaldenSurfaces b = morvalden_node_surfaces(scaled.get(), 0);
    ASSERT_EQ(a.face_count, b.face_count);
    EXPECT_EQ(std::memcmp(a.faces, b.faces, a.face_count * sizeof(PackedFace)), 0);
}

// Bad arguments and nodes without faces give the all-zero record (false for
// the pick) and leave the last error alone; a failing model names the export.
TEST(SurfaceExports, BadArgumentsAndFailuresThroughEveryExport)
{
    const OpenDocument doc = test::document_from(surface_shapes());
    MorvaldenDocument* d = doc.get();
    const double a[3] = {1, 0.5, 5}, b[3] = {1, 0.5, -5};
    struct Export {
        const char* name;
        std::function<bool(MorvaldenDocument*, std::uint32_t)> zero;  // true when nothing came back
        // Isocurves need the cylinder, node 4, because the planes of node 0 have none.
        std::uint32_t working = 0;  // a node with an answer
    };
    const Export exports[] = {
        {"node_surfaces", [](auto* h, auto n) { return all_zero(morvalden_node_surfaces(h, n)); }},
        {"node_surface_proxy_mesh", [](auto* h, auto n) { return all_zero(morvalden_node_surface_proxy_mesh(h, n, 4)); }},
        {"node_surface_edges", [](auto* h, auto n) { return all_zero(morvalden_node_surface_edges(h, n)); }},
        {"node_surface_isocurves", [](auto* h, auto n) { return all_zero(morvalden_node_surface_isocurves(h, n)); }, 4},
        {"node_surface_pick",
         [&](auto* h, auto n) {
             double hit[3] = {-7, -7, -7};
             return !morvalden_node_surface_pick(h, n, a, b, hit) && hit[0] == -7.0;
         }},
        {"node_bounds_placed", [](auto* h, auto n) { return all_zero(morvalden_node_bounds_placed(h, n, nullptr)); }},
    };
    for (const Export& e : exports) {
        EXPECT_FALSE(e.zero(d, e.working)) << e.name;  // the working case, so that the rest can fail
        // In turn: a node with only a mesh, one with nothing, the first index past the end, and
        // the largest index. Node 2 shows that placed bounds come from the faces and do not fall
        // back on the mesh.
        for (std::uint32_t node : {2u, 3u, 6u, UINT32_MAX}) EXPECT_TRUE(e.zero(d, node)) << e.name << " " << node;
        EXPECT_TRUE(e.zero(nullptr, 0)) << e.name;
    }
    // This has to stand before the loop over node 5, because an error text stays once it is set.
    EXPECT_EQ(morvalden_last_error(), nullptr);
    for (const Export& e : exports) {
        EXPECT_TRUE(e.zero(d, 5)) << e.name;
        // Asserted, since building a std::string from a null pointer is undefined.
        ASSERT_NE(morvalden_last_error(), nullptr) << e.name;
        EXPECT_EQ(std::string(morvalden_last_error()), std::string(e.name) + ": face record without a surface");
    }
    double hit[3] = {-7, -7, -7};
    EXPECT_FALSE(morvalden_node_surface_pick(d, 0, nullptr, b, hit));
    EXPECT_FALSE(morvalden_node_surface_pick(d, 0, a, nullptr, hit));
    EXPECT_FALSE(morvalden_node_surface_pick(d, 0, a, b, nullptr));
    EXPECT_EQ(hit[0], -7.0);
    float m[16] = {-7};
    morvalden_surface_matrix(nullptr, m);
    EXPECT_EQ(m[0], -7.0f);
    morvalden_surface_matrix(d, nullptr);
    // The text is still that of the table's last row, so the null arguments above left it alone.
    // Adding a row at the end of the table changes the name expected here.
    EXPECT_STREQ(morvalden_last_error(), "node_bounds_placed: face record without a surface");
}

}  // namespace
}  // namespace morvalden
