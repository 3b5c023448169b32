// Every STEP file of the shared corpus: it opens, every part node meshes, and
// every node of a closed solid welds to a closed mesh without open edges.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "step_file/instance_queries.h"
#include "step_reader/step_reader.h"
#include "support/solid_checks.h"
#include "support/step_item_sweep.h"

namespace morvalden {
namespace {

namespace fs = std::filesystem;

// Collects the .stp and .step files in the tree under MORVALDEN_SHARED. An unset variable or an
// absent directory gives an empty list, which the test turns into a skip rather than a failure.
// The extension compare is case-sensitive, so "A.STP" is passed over.
std::vector<fs::path> corpus_step_files()
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    std::vector<fs::path> files;
    if (!shared) return files;
    const fs::path dir = fs::path(shared) / "corpus" / "step";
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".stp" || ext == ".step") files.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting keeps the order of the reads and of the
    // failures the same between runs.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::uint8_t> file_bytes(const fs::path& path)
{
    // A file that cannot be opened gives an empty vector, not an error, so the caller meets the
    // problem only in the read that follows.
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(StepCorpus, EveryFileOpensAndItsClosedSolidsMeshClosed)
{
    const std::vector<fs::path> files = corpus_step_files();
    if (files.empty()) GTEST_SKIP() << "no STEP corpus";
    // The count is exact, so adding or removing a corpus file means changing it here. A mismatch
    // is reported but the files present are still read.
    EXPECT_EQ(files.size(), 26u);
    for (const fs::path& file : files) {
        const std::vector<std::uint8_t> bytes = file_bytes(file);
        ReadResult read = read_step_document(bytes, test::builtin_step_registry(), false, true);
        ASSERT_TRUE(std::holds_alternative<LoadedScene>(read)) << file;
        const LoadedScene& scene = std::get<LoadedScene>(read);
        // Closed solids are told by the items behind the nodes.
        auto loaded = test::load_bound_step_file(file.string());
        ASSERT_TRUE(std::holds_alternative<StepModel>(loaded)) << file;
        // Points into `loaded`, which therefore has to outlive the node loop.
        const StepModel* model = &std::get<StepModel>(loaded);
        for (std::size_t n = 0; n < scene.nodes.size(); ++n) {
            const SceneNode& node = scene.nodes[n];
            if (node.kind != "part" || !node.has_geometry) continue;
            const TriangleMesh* mesh = scene.scene->node_mesh(n);
            ASSERT_NE(mesh, nullptr) << file << " node " << node.id;
            EXPECT_GT(mesh->triangle_count(), 0u) << file << " node " << node.id;
            // A node id is '#' followed by the instance number, so "#120" looks up instance 120 in
            // the separately loaded model.
            const std::optional<InstanceRef> item = instance_by_id(*model, std::stoull(node.id.substr(1)));
            ASSERT_TRUE(item);
            const std::string_view entity = instance_entity_name(*item);
            // Other items, such as open surface models, may rightly have boundary edges; for them
            // a mesh with triangles is enough.
            if (entity != "MANIFOLD_SOLID_BREP" && entity != "BREP_WITH_VOIDS") continue;
            const test::SolidCheck check = test::check_solid(*mesh, 1e-6);
            EXPECT_EQ(check.boundary_edges, 0u) << file << " node " << node.id << " " << node.name;
            // Asked besides the edge count because a mesh without open edges can still enclose
            // nothing.
            EXPECT_GT(check.volume, 0.0) << file << " node " << node.id;
        }
    }
}

}  // namespace
}  // namespace morvalden
