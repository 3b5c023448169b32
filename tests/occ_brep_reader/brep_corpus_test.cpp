// Every public .brep file of the shared corpus, and every model of the corpus
// that the reference modeller wrote as .brep, reads, and what it reads is
// consistent with itself: each face's trims, carried onto its surface, lie on
// the 3-D curves of the same edges, which is where a wrong parameterisation
// (a cone's second parameter, the sense of a clockwise circle) shows. Every
// closed solid meshes closed, with the volume and the box the reference
// modeller computes from its exact geometry.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "occ_brep_reader/occ_brep_document.h"
#include "occ_brep_reader/occ_brep_model.h"
#include "occ_brep_reader/occ_geometry.h"
#include "occ_brep_reader/occ_shape_brep.h"
#include "occ_brep_reader/brep_mesh_records.h"
#include "brep_tessellation/face_orientation.h"
#include "core/bounds.h"
#include "core/nurbs/curve.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/nurbs/nurbs_surface.h"
#include "core/nurbs/surface.h"
#include "core/nurbs/cubic_bezier.h"
#include "support/tessellation_probe.h"

namespace morvalden {
namespace {

namespace fs = std::filesystem;

// The .brep files of the corpus, then those converted from its STEP and IGES models.
std::vector<fs::path> corpus_files()
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    if (!shared) return {};
    std::vector<fs::path> out;
    for (const char* folder : {"brep", "brep-converted"}) {
        const fs::path dir = fs::path(shared) / "corpus" / folder;
        if (!fs::is_directory(dir)) continue;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() == ".brep") files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        out.insert(out.end(), files.begin(), files.end());
    }
    return out;
}

// A closed solid of the corpus as the reference modeller measures it, in the
// solid's own frame: bench/brep_reference_solids writes the table.
struct ReferenceSolid {
    const char* file;
    std::uint64_t shape;
    std::uint64_t faces;
    double volume;
    double box_min[3];
    double box_max[3];
};

constexpr ReferenceSolid kReferenceSolids[] = {
#include "brep_reference_solids.inc"
};

const ReferenceSolid* reference_solid(const std::string& file, std::uint64_t shape)
{
    for (const ReferenceSolid& r : kReferenceSolids) {
        if (file == r.file && shape == r.shape) return &r;
    }
    return nullptr;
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
                EXPECT_GT(g->size(), 0.0);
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

// Every node that has geometry meshes. Every solid the reference modeller
// finds closed meshes closed: with positions merged only where they are
// bit-identical, every edge is used by two triangles; its volume is within 2%
// of the reference's and every side of its box within 1% of the box's
// diagonal. A solid whose edges our B-rep pairs up must be in the table.
// The size every point of the boundary gives: each trim sample and the
// quarters between, all evaluated, as the sizing would without its bounds.
double every_point_boundary_size(const TrimmedBrep& brep)
{
    Box3 box;
    const auto add_finite = [&box](Vec3 p) {
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) box.add(p);
    };
    for (const std::vector<Vec3>& line : brep.polylines) {
        for (const Vec3& p : line) add_finite(p);
    }
    for (const BrepFace& face : brep.faces) {
        const Surface* surface = brep_surface_at(brep, face.surface);
        if (!surface) continue;
        for (std::uint64_t li : face.loops) {
            for (std::uint64_t ci : brep.loops[li].coedges) {
                const BrepCoedge& c = brep.coedges[ci];
                const Curve* p = brep_pcurve_at(brep, c.pcurve);
                if (!p) continue;
                const std::vector<Vec3> uvs = sample_curve_points(*p, c.pcurve_t0, c.pcurve_t1);
                for (std::size_t i = 0; i < uvs.size(); ++i) {
                    add_finite(evaluate_surface_point(*surface, uvs[i].x, uvs[i].y));
                    if (i + 1 == uvs.size()) break;
                    for (const double f : {0.25, 0.5, 0.75}) {
                        const Vec3 uv = uvs[i] + (uvs[i + 1] - uvs[i]) * f;
                        add_finite(evaluate_surface_point(*surface, uv.x, uv.y));
                    }
                }
            }
        }
    }
    const double size = box.largest_extent();
    return (size > 0.0 && std::isfinite(size)) ? size : 1.0;
}

// The sizing passes over the points its bounds show cannot grow the box: the
// size it gives is the one of every point, to the bit.
TEST(BrepCorpus, BoundarySizeIsThatOfEveryPoint)
{
    const std::vector<fs::path> files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "no .brep corpus under MORVALDEN_SHARED";
    std::size_t compared = 0;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        auto result = read_occ_brep_model(file_bytes(path));
        const auto* model = std::get_if<OccBrepModel>(&result);
        ASSERT_NE(model, nullptr);
        for (const OccDocumentNode& node : model->nodes) {
            const auto* g = std::get_if<OccBrepGeometry>(&node.geometry);
            if (!g) continue;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(g->size()), std::bit_cast<std::uint64_t>(every_point_boundary_size(*g->brep)))
                << node.name;
            ++compared;
        }
    }
    EXPECT_GT(compared, 0u);
}

// The same on random rational nets of degree 1 and 2 in each direction, with
// interior knots, trims inside the face and outer trims on or past the edge of
// the domain: the bounds of the steps pass over no point that grows the box.
TEST(BrepCorpus, BoundarySizeOfRandomNetsIsThatOfEveryPoint)
{
    std::mt19937_64 random(20261216);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    const auto clamped_knots = [&](std::uint64_t degree, std::uint64_t count) {
        std::vector<double> inner;
        for (std::uint64_t i = degree + 1; i < count; ++i) inner.push_back(uniform(0.05, 0.95));
        std::sort(inner.begin(), inner.end());
        std::vector<double> knots(degree + 1, 0.0);
        knots.insert(knots.end(), inner.begin(), inner.end());
        knots.insert(knots.end(), degree + 1, 1.0);
        return knots;
    };
    for (int round = 0; round < 300; ++round) {
        TrimmedBrep brep;
        const int faces = 1 + round % 3;
        for (int f = 0; f < faces; ++f) {
            const std::uint64_t du = 1 + random() % 2, dv = 1 + random() % 2;
            const std::uint64_t nu = du + 1 + random() % 4, nv = dv + 1 + random() % 4;
            // A wavy sheet, longest along x, bounded by its domain's edge (or
            // a little beyond it) and crossed by short trims inside.
            std::vector<Vec3> points;
            std::vector<double> weights;
            const Vec3 offset{uniform(-1e4, 1e4), uniform(-1e4, 1e4), uniform(-1e4, 1e4)};
            for (std::uint64_t i = 0; i < nu; ++i) {
                for (std::uint64_t j = 0; j < nv; ++j) {
                    const Vec3 grid{100.0 * static_cast<double>(i) / static_cast<double>(nu - 1),
                                    40.0 * static_cast<double>(j) / static_cast<double>(nv - 1), 0.0};
                    points.push_back(offset + grid + Vec3{uniform(-3, 3), uniform(-3, 3), uniform(-3, 3)});
                    weights.push_back(uniform(0.5, 2.0));
                }
            }
            brep.surfaces.emplace_back(Surface{nurbs_surface_new(du, dv, nu, nv, std::move(points), std::move(weights),
                                                                 clamped_knots(du, nu), clamped_knots(dv, nv))});
            BrepLoop loop;
            const auto add_trim = [&](std::vector<Vec3> uvs) {
                brep.pcurves.emplace_back(Curve{nurbs_curve_new(1, std::move(uvs), std::nullopt, {0, 0, 0.25, 0.5, 0.75, 1, 1})});
                BrepCoedge c;
                c.pcurve = brep.pcurves.size() - 1;
                c.pcurve_t0 = 0.0;
                c.pcurve_t1 = 1.0;
                brep.coedges.push_back(c);
                loop.coedges.push_back(brep.coedges.size() - 1);
            };
            const double lo = round % 2 ? -0.05 : 0.0, hi = 1.0 - lo;
            add_trim({{lo, lo, 0}, {hi, lo, 0}, {hi, hi, 0}, {lo, hi, 0}, {lo, lo, 0}});
            for (int t = static_cast<int>(random() % 3); t > 0; --t) {
                std::vector<Vec3> uvs;
                for (int k = 0; k < 5; ++k) uvs.push_back({uniform(0.1, 0.9), uniform(0.1, 0.9), 0.0});
                add_trim(std::move(uvs));
            }
            brep.loops.push_back(std::move(loop));
            BrepFace face;
            face.surface = brep.surfaces.size() - 1;
            face.loops = {brep.loops.size() - 1};
            brep.faces.push_back(std::move(face));
        }
        EXPECT_EQ(std::bit_cast<std::uint64_t>(occ_brep_boundary_size(brep)),
                  std::bit_cast<std::uint64_t>(every_point_boundary_size(brep)))
            << "round " << round;
    }
}

TEST(BrepCorpus, EveryFileMeshesAndClosedSolidsMatchTheReference)
{
    const std::vector<fs::path> files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "no .brep corpus under MORVALDEN_SHARED";
    std::set<std::pair<std::string, std::uint64_t>> checked;
    std::set<std::string> read_files;
    for (const fs::path& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        read_files.insert(name);
        const std::vector<std::uint8_t> bytes = file_bytes(path);
        ReadResult read = read_occ_brep_document(bytes);
        ASSERT_TRUE(std::holds_alternative<LoadedScene>(read));
        const LoadedScene& loaded = std::get<LoadedScene>(read);
        // The model gives each node's shape and placement.
        auto modelled = read_occ_brep_model(bytes);
        ASSERT_TRUE(std::holds_alternative<OccBrepModel>(modelled));
        const OccBrepModel& model = std::get<OccBrepModel>(modelled);
        ASSERT_EQ(model.nodes.size(), loaded.nodes.size());

        std::uint64_t triangles = 0;
        bool has_geometry = false;
        for (NodeIndex i = 0; i < loaded.nodes.size(); ++i) {
            if (!loaded.nodes[i].has_geometry) continue;
            has_geometry = true;
            const TriangleMesh* mesh = loaded.scene->node_mesh(i);
            ASSERT_NE(mesh, nullptr) << loaded.nodes[i].name;
            triangles += mesh->triangle_count();
            const std::shared_ptr<const TrimmedBrep> brep = loaded.scene->brep(i);
            if (loaded.nodes[i].kind != "solid" || !brep) continue;

            const OccDocumentNode& node = model.nodes[i];
            ASSERT_EQ(node.name, loaded.nodes[i].name);
            SCOPED_TRACE(node.name);
            const ReferenceSolid* reference = reference_solid(name, node.shape);
            if (!reference) {
                EXPECT_FALSE(brep_edges_all_paired(brep->coedges)) << "a closed solid the reference table lacks";
                continue;
            }
            checked.insert({name, node.shape});
            const test::EdgeUses uses = test::edge_uses(*mesh);
            EXPECT_EQ(uses.open, 0u);
            EXPECT_EQ(uses.non_manifold, 0u);
            EXPECT_NEAR(std::fabs(mesh_volume(*mesh)) / std::fabs(reference->volume), 1.0, 0.02);
            // The box in the solid's own frame, where the reference measured it.
            const Transform back = rigid_inverse(node.placement);
            Box3 box;
            for (const Vec3& p : mesh->positions) box.add(apply_point(back, p));
            const Vec3 lo{reference->box_min[0], reference->box_min[1], reference->box_min[2]};
            const Vec3 hi{reference->box_max[0], reference->box_max[1], reference->box_max[2]};
            const double slack = 0.01 * distance(lo, hi);
            EXPECT_LE(std::fabs(box.min.x - lo.x), slack);
            EXPECT_LE(std::fabs(box.min.y - lo.y), slack);
            EXPECT_LE(std::fabs(box.min.z - lo.z), slack);
            EXPECT_LE(std::fabs(box.max.x - hi.x), slack);
            EXPECT_LE(std::fabs(box.max.y - hi.y), slack);
            EXPECT_LE(std::fabs(box.max.z - hi.z), slack);
        }
        // A file of free edges or wires draws nothing.
        if (has_geometry) {
            EXPECT_GT(triangles, 0u);
        }
        for (const std::string& d : loaded.scene->geometry_diagnostics()) ADD_FAILURE() << d;
    }
    // Every solid of the table was met.
    for (const ReferenceSolid& r : kReferenceSolids) {
        if (read_files.contains(r.file)) {
            EXPECT_TRUE(checked.contains({r.file, r.shape})) << r.file << " " << r.shape;
        }
    }
    EXPECT_FALSE(checked.empty());
}

}  // namespace
}  // namespace morvalden
