// Reads and meshes every IGES file of the shared corpus with the reference
// modeller's IGES reader and incremental mesher and with ours, side by side in
// one run, at the same chord tolerance (ours: the relative chord tolerance of
// the reader times the file's model size; the reference takes it as its
// linear deflection). Per file it prints the face counts, the mesh areas and
// the mesh boxes, and checks that the face counts are equal, the areas agree
// within 1 % and every box side within the chord tolerance. The exit status
// is 1 when a check fails, so the program also runs as a test.
//
// Bench only: this program links the reference's libraries; the Morvalden
// libraries never do.
//
//   build/bench/iges_reference_compare [corpus folder]

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <IGESControl_Reader.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/bounds.h"
#include "corpus_files.h"
#include "iges_reader/iges_document.h"
#include "iges_reader/iges_face_brep.h"
#include "iges_reader/iges_parameters.h"

namespace fs = std::filesystem;
using namespace morvalden;

namespace {

struct Measure {
    std::uint64_t faces = 0;
    std::uint64_t triangles = 0;
    double area = 0.0;
    Box3 box;
};

double triangle_area(Vec3 a, Vec3 b, Vec3 c) { return 0.5 * length(cross(b - a, c - a)); }

Measure reference_measure(const fs::path& path, double chord)
{
    Measure m;
    IGESControl_Reader reader;
    if (reader.ReadFile(path.string().c_str()) != IFSelect_RetDone) return m;
    reader.TransferRoots();
    const TopoDS_Shape shape = reader.OneShape();
    if (shape.IsNull()) return m;
    BRepMesh_IncrementalMesh mesher(shape, chord, Standard_False, 0.5, Standard_False);
    for (TopExp_Explorer fx(shape, TopAbs_FACE); fx.More(); fx.Next()) {
        ++m.faces;
        TopLoc_Location loc;
        const Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(TopoDS::Face(fx.Current()), loc);
        if (t.IsNull()) continue;
        const gp_Trsf trsf = loc.Transformation();
        const auto node = [&](int i) {
            const gp_Pnt p = t->Node(i).Transformed(trsf);
            return Vec3{p.X(), p.Y(), p.Z()};
        };
        for (int i = 1; i <= t->NbNodes(); ++i) m.box.add(node(i));
        for (int i = 1; i <= t->NbTriangles(); ++i) {
            int a, b, c;
            t->Triangle(i).Get(a, b, c);
            m.area += triangle_area(node(a), node(b), node(c));
            ++m.triangles;
        }
    }
    return m;
}

// Ours in millimetres, the unit the reference converts every file to.
Measure our_measure(const std::vector<std::uint8_t>& bytes, double& chord_mm)
{
    Measure m;
    ReadResult read = read_iges_document(bytes);
    const auto* loaded = std::get_if<LoadedScene>(&read);
    if (!loaded) return m;
    const double to_mm = loaded->metres_per_unit * 1000.0;
    const auto decoded = decode_iges_text(bytes);
    chord_mm = IgesConversionSettings{}.relative_chord_tolerance * iges_model_size(std::get<IgesFile>(decoded)) * to_mm;
    for (NodeIndex i = 0; i < loaded->nodes.size(); ++i) {
        if (!loaded->nodes[i].has_geometry || loaded->scene->curve_beziers(i)) continue;
        const TriangleMesh* mesh = loaded->scene->node_mesh(i);
        if (!mesh) continue;
        ++m.faces;
        const auto at = [&](std::uint32_t k) { return mesh->positions[k] * to_mm; };
        for (const Vec3& p : mesh->positions) m.box.add(p * to_mm);
        for (std::size_t t = 0; t + 2 < mesh->indices.size(); t += 3) {
            m.area += triangle_area(at(mesh->indices[t]), at(mesh->indices[t + 1]), at(mesh->indices[t + 2]));
            ++m.triangles;
        }
    }
    return m;
}

double box_gap(const Box3& a, const Box3& b)
{
    if (a.empty() && b.empty()) return 0.0;
    if (a.empty() || b.empty()) return INFINITY;
    const Vec3 lo = a.min - b.min, hi = a.max - b.max;
    return std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(lo.z), std::fabs(hi.x), std::fabs(hi.y), std::fabs(hi.z)});
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<fs::path> files = morvalden::bench::iges_corpus_files(argc, argv);
    if (files.empty()) return 0;
    std::printf("%-22s %9s %7s %7s %12s %12s %8s %10s %9s %9s\n", "file", "chord mm", "ref fc", "our fc", "ref area",
                "our area", "area %", "box gap", "ref tri", "our tri");
    bool ok = true;
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        double chord = 0.0;
        const Measure ours = our_measure(bytes, chord);
        const Measure ref = reference_measure(path, chord);
        const double area_percent = ref.area > 0.0 ? 100.0 * (ours.area - ref.area) / ref.area : 0.0;
        const double gap = box_gap(ours.box, ref.box);
        const bool file_ok = ours.faces == ref.faces && std::fabs(area_percent) <= 1.0 && gap <= chord;
        ok = ok && file_ok;
        std::printf("%-22s %9.4g %7llu %7llu %12.6g %12.6g %8.3f %10.3g %9llu %9llu%s\n", path.filename().string().c_str(),
                    chord, static_cast<unsigned long long>(ref.faces), static_cast<unsigned long long>(ours.faces),
                    ref.area, ours.area, area_percent, gap, static_cast<unsigned long long>(ref.triangles),
                    static_cast<unsigned long long>(ours.triangles), file_ok ? "" : "  FAILED");
    }
    return ok ? 0 : 1;
}
