/*
 * Builds small scenes in memory and checks what the glTF and OBJ exporters make of them. Each test
 * fills a TestScene with nodes, adjusts transforms, colours or instance links, and only then calls
 * source(), which computes the placements and hands everything to an exporter. The glTF tests look
 * at sharing, grouping, traversal and the written JSON or buffer bytes; the OBJ tests compare
 * mostly whole texts, so line order and number formatting count as well.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gltf/gltf_json.h"
#include "scene_export/gltf_scene.h"
#include "scene_export/obj_scene.h"

namespace morvalden {
namespace {

// Wound counter-clockwise seen from +z, so a reversed winding shows up as the index order 0, 2, 1.
TriangleMesh triangle()
{
    TriangleMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.indices = {0, 1, 2};
    return m;
}

// A document made in code: nodes, roots, the placements as the document layer
// computes them, and meshes for the nodes that have one.
struct TestScene {
    std::vector<SceneNode> nodes;
    // Tests that leave this empty still get their nodes exported.
    std::vector<NodeIndex> roots;
    // Filled by source(), so it is out of date after any later change to nodes or roots.
    std::vector<Placement> placements;
    std::map<NodeIndex, TriangleMesh> meshes;
    bool flip = false;

    // The key is the node's index in the vector, which is what parent, children and instance_of
    // refer to. The parent must already have been added, since its child list is updated here.
    NodeIndex add(std::string name, std::optional<NodeIndex> parent = std::nullopt)
    {
        SceneNode n;
        n.key = static_cast<NodeIndex>(nodes.size());
        n.name = std::move(name);
        n.parent = parent;
        if (parent) nodes[*parent].children.push_back(n.key);
        nodes.push_back(std::move(n));
        return nodes.back().key;
    }
    // Sets the geometry flag and the mesh together; a test that needs one without the other sets
    // it by hand.
    NodeIndex add_mesh(std::string name, std::optional<NodeIndex> parent = std::nullopt)
    {
        const NodeIndex n = add(std::move(name), parent);
        nodes[n].has_geometry = true;
        meshes[n] = triangle();
        return n;
    }
    // Call this last, when nodes, roots and flip are final. The mesh lookup captures this scene
    // and returns pointers into its map, so the scene must outlive the source; a node without a
    // mesh gives a null pointer.
    SceneSource source()
    {
        placements = collect_placements(nodes, roots);
        return {nodes, roots, placements,
                [this](NodeIndex n) -> const TriangleMesh* {
                    const auto found = meshes.find(n);
                    return found == meshes.end() ? nullptr : &found->second;
                },
                flip};
    }
};

std::string json_of(const GltfBuilder& builder) { return write_gltf_json(builder, "{}"); }

// Cuts out the text from the node array up to the scene entry, so it relies on the writer putting
// the two next to each other. Without any node the search finds nothing and the result is empty.
std::string nodes_json(const GltfBuilder& builder)
{
    const std::string json = json_of(builder);
    const std::size_t from = json.find("\"nodes\":[{");
    if (from == std::string::npos) return {};
    return json.substr(from, json.find(",\"scene\":") - from);
}

Transform translation(double x, double y, double z)
{
    Transform t;
    t.translation = {x, y, z};
    return t;
}

TEST(GltfScene, PlacementsOfOneNodeShareGeometryAndMeshesByColour)
{
    // A prototype with a mesh instanced three times: red, red, blue.
    TestScene s;
    const NodeIndex assembly = s.add("assembly");
    const NodeIndex part = s.add_mesh("part");
    s.nodes[part].parent.reset();
    for (int i = 0; i < 3; ++i) {
        const NodeIndex instance = s.add("use " + std::to_string(i), assembly);
        s.nodes[instance].instance_of = part;
        // The first instance gets a zero translation, which is the identity case expected below
        // without a matrix.
        s.nodes[instance].transform = translation(i, 0, 0);
        s.nodes[instance].colours = {i < 2 ? Color4f{1, 0, 0, 1} : Color4f{0, 0, 1, 1}};
    }
    s.roots = {assembly, part};

    const GltfBuilder b = build_gltf_scene(s.source());
    EXPECT_EQ(b.accessors.size(), 2u);  // positions and indices, once
    EXPECT_EQ(b.materials.size(), 2u);
    // One mesh for each pair of geometry and colour: the two red uses share mesh 0 and the blue
    // one gets mesh 1, all over the same accessors.
    ASSERT_EQ(b.meshes.size(), 2u);
    // Pins only the end of the mesh text from the material on; whatever comes before it is
    // compared with itself.
    EXPECT_EQ(b.meshes[0], b.meshes[0].substr(0, b.meshes[0].find("\"material\":")) + "\"material\":0,\"mode\":4}]}");
    EXPECT_NE(b.meshes[1].find("\"material\":1"), std::string::npos);
    // Each instance is a node of its own name with its placement's mesh and
    // matrix (the identity has none); the prototype is not written by itself.
    EXPECT_EQ(nodes_json(b),
              "\"nodes\":[{\"name\":\"use 0\",\"mesh\":0},"
              "{\"name\":\"use 1\",\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,1,0,0,1],\"mesh\":0},"
              "{\"name\":\"use 2\",\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,2,0,0,1],\"mesh\":1},"
              "{\"name\":\"assembly\",\"children\":[0,1,2]}]");
    // Children are written before their parent, so the assembly comes after its three instances,
    // at index 3.
    EXPECT_EQ(b.scene_nodes, std::vector<std::size_t>{3});
}

TEST(GltfScene, OnePlacementIsOneNodeSeveralMakeAGroup)
{
    TestScene s;
    const NodeIndex root = s.add("root");
    const NodeIndex child = s.add_mesh("child", root);
    s.nodes[child].transform = translation(1, 2, 3);
    s.add("empty", root);
    // Two meshes that select the root when picked: the root holds both placements.
    for (const char* name : {"left", "right"}) s.nodes[s.add_mesh(name, root)].geometry = root;
    const GltfBuilder b = build_gltf_scene(s.source());
    // The empty child yields nothing; the child holds its one placement; the root
    // lists its child first, then a mesh node per placement it holds.
    EXPECT_EQ(nodes_json(b),
              "\"nodes\":[{\"name\":\"child\",\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1],\"mesh\":0},"
              "{\"name\":\"left\",\"mesh\":1},{\"name\":\"right\",\"mesh\":2},{\"name\":\"root\",\"children\":[0,1,2]}]");
    // The three triangles are equal in content, yet each node with a mesh of its own gets its own
    // entry: sharing goes by node, not by comparing geometry.
    EXPECT_EQ(b.meshes.size(), 3u);
}

TEST(GltfScene, FlipReversesWindingAndNamesStayValidUtf8)
{
    TestScene s;
    // \xC3 opens a two-byte sequence that the bracket cannot continue, so that byte alone becomes
    // U+FFFD and the bracket survives. The tab, quote and control character must come out as JSON
    // escapes.
    s.add_mesh("bad \xC3( name\t\"\x01");
    s.flip = true;
    const GltfBuilder b = build_gltf_scene(s.source());
    EXPECT_TRUE(b.flip);
    ASSERT_GE(b.buffer.size(), 42u);
    // Three positions of three 4-byte floats fill bytes 0 to 35; the indices follow as
    // little-endian 16-bit values, here 0, 2, 1.
    EXPECT_EQ(std::vector<std::uint8_t>(b.buffer.begin() + 36, b.buffer.begin() + 42),
              (std::vector<std::uint8_t>{0, 0, 2, 0, 1, 0}));
    EXPECT_NE(json_of(b).find("\"name\":\"bad \xEF\xBF\xBD( name\\t\\\"\\u0001\""), std::string::npos);
}

TEST(GltfScene, CyclesAndDeepTreesEndWithoutRepeating)
{
    TestScene s;
    const NodeIndex a = s.add("a");
    const NodeIndex b = s.add("b", a);
    s.nodes[b].children.push_back(a);  // a cycle
    s.nodes[b].children.push_back(b);  // and a loop
    NodeIndex last = b;
    // A walk that recursed once per level would need 100000 nested calls here.
    for (int i = 0; i < 100000; ++i) last = s.add("deep", last);
    // Only the deepest node has something to draw, so every group above it is kept for its sake
    // alone.
    s.meshes[last] = triangle();
    s.nodes[last].has_geometry = true;
    // The same root twice must still give one scene node.
    s.roots = {a, a};
    const SceneSource source = s.source();
    const GltfBuilder built = build_gltf_scene(source);
    // Every node is written once: 99999 chain groups down to the mesh node,
    // then b's group and a's.
    EXPECT_EQ(built.scene_nodes.size(), 1u);
    EXPECT_EQ(built.nodes.size(), 100000u + 2u);
    EXPECT_EQ(built.nodes.back().name, "a");
}

TEST(GltfScene, NothingToDrawKeepsOnlyMaterials)
{
    TestScene s;
    const NodeIndex n = s.add("no mesh");
    // Claims geometry while the mesh lookup returns null, so no node is written although the
    // colour still becomes a material.
    s.nodes[n].has_geometry = true;
    s.nodes[n].colours = {{0.5f, 0.5f, 0.5f, 0.5f}};
    const GltfBuilder b = build_gltf_scene(s.source());
    EXPECT_TRUE(b.nodes.empty());
    EXPECT_TRUE(b.scene_nodes.empty());
    ASSERT_EQ(b.materials.size(), 1u);
    // An alpha of 0.5 is what asks for blending.
    EXPECT_NE(b.materials[0].find("\"alphaMode\":\"BLEND\",\"doubleSided\":true"), std::string::npos);
}

TEST(ObjScene, ObjectsMaterialsAndRunningNumbers)
{
    TestScene s;
    // Outer spaces are dropped and the inner run becomes a single underscore, giving my_part.
    const NodeIndex red = s.add_mesh("  my   part ");
    s.nodes[red].colours = {{1, 0, 0, 0.5f}};
    const NodeIndex red2 = s.add_mesh("again");
    // Equal to the first colour, so it reuses m0 instead of adding a material.
    s.nodes[red2].colours = {{1, 0, 0, 0.5f}};
    const NodeIndex green = s.add_mesh("green");
    s.nodes[green].colours = {{0, 1, 0, 1}};
    s.add_mesh("plain");
    const NodeIndex mirrored = s.add_mesh("mirrored");
    // Negating one axis mirrors the part, so the exporter swaps two corners to keep the face
    // pointing outwards: 13 15 14.
    s.nodes[mirrored].transform.x = {-1, 0, 0};
    s.add("no mesh");

    // Transforms are baked into the vertices, and vertex numbers run on through the whole text, so
    // the second object's face starts at 4. The node without a mesh leaves no object.
    const ObjTexts texts = write_obj_scene(s.source(), "my part");
    EXPECT_EQ(texts.obj,
              "# morvalden-obj\nmtllib my_part.mtl\n"
              "o my_part\nusemtl m0\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
              "o again\nusemtl m0\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 4 5 6\n"
              "o green\nusemtl m1\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 7 8 9\n"
              "o plain\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 10 11 12\n"
              "o mirrored\nv 0 0 0\nv -1 0 0\nv 0 1 0\nf 13 15 14\n");
    EXPECT_EQ(texts.mtl,
              "# morvalden-obj\nnewmtl m0\nKa 0 0 0\nKd 1 0 0\nd 0.5\nillum 2\n"
              "newmtl m1\nKa 0 0 0\nKd 0 1 0\nd 1\nillum 2\n");
}

TEST(ObjScene, FlipAndMirrorCancelAndAnInstanceTakesItsOwnNameAndColour)
{
    TestScene s;
    const NodeIndex part = s.add_mesh("part");
    s.nodes[part].colours = {{0, 0, 1, 1}};
    const NodeIndex use = s.add("use");
    s.nodes[use].instance_of = part;
    // The mirror and the scene's flip each reverse the winding, so together they leave the face as
    // 1 2 3.
    s.nodes[use].transform.x = {-1, 0, 0};
    // Overrides the part's blue, which the yellow Kd line confirms.
    s.nodes[use].colours = {{1, 1, 0, 1}};
    s.roots = {use};
    s.flip = true;
    const ObjTexts texts = write_obj_scene(s.source(), "x");
    EXPECT_EQ(texts.obj, "# morvalden-obj\nmtllib x.mtl\no use\nusemtl m0\nv 0 0 0\nv -1 0 0\nv 0 1 0\nf 1 2 3\n");
    EXPECT_NE(texts.mtl.find("Kd 1 1 0\n"), std::string::npos);
}

}  // namespace
}  // namespace morvalden
