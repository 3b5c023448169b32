// Opens and meshes every .brep file of the shared corpus with the reference
// modeller's incremental mesher and with ours, side by side in one run, at the
// same chord tolerance (ours, from each file's largest meshed B-rep; the
// reference takes it as its linear deflection). Per file: the times and the
// triangle counts; in total, ours single-threaded against the reference, and
// ours through the C interface's bulk meshing on all cores.
//
// Bench only: this program links the reference's libraries; the Morvalden
// libraries never do.
//
//   build/bench/brep_mesh_compare [corpus folder]

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "occ_brep_reader/occ_brep_document.h"
#include "occ_brep_reader/occ_brep_model.h"
#include "occ_brep_reader/occ_brep_node_builders.h"
#include "morvalden/morvalden.h"

namespace fs = std::filesystem;
using namespace morvalden;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The chord tolerance ours meshes the file's largest B-rep with; 0 when none.
double file_chord_tolerance(const std::vector<std::uint8_t>& bytes)
{
    auto read = read_occ_brep_model(bytes);
    const auto* model = std::get_if<OccBrepModel>(&read);
    if (!model) return 0.0;
    double size = 0.0;
    for (const OccDocumentNode& n : model->nodes) {
        if (const auto* g = std::get_if<OccBrepGeometry>(&n.geometry)) size = std::max(size, g->size);
    }
    return size > 0.0 ? occ_brep_mesh_lengths(size).chord_tolerance : 0.0;
}

struct Run {
    double seconds = 0.0;
    std::uint64_t triangles = 0;
};

Run reference_open_and_mesh(const std::vector<std::uint8_t>& bytes, double chord)
{
    Run out;
    const auto t0 = std::chrono::steady_clock::now();
    TopoDS_Shape shape;
    BRep_Builder builder;
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    BRepTools::Read(shape, stream, builder);
    if (chord > 0.0 && !shape.IsNull()) BRepMesh_IncrementalMesh mesher(shape, chord, Standard_False, 0.5, Standard_False);
    out.seconds = seconds_since(t0);
    for (TopExp_Explorer fx(shape, TopAbs_FACE); fx.More(); fx.Next()) {
        TopLoc_Location loc;
        const Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(TopoDS::Face(fx.Current()), loc);
        if (!t.IsNull()) out.triangles += static_cast<std::uint64_t>(t->NbTriangles());
    }
    return out;
}

Run ours_single_threaded(const std::vector<std::uint8_t>& bytes)
{
    Run out;
    const auto t0 = std::chrono::steady_clock::now();
    ReadResult read = read_occ_brep_document(bytes);
    if (auto* loaded = std::get_if<LoadedScene>(&read)) {
        for (NodeIndex i = 0; i < loaded->nodes.size(); ++i) {
            if (!loaded->nodes[i].has_geometry) continue;
            if (const TriangleMesh* m = loaded->scene->node_mesh(i)) out.triangles += m->triangle_count();
        }
    }
    out.seconds = seconds_since(t0);
    return out;
}

double ours_all_cores(const std::vector<std::uint8_t>& bytes)
{
    const auto t0 = std::chrono::steady_clock::now();
    MorvaldenDocument* doc = morvalden_open_memory(bytes.data(), bytes.size(), "brep", nullptr);
    if (doc) morvalden_realize_meshes(doc, 0);
    const double seconds = seconds_since(t0);
    morvalden_close(doc);
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<fs::path> files = morvalden::bench::brep_corpus_files(argc, argv);
    if (files.empty()) return 1;
    std::printf("%-22s %10s %9s %9s %9s %9s %9s\n", "file", "chord", "ref ms", "ours ms", "cores ms", "ref tri",
                "our tri");
    double ref_total = 0.0, our_total = 0.0, cores_total = 0.0;
    std::uint64_t ref_triangles = 0, our_triangles = 0;
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const double chord = file_chord_tolerance(bytes);
        const Run ref = reference_open_and_mesh(bytes, chord);
        const Run ours = ours_single_threaded(bytes);
        const double cores = ours_all_cores(bytes);
        ref_total += ref.seconds;
        our_total += ours.seconds;
        cores_total += cores;
        ref_triangles += ref.triangles;
        our_triangles += ours.triangles;
        std::printf("%-22s %10.3e %9.3f %9.3f %9.3f %9llu %9llu\n", path.filename().string().c_str(), chord,
                    ref.seconds * 1e3, ours.seconds * 1e3, cores * 1e3, static_cast<unsigned long long>(ref.triangles),
                    static_cast<unsigned long long>(ours.triangles));
    }
    std::printf("%-22s %10s %9.3f %9.3f %9.3f %9llu %9llu\n", "total", "", ref_total * 1e3, our_total * 1e3,
                cores_total * 1e3, static_cast<unsigned long long>(ref_triangles),
                static_cast<unsigned long long>(our_triangles));
    std::printf("speed-up over the reference: single-threaded %.2fx, all cores %.2fx\n",
                our_total > 0.0 ? ref_total / our_total : 0.0, cores_total > 0.0 ? ref_total / cores_total : 0.0);
    return 0;
}
