// Every public IGES file of the shared corpus reads and meshes: the trimmed
// B-spline surfaces of bearing.iges each become a meshed face, and the curves
// of curve_geom_plate.igs are drawn in the colour their definition names.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "iges_reader/iges_document.h"

namespace morvalden {
namespace {

namespace fs = std::filesystem;

// An unset variable yields an empty path, which lets the corpus tests skip instead of fail.
fs::path corpus_folder()
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    return shared ? fs::path(shared) / "corpus" / "iges" : fs::path();
}

// Binary mode keeps line endings as they are in the file. A file that cannot be opened yields no
// bytes.
std::vector<std::uint8_t> file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

LoadedScene read_corpus_file(const std::string& name)
{
    const std::vector<std::uint8_t> bytes = file_bytes(corpus_folder() / name);
    ReadResult read = read_iges_document(bytes);
    if (const auto* e = std::get_if<LoadError>(&read)) {
        // ASSERT macros need a function returning void, so the failure is recorded here and an
        // empty scene returned; the caller's checks on its nodes then fail as well.
        ADD_FAILURE() << name << ": " << load_error_debug(*e);
        return {};
    }
    return std::move(std::get<LoadedScene>(read));
}

// Sums half the length of each triangle's cross product, so winding does not matter: legs of 1 and
// 1 give 0.5.
double mesh_area(const TriangleMesh& m)
{
    double a = 0.0;
    // Adding 2 to t, rather than subtracting it from the unsigned size, keeps an empty mesh from
    // wrapping around; a partial last triple is passed over.
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const Vec3 p = m.positions[m.indices[t]], q = m.positions[m.indices[t + 1]], r = m.positions[m.indices[t + 2]];
        a += 0.5 * length(cross(q - p, r - p));
    }
    return a;
}

TEST(IgesCorpus, EveryFileReadsAndEveryNodeWithGeometryDraws)
{
    const fs::path dir = corpus_folder();
    if (dir.empty() || !fs::is_directory(dir)) GTEST_SKIP() << "no IGES corpus under MORVALDEN_SHARED";
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".iges" && extension != ".igs") continue;
        ++files;
        SCOPED_TRACE(entry.path().filename().string());
        const LoadedScene s = read_corpus_file(entry.path().filename().string());
        ASSERT_FALSE(s.nodes.empty());
        EXPECT_TRUE(s.diagnostics.empty());
        for (NodeIndex i = 0; i < s.nodes.size(); ++i) {
            if (!s.nodes[i].has_geometry) continue;
            SCOPED_TRACE(s.nodes[i].id);
            // A node with curves is checked for those alone; the mesh, brep and estimate checks
            // apply to the remaining geometry.
            if (const BezierList* curve = s.scene->curve_beziers(i)) {
                EXPECT_FALSE(curve->empty());
                continue;
            }
            const TriangleMesh* mesh = s.scene->node_mesh(i);
            ASSERT_NE(mesh, nullptr);
            // One NaN or infinity makes the sum non-finite, and opposite infinities add to NaN, so
            // a single test covers all three coordinates.
            for (const Vec3& p : mesh->positions) ASSERT_TRUE(std::isfinite(p.x + p.y + p.z));
            EXPECT_NE(s.scene->brep(i), nullptr);
            EXPECT_TRUE(s.scene->triangle_estimate(i));
        }
    }
    // Without this, a folder holding no .iges or .igs file would pass with nothing checked.
    EXPECT_GT(files, 0u);
}

TEST(IgesCorpus, BearingIsTwoHundredThirteenTrimmedSurfaces)
{
    if (!fs::exists(corpus_folder() / "bearing.iges")) GTEST_SKIP() << "no bearing.iges in the corpus";
    const LoadedScene s = read_corpus_file("bearing.iges");
    std::map<std::string, int> kinds;
    double area = 0.0;
    for (NodeIndex i = 0; i < s.nodes.size(); ++i) {
        ++kinds[s.nodes[i].kind];
        // Nodes without a mesh return null and add no area, but they are still counted by kind.
        if (const TriangleMesh* m = s.scene->node_mesh(i)) area += mesh_area(*m);
    }
    // Comparing the whole map also rules out nodes of another kind: 213 + 1 = 214 in total.
    EXPECT_EQ(kinds, (std::map<std::string, int>{{"trimmed parametric surface", 213}, {"associativity instance", 1}}));
    EXPECT_EQ(s.model_attributes, (std::vector<Attribute>{{"Schema", text_attribute("IGES 9 (MM)")}}));
    // One file unit is a millimetre, in agreement with the MM in the schema text.
    EXPECT_EQ(s.metres_per_unit, 0.001);
    // The exact area of the trimmed surfaces is 0.0134070 square units; the
    // meshes stay within a per cent of it.
    EXPECT_NEAR(area, 0.0134070, 0.01 * 0.0134070);
}

TEST(IgesCorpus, PlateCurvesTakeTheirColourDefinition)
{
    if (!fs::exists(corpus_folder() / "curve_geom_plate.igs")) GTEST_SKIP() << "no curve_geom_plate.igs in the corpus";
    const LoadedScene s = read_corpus_file("curve_geom_plate.igs");
    // Fatal, so that a wrong count ends the test before the per-node checks run.
    ASSERT_EQ(s.nodes.size(), 6u);
    for (NodeIndex i = 0; i < s.nodes.size(); ++i) {
        EXPECT_EQ(s.nodes[i].kind, "rational B-spline curve");
        EXPECT_EQ(s.nodes[i].name, "3d BsCrv");
        // Exactly one colour per curve, opaque black.
        EXPECT_EQ(s.nodes[i].colours, (std::vector<Color4f>{{0, 0, 0, 1}}));
        EXPECT_EQ(s.scene->generator(i), "curve");
        // Must be fatal because the next line dereferences the pointer.
        ASSERT_NE(s.scene->curve_beziers(i), nullptr);
        EXPECT_GT(s.scene->curve_beziers(i)->size(), 4u);
    }
    EXPECT_EQ(s.model_attributes, (std::vector<Attribute>{{"Schema", text_attribute("IGES 10 (MM)")}}));
}

}  // namespace
}  // namespace morvalden
