/*
 * Checks STL export by writing small meshes into memory and comparing the result with exact bytes
 * or text. Two helpers run the writer in its binary and ASCII forms and return the whole output,
 * and two more decode little-endian fields from the binary bytes. The tests pass both forms
 * through these helpers, so layout, triangle count and number formatting are checked on what the
 * writer really emits.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "mesh_export/little_endian.h"
#include "stl/stl_writer.h"
#include "support/mesh_fixtures.h"

namespace morvalden {
namespace {

std::vector<std::uint8_t> binary_stl(const TriangleMesh& mesh)
{
    MemorySink sink;
    // A true result means failure. The check is non-fatal, so whatever reached the sink is still
    // returned and compared by the caller.
    EXPECT_FALSE(write_stl(StlWriter(), mesh, sink));
    return sink.bytes;
}

std::string ascii_stl(const TriangleMesh& mesh, const std::string& name = "morvalden")
{
    MemorySink sink;
    EXPECT_FALSE(write_stl(StlWriter(name), mesh, sink));
    return std::string(sink.bytes.begin(), sink.bytes.end());
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    // Starts at the highest byte, so 01 00 00 00 gives 1. The caller must ensure that four bytes
    // exist from at onwards.
    for (int i = 3; i >= 0; --i) v = v << 8 | bytes[at + i];
    return v;
}

float f32_at(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return std::bit_cast<float>(u32_at(bytes, at));
}

TEST(StlWriter, EmptyMeshes)
{
    const std::vector<std::uint8_t> binary = binary_stl(TriangleMesh{});
    std::vector<std::uint8_t> expected(84, 0);
    // Copies the 22 characters without their terminator; the rest of the 80-byte header and the
    // 4-byte count stay zero.
    std::memcpy(expected.data(), "morvalden-stl (binary)", 22);
    EXPECT_EQ(binary, expected);

    TriangleMesh two_indices = fixtures::single_triangle();
    // Two indices make no triangle, so the output must equal that of an empty mesh although
    // positions remain.
    two_indices.indices.pop_back();
    EXPECT_EQ(binary_stl(two_indices), expected);
    EXPECT_EQ(ascii_stl(two_indices, "part 1"), "solid part 1\nendsolid part 1\n");
}

TEST(StlWriter, SingleTriangleInBothForms)
{
    const TriangleMesh mesh = fixtures::single_triangle();
    const std::vector<std::uint8_t> binary = binary_stl(mesh);
    // Fatal on purpose: the reads below go up to byte 133 without bounds checks.
    ASSERT_EQ(binary.size(), 84u + 50u);
    EXPECT_EQ(u32_at(binary, 80), 1u);
    // The normal, then the three corners: 48 bytes from offset 84, which leaves bytes 132 and 133
    // to end the record.
    const float record[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(f32_at(binary, 84 + 4 * i), record[i]) << i;
    EXPECT_EQ(binary[132], 0);
    EXPECT_EQ(binary[133], 0);

    EXPECT_EQ(ascii_stl(mesh),
              "solid morvalden\n"
              "  facet normal 0e0 0e0 1e0\n"
              "    outer loop\n"
              "      vertex 0e0 0e0 0e0\n"
              "      vertex 1e0 0e0 0e0\n"
              "      vertex 0e0 1e0 0e0\n"
              "    endloop\n"
              "  endfacet\n"
              "endsolid morvalden\n");
}

TEST(StlWriter, SkippedTrianglesAndDegenerateNormals)
{
    struct Case {
        const char* name;
        std::vector<Vec3> positions;
        std::vector<std::uint32_t> indices;
        std::uint32_t written;
        const char* first_facet;  // the first facet line of the ASCII form
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Degenerate or NaN triangles are kept with a zero normal, while an out-of-range index drops
    // its triangle. In the last case the edges (0, 4, 0) and (0, 0, 0.5) cross to (2, 0, 0),
    // normalized to (1, 0, 0), and the spare fourth index is ignored.
    const Case cases[] = {
        {"collinear corners", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 2}, 1, "  facet normal 0e0 0e0 0e0"},
        {"index equal to the vertex count", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 3, 0, 2, 1}, 1,
         "  facet normal 0e0 0e0 -1e0"},
        {"NaN coordinate", {{nan, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, 1, "  facet normal 0e0 0e0 0e0"},
        {"scaled normal", {{0, 0, 0}, {0, 4, 0}, {0, 0, 0.5}}, {0, 1, 2, 2}, 1, "  facet normal 1e0 0e0 0e0"},
    };
    for (const Case& c : cases) {
        TriangleMesh mesh;
        mesh.positions = c.positions;
        mesh.indices = c.indices;
        const std::vector<std::uint8_t> binary = binary_stl(mesh);
        EXPECT_EQ(binary.size(), 84u + 50u * c.written) << c.name;
        EXPECT_EQ(u32_at(binary, 80), c.written) << c.name;
        const std::string ascii = ascii_stl(mesh);
        // Steps past the "solid" line to the start of the first facet.
        const std::size_t line = ascii.find('\n') + 1;
        EXPECT_EQ(ascii.substr(line, ascii.find('\n', line) - line), c.first_facet) << c.name;
    }
    TriangleMesh with_nan;
    with_nan.positions = {{nan, -0.25, 1e21}, {1, 0, 0}, {0, 1, 0}};
    with_nan.indices = {0, 1, 2};
    EXPECT_NE(ascii_stl(with_nan).find("      vertex NaN -2.5e-1 1e21\n"), std::string::npos);
}

// Counts past 32 bits cannot be written in the binary form: the count field would
// wrap and the file would read back as a different mesh.
TEST(StlWriter, BinaryCountFieldIsRefusedBeyond32Bits)
{
    EXPECT_EQ(binary_stl_count_field(0), 0u);
    // 4294967295 is 2^32 - 1, the largest count that fits; one more would wrap to 0.
    EXPECT_EQ(binary_stl_count_field(4294967295u), 4294967295u);
    EXPECT_FALSE(binary_stl_count_field(4294967296u));
    EXPECT_FALSE(binary_stl_count_field(std::numeric_limits<std::uint64_t>::max()));
}

TEST(StlWriter, AnswersItsForms)
{
    // Giving a name selects the ASCII form.
    const StlWriter binary, ascii("morvalden");
    EXPECT_EQ(binary.extension(), "stl");
    EXPECT_EQ(ascii.extension(), "stl");
    EXPECT_TRUE(binary.is_binary());
    EXPECT_FALSE(ascii.is_binary());
}

}  // namespace
}  // namespace morvalden
