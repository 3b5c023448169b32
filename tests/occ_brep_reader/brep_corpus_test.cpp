// Every public .brep file of the shared corpus reads, and what it reads is
// consistent with itself: each face's trims, carried onto its surface, lie on
// the 3-D curves of the same edges, which is where a wrong parameterisation
// (a cone's second parameter, the sense of a clockwise circle) shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "occ_brep_reader/occ_brep_document.h"
#include "occ_brep_reader/occ_brep_model.h"
#include "occ_brep_reader/occ_geometry.h"
#include "occ_brep_reader/occ_shape_brep.h"
#include "core/bounds.h"
#include "core/nurbs/cubic_bezier.h"
#include "support/tessellation_probe.h"

namespace morvalden {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpus_files()
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    if (!shared) return {};
    const fs::path dir = fs::path(shared) / "corpus" / "brep";
    std::vector<fs::path> out;
    if (!fs::is_directory(dir)) return out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".brep") out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::uint8_t> file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double distance_to_segment(Vec3 p, Vec3 a, Vec3 b)
{
    const Vec3 d = b - a;
    const double l = length_squared(d);
    const double t = l > 0.0 ? std::clamp(dot(p - a, d) / l, 0.0, 1.0) : 0.0;
    return distance(p, a + d * t);
}

// The edge's 3-D curve is one the edge segments can show (not a refused conic).
bool has_drawable_curve(const OccBrepFile& file, std::uint64_t edge)
{
    if (edge >= file.shapes.size()) return false;
    std::vector<std::string> notes;
    for (const OccEdgeCurve& c : file.shapes[edge].edge_curves) {
        if (const auto* c3 = std::get_if<OccEdgeCurve::Curve3d>(&c.kind)) {
            return c3->curve < file.curves.size() && convert_occ_curve(file.curves[c3->curve], std::nullopt, notes);
        }
    }
    return false;
}

// Largest distance from a trim point on its surface to the nearest point of
// the face's own edge curves, relative to the face's size.
double worst_trim_gap(const OccBrepFile& file, std::uint64_t face_index)
{
    const TrimmedBrep brep = convert_occ_shape_to_brep(file, face_index);
    if (brep.faces.empty()) return 0.0;
    std::vector<std::array<Vec3, 2>> edge_spans;
    for (const CubicBezierSegment& s : occ_edge_curve_beziers(file, face_index)) {
        for (int k = 0; k < 64; ++k) edge_spans.push_back({evaluate_cubic_bezier(s, k / 64.0), evaluate_cubic_bezier(s, (k + 1) / 64.0)});
    }
    if (edge_spans.empty()) return 0.0;
    const double size = occ_brep_boundary_size(brep);
    double worst = 0.0;
    const Surface& surface = *brep.surfaces[0];
    for (const BrepCoedge& c : brep.coedges) {
        const Curve* p = brep_pcurve_at(brep, c.pcurve);
        if (!p || !has_drawable_curve(file, *c.edge)) continue;
        for (int k = 0; k <= 4; ++k) {
            const double t = c.pcurve_t0 + (c.pcurve_t1 - c.pcurve_t0) * k / 4.0;
            const Vec3 uv = evaluate_curve_point(*p, t);
            const Vec3 q = evaluate_surface_point(surface, uv.x, uv.y);
            double nearest = INFINITY;
            for (const auto& e : edge_spans) nearest = std::fmin(nearest, distance_to_segment(q, e[0], e[1]));
            worst = std::fmax(worst, nearest / size);
        }
    }
    return worst;
}

// Meshed solids of the corpus whose meshes still have open edges: the bound
// keeps this from growing; lower it as the tessellation closes them.
constexpr std::size_t kOpenSolidsAtMost = 0;

TEST(BrepCorpus, EveryFileReadsWithConsistentTrims)
{
    const std::vector<fs::path> files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "no .brep corpus under MORVALDEN_SHARED";
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<std::uint8_t> bytes = file_bytes(path);
        auto result = read_occ_brep_model(bytes);
        const auto* failure = std::get_if<OccReadFailure>(&result);
        ASSERT_EQ(failure, nullptr) << failure->message;
        const OccBrepModel& model = std::get<OccBrepModel>(result);
        ASSERT_FALSE(model.nodes.empty());
        EXPECT_EQ(model.roots.size(), 1u);

        // Every face with a surface ends in some B-rep, with a loop.
        std::uint64_t faces_with_surface = 0, faces_shown = 0;
        for (const OccShape& s : model.file->shapes) {
            if (s.kind == OccShapeKind::Face && s.surface) ++faces_with_surface;
        }
        for (const OccDocumentNode& node : model.nodes) {
            if (std::holds_alternative<OccTriangulationGeometry>(node.geometry) &&
                model.file->shapes[node.shape].kind == OccShapeKind::Face) {
                ++faces_shown;
            }
            if (const auto* g = std::get_if<OccBrepGeometry>(&node.geometry)) {
                EXPECT_TRUE(g->brep->notes.empty()) << g->brep->notes.front();
                faces_shown += g->brep->faces.size();
                for (const BrepFace& f : g->brep->faces) EXPECT_FALSE(f.loops.empty());
                EXPECT_GT(g->size, 0.0);
            }
        }
        EXPECT_GE(faces_shown, faces_with_surface);

        for (std::uint64_t i = 0; i < model.file->shapes.size(); ++i) {
            if (model.file->shapes[i].kind != OccShapeKind::Face) continue;
            // A few faces of these files lie off their edges by up to a tenth
            // of their size; a wrong parameterisation misses by far more.
            EXPECT_LT(worst_trim_gap(*model.file, i), 0.15) << "face " << i;
        }
    }
}

// Every node that has geometry meshes; the meshed solids that come out open
// are listed (the count is what the tessellation achieves on these files).
TEST(BrepCorpus, EveryFileMeshesAndSolidsClose)
{
    const std::vector<fs::path> files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "no .brep corpus under MORVALDEN_SHARED";
    std::uint64_t solids = 0;
    std::vector<std::string> open_solids;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<std::uint8_t> bytes = file_bytes(path);
        ReadResult read = read_occ_brep_document(bytes);
        ASSERT_TRUE(std::holds_alternative<LoadedScene>(read));
        const LoadedScene& loaded = std::get<LoadedScene>(read);
        std::uint64_t triangles = 0;
        bool has_geometry = false;
        for (NodeIndex i = 0; i < loaded.nodes.size(); ++i) {
            if (!loaded.nodes[i].has_geometry) continue;
            has_geometry = true;
            const TriangleMesh* mesh = loaded.scene->node_mesh(i);
            ASSERT_NE(mesh, nullptr) << loaded.nodes[i].name;
            triangles += mesh->triangle_count();
            if (loaded.nodes[i].kind != "solid" || !loaded.scene->brep(i)) continue;
            ++solids;
            const std::uint64_t open = test::open_edge_count(*mesh);
            if (open != 0) {
                open_solids.push_back(path.filename().string() + " " + loaded.nodes[i].name + ": " +
                                      std::to_string(open) + " open edges");
            }
        }
        // A file of free edges or wires draws nothing.
        if (has_geometry) {
            EXPECT_GT(triangles, 0u);
        }
        for (const std::string& d : loaded.scene->geometry_diagnostics()) ADD_FAILURE() << d;
    }
    std::string list;
    for (const std::string& s : open_solids) list += s + "\n";
    std::printf("%llu meshed solids, %zu open:\n%s", static_cast<unsigned long long>(solids), open_solids.size(),
                list.c_str());
    EXPECT_GT(solids, 0u);
    EXPECT_LE(open_solids.size(), kOpenSolidsAtMost) << list;
}

}  // namespace
}  // namespace morvalden
