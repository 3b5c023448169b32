// IGES files through the C interface: the corpus opens by path, meshes on
// worker threads as it does on one, and converts to GLB files that the glTF
// validator accepts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "morvalden/morvalden.h"
#include "support/external_tool.h"
#include "support/iges_fixtures.h"

namespace morvalden {
namespace {

namespace fs = std::filesystem;
using namespace testing_tools;

// Gives an empty list when the variable is unset or the folder is absent, which the corpus test
// reports as a skip.
std::vector<fs::path> iges_corpus()
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    // Building a path from a null pointer would be undefined, so the variable is tested here and
    // once more before the folder is read.
    const fs::path dir = shared ? fs::path(shared) / "corpus" / "iges" : fs::path();
    std::vector<fs::path> files;
    if (!shared || !fs::is_directory(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".iges" || extension == ".igs") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Lets a unique_ptr close the document, which also covers the early return of a failed ASSERT.
struct Closer {
    void operator()(MorvaldenDocument* d) const { morvalden_close(d); }
};
using Doc = std::unique_ptr<MorvaldenDocument, Closer>;

// Finds the reader in the format list, then opens a small file from memory under two spellings of
// the format, and last checks the error for a text that is not IGES.
TEST(IgesFiles, FormatsListIges)
{
    bool found = false;
    for (std::uint32_t i = 0; i < morvalden_format_count(); ++i) {
        if (std::string(morvalden_format_name(i)) != "IGES") continue;
        found = true;
        EXPECT_EQ(std::string(morvalden_format_extensions(i)), "iges;igs");
    }
    EXPECT_TRUE(found);
    test::IgesFixture f;
    // Entity 110 is a line given by its two end points, here from (0, 0, 0) to (1, 2, 3), which is
    // why one node with a two-point curve is expected below.
    f.add(110, "0.,0.,0.,1.,2.,3.");
    const std::string text = f.text();
    // The second spelling has spaces, a leading dot and capitals, and the lookup must see through
    // all three.
    for (const char* format : {"igs", " .IGES "}) {
        Doc doc(morvalden_open_memory(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), format, nullptr));
        ASSERT_TRUE(doc) << morvalden_last_error();
        EXPECT_EQ(morvalden_node_count(doc.get()), 1u);
        EXPECT_EQ(std::string(morvalden_schema(doc.get())), "IGES 11 (MM)");
        EXPECT_EQ(morvalden_node_curves(doc.get(), 0).point_count, 2u);
    }
    const std::string broken = "not IGES\n";
    EXPECT_FALSE(morvalden_open_memory(reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size(), "igs", nullptr));
    EXPECT_NE(std::string(morvalden_last_error()).find("no IGES cards in this file"), std::string::npos);
}

// Takes each file through opening, meshing and saving as GLB. The outside validator joins in only
// where it is installed.
TEST(IgesFiles, CorpusOpensMeshesAndConvertsToValidGlb)
{
    const std::vector<fs::path> files = iges_corpus();
    if (files.empty()) GTEST_SKIP() << "no IGES corpus under MORVALDEN_SHARED";
    ScratchDir scratch("iges-corpus-glb");
    const std::string folder = gltf_validator_folder();
    // Both Node.js and the validator package are needed. Without them the files are still
    // converted and their first bytes checked, so the test keeps some value.
    const bool validate = tool_on_path("node") && fs::exists(folder + "/node_modules/gltf-validator");
    const std::string script = (fs::path(MORVALDEN_TEST_SOURCE_DIR) / "tests" / "tools" / "validate_gltf.js").string();
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        Doc doc(morvalden_open(file.string().c_str(), nullptr));
        ASSERT_TRUE(doc) << morvalden_last_error();
        const std::uint32_t nodes = morvalden_node_count(doc.get());
        ASSERT_GT(nodes, 0u);
        morvalden_realize_meshes(doc.get(), 0);
        // Meshed on worker threads, each node's mesh equals the one a fresh
        // document meshes on the calling thread.
        Doc serial(morvalden_open(file.string().c_str(), nullptr));
        for (std::uint32_t i = 0; i < nodes; ++i) {
            // The first document was meshed as a whole above, while the second meshes a node when
            // it is asked for.
            const MorvaldenMesh a = morvalden_node_mesh(doc.get(), i);
            const MorvaldenMesh b = morvalden_node_mesh(serial.get(), i);
            // The counts must agree first, because the comparisons below take their length from a
            // and would otherwise read past the end of b.
            ASSERT_EQ(a.vertex_count, b.vertex_count) << i;
            ASSERT_EQ(a.index_count, b.index_count) << i;
            // Floats are compared exactly, with no tolerance, so the mesh may not depend on which
            // thread made it or in what order.
            EXPECT_TRUE(std::equal(a.positions, a.positions + 3 * a.vertex_count, b.positions)) << i;
            EXPECT_TRUE(std::equal(a.indices, a.indices + a.index_count, b.indices)) << i;
        }
        const std::string glb = scratch.file(file.stem().string() + ".glb");
        ASSERT_TRUE(morvalden_scene_save(doc.get(), glb.c_str(), "glb")) << morvalden_last_error();
        // A GLB file starts with these four bytes, so this catches a file saved in the text form
        // even where no validator runs.
        EXPECT_EQ(file_text(glb).substr(0, 4), "glTF");
        if (!validate) continue;
        const ToolRun check = run_tool("node " + shell_quote(script) + " " + shell_quote(folder) + " " + shell_quote(glb));
        EXPECT_EQ(check.status, 0) << check.output;
        // The exit status shows that the tool ran through, and the reported number shows that it
        // found no errors in the file.
        EXPECT_EQ(reported_number(check.output, "errors"), 0) << check.output;
    }
}

}  // namespace
}  // namespace morvalden
