// Opens and meshes IGES files with the reference modeller (its IGES reader's
// ReadFile and TransferRoots, then its incremental mesher) and with ours, side
// by side in one run, at the same chord tolerance: the corpus files, and a
// synthetic file of 100,000 entities made from bearing.iges by the writer of
// tools/iges_synth. Every measured run happens in a child process of its own,
// so each reports its own peak resident memory.
//
// Per file: the reference's and our single-threaded open + mesh times (wall
// clock and CPU time, the best of a few runs: on a shared machine the
// CPU time is the steadier figure, and the speed-up is taken from it), our
// parse rate (decoding and parsing the text into entities), and our bulk
// meshing of an opened document on 1, 2, 4 and 8 threads; totals and the
// geometric mean of the per-file speed-ups at the end.
//
// Bench only: this program links the reference's libraries; the Morvalden
// libraries never do.
//
//   build/bench/iges_mesh_compare [corpus folder] [runs per figure, 3]
//   build/bench/iges_mesh_compare --ours FILE [times]   (ours only, in process, for a profiler)
//   build/bench/iges_mesh_compare --parse FILE [times]  (our decoding and parsing alone, likewise)
//   build/bench/iges_mesh_compare --phases FILE [times] (our open + mesh split into its stages)
//   build/bench/iges_mesh_compare --digest FILE...      (a hash of every node's name, colours, attributes,
//                                                        mesh, curves, edges and isocurves, meshed on one
//                                                        thread and on a pool of eight: speed work must
//                                                        leave both unchanged)

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <IGESControl_Reader.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "capi/document/document.h"
#include "core/file_bytes.h"
#include "core/work_pool.h"
#include "capi/document/realize.h"
#include "bit_digest.h"
#include "corpus_files.h"
#include "iges_reader/iges_document.h"
#include "iges_reader/iges_face_brep.h"
#include "iges_reader/iges_parameters.h"
#include "iges_synth.h"

namespace fs = std::filesystem;
using namespace morvalden;

namespace {

constexpr std::uint64_t kSyntheticEntities = 100000;

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The process's CPU time, user and system, to the nanosecond: the tick-based
// user time of getrusage reads 0 for a run of a few milliseconds.
double cpu_seconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Wall and CPU time from its construction.
struct Stopwatch {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = cpu_seconds();
};

// The whole file, read as morvalden_open reads it (a character-by-character
// stream costs as much as parsing a large file).
std::vector<std::uint8_t> file_bytes(const fs::path& path)
{
    FileBytes read = read_whole_file(path.string());
    auto* bytes = std::get_if<std::vector<std::uint8_t>>(&read);
    return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

struct Run {
    double seconds = 0.0;
    double triangles = 0.0;
    double cpu_seconds = 0.0;
    double peak_mb = 0.0;  // filled by the parent from the child's resource use
};

void stop(const Stopwatch& watch, Run& run)
{
    run.seconds = seconds_since(watch.wall);
    run.cpu_seconds = cpu_seconds() - watch.cpu;
}

// Runs `measure` in a child process; its Run comes back through a pipe.
template <class F>
Run in_child(F&& measure)
{
    // Whatever stdout holds would be written again by the child.
    std::fflush(stdout);
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const Run r = measure();
        const double out[3] = {r.seconds, r.triangles, r.cpu_seconds};
        [[maybe_unused]] const auto written = ::write(fds[1], out, sizeof out);
        ::_exit(0);
    }
    ::close(fds[1]);
    double in[3] = {0.0, 0.0, 0.0};
    [[maybe_unused]] const auto got = ::read(fds[0], in, sizeof in);
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    return {in[0], in[1], in[2], static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The best of `runs` children: the least wall time and the least CPU time
// (each on its own), the largest peak.
template <class F>
Run best_of(int runs, F&& measure)
{
    Run best = in_child(measure);
    for (int i = 1; i < runs; ++i) {
        const Run r = in_child(measure);
        best.seconds = std::min(best.seconds, r.seconds);
        best.cpu_seconds = std::min(best.cpu_seconds, r.cpu_seconds);
        best.peak_mb = std::max(best.peak_mb, r.peak_mb);
    }
    return best;
}

double our_chord(const std::vector<std::uint8_t>& bytes)
{
    const auto decoded = decode_iges_text(bytes);
    const auto* file = std::get_if<IgesFile>(&decoded);
    return file ? IgesConversionSettings{}.relative_chord_tolerance * iges_model_size(*file) : 0.0;
}

Run reference_open_and_mesh(const fs::path& path, double chord)
{
    Run out;
    const Stopwatch watch;
    IGESControl_Reader reader;
    if (reader.ReadFile(path.string().c_str()) != IFSelect_RetDone) return out;
    reader.TransferRoots();
    const TopoDS_Shape shape = reader.OneShape();
    if (!shape.IsNull() && chord > 0.0) BRepMesh_IncrementalMesh mesher(shape, chord, Standard_False, 0.5, Standard_False);
    stop(watch, out);
    for (TopExp_Explorer fx(shape, TopAbs_FACE); fx.More(); fx.Next()) {
        TopLoc_Location loc;
        const Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(TopoDS::Face(fx.Current()), loc);
        if (!t.IsNull()) out.triangles += t->NbTriangles();
    }
    return out;
}

Run ours_single_threaded(const fs::path& path)
{
    Run out;
    const Stopwatch watch;
    const std::vector<std::uint8_t> bytes = file_bytes(path);
    ReadResult read = read_iges_document(bytes);
    if (auto* loaded = std::get_if<LoadedScene>(&read)) {
        for (NodeIndex i = 0; i < loaded->nodes.size(); ++i) {
            if (const TriangleMesh* m = loaded->scene->node_mesh(i)) out.triangles += static_cast<double>(m->triangle_count());
        }
    }
    stop(watch, out);
    return out;
}

Run ours_parse(const std::vector<std::uint8_t>& bytes)
{
    Run out;
    const Stopwatch watch;
    const auto decoded = decode_iges_text(bytes);
    stop(watch, out);
    if (const auto* file = std::get_if<IgesFile>(&decoded)) out.triangles = static_cast<double>(file->entities.size());
    return out;
}

Run ours_realize(const std::vector<std::uint8_t>& bytes, unsigned threads)
{
    Run out;
    ReadResult read = read_iges_document(bytes);
    auto* loaded = std::get_if<LoadedScene>(&read);
    if (!loaded) return out;
    std::unique_ptr<Document> doc = build_document(std::move(*loaded), *preset_convention(0, true), std::nullopt);
    const Stopwatch watch;
    const RealizeResult result = realize_meshes(*doc, nullptr, false, threads);
    stop(watch, out);
    out.triangles = static_cast<double>(result.meshed);
    return out;
}

// Our open + mesh of one file, again and again in this process, with nothing
// else running: what a profiler is pointed at.
int profile_ours(const char* path, const char* times_text)
{
    const long times = times_text ? std::max(1L, std::strtol(times_text, nullptr, 10)) : 1L;
    for (long i = 0; i < times; ++i) {
        const Run r = ours_single_threaded(path);
        std::printf("%s: %.1f ms, %.1f ms CPU, %.0f triangles\n", path, r.seconds * 1e3, r.cpu_seconds * 1e3,
                    r.triangles);
    }
    return 0;
}

// Our decoding and parsing of one file, again and again in this process.
int profile_parse(const char* path, const char* times_text)
{
    const long times = times_text ? std::max(1L, std::strtol(times_text, nullptr, 10)) : 1L;
    const std::vector<std::uint8_t> bytes = file_bytes(path);
    const double megabytes = static_cast<double>(bytes.size()) / 1e6;
    for (long i = 0; i < times; ++i) {
        const Run r = ours_parse(bytes);
        std::printf("%s: %.1f ms, %.1f ms CPU, %.0f MB/s, %.0f entities\n", path, r.seconds * 1e3, r.cpu_seconds * 1e3,
                    r.seconds > 0.0 ? megabytes / r.seconds : 0.0, r.triangles);
    }
    return 0;
}

// Our open + mesh in its stages, each timed on its own: decoding and parsing
// the text, building the document's nodes (curves drawn at once), preparing
// every surface node's face and B-rep, and meshing the prepared faces.
int profile_phases(const char* path, const char* times_text)
{
    const long times = times_text ? std::max(1L, std::strtol(times_text, nullptr, 10)) : 1L;
    const std::vector<std::uint8_t> bytes = file_bytes(path);
    const IgesConversionSettings settings;
    for (long i = 0; i < times; ++i) {
        double t[4] = {0, 0, 0, 0};
        double start = cpu_seconds();
        const auto decoded = decode_iges_text(bytes);
        t[0] = cpu_seconds() - start;
        start = cpu_seconds();
        ReadResult read = read_iges_document(bytes);
        t[1] = cpu_seconds() - start - t[0];
        const auto* file = std::get_if<IgesFile>(&decoded);
        if (!file || !std::get_if<LoadedScene>(&read)) return 1;
        start = cpu_seconds();
        std::vector<IgesNodeFace> faces;
        faces.reserve(file->entities.size());
        for (const IgesEntity& e : file->entities) {
            if (e.subordinate == 1 || e.subordinate == 3 || e.use_flag != 0 || !iges_serves_surface_node(e)) continue;
            if (std::optional<IgesNodeFace> f = iges_prepare_node_face(*file, e, settings)) faces.push_back(std::move(*f));
        }
        t[2] = cpu_seconds() - start;
        start = cpu_seconds();
        double triangles = 0.0, grid_seconds = 0.0;
        std::size_t grids = 0;
        for (const IgesNodeFace& f : faces) {
            const double face_start = cpu_seconds();
            if (const std::optional<TriangleMesh> m = iges_node_face_mesh(f, settings))
                triangles += static_cast<double>(m->triangle_count());
            if (f.free_surface || f.whole_surface) {
                grid_seconds += cpu_seconds() - face_start;
                ++grids;
            }
        }
        t[3] = cpu_seconds() - start;
        std::printf("%s: parse %.1f ms, nodes %.1f ms, faces %.1f ms (%zu), mesh %.1f ms (%.0f triangles; %zu grids "
                    "%.1f ms) CPU\n",
                    path, t[0] * 1e3, t[1] * 1e3, t[2] * 1e3, faces.size(), t[3] * 1e3, triangles, grids,
                    grid_seconds * 1e3);
    }
    return 0;
}

using morvalden::bench::Digest;

std::uint64_t document_digest(const LoadedScene& loaded, WorkPool* pool)
{
    const Scene& scene = *loaded.scene;
    const std::size_t nodes = loaded.nodes.size();
    if (pool) pool->for_each_index(nodes, [&](std::size_t i) { scene.node_mesh_in_pool(i, *pool); });
    Digest d;
    for (const std::string& diagnostic : loaded.diagnostics) d.text(diagnostic);
    for (NodeIndex i = 0; i < nodes; ++i) {
        const SceneNode& node = loaded.nodes[i];
        d.text(node.id);
        d.text(node.name);
        d.text(node.kind);
        d.list(node.colours);
        for (const Attribute& a : node.attributes) {
            d.text(a.name);
            if (const auto* v = std::get_if<std::int64_t>(&a.value.value)) d.bytes(v, sizeof *v);
        }
        const std::uint8_t flags[2] = {node.has_geometry, node.visible};
        d.bytes(flags, sizeof flags);
        const TriangleMesh* m = scene.node_mesh(i);
        const std::uint8_t present = m ? 1 : 0;
        d.bytes(&present, 1);
        if (m) {
            d.list(m->positions);
            d.list(m->normals);
            d.list(m->uvs);
            d.list(m->colors);
            d.list(m->indices);
        }
        d.optional_list(scene.curve_beziers(i));
        d.optional_list(scene.edge_beziers(i));
        if (const PolylineList* lines = scene.edge_polylines(i)) {
            for (const std::span<const Vec3> line : *lines) d.list(line);
        }
        d.optional_list(scene.isocurve_beziers(i));
        const std::uint64_t estimate = scene.triangle_estimate(i).value_or(~std::uint64_t{0});
        d.bytes(&estimate, sizeof estimate);
    }
    return d.h;
}

int print_digests(int argc, char** argv)
{
    WorkPool pool(8);
    for (int i = 2; i < argc; ++i) {
        const std::vector<std::uint8_t> bytes = file_bytes(argv[i]);
        ReadResult one = read_iges_document(bytes);
        ReadResult eight = read_iges_document(bytes);
        auto* a = std::get_if<LoadedScene>(&one);
        auto* b = std::get_if<LoadedScene>(&eight);
        const std::string name = fs::path(argv[i]).filename().string();
        if (!a || !b) {
            std::printf("%-24s unreadable\n", name.c_str());
            continue;
        }
        const std::uint64_t serial = document_digest(*a, nullptr);
        const std::uint64_t pooled = document_digest(*b, &pool);
        std::printf("%-24s %016llx %s\n", name.c_str(), static_cast<unsigned long long>(serial),
                    serial == pooled ? "same on 8 threads" : "DIFFERS on 8 threads");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string_view(argv[1]) == "--digest") return print_digests(argc, argv);
    if (argc >= 3 && std::string_view(argv[1]) == "--phases") return profile_phases(argv[2], argc > 3 ? argv[3] : nullptr);
    if (argc >= 3 && std::string_view(argv[1]) == "--ours") return profile_ours(argv[2], argc > 3 ? argv[3] : nullptr);
    if (argc >= 3 && std::string_view(argv[1]) == "--parse") return profile_parse(argv[2], argc > 3 ? argv[3] : nullptr);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<fs::path> files = morvalden::bench::iges_corpus_files(argc > 1 ? 2 : 1, argv);
    if (files.empty()) return 1;
    const fs::path synthetic = fs::temp_directory_path() / ("morvalden-iges-synthetic-" + std::to_string(::getpid()) + ".igs");
    for (const fs::path& f : files) {
        if (f.filename() == "bearing.iges" && write_synthetic_iges(synthetic.string(), kSyntheticEntities, f.string()))
            files.push_back(synthetic);
    }

    std::printf("%d runs per figure, the best taken; speed-up x from CPU time, wall x beside it\n", runs);
    std::printf("%-16s %6s %9s %8s %8s %8s %8s %6s %6s %9s %7s %7s %7s %7s %7s %7s %8s %8s\n", "file", "MB", "chord",
                "ref ms", "ours ms", "ref cpu", "our cpu", "x", "wall x", "parse MB/s", "1 thr", "2 thr", "4 thr",
                "8 thr", "ref MB", "our MB", "ref tri", "our tri");
    double ref_total = 0.0, our_total = 0.0, log_speedup = 0.0;
    int speedups = 0;
    for (const fs::path& path : files) {
        const std::vector<std::uint8_t> bytes = file_bytes(path);
        const double megabytes = static_cast<double>(bytes.size()) / 1e6;
        const double chord = our_chord(bytes);
        const Run ref = best_of(runs, [&] { return reference_open_and_mesh(path, chord); });
        const Run ours = best_of(runs, [&] { return ours_single_threaded(path); });
        const Run parse = best_of(runs, [&] { return ours_parse(bytes); });
        double realize[4];
        const unsigned thread_counts[4] = {1, 2, 4, 8};
        for (int k = 0; k < 4; ++k) realize[k] = best_of(runs, [&] { return ours_realize(bytes, thread_counts[k]); }).seconds;
        ref_total += ref.cpu_seconds;
        our_total += ours.cpu_seconds;
        const double speedup = ours.cpu_seconds > 0.0 ? ref.cpu_seconds / ours.cpu_seconds : 0.0;
        const double wall_speedup = ours.seconds > 0.0 ? ref.seconds / ours.seconds : 0.0;
        if (speedup > 0.0) {
            log_speedup += std::log(speedup);
            ++speedups;
        }
        const std::string name = path == synthetic ? "synthetic 100k" : path.filename().string();
        std::printf("%-16s %6.2f %9.3g %8.1f %8.1f %8.1f %8.1f %6.2f %6.2f %9.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f "
                    "%8.0f %8.0f\n",
                    name.c_str(), megabytes, chord, ref.seconds * 1e3, ours.seconds * 1e3, ref.cpu_seconds * 1e3,
                    ours.cpu_seconds * 1e3, speedup, wall_speedup,
                    parse.seconds > 0.0 ? megabytes / parse.seconds : 0.0, realize[0] * 1e3, realize[1] * 1e3,
                    realize[2] * 1e3, realize[3] * 1e3, ref.peak_mb, ours.peak_mb, ref.triangles, ours.triangles);
    }
    std::printf("total CPU: reference %.1f ms, ours single-threaded %.1f ms, %.2fx; geometric mean of the per-file "
                "speed-ups %.2fx\n",
                ref_total * 1e3, our_total * 1e3, our_total > 0.0 ? ref_total / our_total : 0.0,
                speedups > 0 ? std::exp(log_speedup / speedups) : 0.0);
    std::error_code ignored;
    fs::remove(synthetic, ignored);
    return 0;
}
