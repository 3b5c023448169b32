/*
 * Compares the text that MshWriter produces with exact expected strings or fragments. Each case
 * builds a small mesh and sends it through msh_text, which collects the output in memory. Together
 * they fix which vertices and triangles are written, how they are numbered and how the bounds are
 * formed.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "msh/msh_writer.h"
#include "support/mesh_fixtures.h"

namespace morvalden {
namespace {

// A failed write is reported but does not stop the test, so the text gathered so far is still
// compared.
std::string msh_text(const TriangleMesh& mesh)
{
    MemorySink sink;
    EXPECT_FALSE(write_msh(MshWriter(), mesh, sink));
    return std::string(sink.bytes.begin(), sink.bytes.end());
}

TEST(MshWriter, EmptyMeshIsTwelveLines)
{
    EXPECT_EQ(msh_text(TriangleMesh{}),
              "$MeshFormat\n4.1 0 8\n$EndMeshFormat\n"
              "$Entities\n0 0 0 0\n$EndEntities\n"
              "$Nodes\n0 0 0 0\n$EndNodes\n"
              "$Elements\n0 0 0 0\n$EndElements\n");
}

TEST(MshWriter, SingleTriangle)
{
    // Tags count from 1, so indices 0 1 2 become nodes 1 2 3. The entity line carries the box,
    // minimum before maximum.
    EXPECT_EQ(msh_text(fixtures::single_triangle()),
              "$MeshFormat\n4.1 0 8\n$EndMeshFormat\n"
              "$Entities\n0 0 1 0\n1 0e0 0e0 0e0 1e0 1e0 0e0 0 0\n$EndEntities\n"
              "$Nodes\n1 3 1 3\n2 1 0 3\n1\n2\n3\n0e0 0e0 0e0\n1e0 0e0 0e0\n0e0 1e0 0e0\n$EndNodes\n"
              "$Elements\n1 1 1 1\n2 1 2 1\n1 1 2 3\n$EndElements\n");
}

TEST(MshWriter, SkippedTrianglesKeepTagsConsecutive)
{
    TriangleMesh mesh = fixtures::single_triangle();
    mesh.positions.push_back({2.5, -0.125, 1e-9});
    mesh.indices = {0, 1, 4, 3, 2, 1, 0, 0};  // an index equal to N, then a valid one, then a partial
    const std::string text = msh_text(mesh);
    EXPECT_NE(text.find("$Nodes\n1 4 1 4\n2 1 0 4\n1\n2\n3\n4\n"), std::string::npos);
    EXPECT_NE(text.find("2.5e0 -1.25e-1 1e-9\n$EndNodes"), std::string::npos);
    EXPECT_NE(text.find("1 0e0 -1.25e-1 0e0 2.5e0 1e0 1e-9 0 0\n"), std::string::npos);
    // The triple 0 1 4 is skipped, and 3 2 1 becomes nodes 4 3 2 with element tag 1: tags count
    // written triangles, not source positions.
    EXPECT_NE(text.find("$Elements\n1 1 1 1\n2 1 2 1\n1 4 3 2\n$EndElements\n"), std::string::npos);

    mesh.indices = {0, 1, 9};
    const std::string unused = msh_text(mesh);
    // With no valid triangle left, all four nodes are still written.
    EXPECT_NE(unused.find("$Nodes\n1 4 1 4\n"), std::string::npos);
    EXPECT_NE(unused.find("$Elements\n0 0 0 0\n$EndElements\n"), std::string::npos);
}

TEST(MshWriter, BoundsSkipNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    TriangleMesh mesh;
    mesh.positions = {{nan, 5, nan}, {1, nan, 2}, {-1, 0, nan}};
    mesh.indices = {0, 1, 2};
    const std::string text = msh_text(mesh);
    // NaN is skipped per coordinate, not per vertex: x spans -1 to 1, y spans 0 to 5, and z has
    // only the value 2.
    EXPECT_NE(text.find("$Entities\n0 0 1 0\n1 -1e0 0e0 2e0 1e0 5e0 2e0 0 0\n"), std::string::npos);
    EXPECT_NE(text.find("NaN 5e0 NaN\n"), std::string::npos);
}

TEST(MshWriter, AnswersItsForm)
{
    EXPECT_EQ(MshWriter().extension(), "msh");
    EXPECT_FALSE(MshWriter().is_binary());
}

}  // namespace
}  // namespace morvalden
