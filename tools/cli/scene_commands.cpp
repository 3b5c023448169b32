/*
 * Runs convert, view and show, and holds the meshing step that the mesh and collision reports
 * share. A document is opened, meshed by realize_with_progress and only then read, either to save
 * it or to copy its meshes into a viewer scene. During meshing a worker thread waits in the
 * library while the calling thread draws the progress and watches g_cancel, which the SIGINT
 * handler sets. run_scene_command answers -1 for other commands, so that run_cli can go on
 * looking.
 */
#include "scene_commands.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "export/mesh_formats.h"
#include "progress.h"

namespace morvalden::cli {
namespace {

// A signal handler may portably write little else than this type, so it only sets the flag and
// leaves the call to morvalden_cancel to the waiting loop.
volatile std::sig_atomic_t g_cancel = 0;

extern "C" void on_convert_interrupt(int) { g_cancel = 1; }

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string error_text(const char* text) { return text ? text : "unknown failure"; }

// The placed scene as one mesh: every placement's triangles under its
// transform, winding kept outward under mirroring transforms.
TriangleMesh merged_scene_mesh(MorvaldenDocument* doc)
{
    TriangleMesh merged;
    const std::uint32_t placements = morvalden_placement_count(doc);
    for (std::uint32_t p = 0; p < placements; ++p) {
        const MorvaldenMesh mesh = morvalden_node_mesh(doc, morvalden_placement_geometry(doc, p));
        if (!mesh.positions || !mesh.indices || mesh.vertex_count == 0) continue;
        std::array<double, 16> m{};
        morvalden_placement_transform(doc, p, m.data());
        const std::uint64_t base = merged.positions.size();
        if (base + mesh.vertex_count > 0xFFFFFFFFull) break;  // no index could name more vertices
        for (std::uint32_t v = 0; v < mesh.vertex_count; ++v) {
            // The matrix is stored by columns with the translation in elements 12 to 14: a pure
            // shift of 10 in x takes (1, 2, 3) to (11, 2, 3).
            const double x = mesh.positions[3 * v], y = mesh.positions[3 * v + 1], z = mesh.positions[3 * v + 2];
            merged.positions.push_back({m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                                        m[2] * x + m[6] * y + m[10] * z + m[14]});
        }
        // The determinant of the 3x3 part is negative for a mirroring transform, for example -1
        // when only x is negated.
        const double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9]) +
                           m[8] * (m[1] * m[6] - m[2] * m[5]);
        const bool reverse = det < 0.0;
        // Takes whole triples only: 7 indices give two triangles and the last index is ignored.
        for (std::uint32_t i = 0; i + 2 < mesh.index_count; i += 3) {
            const std::uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
            // An index past the mesh's own vertices would, once `base` is added, point at a vertex
            // of another placement or at none.
            if (a >= mesh.vertex_count || b >= mesh.vertex_count || c >= mesh.vertex_count) continue;
            // With a base of 100 the triangle 0, 1, 2 becomes 100, 101, 102, or 100, 102, 101 when
            // mirrored.
            const auto at = [base](std::uint32_t k) { return static_cast<std::uint32_t>(base + k); };
            merged.indices.insert(merged.indices.end(), {at(a), at(reverse ? c : b), at(reverse ? b : c)});
        }
    }
    return merged;
}

int show_command(const char* path, bool interactive, std::ostream& err, bool err_is_terminal)
{
    MorvaldenDocument* doc = morvalden_open(path, nullptr);
    if (!doc) {
        err << "morvalden: " << error_text(morvalden_last_error()) << '\n';
        return 1;
    }
    realize_with_progress(doc, err, err_is_terminal);
    MorvaldenViewerScene* scene = viewer_scene_of(doc, path, true);
    // The viewer scene holds copies, so the document can go before the drawing starts, which in
    // the interactive case lasts until the user quits.
    morvalden_close(doc);
    if (!scene) {
        err << "morvalden: " << error_text(morvalden_viewer_last_error()) << '\n';
        return 1;
    }
    const bool ok = interactive ? morvalden_viewer_view(scene, nullptr, nullptr) : morvalden_viewer_show(scene, nullptr);
    if (!ok) err << "morvalden: " << error_text(morvalden_viewer_last_error()) << '\n';
    morvalden_viewer_scene_free(scene);
    return ok ? 0 : 1;
}

}  // namespace

RealizeOutcome realize_with_progress(MorvaldenDocument* doc, std::ostream& progress, bool progress_is_terminal)
{
    ProgressReport report(progress, progress_is_terminal, "meshing");
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    RealizeOutcome outcome;
    // Cleared before the handler is installed, so that a Ctrl-C from an earlier run does not
    // cancel this one.
    g_cancel = 0;
    void (*previous)(int) = std::signal(SIGINT, on_convert_interrupt);
    std::thread worker([&] {
        const std::uint64_t meshed = morvalden_realize_meshes(doc, 0);
        // The count and `done` change under the lock, so the notification cannot slip in between
        // the waiting thread's test and its wait.
        const std::lock_guard guard(lock);
        outcome.meshed = meshed;
        done = true;
        ended.notify_one();
    });
    // Woken as soon as the run ends; until then every 50 ms to draw the bar
    // and to pass an interrupt on as a cancel.
    {
        std::unique_lock guard(lock);
        while (!ended.wait_for(guard, std::chrono::milliseconds(50), [&] { return done; })) {
            // The lock is free while the bar is drawn, so slow output does not keep the worker
            // from recording its end.
            guard.unlock();
            // The cancel follows Ctrl-C at the next tick and is repeated at each further tick
            // until the run ends.
            if (g_cancel) morvalden_cancel(doc);
            report.update(morvalden_realized(doc), morvalden_realize_total(doc));
            guard.lock();
        }
    }
    // The worker uses `lock`, `ended`, `done` and `outcome` by reference, so it must be over
    // before they go out of scope.
    worker.join();
    outcome.interrupted = g_cancel != 0;
    std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
    report.finish(morvalden_realized(doc), morvalden_realize_total(doc));
    return outcome;
}

ConvertTarget convert_target(std::string_view out_path)
{
    const std::size_t slash = out_path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? out_path : out_path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // Dots in directory names and a leading dot do not count: "out.d/model" and ".stl" give no
    // format, while "A.STL" gives "stl".
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string extension = lower(name.substr(dot + 1));
    if (extension == "gltf" || extension == "glb" || extension == "obj") return {extension, true};
    if (extension == "stl" || extension == "msh") return {extension, false};
    return {};
}

bool convert_document(MorvaldenDocument* doc, const char* out_path, std::ostream& err)
{
    const ConvertTarget target = convert_target(out_path);
    if (target.format.empty()) {
        err << "morvalden: cannot tell the output format from the name " << out_path
            << " (use .gltf, .glb, .obj, .stl or .msh)\n";
        return false;
    }
    if (target.whole_scene) {
        if (morvalden_scene_save(doc, out_path, target.format.c_str())) return true;
        err << "morvalden: " << error_text(morvalden_last_error()) << '\n';
        return false;
    }
    const MeshWriterRegistry writers = standard_mesh_writers();
    if (const auto error = save_mesh_with_writer(writers, merged_scene_mesh(doc), out_path, target.format)) {
        err << "morvalden: " << save_mesh_error_text(*error) << '\n';
        return false;
    }
    return true;
}

MorvaldenViewerScene* viewer_scene_of(MorvaldenDocument* doc, const std::string& title, bool edges)
{
    MorvaldenViewerScene* scene = morvalden_viewer_scene_new(title.c_str());
    if (!scene) return nullptr;
    const std::uint32_t placements = morvalden_placement_count(doc);
    for (std::uint32_t p = 0; p < placements; ++p) {
        const std::uint32_t node = morvalden_placement_geometry(doc, p);
        const MorvaldenMesh mesh = morvalden_node_mesh(doc, node);
        std::array<double, 16> transform{};
        morvalden_placement_transform(doc, p, transform.data());
        std::array<float, 4> colour{};
        // The colour of the placement's select node wins, then that of the geometry node; when
        // neither has one, null is passed instead of the array.
        bool coloured = morvalden_node_color(doc, morvalden_placement_select(doc, p), colour.data());
        if (!coloured) coloured = morvalden_node_color(doc, node, colour.data());
        bool ok = morvalden_viewer_scene_add_mesh(scene, mesh.positions, mesh.normals, mesh.vertex_count, mesh.indices,
                                                  mesh.index_count, transform.data(), coloured ? colour.data() : nullptr);
        if (ok && edges) {
            const MorvaldenPolylines lines = morvalden_node_edges(doc, node);
            if (lines.polyline_count > 0)
                ok = morvalden_viewer_scene_add_polylines(scene, lines.points, lines.point_count, lines.counts,
                                                          lines.polyline_count, transform.data(), nullptr);
        }
        // One refused mesh or edge set gives up the whole scene. It is freed here because the
        // caller receives only null.
        if (!ok) {
            morvalden_viewer_scene_free(scene);
            return nullptr;
        }
    }
    return scene;
}

int run_scene_command(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool err_is_terminal)
{
    (void)out;
    const std::string_view command = argc >= 2 ? argv[1] : "";
    if (command == "convert" && argc == 4) {
        // Tested before the file is opened, so a wrong name costs no meshing. convert_document is
        // called just to print the reason: with an empty format it returns before it touches the
        // null document.
        if (convert_target(argv[3]).format.empty()) {
            convert_document(nullptr, argv[3], err);
            return 2;
        }
        MorvaldenDocument* doc = morvalden_open(argv[2], nullptr);
        if (!doc) {
            err << "morvalden: " << error_text(morvalden_last_error()) << '\n';
            return 1;
        }
        realize_with_progress(doc, err, err_is_terminal);
        const bool ok = convert_document(doc, argv[3], err);
        morvalden_close(doc);
        return ok ? 0 : 1;
    }
    if (command == "view" && argc == 3) return show_command(argv[2], true, err, err_is_terminal);
    if (command == "show" && argc == 3) return show_command(argv[2], false, err, err_is_terminal);
    if (command == "show" && argc == 5 && std::string_view(argv[3]) == "--png") {
        err << "morvalden: show --png is not available: the viewer library has no way to draw into a file\n";
        return 1;
    }
    // Also reached by a known command with the wrong number of arguments, which then gets the
    // usage text from run_cli.
    return -1;
}

}  // namespace morvalden::cli
