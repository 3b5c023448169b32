// The public .brep corpus through the hand-off exports: every B-rep node gives a
// handle, its manifold report, and the handle outlives its document. Skipped
// without the corpus (MORVALDEN_SHARED).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "morvalden/morvalden.h"

namespace morvalden {
namespace {

namespace fs = std::filesystem;

TEST(BrepHandoffCorpus, EveryBrepNodeReports)
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    const fs::path dir = shared ? fs::path(shared) / "corpus" / "brep" : fs::path();
    // `shared` is tested first because `dir` is empty without it.
    if (!shared || !fs::is_directory(dir)) GTEST_SKIP() << "no .brep corpus";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".brep") files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    std::map<std::string, MorvaldenManifold> reports;  // first B-rep node of each file
    for (const fs::path& file : files) {
        MorvaldenDocument* doc = morvalden_open(file.c_str(), nullptr);
        ASSERT_NE(doc, nullptr) << file;
        std::vector<MorvaldenBrep*> handles;
        // Handles are gathered while the document is open, and nodes without a B-rep give null and
        // are passed over. The document is closed before the first report, so everything below
        // runs on the handles alone.
        for (std::uint32_t i = 0; i < morvalden_node_count(doc); ++i)
            if (MorvaldenBrep* handle = morvalden_node_brep(doc, i)) handles.push_back(handle);
        morvalden_close(doc);
        for (std::size_t k = 0; k < handles.size(); ++k) {
            MorvaldenManifold m{};
            ASSERT_TRUE(morvalden_brep_manifold(handles[k], &m)) << file << ": " << morvalden_last_error();
            EXPECT_GT(m.faces, 0u) << file;
            EXPECT_EQ(m.is_manifold, m.nonmanifold_edges == 0 && m.pinched_vertices == 0 ? 1u : 0u) << file;
            // The flags must follow from the counts of the same report. With open_edges at 4,
            // is_closed has to be 0 whatever is_manifold says; with no open edges it equals
            // is_manifold.
            EXPECT_EQ(m.is_closed, m.is_manifold && m.open_edges == 0 ? 1u : 0u) << file;
            if (k == 0) reports[file.filename().string()] = m;
            // Each handle is released once, after its report has been copied into the map.
            morvalden_brep_release(handles[k]);
        }
    }
    // The lookup has to come first: operator[] on a missing name would insert a zeroed report, and
    // the is_closed check for face1.brep would then pass on nothing.
    ASSERT_TRUE(reports.contains("bottle.brep"));
    EXPECT_EQ(reports["bottle.brep"].is_closed, 1u);
    ASSERT_TRUE(reports.contains("face1.brep"));
    EXPECT_EQ(reports["face1.brep"].is_closed, 0u) << "a single face is open";
    EXPECT_EQ(reports["face1.brep"].open_edges, 4u);
}

}  // namespace
}  // namespace morvalden
