// Saving node meshes and whole scenes through the C interface, and the scene
// files read back by the formats' reference tools.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "capi/document/document.h"
#include "document/scene_model/scene_model_scene.h"
#include "morvalden/morvalden.h"
#include "support/external_tool.h"
#include "support/fake_reader.h"
#include "support/mesh_fixtures.h"

namespace morvalden {
namespace {

using testing_tools::run_tool;
using testing_tools::ScratchDir;
using testing_tools::shell_quote;
using testing_tools::tool_on_path;
using testing_tools::file_text;
using testing_tools::gltf_validator_folder;
using testing_tools::reported_number;

// A multi-colour assembly: a red cube part instanced twice (once in its own red,
// once recoloured blue and moved), a green cube of its own, and a node without
// geometry. Node 0 is the assembly.
LoadedScene coloured_assembly()
{
    LoadedScene loaded;
    // A node's key is its index, taken from the size before it is added, and the parent's list of
    // children is updated in the same step. The parent is passed as an index and not as a
    // reference, because growing the vector would invalidate references. A parent must therefore
    // be added before its children.
    const auto node = [&](std::string name, std::optional<NodeIndex> parent) {
        SceneNode n;
        n.key = static_cast<NodeIndex>(loaded.nodes.size());
        n.name = std::move(name);
        n.parent = parent;
        if (parent) loaded.nodes[*parent].children.push_back(n.key);
        loaded.nodes.push_back(std::move(n));
        return loaded.nodes.back().key;
    };
    // The order of these calls fixes the numbers used by the tests: 0 assembly, 1 cube part, 2
    // first, 3 second, 4 green, 5 empty.
    const NodeIndex assembly = node("assembly", std::nullopt);
    // The part has no parent and is not among the roots, so it is placed only through its two
    // instances.
    const NodeIndex part = node("cube part", std::nullopt);
    loaded.nodes[part].has_geometry = true;
    loaded.nodes[part].colours = {{1, 0, 0, 1}};
    const NodeIndex first = node("first", assembly);
    loaded.nodes[first].instance_of = part;
    const NodeIndex second = node("second", assembly);
    loaded.nodes[second].instance_of = part;
    // Its own colour replaces the part's red, and the alpha of 0.5 is what the OBJ test later
    // finds as `d 0.5`.
    loaded.nodes[second].colours = {{0, 0, 1, 0.5f}};
    loaded.nodes[second].transform.translation = {2, 0, 0};
    const NodeIndex green = node("green", assembly);
    loaded.nodes[green].has_geometry = true;
    loaded.nodes[green].colours = {{0, 1, 0, 1}};
    loaded.nodes[green].transform.translation = {0, 2, 0};
    node("empty", assembly);
    // Only the assembly is a root. Adding the part here would place a fourth cube and break the
    // counts of 3 meshes and 36 faces.
    loaded.roots = {assembly};

    // There is one builder per node, in node order. The default returns an empty build, so asking
    // for the mesh of a node without geometry is valid and yields nothing.
    std::vector<NodeBuilder> builders(loaded.nodes.size(), [] { return NodeBuild{}; });
    // Returns a builder and not a mesh, so the cube is made only when its node is meshed.
    const auto cube = [](bool attributes) {
        return [attributes] {
            NodeBuild built;
            built.mesh = fixtures::cube_mesh(attributes);
            return built;
        };
    };
    builders[part] = cube(true);
    builders[green] = cube(false);
    loaded.scene = make_scene(scene_new_default(std::move(builders), "brep"));
    return loaded;
}

TEST(SaveExports, MeshFormatTable)
{
    // Fatal, because the loop below makes strings from these results, and an index past the end
    // gives null.
    ASSERT_EQ(morvalden_mesh_format_count(), 6u);
    // Each row holds the name passed to the save calls, the file extension and the label. Name and
    // extension can differ: `stl-ascii` also writes `.stl` files.
    const std::vector<std::vector<std::string>> rows = {
        {"stl", "stl", "STL (binary)"}, {"stl-ascii", "stl", "STL (ASCII)"}, {"msh", "msh", "Gmsh"},
        {"glb", "glb", "glTF (binary)"}, {"gltf", "gltf", "glTF (text)"},  {"obj", "obj", "Wavefront OBJ"}};
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ((std::vector<std::string>{morvalden_mesh_format(i), morvalden_mesh_format_extension(i),
                                            morvalden_mesh_format_label(i)}),
                  rows[i]);
    }
    // The first index past the end and the largest possible one both give null instead of reading
    // outside the table.
    EXPECT_EQ(morvalden_mesh_format(6), nullptr);
    EXPECT_EQ(morvalden_mesh_format_extension(6), nullptr);
    EXPECT_EQ(morvalden_mesh_format_label(0xFFFFFFFFu), nullptr);
}

TEST(SaveExports, RefusalsSetTheLastError)
{
    test::OpenDocument doc = test::document_from(coloured_assembly());
    ScratchDir dir("save-refusals");
    const std::string path = dir.file("out.stl");
    // The folder in this path is never created, so opening the file must fail although the
    // arguments are in order.
    const std::string blocked = dir.file("no such folder/out.glb");
    struct Case {
        bool ok;
        std::string error;
    };
    // The error is copied straight after the call because the next call may replace it. Null
    // becomes an empty string, as a std::string cannot be made from null.
    const auto scene_save = [&](const MorvaldenDocument* d, const char* p, const char* f) {
        const bool ok = morvalden_scene_save(d, p, f);
        return Case{ok, morvalden_last_error() ? morvalden_last_error() : ""};
    };
    const auto node_save = [&](const MorvaldenDocument* d, std::uint32_t n, const char* p, const char* f) {
        const bool ok = morvalden_node_save_mesh(d, n, p, f);
        return Case{ok, morvalden_last_error() ? morvalden_last_error() : ""};
    };
    // Where several arguments are bad, the expected text shows which check comes first: the path
    // is reported before a missing scene or format. A path that is not valid UTF-8 counts as no
    // path. Format names are case-sensitive, so `STL` is unknown, and `stl` is a mesh format but
    // not a scene format. A node without geometry and a node number out of range give the same
    // kind of message.
    const std::vector<std::pair<Case, std::string>> cases = {
        {scene_save(nullptr, nullptr, "glb"), "no path given"},
        {scene_save(doc.get(), "\xFF.glb", "glb"), "no path given"},
        {scene_save(doc.get(), path.c_str(), nullptr), "no format given"},
        {scene_save(nullptr, path.c_str(), "glb"), "no scene given"},
        {scene_save(doc.get(), path.c_str(), "stl"), "no scene writer is registered as \"stl\" (glb, gltf, obj)"},
        {node_save(nullptr, 0, nullptr, nullptr), "no path given"},
        {node_save(doc.get(), 1, path.c_str(), "STL"), "no mesh writer is registered as \"STL\""},
        {node_save(doc.get(), 0, path.c_str(), "stl"), "node 0 has no mesh to write"},
        {node_save(doc.get(), 99, path.c_str(), "stl"), "node 99 has no mesh to write"},
    };
    for (const auto& [result, error] : cases) {
        EXPECT_FALSE(result.ok) << error;
        EXPECT_EQ(result.error, error);
    }
    // Nearly all the refused calls named this path, and none of them may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(path));

    // Here the arguments pass and the writing itself fails. The message must name the path, while
    // the system's own wording is left open.
    EXPECT_FALSE(morvalden_scene_save(doc.get(), blocked.c_str(), "glb"));
    EXPECT_NE(std::string(morvalden_last_error()).find("while writing " + blocked), std::string::npos)
        << morvalden_last_error();
}

TEST(SaveExports, NodeMeshesInEachFormatAndAnInstanceSavesItsTarget)
{
    test::OpenDocument doc = test::document_from(coloured_assembly());
    ScratchDir dir("save-node");
    // Node 2 is the first instance and has no geometry of its own, so the save must follow it to
    // the cube part.
    ASSERT_TRUE(morvalden_node_save_mesh(doc.get(), 2, dir.file("first.stl").c_str(), "stl-ascii"))
        << morvalden_last_error();
    // ASCII STL begins with the word `solid`, and a binary glTF file with the four bytes `glTF`.
    EXPECT_TRUE(file_text(dir.file("first.stl")).starts_with("solid morvalden\n"));
    ASSERT_TRUE(morvalden_node_save_mesh(doc.get(), 4, dir.file("green.glb").c_str(), "glb"));
    EXPECT_TRUE(file_text(dir.file("green.glb")).starts_with("glTF"));
}

// The faces of an OBJ text as index triples, in file order.
std::vector<std::vector<int>> obj_faces(const std::string& text)
{
    std::vector<std::vector<int>> faces;
    // Only the vertex index of each corner is kept, and whatever follows it up to the next space
    // is skipped: `f 1/1/1 2/2/2 3/3/3` gives 1, 2, 3. In multiline mode the anchors match at
    // every line. A face with four corners does not match, so it would show up as a missing face.
    const std::regex face(R"(^f (\d+)\S* (\d+)\S* (\d+)\S*$)", std::regex::multiline);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), face); it != std::sregex_iterator(); ++it) {
        faces.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3])});
    }
    return faces;
}

TEST(SaveExports, LeftHandedDocumentsReverseEverySavedTriangle)
{
    Convention left;
    left.left_handed = true;
    // Built directly with the left-handed convention, which the other tests' helper takes no
    // argument for.
    test::OpenDocument doc(build_document(coloured_assembly(), left, std::nullopt));
    ScratchDir dir("save-flip");
    const std::string path = dir.file("green.obj");
    ASSERT_TRUE(morvalden_node_save_mesh(doc.get(), 4, path.c_str(), "obj"));
    const MorvaldenMesh mesh = morvalden_node_mesh(doc.get(), 4);
    std::vector<std::vector<int>> expected;
    // Builds the expected faces from the mesh that the C interface returns, so the test needs no
    // knowledge of the cube's vertex order. The condition keeps an incomplete last triple from
    // being read.
    for (std::uint32_t i = 0; i + 2 < mesh.index_count; i += 3) {
        // OBJ counts vertices from 1, the index array from 0.
        const auto n = [&](std::uint32_t k) { return static_cast<int>(mesh.indices[k]) + 1; };
        // Swapping the last two corners reverses the winding and keeps the first corner: indices
        // 0, 1, 2 become the face 1 3 2.
        expected.push_back({n(i), n(i + 2), n(i + 1)});
    }
    // Two triangles on each of six sides. Without this check an empty mesh and a file without
    // faces would agree.
    ASSERT_EQ(expected.size(), 12u);
    EXPECT_EQ(obj_faces(file_text(path)), expected);
}

TEST(SaveExports, ObjSceneWritesItsMaterialLibraryBesideIt)
{
    test::OpenDocument doc = test::document_from(coloured_assembly());
    ScratchDir dir("save-obj");
    struct Case {
        std::string file;
        std::string library;
    };
    // The library's name comes from the scene file's name with its extension replaced. A name that
    // only starts with a dot has no extension, so `.mtl` is appended. A space becomes an
    // underscore, since names in a `mtllib` line are separated by spaces. For `shade.mtl` plain
    // replacement would give the scene file's own name and overwrite it, so `.mtl` is appended
    // there too.
    for (const Case& c : std::vector<Case>{{"model.obj", "model.mtl"}, {".obj", ".obj.mtl"},
                                           {"my part.obj", "my_part.mtl"}, {"shade.mtl", "shade.mtl.mtl"}}) {
        const std::string path = dir.file(c.file);
        ASSERT_TRUE(morvalden_scene_save(doc.get(), path.c_str(), "obj")) << morvalden_last_error();
        const std::string obj = file_text(path);
        SCOPED_TRACE(obj.substr(0, 200));
        EXPECT_TRUE(obj.starts_with("# morvalden-obj\nmtllib " + c.library + "\n"));
        // The library is opened under the same name that the OBJ text refers to, which ties the
        // reference to the file on disk.
        EXPECT_TRUE(file_text(dir.file(c.library)).starts_with("# morvalden-obj\nnewmtl m0\n"));
    }
    // Three placed cubes, each its own object; the blue one is translucent.
    const std::string obj = file_text(dir.file("model.obj"));
    // Three cubes of 12 triangles each; the part itself adds none.
    EXPECT_EQ(obj_faces(obj).size(), 36u);
    // Materials are numbered in the order their objects are written: red is m0, translucent blue
    // m1 and green m2.
    EXPECT_NE(obj.find("o first\nusemtl m0\n"), std::string::npos);
    EXPECT_NE(obj.find("o second\nusemtl m1\n"), std::string::npos);
    EXPECT_NE(obj.find("o green\nusemtl m2\n"), std::string::npos);
    EXPECT_NE(file_text(dir.file("model.mtl")).find("newmtl m1\nKa 0 0 0\nKd 0 0 1\nd 0.5\nillum 2\n"),
              std::string::npos);

    // A library that cannot be written leaves the OBJ file and reports it.
    std::filesystem::create_directories(dir.file("blocked.mtl/inside"));
    // A folder that is not empty now stands where the library should go, so that file cannot be
    // created. The save as a whole must then report failure.
    EXPECT_FALSE(morvalden_scene_save(doc.get(), dir.file("blocked.obj").c_str(), "obj"));
    EXPECT_NE(std::string(morvalden_last_error()).find("blocked.mtl"), std::string::npos);
    // The OBJ file keeps its reference to the library even though that could not be written.
    EXPECT_TRUE(file_text(dir.file("blocked.obj")).starts_with("# morvalden-obj\nmtllib blocked.mtl\n"));
}

// A document with no placement at all: the files hold no geometry.
LoadedScene empty_scene()
{
    // It has no nodes, roots or builders, which is the smallest document a scene writer can be
    // given.
    LoadedScene loaded;
    loaded.scene = make_scene(scene_new_default({}, "brep"));
    return loaded;
}

TEST(SaveExportValidators, GltfAndGlbScenesHaveNoValidatorErrors)
{
    const std::string folder = gltf_validator_folder();
    // Both the node program and the installed validator package are needed. Without them the test
    // is skipped, not failed.
    if (!tool_on_path("node") || !std::filesystem::exists(folder + "/node_modules/gltf-validator")) {
        GTEST_SKIP() << "the glTF validator is not installed in " << folder << "; scripts/setup installs it";
    }
    ScratchDir dir("scene-gltf-validators");
    test::OpenDocument scene = test::document_from(coloured_assembly());
    test::OpenDocument empty = test::document_from(empty_scene());
    // Saves each of the two documents in both formats. The empty one matters because a file
    // without any geometry must still be valid.
    for (const std::string format : {"glb", "gltf"}) {
        for (const auto& [name, doc] : {std::pair{"assembly", scene.get()}, std::pair{"empty", empty.get()}}) {
            const std::string path = dir.file(std::string(name) + "." + format);
            ASSERT_TRUE(morvalden_scene_save(doc, path.c_str(), format.c_str())) << morvalden_last_error();
            // Each argument is quoted for the shell on its own, since the paths may contain
            // spaces.
            const auto run = run_tool("node " + shell_quote(MORVALDEN_TEST_TOOLS "/validate_gltf.js") + " " +
                                      shell_quote(folder) + " " + shell_quote(path));
            SCOPED_TRACE(path + "\n" + run.output);
            // The exit status shows that the script ran through, and the error count is then read
            // from its report.
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(reported_number(run.output, "errors"), 0);
        }
    }
}

TEST(SaveExportValidators, ObjScenesLoadInAssimpWithTheirMaterials)
{
    if (!tool_on_path("assimp")) GTEST_SKIP() << "assimp is not installed; scripts/setup installs assimp-utils";
    ScratchDir dir("scene-obj-validators");
    test::OpenDocument doc = test::document_from(coloured_assembly());
    // The space in the name makes the library `my_assembly.mtl`, so the materials are found only
    // if the reference in the OBJ file matches that name.
    const std::string path = dir.file("my assembly.obj");
    ASSERT_TRUE(morvalden_scene_save(doc.get(), path.c_str(), "obj")) << morvalden_last_error();
    const auto run = run_tool("assimp info " + shell_quote(path));
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    // One mesh per placed cube, with two triangles on each side.
    EXPECT_EQ(reported_number(run.output, "Meshes"), 3);
    EXPECT_EQ(reported_number(run.output, "Faces"), 36);
    // The quotes make the match exact, so that a longer name beginning with `m1` would not pass
    // for it.
    for (const char* material : {"'m0'", "'m1'", "'m2'"}) EXPECT_NE(run.output.find(material), std::string::npos);
    // Catches a problem that the tool prints while still ending with status 0.
    EXPECT_EQ(run.output.find("ERROR"), std::string::npos);

    test::OpenDocument empty = test::document_from(empty_scene());
    const std::string empty_path = dir.file("empty.obj");
    ASSERT_TRUE(morvalden_scene_save(empty.get(), empty_path.c_str(), "obj"));
    // `-r` asks for a raw import without post-processing, so the count of 0 meshes describes what
    // is in the file itself.
    const auto raw = run_tool("assimp info " + shell_quote(empty_path) + " -r");
    EXPECT_EQ(raw.status, 0) << raw.output;
    EXPECT_EQ(reported_number(raw.output, "Meshes"), 0) << raw.output;
}

}  // namespace
}  // namespace morvalden
