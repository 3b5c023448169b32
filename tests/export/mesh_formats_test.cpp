/*
 * Checks the table of mesh formats against the writers registered for it, then how those writers
 * behave when output fails. The table test fixes names, order, extensions and labels. The failure
 * test runs each writer twice or more into a counting sink: once without failures to learn how
 * many writes it makes, then with failures set at chosen points.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "export/mesh_formats.h"
#include "support/mesh_fixtures.h"

namespace morvalden {
namespace {

TEST(MeshFormats, TableAndWriters)
{
    struct Row {
        std::string name, extension, label;
        bool binary;
    };
    // Order counts, since rows are compared by index. Two rows share the extension "stl", so only
    // the name identifies a format.
    const std::vector<Row> expected{
        {"stl", "stl", "STL (binary)", true},   {"stl-ascii", "stl", "STL (ASCII)", false},
        {"msh", "msh", "Gmsh", false},          {"glb", "glb", "glTF (binary)", true},
        {"gltf", "gltf", "glTF (text)", false}, {"obj", "obj", "Wavefront OBJ", false},
    };
    const auto table = mesh_formats();
    ASSERT_EQ(table.size(), expected.size());
    const MeshWriterRegistry registry = standard_mesh_writers();
    EXPECT_EQ(registry.size(), expected.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].name, expected[i].name);
        EXPECT_EQ(table[i].extension, expected[i].extension);
        EXPECT_EQ(table[i].label, expected[i].label);
        const MeshWriter& writer = *registry.at(expected[i].name);
        EXPECT_EQ(writer.extension(), expected[i].extension);
        EXPECT_EQ(writer.is_binary(), expected[i].binary) << expected[i].name;
    }
    // Names are matched with case: "stl" exists, "STL" does not.
    EXPECT_FALSE(make_mesh_writer("STL"));
    EXPECT_FALSE(make_mesh_writer(""));
}

// Fails every write from the given one on, and counts the writes tried.
class FailingSink final : public ByteSink {
public:
    explicit FailingSink(std::size_t failing_from) : failing_from_(failing_from) {}
    using ByteSink::write;
    std::error_code write(std::span<const std::uint8_t>) override
    {
        ++writes;
        if (writes > failing_from_) return std::make_error_code(std::errc::io_error);
        return {};
    }
    std::size_t writes = 0;

private:
    std::size_t failing_from_;
};

TEST(MeshFormats, EveryWriterReportsTheFirstFailedWriteAndStops)
{
    const TriangleMesh big = fixtures::wavy_sheet(200);  // far more than one chunk of text in every format
    const MeshWriterRegistry registry = standard_mesh_writers();
    for (const MeshFormat& format : mesh_formats()) {
        const MeshWriter& writer = *registry.at(format.name);
        FailingSink counting(std::numeric_limits<std::size_t>::max());
        ASSERT_FALSE(writer.write_mesh(big, counting));
        // Fails at the very first write, then midway. If a format makes 10 writes, failing_from is
        // 5: five succeed, the sixth fails, and the count must stop at 6.
        for (const std::size_t failing_from : {std::size_t{0}, counting.writes / 2}) {
            FailingSink sink(failing_from);
            const auto error = writer.write_mesh(big, sink);
            ASSERT_TRUE(error) << format.name;
            EXPECT_EQ(error->error, std::errc::io_error);
            EXPECT_TRUE(error->path.empty());
            EXPECT_EQ(sink.writes, failing_from + 1) << format.name << ": went on writing after a failure";
        }
    }
}

}  // namespace
}  // namespace morvalden
