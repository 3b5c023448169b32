// The .brep reader as the registry runs it: the scene nodes, the model's
// lazily built meshes and placed B-reps, and the failures a host sees.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <numbers>
#include <fstream>
#include <iterator>
#include <string>

#include "occ_brep_reader/occ_brep_document.h"
#include "brep_model/transform/brep_transform.h"
#include "support/tessellation_probe.h"

namespace morvalden {
namespace {

ByteSpan bytes_of(const std::string& text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

LoadedScene read_ok(const std::string& text)
{
    ReadResult r = OccBrepReader().read(bytes_of(text));
    if (const auto* e = std::get_if<LoadError>(&r)) {
        ADD_FAILURE() << load_error_debug(*e);
        return {};
    }
    return std::move(std::get<LoadedScene>(r));
}

std::string sample_text()
{
    std::ifstream in(std::filesystem::path(MORVALDEN_TEST_SOURCE_DIR) / "samples" / "box_with_hole.brep", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One triangle on a face, referred to twice by a compound: in place and moved 5 along x.
const std::string kTwoPlacedTriangles =
    "CASCADE Topology V3\n"
    "Locations 1\n1 1 0 0 5 0 1 0 0 0 0 1 0\n"
    "Surfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\n"
    "Triangulations 1\n3 1 0 0 0.01\n0 0 0 1 0 0 0 1 0\n1 2 3\n"
    "TShapes 2\n"
    "Fa 0 1e-07 1 0 2 1 0101000 *\n"
    "Co 1100000 +2 0 +2 1 *\n"
    "+1 0\n";

TEST(OccBrepDocument, NodesAndStoredTriangulations)
{
    EXPECT_EQ(OccBrepReader().format_name(), "OpenCASCADE BREP");
    const LoadedScene s = read_ok(kTwoPlacedTriangles);
    ASSERT_EQ(s.nodes.size(), 3u);
    EXPECT_EQ(s.model_attributes, (std::vector<Attribute>{{"Schema", text_attribute("CASCADE Topology V3")}}));
    EXPECT_EQ(s.roots, (std::vector<NodeIndex>{0}));
    EXPECT_TRUE(s.diagnostics.empty());
    EXPECT_EQ(s.metres_per_unit, 1.0);

    SceneNode compound;
    compound.id = "1";
    compound.name = "compound #1";
    compound.kind = "compound";
    compound.attributes = {{"faces", integer_attribute(1)}};
    compound.children = {1, 2};
    EXPECT_EQ(s.nodes[0], compound);
    SceneNode face;
    face.parent = 0;
    face.id = "0";
    face.name = "face #0";
    face.kind = "face";
    face.attributes = {{"faces", integer_attribute(1)}, {"surface", text_attribute("plane")}};
    face.key = 2;
    face.has_geometry = true;
    EXPECT_EQ(s.nodes[2], face);

    // Each placement draws the stored triangle where it is placed, without meshing.
    const Scene& scene = *s.scene;
    EXPECT_EQ(scene.node_mesh(0), nullptr);
    EXPECT_EQ(scene.triangle_estimate(2), std::optional<std::uint64_t>(1));
    EXPECT_FALSE(scene.is_meshed(2));
    const TriangleMesh* moved = scene.node_mesh(2);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->positions, (std::vector<Vec3>{{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}));
    EXPECT_EQ(moved->indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(scene.node_mesh(1)->positions[1], (Vec3{1, 0, 0}));
    ASSERT_NE(scene.edge_polylines(2), nullptr);
    EXPECT_EQ(scene.edge_polylines(2)->size(), 3u);  // the triangle's boundary
    EXPECT_EQ(scene.brep(2), nullptr);
    EXPECT_EQ(scene.generator(2), "brep");
    EXPECT_EQ(scene.surfaces(2), nullptr);
}

TEST(OccBrepDocument, BrepNodesHandOutTheirPlacedBrep)
{
    const std::string text = sample_text();
    const LoadedScene here = read_ok(text);
    ASSERT_FALSE(here.nodes.empty());
    const std::shared_ptr<const TrimmedBrep> own = here.scene->brep(0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(here.scene->brep(0), own);  // the same B-rep on every request
    EXPECT_EQ(here.nodes[0].kind, "solid");

    // Placed by the root's location, the node hands out a moved copy, made once.
    std::string moved = text;
    moved.replace(moved.find("Locations 0"), 11, "Locations 1\n1 1 0 0 5 0 1 0 0 0 0 1 -2");
    moved.replace(moved.rfind(" 0\n"), 3, " 1\n");
    const LoadedScene there = read_ok(moved);
    const std::shared_ptr<const TrimmedBrep> placed = there.scene->brep(0);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(there.scene->brep(0), placed);
    Transform t;
    t.translation = {5, 0, -2};
    auto expected = transform_brep(*own, t);
    ASSERT_TRUE(std::holds_alternative<TrimmedBrep>(expected));
    EXPECT_EQ(*placed, std::get<TrimmedBrep>(expected));
}

TEST(OccBrepDocument, BrepNodesMeshWatertightWhereTheyArePlaced)
{
    const std::string text = sample_text();
    const LoadedScene here = read_ok(text);
    ASSERT_FALSE(here.nodes.empty());
    EXPECT_TRUE(here.nodes[0].has_geometry);
    const Scene& scene = *here.scene;
    const TriangleMesh* mesh = scene.node_mesh(0);
    ASSERT_NE(mesh, nullptr);
    ASSERT_GT(mesh->triangle_count(), 0u);
    EXPECT_EQ(test::open_edge_count(*mesh), 0u);
    EXPECT_EQ(count_unbalanced_edges(test::merge_identical_positions(*mesh)), 0u);
    // The 20 x 20 x 10 block less its radius-4 hole, outward: the inscribed
    // facets of the hole leave a little more material than the true solid.
    const double exact = 4000.0 - 160.0 * std::numbers::pi;
    const double volume = mesh_volume(test::merge_identical_positions(*mesh));
    EXPECT_GT(volume, exact);
    EXPECT_LT(volume, exact * 1.01);

    const std::optional<std::uint64_t> estimate = scene.triangle_estimate(0);
    ASSERT_TRUE(estimate.has_value());
    EXPECT_GT(*estimate, 0u);
    ASSERT_NE(scene.edge_beziers(0), nullptr);
    EXPECT_FALSE(scene.edge_beziers(0)->empty());
    ASSERT_NE(scene.edge_polylines(0), nullptr);
    EXPECT_FALSE(scene.edge_polylines(0)->empty());
    // Only the hole is curved, so only it carries display lines.
    ASSERT_NE(scene.isocurve_beziers(0), nullptr);
    EXPECT_FALSE(scene.isocurve_beziers(0)->empty());
    EXPECT_TRUE(scene.geometry_diagnostics().empty());
    // Faces and their sub-shapes inside the meshed solid draw nothing of their own.
    for (std::size_t i = 1; i < here.nodes.size(); ++i) EXPECT_FALSE(here.nodes[i].has_geometry) << i;

    // Meshed with its faces shared among threads: the same mesh and edges.
    const LoadedScene threaded = read_ok(text);
    WorkPool pool(4);
    const TriangleMesh* on_threads = threaded.scene->node_mesh_in_pool(0, pool);
    ASSERT_NE(on_threads, nullptr);
    EXPECT_EQ(on_threads->positions, mesh->positions);
    EXPECT_EQ(on_threads->normals, mesh->normals);
    EXPECT_EQ(on_threads->indices, mesh->indices);
    ASSERT_NE(threaded.scene->edge_polylines(0), nullptr);
    EXPECT_EQ(*threaded.scene->edge_polylines(0), *scene.edge_polylines(0));
    ASSERT_NE(threaded.scene->edge_beziers(0), nullptr);
    EXPECT_EQ(*threaded.scene->edge_beziers(0), *scene.edge_beziers(0));
    // The node carries a guess by which bulk runs order their work.
    EXPECT_GT(scene.meshing_cost(0), 0.0);

    // The same solid placed by the root's location: the same mesh, moved.
    std::string moved = text;
    moved.replace(moved.find("Locations 0"), 11, "Locations 1\n1 1 0 0 5 0 1 0 0 0 0 1 -2");
    moved.replace(moved.rfind(" 0\n"), 3, " 1\n");
    const LoadedScene there = read_ok(moved);
    const TriangleMesh* placed = there.scene->node_mesh(0);
    ASSERT_NE(placed, nullptr);
    ASSERT_EQ(placed->positions.size(), mesh->positions.size());
    EXPECT_EQ(placed->indices, mesh->indices);
    for (std::size_t i = 0; i < mesh->positions.size(); ++i)
        EXPECT_EQ(placed->positions[i], (mesh->positions[i] + Vec3{5, 0, -2})) << i;
    EXPECT_EQ(placed->normals, mesh->normals);
    const CubicBezierSegment& first = there.scene->edge_beziers(0)->front();
    EXPECT_EQ(first.p0, (scene.edge_beziers(0)->front().p0 + Vec3{5, 0, -2}));
}

TEST(OccBrepDocument, FailuresAreParsingErrors)
{
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {std::string("CASCADE V") + '\xFF', "not text, so not a .brep file: invalid utf-8 sequence of 1 bytes from index 9"},
        {"CASCADE\nTShapes 1\nWi 0101100 *\n", "no root shape in this file"},
        {"CASCADE\nSurfaces -1", "line 2: -1 is not a count, reading the surface count"},
    };
    for (const Case& c : cases) {
        const ReadResult r = OccBrepReader().read_full(bytes_of(c.text), ReadSettings{}, nullptr, EmptyFileSource{});
        const auto* error = std::get_if<LoadError>(&r);
        ASSERT_NE(error, nullptr) << c.text;
        const auto* parsing = std::get_if<ParsingError>(error);
        ASSERT_NE(parsing, nullptr) << load_error_debug(*error);
        EXPECT_EQ(parsing->message, c.message);
    }
    // A root numbered 0 names no shape: an empty model, not a failure.
    const LoadedScene none = read_ok("CASCADE\nTShapes 1\nWi 0101100 *\n+0 0");
    EXPECT_TRUE(none.nodes.empty());
    EXPECT_TRUE(none.roots.empty());
}

}  // namespace
}  // namespace morvalden
