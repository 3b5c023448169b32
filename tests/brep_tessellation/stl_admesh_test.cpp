// Tessellated solids written as STL read back in admesh as closed, consistently
// wound solids: no edge needs fixing and no facet is backwards.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "brep_tessellation/mesh_settings.h"
#include "brep_tessellation/tessellation.h"
#include "core/mesh_quality.h"
#include "mesh_export/byte_sink.h"
#include "stl/stl_writer.h"
#include "support/external_tool.h"
#include "support/tessellation_fixtures.h"
#include "support/trim_fixtures.h"

namespace morvalden {
namespace {

using namespace testing_tools;

// Returns the first whole number that follows the label, with or without a colon between them. A
// label that is not found gives -1, which no count expected below can equal, so a change in
// admesh's wording fails the test. The label goes into the pattern unescaped and must hold no
// regex special characters.
long long reported_number(const std::string& output, const std::string& label)
{
    const std::regex pattern(label + R"(\s*:?\s*(\d+))");
    std::smatch match;
    if (!std::regex_search(output, match, pattern)) return -1;
    return std::stoll(match[1]);
}

TEST(TessellationStl, BoxAndCylinderPassAdmeshUntouched)
{
    if (!tool_on_path("admesh")) GTEST_SKIP() << "admesh is not installed; scripts/setup installs it";
    ScratchDir dir("tessellation-stl");
    struct Case {
        const char* name;
        TrimmedBrep brep;
    };
    const Case cases[] = {
        {"box", test::box_trim_brep(test::TrimKind::pcurves)},
        {"cylinder", test::cylinder_trim_brep(test::TrimKind::polylines)},
        {"box-with-hole", test::box_with_hole_brep()},
    };
    for (const Case& c : cases) {
        const double size = brep_model_size(c.brep);
        const BrepTessellation t = tessellate_brep(c.brep, 0, 3, chord_tolerance_from_quality(0.5f, size),
                                                   max_edge_length_from_quality(0.5f, size));
        MemorySink sink;
        // The writer returns an optional error, so an empty result is the success case.
        ASSERT_FALSE(write_stl(StlWriter{}, t.mesh, sink).has_value());
        const std::string path = dir.file(std::string(c.name) + ".stl");
        // Binary mode keeps the STL bytes as they are on platforms that translate line ends. The
        // stream is a temporary: it is flushed and closed at the end of this statement, before
        // admesh opens the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(sink.bytes.data()),
                                                    static_cast<std::streamsize>(sink.bytes.size()));
        const ToolRun run = run_tool("admesh " + shell_quote(path));
        SCOPED_TRACE(std::string(c.name) + "\n" + run.output);
        EXPECT_EQ(run.status, 0);
        // Three indices make a facet, so equal numbers mean that none was lost or added on the way
        // through the file.
        EXPECT_EQ(reported_number(run.output, "Number of facets"), static_cast<long long>(t.mesh.indices.size() / 3));
        EXPECT_EQ(reported_number(run.output, "Backwards edges"), 0);
        EXPECT_EQ(reported_number(run.output, "Edges fixed"), 0);
        EXPECT_EQ(reported_number(run.output, "Facets reversed"), 0);
        // Faces that failed to join along a shared edge could show up here as further parts.
        EXPECT_EQ(reported_number(run.output, "Number of parts"), 1);
    }
}

}  // namespace
}  // namespace morvalden
