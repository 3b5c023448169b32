// Opens and meshes every .brep file of the shared corpus (both folders: the
// .brep files and the STEP and IGES models written as .brep) with the
// reference modeller and with ours, side by side in one run, at the same
// chord tolerance (ours, from each file's largest meshed B-rep; the reference
// takes it as its linear deflection, with its angular deflection of 0.5).
//
// Per file, each the best of three runs (processor time for reading and one
// core, wall time for all cores):
//   read      reading alone: the reference's BRepTools::Read against our read
//             (parse and conversion into B-reps, which ours does at read time);
//   one core  read and mesh every shape on the calling thread, both serial;
//   all cores the reference's mesher with its parallel switch on, against our
//             C interface's open and bulk meshing on every processor;
// with the triangles each makes and the peak memory each adds while reading
// and meshing on one core. Every measurement runs in a child process of its
// own, so that its peak resident size is its own and no run warms the next.
// The summary gives totals and the geometric mean of per-file speed ratios
// (ours over the reference) over the files where the reference takes at least
// 5 ms.
//
// Bench only: this program links the reference's libraries; the Morvalden
// libraries never do.
//
//   build/bench/brep_mesh_compare [corpus folder...]   (default: both folders of
//                                                       $MORVALDEN_SHARED/corpus)
//   build/bench/brep_mesh_compare --ours-serial FILE    (one serial run of ours, for a profiler)
//   build/bench/brep_mesh_compare --all-cores FILE [ours]
//                                                      (open and bulk meshing on every processor, ours
//                                                       and the reference's or ours alone, five runs
//                                                       each, wall times; for a profiler or a quick figure)
//   build/bench/brep_mesh_compare --digest FILE...      (a hash of every node's mesh and edges, meshed
//                                                       on one thread and on a pool of eight: speed
//                                                       work must leave both unchanged)

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bit_digest.h"
#include "corpus_files.h"
#include "morvalden/morvalden.h"
#include "occ_brep_reader/occ_brep_document.h"
#include "occ_brep_reader/occ_brep_model.h"
#include "occ_brep_reader/occ_brep_node_builders.h"
#include "core/work_pool.h"

namespace fs = std::filesystem;
using namespace morvalden;

namespace {

using Bytes = std::vector<std::uint8_t>;

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double processor_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Serial runs count the processor time they take, so that other work on a
// shared machine does not count against either side; runs on every core count
// the time on the wall, which is what their threads save.
enum class Clock { processor, wall };

// The chord tolerance ours meshes the file's largest B-rep with; 0 when none.
double file_chord_tolerance(const Bytes& bytes)
{
    auto read = read_occ_brep_model(bytes);
    const auto* model = std::get_if<OccBrepModel>(&read);
    if (!model) return 0.0;
    double size = 0.0;
    for (const OccDocumentNode& n : model->nodes) {
        if (const auto* g = std::get_if<OccBrepGeometry>(&n.geometry)) size = std::max(size, g->size());
    }
    return size > 0.0 ? occ_brep_mesh_lengths(size).chord_tolerance : 0.0;
}

TopoDS_Shape reference_read(const Bytes& bytes)
{
    TopoDS_Shape shape;
    BRep_Builder builder;
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    BRepTools::Read(shape, stream, builder);
    return shape;
}

std::uint64_t reference_triangles(const TopoDS_Shape& shape)
{
    std::uint64_t triangles = 0;
    for (TopExp_Explorer fx(shape, TopAbs_FACE); fx.More(); fx.Next()) {
        TopLoc_Location loc;
        const Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(TopoDS::Face(fx.Current()), loc);
        if (!t.IsNull()) triangles += static_cast<std::uint64_t>(t->NbTriangles());
    }
    return triangles;
}

std::uint64_t reference_open_and_mesh(const Bytes& bytes, double chord, bool parallel)
{
    TopoDS_Shape shape = reference_read(bytes);
    if (chord > 0.0 && !shape.IsNull())
        BRepMesh_IncrementalMesh mesher(shape, chord, Standard_False, 0.5, parallel ? Standard_True : Standard_False);
    return reference_triangles(shape);
}

std::uint64_t ours_read(const Bytes& bytes)
{
    ReadResult read = read_occ_brep_document(bytes);
    const auto* loaded = std::get_if<LoadedScene>(&read);
    return loaded ? loaded->nodes.size() : 0;
}

std::uint64_t ours_serial(const Bytes& bytes)
{
    std::uint64_t triangles = 0;
    ReadResult read = read_occ_brep_document(bytes);
    if (auto* loaded = std::get_if<LoadedScene>(&read)) {
        for (NodeIndex i = 0; i < loaded->nodes.size(); ++i) {
            if (!loaded->nodes[i].has_geometry) continue;
            if (const TriangleMesh* m = loaded->scene->node_mesh(i)) triangles += m->triangle_count();
        }
    }
    return triangles;
}

std::uint64_t ours_all_cores(const Bytes& bytes)
{
    MorvaldenDocument* doc = morvalden_open_memory(bytes.data(), bytes.size(), "brep", nullptr);
    if (!doc) return 0;
    morvalden_realize_meshes(doc, 0);
    std::uint64_t triangles = 0;
    for (std::uint32_t i = 0; i < morvalden_node_count(doc); ++i) {
        if (!morvalden_node_is_meshed(doc, i)) continue;
        const std::int64_t t = morvalden_node_triangle_estimate(doc, i);
        if (t > 0) triangles += static_cast<std::uint64_t>(t);
    }
    morvalden_close(doc);
    return triangles;
}

std::string name_of(const fs::path& path);
Bytes file_bytes(const fs::path& path);

using morvalden::bench::Digest;

std::uint64_t scene_digest(const Scene& scene, std::size_t nodes, WorkPool* pool)
{
    if (pool) pool->for_each_index(nodes, [&](std::size_t i) { scene.node_mesh_in_pool(i, *pool); });
    Digest d;
    for (NodeIndex i = 0; i < nodes; ++i) {
        const TriangleMesh* m = scene.node_mesh(i);
        const std::uint8_t present = m ? 1 : 0;
        d.bytes(&present, 1);
        if (!m) continue;
        d.list(m->positions);
        d.list(m->normals);
        d.list(m->uvs);
        d.list(m->indices);
        if (const PolylineList* lines = scene.edge_polylines(i)) {
            for (const std::span<const Vec3> line : *lines) d.list(line);
        }
    }
    return d.h;
}

int print_digests(int argc, char** argv)
{
    WorkPool pool(8);
    for (int i = 2; i < argc; ++i) {
        const Bytes bytes = file_bytes(argv[i]);
        ReadResult one = read_occ_brep_document(bytes);
        ReadResult eight = read_occ_brep_document(bytes);
        auto* a = std::get_if<LoadedScene>(&one);
        auto* b = std::get_if<LoadedScene>(&eight);
        if (!a || !b) {
            std::printf("%-24s unreadable\n", name_of(argv[i]).c_str());
            continue;
        }
        const std::uint64_t serial = scene_digest(*a->scene, a->nodes.size(), nullptr);
        const std::uint64_t pooled = scene_digest(*b->scene, b->nodes.size(), &pool);
        std::printf("%-24s %016llx %s\n", name_of(argv[i]).c_str(), static_cast<unsigned long long>(serial),
                    serial == pooled ? "same on 8 threads" : "DIFFERS on 8 threads");
    }
    return 0;
}

struct Measure {
    double seconds = 0.0;        // best of the runs
    std::uint64_t triangles = 0;  // of the last run
    double peak_mb = 0.0;        // resident memory the runs added, at their peak
    bool ok = false;
};

long resident_kb()
{
    std::ifstream statm("/proc/self/statm");
    long pages_total = 0, pages_resident = 0;
    statm >> pages_total >> pages_resident;
    return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `work` `runs` times in a child process; the child sends back the best
// time and the triangles, the parent reads the child's peak resident size.
Measure measure_in_child(const std::function<std::uint64_t()>& work, int runs, Clock clock)
{
    Measure out;
    int fds[2];
    if (pipe(fds) != 0) return out;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return out;
    if (pid == 0) {
        close(fds[0]);
        struct {
            double seconds;
            std::uint64_t triangles;
            long start_kb;
        } report{1e300, 0, resident_kb()};
        for (int r = 0; r < runs; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            const double p0 = processor_seconds();
            report.triangles = work();
            const double took = clock == Clock::wall ? seconds_since(t0) : processor_seconds() - p0;
            report.seconds = std::min(report.seconds, took);
        }
        const ssize_t written = write(fds[1], &report, sizeof report);
        _exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
    }
    close(fds[1]);
    struct {
        double seconds;
        std::uint64_t triangles;
        long start_kb;
    } report{};
    const ssize_t got = read(fds[0], &report, sizeof report);
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    if (got != static_cast<ssize_t>(sizeof report) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return out;
    out.seconds = report.seconds;
    out.triangles = report.triangles;
    out.peak_mb = static_cast<double>(std::max(usage.ru_maxrss - report.start_kb, 0L)) / 1024.0;
    out.ok = true;
    return out;
}

struct Ratios {
    double log_sum = 0.0;
    int count = 0;
    double ref_total = 0.0;
    double our_total = 0.0;

    void add(const Measure& ref, const Measure& ours)
    {
        ref_total += ref.seconds;
        our_total += ours.seconds;
        if (ref.seconds >= 0.005 && ours.seconds > 0.0) {
            log_sum += std::log(ref.seconds / ours.seconds);
            ++count;
        }
    }
    double geometric_mean() const { return count > 0 ? std::exp(log_sum / count) : 0.0; }
    double total_ratio() const { return our_total > 0.0 ? ref_total / our_total : 0.0; }
};

std::string name_of(const fs::path& path)
{
    std::string name = path.filename().string();
    if (name.size() > 24) name = name.substr(0, 21) + "...";
    return name;
}

double speed(const Measure& ref, const Measure& ours) { return ours.seconds > 0.0 ? ref.seconds / ours.seconds : 0.0; }

Bytes file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--digest") == 0) return print_digests(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--ours-serial") == 0) {
        const Bytes bytes = file_bytes(argv[2]);
        std::printf("%llu triangles\n", static_cast<unsigned long long>(ours_serial(bytes)));
        return 0;
    }
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--all-cores") == 0) {
        const Bytes bytes = file_bytes(argv[2]);
        const bool with_reference = argc == 3 || std::strcmp(argv[3], "ours") != 0;
        const double chord = file_chord_tolerance(bytes);
        for (int r = 0; r < 5; ++r) {
            auto t0 = std::chrono::steady_clock::now();
            const std::uint64_t ours = ours_all_cores(bytes);
            const double our_s = seconds_since(t0);
            t0 = std::chrono::steady_clock::now();
            const std::uint64_t ref = with_reference ? reference_open_and_mesh(bytes, chord, true) : 0;
            const double ref_s = with_reference ? seconds_since(t0) : 0.0;
            std::printf("ours %8.2f ms %9llu triangles | reference %8.2f ms %9llu triangles | speed %5.2f\n",
                        our_s * 1e3, static_cast<unsigned long long>(ours), ref_s * 1e3,
                        static_cast<unsigned long long>(ref), our_s > 0.0 ? ref_s / our_s : 0.0);
        }
        return 0;
    }
    std::vector<fs::path> files;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            char* one[] = {argv[0], argv[i]};
            const std::vector<fs::path> more = morvalden::bench::brep_corpus_files(2, one);
            files.insert(files.end(), more.begin(), more.end());
        }
    } else {
        const char* env = std::getenv("MORVALDEN_SHARED");
        const fs::path shared =
            (env && *env ? fs::path(env) : fs::path(MORVALDEN_SOURCE_DIR) / ".." / "shared") / "corpus";
        for (const char* folder : {"brep", "brep-converted"}) {
            const std::string dir = (shared / folder).string();
            char* one[] = {argv[0], const_cast<char*>(dir.c_str())};
            const std::vector<fs::path> more = morvalden::bench::brep_corpus_files(2, one);
            files.insert(files.end(), more.begin(), more.end());
        }
    }
    if (files.empty()) return 1;
    constexpr int kRuns = 3;
    const unsigned processors = std::max(1u, static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN)));
    std::printf("best of %d runs; times in ms; speed = reference time / our time; read and one core: processor "
                "time; all cores: wall time on %u processors\n",
                kRuns, processors);
    std::printf("%-24s %9s | %8s %8s %6s | %8s %8s %6s | %8s %8s %6s | %8s %8s | %7s %7s\n", "file", "chord",
                "ref rd", "our rd", "speed", "ref 1c", "our 1c", "speed", "ref all", "our all", "speed", "ref tri",
                "our tri", "ref MB", "our MB");
    Ratios read_ratios, serial_ratios, parallel_ratios;
    std::uint64_t ref_triangles = 0, our_triangles = 0;
    double ref_peak = 0.0, our_peak = 0.0;
    for (const fs::path& path : files) {
        const Bytes bytes = file_bytes(path);
        const double chord = file_chord_tolerance(bytes);
        const Clock cpu = Clock::processor;
        const Measure ref_read =
            measure_in_child([&] { return reference_read(bytes).IsNull() ? 0u : 1u; }, kRuns, cpu);
        const Measure our_read = measure_in_child([&] { return ours_read(bytes); }, kRuns, cpu);
        const Measure ref_serial =
            measure_in_child([&] { return reference_open_and_mesh(bytes, chord, false); }, kRuns, cpu);
        const Measure our_serial = measure_in_child([&] { return ours_serial(bytes); }, kRuns, cpu);
        const Measure ref_parallel =
            measure_in_child([&] { return reference_open_and_mesh(bytes, chord, true); }, kRuns, Clock::wall);
        const Measure our_parallel = measure_in_child([&] { return ours_all_cores(bytes); }, kRuns, Clock::wall);
        if (!(ref_read.ok && our_read.ok && ref_serial.ok && our_serial.ok && ref_parallel.ok && our_parallel.ok)) {
            std::printf("%-24s a run failed\n", name_of(path).c_str());
            continue;
        }
        read_ratios.add(ref_read, our_read);
        serial_ratios.add(ref_serial, our_serial);
        parallel_ratios.add(ref_parallel, our_parallel);
        ref_triangles += ref_serial.triangles;
        our_triangles += our_serial.triangles;
        ref_peak = std::max(ref_peak, ref_serial.peak_mb);
        our_peak = std::max(our_peak, our_serial.peak_mb);
        std::printf(
            "%-24s %9.3e | %8.2f %8.2f %6.2f | %8.2f %8.2f %6.2f | %8.2f %8.2f %6.2f | %8llu %8llu | %7.1f %7.1f\n",
            name_of(path).c_str(), chord, ref_read.seconds * 1e3, our_read.seconds * 1e3, speed(ref_read, our_read),
            ref_serial.seconds * 1e3, our_serial.seconds * 1e3, speed(ref_serial, our_serial),
            ref_parallel.seconds * 1e3, our_parallel.seconds * 1e3, speed(ref_parallel, our_parallel),
            static_cast<unsigned long long>(ref_serial.triangles),
            static_cast<unsigned long long>(our_serial.triangles), ref_serial.peak_mb, our_serial.peak_mb);
    }
    std::printf("%-24s %9s | %8.1f %8.1f %6s | %8.1f %8.1f %6s | %8.1f %8.1f %6s | %8llu %8llu | %7.1f %7.1f\n",
                "total (peak: largest)", "", read_ratios.ref_total * 1e3, read_ratios.our_total * 1e3, "",
                serial_ratios.ref_total * 1e3, serial_ratios.our_total * 1e3, "", parallel_ratios.ref_total * 1e3,
                parallel_ratios.our_total * 1e3, "", static_cast<unsigned long long>(ref_triangles),
                static_cast<unsigned long long>(our_triangles), ref_peak, our_peak);
    std::printf("speed, ours over the reference   geometric mean (files where the reference takes >= 5 ms)   total\n");
    std::printf("  read                           %6.2fx over %2d files                                     %6.2fx\n",
                read_ratios.geometric_mean(), read_ratios.count, read_ratios.total_ratio());
    std::printf("  one core                       %6.2fx over %2d files                                     %6.2fx\n",
                serial_ratios.geometric_mean(), serial_ratios.count, serial_ratios.total_ratio());
    std::printf("  all cores                      %6.2fx over %2d files                                     %6.2fx\n",
                parallel_ratios.geometric_mean(), parallel_ratios.count, parallel_ratios.total_ratio());
    return 0;
}
