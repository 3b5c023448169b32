// The host program over real .brep files: the project's own sample and, when
// the shared corpus is present, every public file in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli_commands.h"
#include "support/external_tool.h"

namespace morvalden {
namespace {

namespace fs = std::filesystem;

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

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
    EXPECT_FALSE(contains(mesh.out, "triangles: 0 ")) << mesh.out;
    EXPECT_TRUE(contains(mesh.out, "bounds: (0, 0, 0) - (20, 20, 10)")) << mesh.out;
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
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 4), "glTF");

    const std::string folder = gltf_validator_folder();
    if (!tool_on_path("node") || !fs::exists(folder + "/node_modules/gltf-validator")) {
        GTEST_SKIP() << "the glTF validator is not installed in " << folder << "; scripts/setup installs it";
    }
    const std::string script = (fs::path(MORVALDEN_TEST_SOURCE_DIR) / "tests" / "tools" / "validate_gltf.js").string();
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
    ASSERT_FALSE(files.empty());
    using namespace testing_tools;
    ScratchDir scratch("brep-corpus-glb");
    const std::string folder = gltf_validator_folder();
    const bool validate = tool_on_path("node") && fs::exists(folder + "/node_modules/gltf-validator");
    const std::string script = (fs::path(MORVALDEN_TEST_SOURCE_DIR) / "tests" / "tools" / "validate_gltf.js").string();
    for (const fs::path& file : files) {
        for (const char* command : {"info", "mesh"}) {
            const CliRun run = run_command(command, file.string());
            EXPECT_EQ(run.status, 0) << command << ' ' << file << ": " << run.err;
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

}  // namespace
}  // namespace morvalden
