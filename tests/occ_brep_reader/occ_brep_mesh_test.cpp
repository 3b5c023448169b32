// Faces of written .brep files that once came out of the mesher wrong: they
// must mesh whole, round and closed along their edges.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <utility>

#include "occ_brep_reader/occ_brep_document.h"
#include "occ_brep_reader/occ_brep_model.h"
#include "support/tessellation_probe.h"

namespace morvalden {
namespace {

ByteSpan bytes_of(const std::string& text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

LoadedScene read_ok(const std::string& text)
{
    ReadResult r = OccBrepReader().read(bytes_of(text));
    if (const auto* e = std::get_if<LoadError>(&r)) {
        ADD_FAILURE() << load_error_debug(*e);
        return {};
    }
    return std::move(std::get<LoadedScene>(r));
}

// The mesh of the first node of the given kind.
const TriangleMesh* mesh_of_first(const LoadedScene& s, const std::string& kind)
{
    for (NodeIndex i = 0; i < s.nodes.size(); ++i) {
        if (s.nodes[i].kind == kind && s.nodes[i].has_geometry) return s.scene->node_mesh(i);
    }
    return nullptr;
}

double area(const TriangleMesh& m)
{
    double sum = 0.0;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const Vec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
        sum += 0.5 * length(cross(b - a, c - a));
    }
    return sum;
}

// The edges used by one triangle only, after merging bit-identical positions.
std::vector<std::pair<Vec3, Vec3>> open_edges(const TriangleMesh& mesh)
{
    const TriangleMesh m = test::merge_identical_positions(mesh);
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = m.indices[t + k], b = m.indices[t + (k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    }
    std::vector<std::pair<Vec3, Vec3>> out;
    for (const auto& [edge, n] : uses) {
        if (n == 1) out.emplace_back(m.positions[edge.first], m.positions[edge.second]);
    }
    return out;
}

// A whole cylinder of radius 3 and length 2000 as one face, as the reference
// modeller writes it: on the cylinder with u from 0 to 2 pi and one seam edge
// used both ways, and on a trimmed cylinder with u from pi to 3 pi, whose two
// seam edges are distinct. The face's size gives a chord tolerance of 9.2,
// three times the radius.
const std::string kCylinderFace =
    "CASCADE Topology V3, (c) Open Cascade\nLocations 0\n"
    "Curve2ds 4\n1 6.2831853071795862 0 0 1 \n1 0 0 0 1 \n1 0 0 1 0 \n1 0 2000 1 0 \n"
    "Curves 3\n1 3 0 0 0 0 1 \n2 0 0 0 0 0 1 1 0 -0 -0 1 0 3\n2 0 0 2000 0 0 1 1 0 -0 -0 1 0 3\n"
    "Polygon3D 0\nPolygonOnTriangulations 0\n"
    "Surfaces 1\n2 0 0 0 0 0 1 1 0 -0 -0 1 0 3\n"
    "Triangulations 0\n\nTShapes 7\n"
    "Ve\n1e-07\n3 0 0\n0 0\n\n0101101\n*\n"
    "Ve\n1e-07\n3 0 2000\n0 0\n\n0101101\n*\n"
    "Ed\n 1e-07 1 1 0\n1  1 0 0 2000\n3  1 2C0 1 0 0 2000\n0\n\n0101000\n+7 0 -6 0 *\n"
    "Ed\n 1e-07 1 1 0\n1  2 0 0 6.28318530717959\n2  3 1 0 0 6.28318530717959\n0\n\n0101000\n+7 0 -7 0 *\n"
    "Ed\n 1e-07 1 1 0\n1  3 0 0 6.28318530717959\n2  4 1 0 0 6.28318530717959\n0\n\n0101000\n+6 0 -6 0 *\n"
    "Wi\n\n0101100\n-5 0 +4 0 +5 0 -3 0 *\n"
    "Fa\n0  1e-07 1 0\n\n1101000\n+2 0 *\n\n+1 0 \n";

const std::string kTrimmedCylinderFace =
    "CASCADE Topology V3, (c) Open Cascade\nLocations 0\n"
    "Curve2ds 4\n1 3.1415926535897931 0 0 1 \n1 0 0 1 0 \n1 9.4247779607693793 0 0 1 \n1 0 2000 1 0 \n"
    "Curves 4\n8 0 2000\n1 -3 3.6739403974420594e-16 0 0 0 1 \n"
    "8 3.1415926535897931 9.4247779607693793\n2 0 0 0 0 0 1 1 0 -0 -0 1 0 3\n"
    "8 0 2000\n1 -3 1.1021821192326179e-15 0 0 0 1 \n"
    "8 3.1415926535897931 9.4247779607693793\n2 0 0 2000 0 0 1 1 0 -0 -0 1 0 3\n"
    "Polygon3D 0\nPolygonOnTriangulations 0\n"
    "Surfaces 1\n10 3.1415926535897931 9.4247779607693793 0 2000\n2 0 0 0 0 0 1 1 0 -0 -0 1 0 3\n"
    "Triangulations 0\n\nTShapes 10\n"
    "Ve\n1e-07\n-3 3.67394039744206e-16 0\n0 0\n\n0101101\n*\n"
    "Ve\n1e-07\n-3 3.67394039744206e-16 2000\n0 0\n\n0101101\n*\n"
    "Ed\n 1e-07 1 1 0\n1  1 0 0 2000\n2  1 1 0 0 2000\n0\n\n0101000\n+10 0 -9 0 *\n"
    "Ve\n1e-07\n-3 1.10218211923262e-15 0\n0 0\n\n0101101\n*\n"
    "Ed\n 1e-07 1 1 0\n1  2 0 3.14159265358979 9.42477796076938\n2  2 1 0 3.14159265358979 9.42477796076938\n0\n\n"
    "0101000\n+10 0 -7 0 *\n"
    "Ve\n1e-07\n-3 1.10218211923262e-15 2000\n0 0\n\n0101101\n*\n"
    "Ed\n 1e-07 1 1 0\n1  3 0 0 2000\n2  3 1 0 0 2000\n0\n\n0101000\n+7 0 -5 0 *\n"
    "Ed\n 1e-07 1 1 0\n1  4 0 3.14159265358979 9.42477796076938\n2  4 1 0 3.14159265358979 9.42477796076938\n0\n\n"
    "0101000\n+9 0 -5 0 *\n"
    "Wi\n\n0101100\n-8 0 +6 0 +4 0 -3 0 *\n"
    "Fa\n0  1e-07 1 0\n\n1101000\n+2 0 *\n\n+1 0 \n";

TEST(OccBrepMesh, AThinCylinderMeshesRoundWhicheverWayItIsWritten)
{
    struct Case {
        const char* name;
        const std::string* text;
    };
    const Case cases[] = {{"u from 0 to 2 pi", &kCylinderFace}, {"trimmed, u from pi to 3 pi", &kTrimmedCylinderFace}};
    const double radius = 3.0, length = 2000.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadedScene s = read_ok(*c.text);
        const TriangleMesh* mesh = mesh_of_first(s, "face");
        ASSERT_NE(mesh, nullptr);
        for (const Vec3& p : mesh->positions) EXPECT_NEAR(std::hypot(p.x, p.y), radius, 1e-9);
        // A rim of n sides keeps sin(pi / n) / (pi / n) of the area: no side
        // may turn by more than half a radian, so n is at least 13.
        EXPECT_GE(area(*mesh), 0.99 * 2.0 * std::numbers::pi * radius * length);
        // The seam is closed: only the two rims are open, each a ring of sides.
        const auto open = open_edges(*mesh);
        EXPECT_GE(open.size(), 2u * 13u);
        for (const auto& [a, b] : open) {
            EXPECT_EQ(a.z, b.z);
            EXPECT_TRUE(a.z == 0.0 || a.z == length) << a.z;
        }
    }
}

// A whole torus of radii 1000 and 3 as the reference modeller writes it: one
// face bounded by its two seams, each a straight trim whose ends meet.
const std::string kThinTorus =
    "CASCADE Topology V3, (c) Open Cascade\n"
    "Locations 0\n"
    "Curve2ds 4\n"
    "1 0 0 1 0 \n"
    "1 0 6.2831853071795862 1 0 \n"
    "1 6.2831853071795862 -0 0 1 \n"
    "1 0 -0 0 1 \n"
    "Curves 2\n"
    "2 0 0 -7.3478807948841188e-16 0 0 1 1 0 -0 -0 1 0 1003\n"
    "2 1000 -2.4492935982947065e-13 0 -2.4492935982947064e-16 -1 0 1 -2.4492935982947064e-16 0 0 0 1 3\n"
    "Polygon3D 0\n"
    "PolygonOnTriangulations 0\n"
    "Surfaces 1\n"
    "5 0 0 0 0 0 1 1 0 -0 -0 1 0 1000 3\n"
    "Triangulations 0\n"
    "\n"
    "TShapes 7\n"
    "Ve\n"
    "1e-07\n"
    "1003 -2.45664147908959e-13 -7.34788079488412e-16\n"
    "0 0\n"
    "\n"
    "0101101\n"
    "*\n"
    "Ed\n"
    " 1e-07 1 1 0\n"
    "1  1 0 0 6.28318530717959\n"
    "3  1 2CN 1 0 0 6.28318530717959\n"
    "0\n"
    "\n"
    "0101000\n"
    "+7 0 -7 0 *\n"
    "Ed\n"
    " 1e-07 1 1 0\n"
    "1  2 0 0 6.28318530717959\n"
    "3  3 4CN 1 0 0 6.28318530717959\n"
    "0\n"
    "\n"
    "0101000\n"
    "+7 0 -7 0 *\n"
    "Wi\n"
    "\n"
    "0101100\n"
    "-6 0 +5 0 +6 0 -5 0 *\n"
    "Fa\n"
    "0  1e-07 1 0\n"
    "\n"
    "0111000\n"
    "+4 0 *\n"
    "Sh\n"
    "\n"
    "0101100\n"
    "+3 0 *\n"
    "So\n"
    "\n"
    "1100000\n"
    "+2 0 *\n"
    "\n"
    "+1 0 \n";

TEST(OccBrepMesh, AWholeTorusIsSizedByItsSeamsAndMeshesClosed)
{
    auto read = read_occ_brep_model(bytes_of(kThinTorus));
    const auto* model = std::get_if<OccBrepModel>(&read);
    ASSERT_NE(model, nullptr);
    const OccBrepGeometry* g = nullptr;
    for (const OccDocumentNode& n : model->nodes) {
        if (const auto* b = std::get_if<OccBrepGeometry>(&n.geometry)) g = b;
    }
    ASSERT_NE(g, nullptr);
    // The seams' ends are one point: the size comes from the points between.
    EXPECT_NEAR(g->size, 2006.0, 1e-6);

    const LoadedScene s = read_ok(kThinTorus);
    const TriangleMesh* mesh = mesh_of_first(s, "solid");
    ASSERT_NE(mesh, nullptr);
    const test::EdgeUses uses = test::edge_uses(*mesh);
    EXPECT_EQ(uses.open, 0u);
    EXPECT_EQ(uses.non_manifold, 0u);
    // With the size of a point the chord tolerance fell to its floor and the
    // seams were sampled in a million points; now the torus is some hundreds.
    EXPECT_LT(mesh->triangle_count(), 5000u);
}

// A unit square at z = 0 whose face also holds a wire of one internal edge, a
// circle of radius 0.2 inside it (a section line a boolean leaves behind).
const std::string kSquareWithInternalCircle =
    "CASCADE Topology V1\nLocations 0\n"
    "Curves 5\n1 0 0 0 1 0 0\n1 1 0 0 0 1 0\n1 1 1 0 -1 0 0\n1 0 1 0 0 -1 0\n2 0.5 0.5 0 0 0 1 1 0 0 0 1 0 0.2\n"
    "Surfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\n"
    "TShapes 14\n"
    "Ve 1e-07 0 0 0 0 0 0101101 *\n"                            // 14
    "Ve 1e-07 1 0 0 0 0 0101101 *\n"                            // 13
    "Ve 1e-07 1 1 0 0 0 0101101 *\n"                            // 12
    "Ve 1e-07 0 1 0 0 0 0101101 *\n"                            // 11
    "Ed 1e-07 1 1 0 1 1 0 0 1 0 0101000 +14 0 -13 0 *\n"        // 10
    "Ed 1e-07 1 1 0 1 2 0 0 1 0 0101000 +13 0 -12 0 *\n"        // 9
    "Ed 1e-07 1 1 0 1 3 0 0 1 0 0101000 +12 0 -11 0 *\n"        // 8
    "Ed 1e-07 1 1 0 1 4 0 0 1 0 0101000 +11 0 -14 0 *\n"        // 7
    "Wi 0101100 +10 0 +9 0 +8 0 +7 0 *\n"                       // 6
    "Ve 1e-07 0.7 0.5 0 0 0 0101101 *\n"                        // 5
    "Ed 1e-07 1 1 0 1 5 0 0 6.283185307179586 0 0101000 +5 0 -5 0 *\n"  // 4
    "Wi 0101100 i4 0 *\n"                                       // 3
    "Fa 0 1e-07 1 0 0101000 +6 0 +3 0 *\n"                      // 2
    "Sh 0101100 +2 0 *\n"                                       // 1
    "+1 0\n";

TEST(OccBrepMesh, InternalEdgesDoNotBoundTheFace)
{
    auto read = read_occ_brep_model(bytes_of(kSquareWithInternalCircle));
    const auto* model = std::get_if<OccBrepModel>(&read);
    ASSERT_NE(model, nullptr);
    const OccBrepGeometry* g = nullptr;
    for (const OccDocumentNode& n : model->nodes) {
        if (const auto* b = std::get_if<OccBrepGeometry>(&n.geometry)) g = b;
    }
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->brep->faces.size(), 1u);
    EXPECT_EQ(g->brep->faces[0].loops.size(), 1u);

    // Meshed, the square is whole, and open only along its four sides.
    const LoadedScene s = read_ok(kSquareWithInternalCircle);
    const TriangleMesh* mesh = mesh_of_first(s, "shell");
    ASSERT_NE(mesh, nullptr);
    EXPECT_NEAR(area(*mesh), 1.0, 1e-12);
    double rim = 0.0;
    for (const auto& [a, b] : open_edges(*mesh)) rim += distance(a, b);
    EXPECT_NEAR(rim, 4.0, 1e-12);
}

TEST(OccBrepMesh, AFaceThatMeshesToNothingIsReported)
{
    // The face's one wire is one straight edge, which encloses nothing.
    const std::string text =
        "CASCADE Topology V1\nLocations 0\nCurves 1\n1 0 0 0 1 0 0\n"
        "Surfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\nTShapes 5\n"
        "Ve 1e-07 0 0 0 0 0 0101101 *\n"
        "Ve 1e-07 1 0 0 0 0 0101101 *\n"
        "Ed 1e-07 1 1 0 1 1 0 0 1 0 0101000 +5 0 -4 0 *\n"
        "Wi 0101100 +3 0 *\n"
        "Fa 0 1e-07 1 0 0101000 +2 0 *\n"
        "+1 0\n";
    const LoadedScene s = read_ok(text);
    ASSERT_EQ(s.nodes.size(), 1u);
    ASSERT_TRUE(s.nodes[0].has_geometry);
    EXPECT_TRUE(s.scene->geometry_diagnostics().empty());  // not meshed yet
    const TriangleMesh* mesh = s.scene->node_mesh(0);
    EXPECT_TRUE(mesh == nullptr || mesh->indices.empty());
    EXPECT_EQ(s.scene->geometry_diagnostics(), std::vector<std::string>{"face #4: 1 face gave no triangles"});
}

}  // namespace
}  // namespace morvalden
