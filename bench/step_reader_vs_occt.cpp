// The STEP reader against OpenCASCADE 7.6, in one run, on every corpus file
// and on a synthetic file of corpus models (written once to the build folder):
//   open + mesh, single-threaded, at the same chord tolerance (and again with
//     OCCT at our 15-degree angle, to show how much is mesh density): ours is
//     read_step_document and every part node's mesh; OCCT is ReadFile,
//     TransferRoots and BRepMesh_IncrementalMesh of each solid, shell and face
//     of the roots (see occt below); a file under 50 ms is run again on both
//     sides and keeps its best run;
//   morvalden_realize_meshes on 1, 2, 4 and 8 threads; peak memory; the cost of
//     asking every node for its triangle estimate;
//   with --compare FILE...: the product tree, names, placements and colours that
//     OCCT's XCAF reader gives next to ours;
//   with --digest: per file, a hash of every node's mesh, edge polylines and GPU
//     surfaces, made on one thread and on eight, to show that a change to the
//     reader kept its output bit for bit;
//   with --loop N FILE...: ours only, open + mesh N times, for a profiler;
//   with --fresh [FILE...] (every corpus file when none is named): open + mesh of
//     each file in a process of its own, as a program that opens one file pays
//     it, every first-use cache (the schemas above all) still empty; best of 3.
//   step_reader_vs_occt [--compare FILE...] [--realize FILE...] [--synthetic MB] [--ours-only]
//                       [--digest] [--loop N FILE...] [--fresh [FILE...]]

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepBndLib.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Poly_Triangulation.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <TCollection_AsciiString.hxx>
#include <TDF_ChildIterator.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopLoc_Location.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

#include "core/file_bytes.h"
#include "core/numeric.h"
#include "core/work_pool.h"
#include "morvalden/morvalden.h"
#include "step_reader/step_reader.h"
#include "bit_digest.h"
#include "corpus_files.h"
#include "synthetic_step_file.h"
#include "support/step_item_sweep.h"

namespace fs = std::filesystem;
using morvalden::LoadedScene;
using morvalden::NodeIndex;

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

double peak_mb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// The whole file, read as morvalden_open reads it: a character-by-character
// stream costs 15 instructions a byte, which a profile of ours would count.
std::vector<std::uint8_t> bytes_of(const fs::path& p)
{
    morvalden::FileBytes read = morvalden::read_whole_file(p.string());
    auto* bytes = std::get_if<std::vector<std::uint8_t>>(&read);
    return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

struct Ours {
    bool ok = false;
    double seconds = 0;
    double open_seconds = 0;  // of them, read_step_document's
    std::uint64_t triangles = 0;
    double size = 0;  // largest side of the placed box, for OCCT's deflection
};

Ours ours(const fs::path& path)
{
    Ours o;
    const std::vector<std::uint8_t> bytes = bytes_of(path);
    const double t0 = cpu_seconds();
    morvalden::ReadResult r = morvalden::read_step_document(bytes, morvalden::test::builtin_step_registry(), false, false);
    o.open_seconds = cpu_seconds() - t0;
    auto* scene = std::get_if<LoadedScene>(&r);
    if (!scene) return o;
    for (NodeIndex n = 0; n < scene->nodes.size(); ++n) {
        if (const morvalden::TriangleMesh* m = scene->scene->node_mesh(n)) o.triangles += m->triangle_count();
    }
    o.seconds = cpu_seconds() - t0;
    o.ok = true;
    return o;
}

struct Occt {
    bool ok = false;
    double seconds = 0;
    std::uint64_t triangles = 0;
};

// Further runs for a file whose first took under 50 ms: as many as fit in
// about 0.1 s more, at most 20.
int repeats_for(double first_seconds)
{
    if (!(first_seconds < 0.05)) return 0;
    return morvalden::saturating_cast<int>(std::min(20.0, 0.1 / std::max(first_seconds, 1e-4)));
}

// The deflection our item meshing uses for a body of that size (chord quality 0.5).
double chord_for(double size) { return std::max(size / 217.0, 1e-9); }

// The triangles BRepMesh left on a shape's faces, each face once, counted
// after the clock stops.
std::uint64_t occt_triangles(const TopoDS_Shape& shape)
{
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    std::uint64_t count = 0;
    for (int i = 1; i <= faces.Extent(); ++i) {
        TopLoc_Location where;
        const Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(TopoDS::Face(faces(i)), where);
        if (!t.IsNull()) count += static_cast<std::uint64_t>(t->NbTriangles());
    }
    return count;
}

// One part at the deflection our meshing would give a body of its size.
void mesh_part(const TopoDS_Shape& part, std::optional<double> angle)
{
    Bnd_Box box;
    BRepBndLib::Add(part, box);
    if (box.IsVoid()) return;
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    const double chord = chord_for(std::max({x1 - x0, y1 - y0, z1 - z0}));
    if (angle) BRepMesh_IncrementalMesh mesh(part, chord, false, *angle, false);
    else BRepMesh_IncrementalMesh mesh(part, chord);
}

// Each solid, each shell outside a solid and each face outside a shell is
// meshed apart, as ours derives its tolerance per item: surface models come
// over as shells, and their faces are meshed as ours meshes them. With no
// angle, BRepMesh keeps its own default angular deflection.
Occt occt(const fs::path& path, std::optional<double> angle = std::nullopt)
{
    Occt o;
    const double t0 = cpu_seconds();
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return o;
    reader.TransferRoots();
    for (int i = 1; i <= reader.NbShapes(); ++i) {
        const TopoDS_Shape shape = reader.Shape(i);
        for (TopExp_Explorer ex(shape, TopAbs_SOLID); ex.More(); ex.Next()) mesh_part(ex.Current(), angle);
        for (TopExp_Explorer ex(shape, TopAbs_SHELL, TopAbs_SOLID); ex.More(); ex.Next()) mesh_part(ex.Current(), angle);
        for (TopExp_Explorer ex(shape, TopAbs_FACE, TopAbs_SHELL); ex.More(); ex.Next()) mesh_part(ex.Current(), angle);
    }
    o.seconds = cpu_seconds() - t0;
    for (int i = 1; i <= reader.NbShapes(); ++i) o.triangles += occt_triangles(reader.Shape(i));
    o.ok = true;
    return o;
}

// The realize export uses as many threads as the process may run on, so the
// thread count is set through the processor affinity.
void realize_table(const fs::path& path)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) != 0) return;
    std::printf("  realize %-28s", path.filename().c_str());
    for (int threads : {1, 2, 4, 8}) {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < threads; ++cpu) {
            if (!CPU_ISSET(cpu, &all)) continue;
            CPU_SET(cpu, &some);
            ++taken;
        }
        sched_setaffinity(0, sizeof some, &some);
        MorvaldenDocument* doc = morvalden_open(path.c_str(), nullptr);
        if (doc) {
            const double t0 = now();
            morvalden_realize_meshes(doc, 0);
            std::printf(" %d: %7.3f s", threads, now() - t0);
            morvalden_close(doc);
        }
        sched_setaffinity(0, sizeof all, &all);
    }
    std::printf("\n");
}

void estimate_cost(const fs::path& path)
{
    const std::vector<std::uint8_t> bytes = bytes_of(path);
    morvalden::ReadResult r = morvalden::read_step_document(bytes, morvalden::test::builtin_step_registry(), false, false);
    auto* scene = std::get_if<LoadedScene>(&r);
    if (!scene) return;
    const double t0 = cpu_seconds();
    std::uint64_t total = 0;
    for (NodeIndex n = 0; n < scene->nodes.size(); ++n) total += scene->scene->triangle_estimate(n).value_or(0);
    std::printf("  estimate of all %zu nodes of %s: %.3f s, %llu triangles\n", scene->nodes.size(),
                path.filename().c_str(), cpu_seconds() - t0, static_cast<unsigned long long>(total));
}

// ---- fresh processes ----

// `run` in a child forked before this process read anything, so that every
// once-cache is as cold as in a program that opens one file; its two figures
// come back through a pipe ({-1, -1} when the child failed).
template <class Run>
std::pair<double, double> in_fresh_process(Run run)
{
    int fds[2];
    if (pipe(fds) != 0) return {-1, -1};
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return {-1, -1};
    }
    if (pid == 0) {
        close(fds[0]);
        const std::pair<double, double> figures = run();
        const double out[2] = {figures.first, figures.second};
        const ssize_t written = write(fds[1], out, sizeof out);
        _exit(written == static_cast<ssize_t>(sizeof out) ? 0 : 1);
    }
    close(fds[1]);
    double in[2] = {-1, -1};
    if (read(fds[0], in, sizeof in) != static_cast<ssize_t>(sizeof in)) in[0] = in[1] = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {in[0], in[1]};
}

void fresh_table(const std::vector<fs::path>& files, bool with_occt)
{
    std::printf("open + mesh in a fresh process, one thread, CPU seconds, best of 3\n%-34s %10s %10s %10s %9s\n",
                "file", "ours s", "ours open", "OCCT s", "ratio");
    for (const fs::path& path : files) {
        double ours_best = 1e300, open_best = 1e300, occt_best = 1e300;
        for (int k = 0; k < 3; ++k) {
            const auto [total, open] = in_fresh_process([&] {
                const Ours o = ours(path);
                return o.ok ? std::pair{o.seconds, o.open_seconds} : std::pair{-1.0, -1.0};
            });
            if (total >= 0) ours_best = std::min(ours_best, total);
            if (open >= 0) open_best = std::min(open_best, open);
            if (!with_occt) continue;
            const auto [theirs, unused] = in_fresh_process([&] {
                const Occt o = occt(path);
                return std::pair{o.ok ? o.seconds : -1.0, 0.0};
            });
            if (theirs >= 0) occt_best = std::min(occt_best, theirs);
        }
        const bool both = ours_best < 1e300 && occt_best < 1e300 && ours_best > 0;
        std::printf("%-34s %10.4f %10.4f %10.4f %9.2f\n", path.filename().c_str(), ours_best < 1e300 ? ours_best : 0.0,
                    open_best < 1e300 ? open_best : 0.0, occt_best < 1e300 ? occt_best : 0.0,
                    both ? occt_best / ours_best : 0.0);
    }
}

// OCCT again at the chord tolerance above with its angular deflection set to
// the 15 degrees by which our boundary refinement lets a surface normal turn
// along a chord (OCCT's own default is 0.5 radians): the same files, ours as
// timed above, to show how much of the gap is mesh density.
void matched_angle_table(const std::vector<fs::path>& runs, const std::vector<Ours>& our_runs)
{
    constexpr double kFifteenDegrees = 0.2617993877991494;
    std::printf("\nOCCT with a 15-degree angular deflection, one thread, CPU seconds\n%-34s %10s %10s %9s %10s %10s\n",
                "file", "ours s", "OCCT s", "ratio", "ours tris", "OCCT tris");
    double log_ratio_sum = 0;
    int ratio_count = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Ours& a = our_runs[i];
        Occt b = occt(runs[i], kFifteenDegrees);
        for (int r = repeats_for(b.seconds); b.ok && r > 0; --r)
            b.seconds = std::min(b.seconds, occt(runs[i], kFifteenDegrees).seconds);
        const bool both = a.ok && b.ok && a.seconds > 0 && b.seconds > 0;
        if (both) {
            log_ratio_sum += std::log(b.seconds / a.seconds);
            ++ratio_count;
        }
        std::printf("%-34s %10.4f %10.4f %9.1f %10llu %10llu\n", runs[i].filename().c_str(), a.seconds, b.seconds,
                    both ? b.seconds / a.seconds : 0.0, static_cast<unsigned long long>(a.triangles),
                    static_cast<unsigned long long>(b.triangles));
    }
    std::printf("geometric mean of the per-file ratios: %.2f over %d files\n",
                ratio_count > 0 ? std::exp(log_ratio_sum / ratio_count) : 0.0, ratio_count);
}

// ---- digest ----

using morvalden::bench::Digest;

void digest_face(Digest& d, const morvalden::GpuFace& f)
{
    d.list(f.outer_loop);
    d.value(f.inner_loops.size());
    for (const auto& loop : f.inner_loops) d.list(loop);
    d.value(f.edge_runs.size());
    for (const morvalden::EdgeRun& r : f.edge_runs) {
        d.value(r.edge_id.value_or(~0ull));
        d.value(r.loop_index);
        d.value(r.start);
        d.value(r.count);
    }
    d.value(f.uv_bounds);
    d.value(f.tolerance);
    d.value(f.reversed);
    const std::string_view kind = morvalden::surface_kind_name(f.surface);
    d.bytes(kind.data(), kind.size());
    // The surface through points on a grid over the face's rectangle.
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j) {
            const double u = f.uv_bounds.u_min + (f.uv_bounds.u_max - f.uv_bounds.u_min) * i / 4.0;
            const double v = f.uv_bounds.v_min + (f.uv_bounds.v_max - f.uv_bounds.v_min) * j / 4.0;
            d.value(morvalden::evaluate_surface_point(f.surface, u, v));
        }
}

// Meshes (made on `threads` threads), edge polylines and surfaces of every node.
std::string digest_of(const fs::path& path, unsigned threads)
{
    const std::vector<std::uint8_t> bytes = bytes_of(path);
    morvalden::ReadResult r = morvalden::read_step_document(bytes, morvalden::test::builtin_step_registry(), false, false);
    auto* scene = std::get_if<LoadedScene>(&r);
    if (!scene) return "failed";
    Digest meshes, edges, surfaces;
    morvalden::WorkPool pool(threads);
    std::vector<const morvalden::TriangleMesh*> made(scene->nodes.size());
    pool.for_each_index(made.size(), [&](std::size_t n) { made[n] = scene->scene->node_mesh_in_pool(n, pool); });
    for (NodeIndex n = 0; n < scene->nodes.size(); ++n) {
        if (const morvalden::TriangleMesh* m = made[n]) {
            meshes.list(m->positions);
            meshes.list(m->normals);
            meshes.list(m->uvs);
            meshes.list(m->colors);
            meshes.list(m->indices);
        }
        if (const morvalden::PolylineList* lines = scene->scene->edge_polylines(n)) {
            edges.value(lines->size());
            for (const auto& line : *lines) edges.list(line);
        }
        if (const morvalden::GpuFaceList* faces = scene->scene->surfaces(n)) {
            surfaces.value(faces->size());
            for (const morvalden::GpuFace& f : *faces) digest_face(surfaces, f);
        }
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "%016llx %016llx %016llx", static_cast<unsigned long long>(meshes.h),
                  static_cast<unsigned long long>(edges.h), static_cast<unsigned long long>(surfaces.h));
    return buf;
}

// ---- XCAF comparison ----

std::string label_name(const TDF_Label& label)
{
    Handle(TDataStd_Name) name;
    if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return "";
    return TCollection_AsciiString(name->Get()).ToCString();
}

std::string colour_text(const Quantity_Color& c)
{
    char buf[64];
    // sRGB components, as the file writes them.
    Standard_Real r, g, b;
    c.Values(r, g, b, Quantity_TOC_sRGB);
    std::snprintf(buf, sizeof buf, "(%.3f %.3f %.3f)", r, g, b);
    return buf;
}

void print_occt_label(const Handle(XCAFDoc_ShapeTool)& shapes, const Handle(XCAFDoc_ColorTool)& colours,
                      const TDF_Label& label, int depth, const gp_Trsf& placed)
{
    TDF_Label referred = label;
    gp_Trsf t = placed;
    if (XCAFDoc_ShapeTool::IsReference(label)) {
        XCAFDoc_ShapeTool::GetReferredShape(label, referred);
        t = placed * XCAFDoc_ShapeTool::GetLocation(label).Transformation();
    }
    Quantity_Color c;
    std::string colour;
    if (colours->GetColor(referred, XCAFDoc_ColorSurf, c) || colours->GetColor(referred, XCAFDoc_ColorGen, c) ||
        colours->GetColor(label, XCAFDoc_ColorSurf, c))
        colour = colour_text(c);
    const gp_XYZ o = t.TranslationPart();
    std::printf("  %*s%s \"%s\" at (%.3f %.3f %.3f) %s\n", depth * 2, "",
                XCAFDoc_ShapeTool::IsAssembly(referred) ? "assembly" : "part", label_name(referred).c_str(), o.X(),
                o.Y(), o.Z(), colour.c_str());
    if (XCAFDoc_ShapeTool::IsAssembly(referred)) {
        TDF_LabelSequence components;
        XCAFDoc_ShapeTool::GetComponents(referred, components);
        for (int i = 1; i <= components.Length(); ++i) print_occt_label(shapes, colours, components.Value(i), depth + 1, t);
    } else {
        // Per-face colours that differ from none.
        TDF_LabelSequence subs;
        shapes->GetSubShapes(referred, subs);
        std::map<std::string, int> counts;
        for (int i = 1; i <= subs.Length(); ++i)
            if (colours->GetColor(subs.Value(i), XCAFDoc_ColorSurf, c)) ++counts[colour_text(c)];
        for (const auto& [text, n] : counts) std::printf("  %*s  %d face(s) %s\n", depth * 2, "", n, text.c_str());
    }
}

void compare(const fs::path& path)
{
    std::printf("== %s\nOCCT XCAF:\n", path.filename().c_str());
    Handle(TDocStd_Document) doc;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", doc);
    STEPCAFControl_Reader reader;
    reader.SetColorMode(true);
    reader.SetNameMode(true);
    if (reader.ReadFile(path.c_str()) == IFSelect_RetDone && reader.Transfer(doc)) {
        Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
        Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(doc->Main());
        TDF_LabelSequence roots;
        shapes->GetFreeShapes(roots);
        for (int i = 1; i <= roots.Length(); ++i) print_occt_label(shapes, colours, roots.Value(i), 0, gp_Trsf());
    }
    std::printf("ours:\n");
    const std::vector<std::uint8_t> bytes = bytes_of(path);
    morvalden::ReadResult r = morvalden::read_step_document(bytes, morvalden::test::builtin_step_registry(), false, true);
    auto* scene = std::get_if<LoadedScene>(&r);
    if (!scene) return;
    // Depth first from the roots, as OCCT's tree is printed.
    std::vector<std::pair<NodeIndex, int>> stack;
    for (auto it = scene->roots.rbegin(); it != scene->roots.rend(); ++it) stack.push_back({*it, 0});
    while (!stack.empty()) {
        const auto [n, depth] = stack.back();
        stack.pop_back();
        const morvalden::SceneNode& node = scene->nodes[n];
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back({*it, depth + 1});
        std::string colour;
        if (!node.colours.empty()) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "(%.3f %.3f %.3f)", node.colours[0].r, node.colours[0].g, node.colours[0].b);
            colour = buf;
        }
        const morvalden::Vec3 o = node.transform.translation;
        std::printf("  %*s%s \"%s\" %s at (%.3f %.3f %.3f) %s%s\n", depth * 2, "", node.kind.c_str(),
                    node.name.c_str(), node.id.c_str(), o.x, o.y, o.z, colour.c_str(), node.visible ? "" : " hidden");
        if (!node.has_geometry || node.kind != "part") continue;
        const morvalden::TriangleMesh* mesh = scene->scene->node_mesh(n);
        if (!mesh || mesh->colors.empty()) continue;
        std::map<std::string, int> counts;
        for (const morvalden::Color4f& c : mesh->colors) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "(%.3f %.3f %.3f)", c.r, c.g, c.b);
            ++counts[buf];
        }
        for (const auto& [text, k] : counts) std::printf("  %*s  %d vertices %s\n", depth * 2, "", k, text.c_str());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    double synthetic_mb = 20;
    bool with_occt = true;
    bool realize_only = false;
    bool digest = false;
    bool fresh = false;
    int loops = 0;
    std::vector<fs::path> to_fresh;
    std::vector<fs::path> to_loop;
    std::vector<fs::path> to_compare;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ours-only") == 0) with_occt = false;
        else if (std::strcmp(argv[i], "--realize") == 0) realize_only = true;
        else if (std::strcmp(argv[i], "--digest") == 0) digest = true;
        else if (std::strcmp(argv[i], "--fresh") == 0) {
            fresh = true;
            while (i + 1 < argc && argv[i + 1][0] != '-') to_fresh.push_back(argv[++i]);
        }
        else if (std::strcmp(argv[i], "--loop") == 0 && i + 1 < argc) {
            loops = std::atoi(argv[++i]);
            while (i + 1 < argc && argv[i + 1][0] != '-') to_loop.push_back(argv[++i]);
        }
        else if (std::strcmp(argv[i], "--synthetic") == 0 && i + 1 < argc) synthetic_mb = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--compare") == 0) {
            while (i + 1 < argc && argv[i + 1][0] != '-') to_compare.push_back(argv[++i]);
        }
    }
    if (realize_only) {
        for (int i = 1; i < argc; ++i)
            if (argv[i][0] != '-') realize_table(argv[i]);
        return 0;
    }
    if (!to_compare.empty()) {
        for (const fs::path& p : to_compare) compare(p);
        return 0;
    }
    if (loops > 0) {
        for (const fs::path& p : to_loop) {
            double best = 1e300, best_open = 1e300;
            for (int k = 0; k < loops; ++k) {
                const Ours o = ours(p);
                best = std::min(best, o.seconds);
                best_open = std::min(best_open, o.open_seconds);
            }
            std::printf("%-34s best of %d: %.4f s, open %.4f s\n", p.filename().c_str(), loops, best, best_open);
        }
        return 0;
    }
    if (fresh && !to_fresh.empty()) {
        fresh_table(to_fresh, with_occt);
        return 0;
    }
    const std::vector<fs::path> files = morvalden::bench::step_corpus_files();
    if (fresh) {
        fresh_table(files, with_occt);
        return 0;
    }
    if (files.empty()) {
        std::fprintf(stderr, "no STEP corpus under %s\n", morvalden::bench::shared_folder().c_str());
        return 1;
    }
    const fs::path synthetic = morvalden::bench::synthetic_step_file("step_reader_synthetic_", synthetic_mb, files);
    std::vector<fs::path> runs = files;
    if (!synthetic.empty()) runs.push_back(synthetic);
    if (digest) {
        std::printf("%-34s %-16s %-16s %-16s %s\n", "file", "meshes", "edges", "surfaces", "threads 1 / 8");
        for (const fs::path& path : runs) {
            const std::string one = digest_of(path, 1);
            const std::string eight = digest_of(path, 8);
            std::printf("%-34s %s %s\n", path.filename().c_str(), one.c_str(), one == eight ? "same" : eight.c_str());
        }
        return 0;
    }

    // Ours first, so that the peak memory is ours alone.
    std::vector<Ours> our_runs;
    for (const fs::path& path : runs) our_runs.push_back(ours(path));
    const double our_peak = peak_mb();
    std::printf("open + mesh, one thread, CPU seconds\n%-34s %10s %10s %9s %10s %10s\n", "file", "ours s", "OCCT s",
                "ratio", "ours tris", "OCCT tris");
    double total_ours = 0, total_occt = 0;
    // The mean of the per-file ratios, so that one large file does not stand for the corpus.
    double log_ratio_sum = 0;
    int ratio_count = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const fs::path& path = runs[i];
        Ours& a = our_runs[i];
        Occt b = with_occt ? occt(path) : Occt{};
        // A file of a few milliseconds is timed again, both ways, and keeps its
        // best run: one run of it moves by whole steps of the clock's noise.
        for (int r = repeats_for(a.seconds); a.ok && r > 0; --r) a.seconds = std::min(a.seconds, ours(path).seconds);
        for (int r = repeats_for(b.seconds); b.ok && r > 0; --r) b.seconds = std::min(b.seconds, occt(path).seconds);
        if (a.ok && b.ok && a.seconds > 0 && b.seconds > 0) {
            log_ratio_sum += std::log(b.seconds / a.seconds);
            ++ratio_count;
        }
        std::printf("%-34s %10.4f %10.4f %9.1f %10llu %10llu\n", path.filename().c_str(), a.seconds, b.seconds,
                    a.ok && b.ok && a.seconds > 0 ? b.seconds / a.seconds : 0.0,
                    static_cast<unsigned long long>(a.triangles), static_cast<unsigned long long>(b.triangles));
        total_ours += a.seconds;
        total_occt += b.seconds;
    }
    std::printf("total: ours %.3f s, OCCT %.3f s, ratio %.1f\n", total_ours, total_occt,
                total_ours > 0 ? total_occt / total_ours : 0.0);
    std::printf("geometric mean of the per-file ratios: %.2f over %d files\n",
                ratio_count > 0 ? std::exp(log_ratio_sum / ratio_count) : 0.0, ratio_count);
    if (with_occt) matched_angle_table(runs, our_runs);
    std::printf("\nmorvalden_realize_meshes, wall seconds by thread count\n");
    for (const fs::path& path : runs) realize_table(path);
    std::printf("\nall-node triangle estimate\n");
    for (const fs::path& path : runs) estimate_cost(path);
    std::printf("\npeak resident memory after our open + mesh of every file: %.0f MB\n", our_peak);
    return 0;
}
