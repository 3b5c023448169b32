// The host program over real .brep files: the project's own sample and, when
// the shared corpus is present, every public file in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli_commands.h"
#include "core/mesh/mesh_analysis.h"
#include "morvalden/morvalden.h"
#include "support/external_tool.h"
#include "support/tessellation_probe.h"

namespace morvalden {
namespace {

namespace fs = std::filesystem;

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the program's entry point inside the test process, so both streams are caught as strings
// and no executable has to be found. The count passed must match the array, which has no closing
// null.
CliRun run_command(const char* command, const std::string& path)
{
    const char* args[] = {"morvalden", command, path.c_str()};
    std::ostringstream out, err;
    const int status = cli::run_cli(3, args, out, err, false);
    return {status, out.str(), err.str()};
}

CliRun run_convert(const std::string& path, const std::string& out_path)
{
    const char* args[] = {"morvalden", "convert", path.c_str(), out_path.c_str()};
    std::ostringstream out, err;
    const int status = cli::run_cli(4, args, out, err, false);
    return {status, out.str(), err.str()};
}

// An unset variable and a missing folder both give an empty list, which the caller can turn into a
// skip. Only files directly in the folder count, and the extension must be lower case.
std::vector<fs::path> corpus_files(const char* folder)
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    // The variable is tested before a path is built from it, because a path made from a null
    // pointer is undefined.
    const fs::path dir = shared ? fs::path(shared) / "corpus" / folder : fs::path();
    std::vector<fs::path> files;
    if (!shared || !fs::is_directory(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".brep") files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes runs visit the files, and report failures, in
    // the same order.
    std::sort(files.begin(), files.end());
    return files;
}

// The triangles of a binary STL file, three corners each, as one mesh.
TriangleMesh read_binary_stl(const std::string& bytes)
{
    TriangleMesh mesh;
    // The 84 bytes are an 80-byte header and a 4-byte triangle count. A text too short for them,
    // or whose length does not fit its count, gives an empty mesh, which then fails the caller's
    // triangle count.
    if (bytes.size() < 84) return mesh;
    std::uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 80, 4);
    // The 50ull makes the product 64 bits wide, so a huge count in a damaged file cannot wrap
    // round to a length that fits.
    if (bytes.size() != 84 + 50ull * count) return mesh;
    for (std::uint32_t t = 0; t < count; ++t) {
        for (int corner = 0; corner < 3; ++corner) {
            float xyz[3];
            // Each 50-byte record is a 12-byte normal, three corners of 12 bytes and 2 spare
            // bytes. Corner 2 of triangle 1 thus starts at 84 + 50 + 12 + 24 = 170. The copy is
            // needed because such offsets need not be aligned for float.
            std::memcpy(xyz, bytes.data() + 84 + 50ull * t + 12 + 12 * corner, sizeof xyz);
            // Taken before the push, so it is the index of the corner about to be added. Corners
            // are not shared between triangles.
            mesh.indices.push_back(static_cast<std::uint32_t>(mesh.positions.size()));
            mesh.positions.push_back({xyz[0], xyz[1], xyz[2]});
        }
    }
    return mesh;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CliBrepFiles, OwnSampleShowsItsTreeAndMesh)
{
    const std::string sample = (fs::path(MORVALDEN_TEST_SOURCE_DIR) / "samples" / "box_with_hole.brep").string();
    const CliRun info = run_command("info", sample);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(contains(info.out, "schema: CASCADE Topology V1\n")) << info.out;
    EXPECT_TRUE(contains(info.out, "\"solid #")) << info.out;
    EXPECT_TRUE(contains(info.out, "kind=face")) << info.out;
    const CliRun mesh = run_command("mesh", sample);
    EXPECT_EQ(mesh.status, 0) << mesh.err;
    EXPECT_TRUE(contains(mesh.out, "triangles: ")) << mesh.out;
    // The solid is the one node that draws, and it draws triangles.
    EXPECT_TRUE(contains(mesh.out, "meshed: 1 of ")) << mesh.out;
    // The check for "triangles: " above would also accept a count of zero, so that case is ruled
    // out here.
    EXPECT_FALSE(contains(mesh.out, "triangles: 0 ")) << mesh.out;
    EXPECT_TRUE(contains(mesh.out, "bounds: (0, 0, 0) - (20, 20, 10)")) << mesh.out;
}

TEST(CliBrepFiles, OwnSampleHasACollisionShape)
{
    const std::string sample = (fs::path(MORVALDEN_TEST_SOURCE_DIR) / "samples" / "box_with_hole.brep").string();
    // The shape belongs to the solid, the sample's one node that draws, hence one shape however
    // many nodes the tree has.
    const CliRun run = run_command("collision", sample);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "collision shapes: 1 of ")) << run.out;
    EXPECT_TRUE(contains(run.out, " centre=(")) << run.out;
    EXPECT_TRUE(contains(run.out, " fit-error=")) << run.out;
}

TEST(CliBrepFiles, OwnSampleConvertsToAValidGlb)
{
    using namespace testing_tools;
    const std::string sample = (fs::path(MORVALDEN_TEST_SOURCE_DIR) / "samples" / "box_with_hole.brep").string();
    ScratchDir dir("brep-sample-glb");
    const std::string glb = dir.file("box_with_hole.glb");
    const CliRun run = run_convert(sample, glb);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string bytes = file_text(glb);
    // A GLB file opens with a 12-byte header whose first four bytes are "glTF", so more than 12
    // bytes means that something follows it.
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 4), "glTF");

    const std::string folder = gltf_validator_folder();
    // The conversion has been checked by now; a machine without the validator skips only the rest.
    if (!tool_on_path("node") || !fs::exists(folder + "/node_modules/gltf-validator")) {
        GTEST_SKIP() << "the glTF validator is not installed in " << folder << "; scripts/setup installs it";
    }
    const std::string script = (fs::path(MORVALDEN_TEST_SOURCE_DIR) / "tests" / "tools" / "validate_gltf.js").string();
    // The command is a single string for a shell, so each path is quoted against spaces and
    // special characters.
    const ToolRun check = run_tool("node " + shell_quote(script) + " " + shell_quote(folder) + " " + shell_quote(glb));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(reported_number(check.output, "errors"), 0) << check.output;
}

TEST(CliBrepFiles, EveryCorpusFileOpensAndMeshes)
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    const fs::path dir = shared ? fs::path(shared) / "corpus" / "brep" : fs::path();
    if (!shared || !fs::is_directory(dir)) GTEST_SKIP() << "no .brep corpus";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".brep") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    // A missing corpus skips the test, but a corpus folder without a single .brep file fails it.
    // corpus_files() returns an empty list for both, so it could not tell them apart.
    ASSERT_FALSE(files.empty());
    using namespace testing_tools;
    ScratchDir scratch("brep-corpus-glb");
    const std::string folder = gltf_validator_folder();
    // Without the validator the files are still opened, meshed and converted; only the check of
    // the written GLB is left out.
    const bool validate = tool_on_path("node") && fs::exists(folder + "/node_modules/gltf-validator");
    const std::string script = (fs::path(MORVALDEN_TEST_SOURCE_DIR) / "tests" / "tools" / "validate_gltf.js").string();
    for (const fs::path& file : files) {
        for (const char* command : {"info", "mesh"}) {
            const CliRun run = run_command(command, file.string());
            // Expected rather than asserted, so that one bad file does not hide the results of
            // those after it.
            EXPECT_EQ(run.status, 0) << command << ' ' << file << ": " << run.err;
            // One condition serves both commands: info prints the node count and mesh the triangle
            // count.
            EXPECT_TRUE(contains(run.out, "nodes: ") || contains(run.out, "triangles: ")) << command << ' ' << file;
        }
        const std::string glb = scratch.file(file.stem().string() + ".glb");
        const CliRun run = run_convert(file.string(), glb);
        EXPECT_EQ(run.status, 0) << "convert " << file << ": " << run.err;
        if (run.status != 0 || !validate) continue;
        const ToolRun check = run_tool("node " + shell_quote(script) + " " + shell_quote(folder) + " " + shell_quote(glb));
        EXPECT_EQ(check.status, 0) << file << '\n' << check.output;
        EXPECT_EQ(reported_number(check.output, "errors"), 0) << file << '\n' << check.output;
    }
}

// A face's stored triangulation inside a meshed solid is a node with a mesh of
// its own; drawings and merged exports must still hold each surface once.
TEST(CliBrepFiles, DrawingsHoldEachSurfaceOnce)
{
    using namespace testing_tools;
    std::vector<fs::path> files = corpus_files("brep");
    const std::vector<fs::path> converted = corpus_files("brep-converted");
    files.insert(files.end(), converted.begin(), converted.end());
    if (files.empty()) GTEST_SKIP() << "no .brep corpus under MORVALDEN_SHARED";
    ScratchDir scratch("brep-corpus-stl");
    bool saw_stored_meshes_below_a_solid = false;
    for (const fs::path& file : files) {
        MorvaldenDocument* doc = morvalden_open(file.string().c_str(), nullptr);
        // Asserted, because the calls below need an open document.
        ASSERT_NE(doc, nullptr) << file << ": " << morvalden_last_error();
        std::uint64_t placed_triangles = 0;
        for (std::uint32_t p = 0; p < morvalden_placement_count(doc); ++p) {
            const std::uint32_t node = morvalden_placement_geometry(doc, p);
            // Climbs from the drawn node to its root; 0xFFFFFFFF means that there is no parent. If
            // a node above could be meshed too, its mesh would cover the same surface and the
            // drawing would hold it twice.
            for (std::uint32_t up = morvalden_node_parent(doc, node); up != 0xFFFFFFFFu;
                 up = morvalden_node_parent(doc, up)) {
                EXPECT_FALSE(morvalden_node_can_mesh(doc, up)) << file << ": node " << node << " is drawn inside node " << up;
            }
            const MorvaldenMesh mesh = morvalden_node_mesh(doc, node);
            // Counted for each placement, so a node placed twice adds its triangles twice, as the
            // merged export does.
            placed_triangles += mesh.index_count / 3;
        }
        // These two are summed over the solid nodes directly, without going through placements,
        // which gives an independent figure to compare with for bottle.brep.
        std::uint64_t solid_triangles = 0;
        double solid_volume = 0.0;
        for (std::uint32_t n = 0; n < morvalden_node_count(doc); ++n) {
            if (std::string_view(morvalden_node_kind(doc, n)) == "solid") {
                const MorvaldenMesh mesh = morvalden_node_mesh(doc, n);
                TriangleMesh copy;
                // The node's mesh is a flat array of x, y, z, while mesh_volume() takes a
                // TriangleMesh, so the points are regrouped in threes.
                for (std::uint32_t v = 0; v < mesh.vertex_count; ++v)
                    copy.positions.push_back({mesh.positions[3 * v], mesh.positions[3 * v + 1], mesh.positions[3 * v + 2]});
                copy.indices.assign(mesh.indices, mesh.indices + mesh.index_count);
                solid_triangles += mesh.index_count / 3;
                solid_volume += mesh_volume(copy);
            }
            // Notes whether the corpus holds the case this test is about: a node with a mesh
            // directly below another that has one.
            const std::uint32_t up = morvalden_node_parent(doc, n);
            if (up != 0xFFFFFFFFu && morvalden_node_can_mesh(doc, n) && morvalden_node_can_mesh(doc, up))
                saw_stored_meshes_below_a_solid = true;
        }
        // The meshes are read through the document's pointers, so it is closed only now, when the
        // sums no longer need them.
        morvalden_close(doc);

        const std::string stl = scratch.file(file.stem().string() + ".stl");
        const CliRun run = run_convert(file.string(), stl);
        ASSERT_EQ(run.status, 0) << "convert " << file << ": " << run.err;
        const TriangleMesh merged = read_binary_stl(file_text(stl));
        EXPECT_EQ(merged.indices.size() / 3, placed_triangles) << file;
        if (file.filename() == "bottle.brep") {
            // One closed solid whose faces also store their triangulations: the
            // merged mesh is that solid alone, closed, with its volume.
            EXPECT_EQ(placed_triangles, solid_triangles) << file;
            EXPECT_EQ(test::open_edge_count(merged), 0u) << file;
            // The tolerance is a share of the volume, so it means the same for a model of any
            // size.
            EXPECT_NEAR(mesh_volume(merged), solid_volume, 1e-5 * solid_volume) << file;
        }
    }
    // Without such a file the checks above would pass without ever meeting a surface stored twice.
    EXPECT_TRUE(saw_stored_meshes_below_a_solid) << "no corpus file has meshes stored below a meshed node";
}

}  // namespace
}  // namespace morvalden
