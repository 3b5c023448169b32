// The host program over the shared corpus's STEP files: every model shows its
// tree, meshes, and converts to a GLB the glTF validator accepts.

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

// Runs one command in-process and hands back its exit status. Standard output is captured and
// dropped, while err is overwritten on every call, so a failure message shows only the latest
// command's error text.
int run(std::vector<const char*> args, std::string& err)
{
    std::ostringstream out, error;
    const int status = cli::run_cli(static_cast<int>(args.size()), args.data(), out, error, false);
    err = error.str();
    return status;
}

TEST(CliStepFiles, EveryCorpusModelOpensMeshesAndConvertsToAValidGlb)
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    const fs::path dir = shared ? fs::path(shared) / "corpus" / "step" : fs::path();
    // With the variable unset, dir is an empty path. Both that and a missing folder skip the test
    // instead of failing it.
    if (!shared || !fs::is_directory(dir)) GTEST_SKIP() << "no STEP corpus";
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".stp" || ext == ".step") files.push_back(entry.path());
    }
    // Directory iteration has no fixed order, so sorting makes failures come out in the same order
    // on every run.
    std::sort(files.begin(), files.end());
    // The exact count catches a corpus that is only partly there, and has to change whenever a
    // model is added or removed. A mismatch is reported but does not stop the loop.
    EXPECT_EQ(files.size(), 26u);
    using namespace testing_tools;
    ScratchDir scratch("step-corpus-glb");
    const std::string folder = gltf_validator_folder();
    // Validation needs both node and the validator package. Without either, only the exit status
    // of the conversion is checked.
    const bool validate = tool_on_path("node") && fs::exists(folder + "/node_modules/gltf-validator");
    const std::string script = (fs::path(MORVALDEN_TEST_SOURCE_DIR) / "tests" / "tools" / "validate_gltf.js").string();
    for (const fs::path& file : files) {
        const std::string path = file.string();
        std::string err;
        EXPECT_EQ(run({"morvalden", "info", path.c_str()}, err), 0) << file << ": " << err;
        EXPECT_EQ(run({"morvalden", "mesh", path.c_str()}, err), 0) << file << ": " << err;
        const std::string glb = scratch.file(file.stem().string() + ".glb");
        const int status = run({"morvalden", "convert", path.c_str(), glb.c_str()}, err);
        EXPECT_EQ(status, 0) << file << ": " << err;
        // A failed conversion has already been reported and leaves no GLB worth validating, so the
        // loop goes on to the next model.
        if (status != 0 || !validate) continue;
        const ToolRun check = run_tool("node " + shell_quote(script) + " " + shell_quote(folder) + " " + shell_quote(glb));
        EXPECT_EQ(check.status, 0) << file << '\n' << check.output;
        EXPECT_EQ(reported_number(check.output, "errors"), 0) << file << '\n' << check.output;
    }
}

}  // namespace
}  // namespace morvalden
