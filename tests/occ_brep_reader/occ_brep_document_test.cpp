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
#include "occ_brep_reader/occ_brep_scene.h"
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

// Placements of the sample's solid: turned a quarter about z and moved,
// moved, turned a quarter about x and moved, then `moves` more moved along y.
std::string sample_locations(int moves)
{
    std::string out = "Locations " + std::to_string(3 + moves) + "\n" +
                      "1 0 -1 0 5 1 0 0 0 0 0 1 -2\n"
                      "1 1 0 0 30 0 1 0 0 0 0 1 0\n"
                      "1 1 0 0 0 0 0 -1 7 0 1 0 0.5\n";
    for (int k = 1; k <= moves; ++k) out += "1 1 0 0 0 0 1 0 " + std::to_string(25 * k) + " 0 0 1 0\n";
    return out;
}

// The sample with its solid alone at one of the locations (0: in place).
std::string sample_placed_at(int location, int moves)
{
    std::string text = sample_text();
    text.replace(text.find("Locations 0\n"), 12, sample_locations(moves));
    text.replace(text.rfind("+1 0\n"), 5, "+1 " + std::to_string(location) + "\n");
    return text;
}

// The sample's solid placed by a compound at each location in turn, in place
// first and last: the compound comes first, so that the shapes after it keep
// their numbers.
std::string sample_placed_by_compound(int moves)
{
    std::string text = sample_text();
    text.replace(text.find("Locations 0\n"), 12, sample_locations(moves));
    std::string compound = "Co\n\n1100000\n";
    for (int k = 0; k <= 3 + moves; ++k) compound += "+1 " + std::to_string(k) + " ";
    compound += "+1 0 *\n";
    text.replace(text.find("TShapes 43\n"), 11, "TShapes 44\n" + compound);
    text.replace(text.rfind("+1 0\n"), 5, "+44 0\n");
    return text;
}

struct NodeOutput {
    TriangleMesh mesh;
    PolylineList edge_polylines;
    BezierList edge_beziers;
};

NodeOutput output_of(const Scene& scene, NodeIndex node)
{
    const TriangleMesh* m = scene.node_mesh(node);
    if (!m || !scene.edge_polylines(node) || !scene.edge_beziers(node)) {
        ADD_FAILURE() << "node " << node << " drew nothing";
        return {};
    }
    return {*m, *scene.edge_polylines(node), *scene.edge_beziers(node)};
}

void expect_same_output(const NodeOutput& a, const NodeOutput& b, std::size_t copy)
{
    EXPECT_EQ(a.mesh, b.mesh) << copy;
    EXPECT_EQ(a.edge_polylines, b.edge_polylines) << copy;
    EXPECT_EQ(a.edge_beziers, b.edge_beziers) << copy;
}

std::vector<NodeIndex> meshed_nodes(const LoadedScene& s)
{
    std::vector<NodeIndex> out;
    for (NodeIndex i = 0; i < s.nodes.size(); ++i)
        if (s.nodes[i].has_geometry) out.push_back(i);
    return out;
}

std::uint64_t brep_meshings(const LoadedScene& s) { return dynamic_cast<const OccBrepScene&>(*s.scene).brep_meshings(); }

// Per location, the node that alone places the solid there, meshed afresh.
std::vector<NodeOutput> fresh_outputs(int moves)
{
    std::vector<NodeOutput> out;
    for (int location = 0; location <= 3 + moves; ++location) {
        const LoadedScene alone = read_ok(sample_placed_at(location, moves));
        out.push_back(output_of(*alone.scene, 0));
        EXPECT_EQ(brep_meshings(alone), 1u);
    }
    return out;
}

TEST(OccBrepDocument, AShapePlacedSeveralTimesIsMeshedOnceForAllItsNodes)
{
    const std::vector<NodeOutput> fresh = fresh_outputs(0);
    ASSERT_NE(fresh[2].mesh.positions, fresh[0].mesh.positions);
    ASSERT_NE(fresh[3].mesh.normals, fresh[0].mesh.normals);

    LoadedScene s = read_ok(sample_placed_by_compound(0));
    const std::vector<NodeIndex> nodes = meshed_nodes(s);
    ASSERT_EQ(nodes.size(), 4u);  // the two in place are one node
    for (std::size_t k = 0; k < nodes.size(); ++k) expect_same_output(output_of(*s.scene, nodes[k]), fresh[k], k);
    EXPECT_EQ(brep_meshings(s), 1u);
    // The first node is guessed to make the mesh, the others only to place it.
    EXPECT_GT(s.scene->meshing_cost(nodes[0]), s.scene->meshing_cost(nodes[3]));
    EXPECT_EQ(s.scene->meshing_cost(nodes[1]), s.scene->meshing_cost(nodes[3]));
    EXPECT_GT(s.scene->meshing_cost(nodes[3]), 0.0);

    // Every node has its copy, so the shared mesh is gone: a node asked again
    // meshes alone, and the same.
    s.scene->forget_node(nodes[2]);
    expect_same_output(output_of(*s.scene, nodes[2]), fresh[2], 2);
    EXPECT_EQ(brep_meshings(s), 2u);
    // Forgetting every mesh shares again, whichever node asks first.
    s.scene->forget_meshes();
    for (std::size_t k = nodes.size(); k-- > 0;) expect_same_output(output_of(*s.scene, nodes[k]), fresh[k], k);
    EXPECT_EQ(brep_meshings(s), 3u);
}

// Nodes meshed on small pools: the nodes of the shape wait for the one
// meshing it, which runs the faces' loops on the same pool. It must end, mesh
// once and give each node what it gets alone, round after round.
TEST(OccBrepDocument, NodesOfOneShapeMeshedOnASmallPoolShareOneMesh)
{
    constexpr int moves = 12;
    const std::vector<NodeOutput> fresh = fresh_outputs(moves);
    for (unsigned threads : {2u, 3u}) {
        WorkPool pool(threads);
        for (int round = 0; round < 4; ++round) {
            const LoadedScene s = read_ok(sample_placed_by_compound(moves));
            const std::vector<NodeIndex> nodes = meshed_nodes(s);
            ASSERT_EQ(nodes.size(), fresh.size());
            pool.for_each_index(nodes.size(), [&](std::size_t k) { s.scene->node_mesh_in_pool(nodes[k], pool); });
            EXPECT_EQ(brep_meshings(s), 1u);
            for (std::size_t k = 0; k < nodes.size(); ++k) expect_same_output(output_of(*s.scene, nodes[k]), fresh[k], k);
        }
    }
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
