// Opens and meshes IGES files with the reference modeller (its IGES reader's
// ReadFile and TransferRoots, then its incremental mesher) and with ours, side
// by side in one run, at the same chord tolerance: the corpus files, and a
// synthetic file of 100,000 entities made from bearing.iges by the writer of
// tools/iges_synth. Every measured run happens in a child process of its own,
// so each reports its own peak resident memory.
//
// Per file: the reference's and our single-threaded open + mesh times, our
// parse rate (decoding and parsing the text into entities), and our bulk
// meshing of an opened document on 1, 2, 4 and 8 threads; totals and the
// geometric mean of the per-file speed-ups at the end.
//
// Bench only: this program links the reference's libraries; the Morvalden
// libraries never do.
//
//   build/bench/iges_mesh_compare [corpus folder]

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

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capi/document/document.h"
#include "capi/document/realize.h"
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

// One read of the whole file, as a host would do it (a character-by-character
// stream costs as much as parsing a large file).
std::vector<std::uint8_t> file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (!in || error) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

struct Run {
    double seconds = 0.0;
    double triangles = 0.0;
    double peak_mb = 0.0;  // filled by the parent from the child's resource use
};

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
        const double out[2] = {r.seconds, r.triangles};
        [[maybe_unused]] const auto written = ::write(fds[1], out, sizeof out);
        ::_exit(0);
    }
    ::close(fds[1]);
    double in[2] = {0.0, 0.0};
    [[maybe_unused]] const auto got = ::read(fds[0], in, sizeof in);
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    return {in[0], in[1], static_cast<double>(usage.ru_maxrss) / 1024.0};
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
    const auto t0 = std::chrono::steady_clock::now();
    IGESControl_Reader reader;
    if (reader.ReadFile(path.string().c_str()) != IFSelect_RetDone) return out;
    reader.TransferRoots();
    const TopoDS_Shape shape = reader.OneShape();
    if (!shape.IsNull() && chord > 0.0) BRepMesh_IncrementalMesh mesher(shape, chord, Standard_False, 0.5, Standard_False);
    out.seconds = seconds_since(t0);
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
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<std::uint8_t> bytes = file_bytes(path);
    ReadResult read = read_iges_document(bytes);
    if (auto* loaded = std::get_if<LoadedScene>(&read)) {
        for (NodeIndex i = 0; i < loaded->nodes.size(); ++i) {
            if (const TriangleMesh* m = loaded->scene->node_mesh(i)) out.triangles += static_cast<double>(m->triangle_count());
        }
    }
    out.seconds = seconds_since(t0);
    return out;
}

Run ours_parse(const std::vector<std::uint8_t>& bytes)
{
    Run out;
    const auto t0 = std::chrono::steady_clock::now();
    const auto decoded = decode_iges_text(bytes);
    out.seconds = seconds_since(t0);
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
    const auto t0 = std::chrono::steady_clock::now();
    const RealizeResult result = realize_meshes(*doc, nullptr, false, threads);
    out.seconds = seconds_since(t0);
    out.triangles = static_cast<double>(result.meshed);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<fs::path> files = morvalden::bench::iges_corpus_files(argc, argv);
    if (files.empty()) return 1;
    const fs::path synthetic = fs::temp_directory_path() / ("morvalden-iges-synthetic-" + std::to_string(::getpid()) + ".igs");
    for (const fs::path& f : files) {
        if (f.filename() == "bearing.iges" && write_synthetic_iges(synthetic.string(), kSyntheticEntities, f.string()))
            files.push_back(synthetic);
    }

    std::printf("%-20s %8s %9s %9s %9s %7s %9s %8s %8s %8s %8s %8s %8s %9s %9s\n", "file", "MB", "chord", "ref ms",
                "ours ms", "x", "parse MB/s", "1 thr", "2 thr", "4 thr", "8 thr", "ref MB", "ours MB", "ref tri",
                "our tri");
    double ref_total = 0.0, our_total = 0.0, log_speedup = 0.0;
    for (const fs::path& path : files) {
        const std::vector<std::uint8_t> bytes = file_bytes(path);
        const double megabytes = static_cast<double>(bytes.size()) / 1e6;
        const double chord = our_chord(bytes);
        const Run ref = in_child([&] { return reference_open_and_mesh(path, chord); });
        const Run ours = in_child([&] { return ours_single_threaded(path); });
        const Run parse = in_child([&] { return ours_parse(bytes); });
        double realize[4];
        const unsigned thread_counts[4] = {1, 2, 4, 8};
        for (int k = 0; k < 4; ++k) realize[k] = in_child([&] { return ours_realize(bytes, thread_counts[k]); }).seconds;
        ref_total += ref.seconds;
        our_total += ours.seconds;
        const double speedup = ours.seconds > 0.0 ? ref.seconds / ours.seconds : 0.0;
        log_speedup += std::log(speedup);
        const std::string name = path == synthetic ? "synthetic 100k" : path.filename().string();
        std::printf("%-20s %8.2f %9.3g %9.1f %9.1f %7.2f %9.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %9.0f %9.0f\n",
                    name.c_str(), megabytes, chord, ref.seconds * 1e3, ours.seconds * 1e3, speedup,
                    parse.seconds > 0.0 ? megabytes / parse.seconds : 0.0, realize[0] * 1e3, realize[1] * 1e3,
                    realize[2] * 1e3, realize[3] * 1e3, ref.peak_mb, ours.peak_mb, ref.triangles, ours.triangles);
    }
    std::printf("total: reference %.1f ms, ours single-threaded %.1f ms, %.2fx; geometric mean of the per-file "
                "speed-ups %.2fx\n",
                ref_total * 1e3, our_total * 1e3, our_total > 0.0 ? ref_total / our_total : 0.0,
                std::exp(log_speedup / static_cast<double>(files.size())));
    std::error_code ignored;
    fs::remove(synthetic, ignored);
    return 0;
}
