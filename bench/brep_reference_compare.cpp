// Reads every .brep file of the shared corpus with the reference modeller and
// with ours, side by side in one run, and prints per file: the read times, the
// face counts, and how far the boxes of the edges' 3-D curves differ, relative
// to the diagonal. Both sides take the box of the geometry itself, no
// tolerances and no poles: the reference's optimal edge boxes without shape
// tolerances (which come out widened by its numeric precision, 1e-7, on the
// sides it finds by search), and our exact curve boxes of every placed edge.
// They must agree within 1e-6 of the diagonal. A last column checks the cone
// parameterisation: the reference's conical surface at the trims' (u, v)
// against our cone at the mapped parameters.
//
// Bench only: this program links the reference's libraries; the Morvalden
// libraries never do.
//
//   build/bench/brep_reference_compare [corpus folder]

#include <BRepBndLib.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "occ_brep_reader/occ_brep_model.h"
#include "occ_brep_reader/occ_shape_brep.h"
#include "core/bounds.h"
#include "core/nurbs/surface.h"

namespace fs = std::filesystem;
using namespace morvalden;

namespace {

// Largest difference of a box side from the reference's, relative to its diagonal.
constexpr double kBoxAgreement = 1e-6;

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Ours {
    double seconds = 0.0;
    std::uint64_t faces = 0;
    Box3 box;
    std::string error;
};

Ours read_ours(const std::vector<std::uint8_t>& bytes)
{
    Ours out;
    const auto t0 = std::chrono::steady_clock::now();
    auto result = read_occ_brep_model(bytes);
    out.seconds = seconds_since(t0);
    if (auto* f = std::get_if<OccReadFailure>(&result)) {
        out.error = f->message;
        return out;
    }
    const OccBrepModel& model = std::get<OccBrepModel>(result);
    for (const OccDocumentNode& node : model.nodes) {
        if (const auto* g = std::get_if<OccBrepGeometry>(&node.geometry)) {
            out.faces += g->brep->faces.size();
        } else if (std::holds_alternative<OccTriangulationGeometry>(node.geometry)) {
            // A stored face mesh inside a B-rep node shows that face a second time.
            bool inside_brep = false;
            for (auto p = node.parent; p && !inside_brep; p = model.nodes[*p].parent) {
                inside_brep = std::holds_alternative<OccBrepGeometry>(model.nodes[*p].geometry);
            }
            if (!inside_brep && model.file->shapes[node.shape].kind == OccShapeKind::Face) ++out.faces;
        }
    }
    const OccBrepFile& file = *model.file;
    const auto& root = *file.root;
    const Transform* where =
        root.location && *root.location < file.locations.size() ? &file.locations[*root.location].transform : nullptr;
    out.box = occ_edge_curve_box(file, root.shape, where ? *where : Transform{});
    return out;
}

// Largest distance between the reference's cone points and ours at the
// trims' parameters, over every conical face.
double cone_deviation(const TopoDS_Shape& shape, int& cones)
{
    double worst = 0.0;
    for (TopExp_Explorer fx(shape, TopAbs_FACE); fx.More(); fx.Next()) {
        const TopoDS_Face face = TopoDS::Face(fx.Current());
        TopLoc_Location loc;
        Handle(Geom_Surface) s = BRep_Tool::Surface(face, loc);
        if (auto t = Handle(Geom_RectangularTrimmedSurface)::DownCast(s)) s = t->BasisSurface();
        Handle(Geom_ConicalSurface) cone = Handle(Geom_ConicalSurface)::DownCast(s);
        if (cone.IsNull()) continue;
        ++cones;
        const gp_Ax3 ax = cone->Position();
        Surface::Cone ours;
        const auto v3 = [](const gp_XYZ& v) { return Vec3{v.X(), v.Y(), v.Z()}; };
        ours.frame = {v3(ax.Location().XYZ()), v3(ax.XDirection().XYZ()), v3(ax.YDirection().XYZ()), v3(ax.Direction().XYZ())};
        ours.radius = cone->RefRadius();
        ours.semi_angle = cone->SemiAngle();
        const Surface our_surface{ours};
        for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
            double f = 0.0, l = 0.0;
            Handle(Geom2d_Curve) pc = BRep_Tool::CurveOnSurface(TopoDS::Edge(ex.Current()), face, f, l);
            if (pc.IsNull()) continue;
            for (int k = 0; k <= 4; ++k) {
                const gp_Pnt2d uv = pc->Value(f + (l - f) * k / 4.0);
                const gp_Pnt ref = cone->Value(uv.X(), uv.Y());
                const Vec3 mine = evaluate_surface_point(our_surface, uv.X(), uv.Y() * std::cos(ours.semi_angle));
                worst = std::max(worst, distance(mine, Vec3{ref.X(), ref.Y(), ref.Z()}));
            }
        }
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<fs::path> files = morvalden::bench::brep_corpus_files(argc, argv);
    if (files.empty()) return 1;
    std::printf("%-22s %9s %9s %6s %6s %10s %6s %9s\n", "file", "ref ms", "ours ms", "ref F", "our F", "box dev", "cones",
                "cone dev");
    double ref_total = 0.0, our_total = 0.0;
    int disagreements = 0;
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

        const auto t0 = std::chrono::steady_clock::now();
        TopoDS_Shape shape;
        BRep_Builder builder;
        std::istringstream stream(std::string(bytes.begin(), bytes.end()));
        BRepTools::Read(shape, stream, builder);
        const double ref_seconds = seconds_since(t0);
        int ref_faces = 0;
        for (TopExp_Explorer fx(shape, TopAbs_FACE); fx.More(); fx.Next()) ++ref_faces;
        Bnd_Box ref_box;
        for (TopExp_Explorer ex(shape, TopAbs_EDGE); ex.More(); ex.Next()) {
            BRepBndLib::AddOptimal(ex.Current(), ref_box, false, false);
        }
        int cones = 0;
        const double cone_dev = cone_deviation(shape, cones);

        const Ours ours = read_ours(bytes);
        ref_total += ref_seconds;
        our_total += ours.seconds;
        double box_dev = 0.0;
        if (!ref_box.IsVoid() && !ours.box.empty()) {
            double x0, y0, z0, x1, y1, z1;
            ref_box.Get(x0, y0, z0, x1, y1, z1);
            const double diag = std::hypot(x1 - x0, y1 - y0, z1 - z0);
            const double d[6] = {ours.box.min.x - x0, ours.box.min.y - y0, ours.box.min.z - z0,
                                 ours.box.max.x - x1, ours.box.max.y - y1, ours.box.max.z - z1};
            for (double v : d) box_dev = std::max(box_dev, std::fabs(v) / (diag > 0.0 ? diag : 1.0));
        }
        // A box on one side only is a disagreement too.
        const bool boxes_differ = box_dev > kBoxAgreement || ref_box.IsVoid() != ours.box.empty();
        if (!ours.error.empty() || static_cast<std::uint64_t>(ref_faces) != ours.faces || boxes_differ) ++disagreements;
        std::printf("%-22s %9.3f %9.3f %6d %6llu %10.2e %6d %9.2e %s\n", path.filename().string().c_str(),
                    ref_seconds * 1e3, ours.seconds * 1e3, ref_faces, static_cast<unsigned long long>(ours.faces), box_dev,
                    cones, cone_dev, ours.error.c_str());
    }
    std::printf("%-22s %9.3f %9.3f   read time ratio (reference / ours) %.2f\n", "total", ref_total * 1e3, our_total * 1e3,
                our_total > 0.0 ? ref_total / our_total : 0.0);
    std::printf("files whose face count or edge box (%.0e of the diagonal) disagree: %d\n", kBoxAgreement, disagreements);
    return 0;
}
