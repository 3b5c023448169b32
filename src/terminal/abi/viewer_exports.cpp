// The C boundary of morvalden-terminal: every export catches everything, so no
// failure (out of memory included) crosses into the host; failures become the
// calling thread's last error.
#include "morvalden/morvalden_terminal.h"
#include "terminal/abi/export_guard.h"
#include "terminal/abi/last_error.h"
#include "terminal/abi/view_options.h"
#include "terminal/scene/scene_append.h"
#include "terminal/term/posix_terminal.h"
#include "terminal/term/terminal_probe.h"
#include "terminal/view/draw_frame.h"
#include "terminal/view/interactive_loop.h"

// The C++ scene behind the opaque handle. It sits outside the namespace so that the extern "C"
// signatures name this same type.
struct MorvaldenViewerScene {
    morvalden::terminal::ViewerScene scene;
};

namespace morvalden::terminal {
namespace {

// Draws a single frame without an interactive loop. The terminal is queried first because
// draw_frame takes the probe as an argument.
bool show(MorvaldenViewerScene* scene, const MorvaldenViewOptions* options)
{
    const ViewSettings settings = read_view_options(options_intake(options));
    PosixTerminal backend;
    const TerminalProbe probe = query_terminal(backend, graphics_mode_from_env(settings.mode));
    // A NaN or infinite angle from the host arrives here as nullopt, so azimuth and elevation fall
    // back to their defaults independently.
    const TerminalError error = draw_frame(scene->scene, settings, backend, settings.azimuth.value_or(kDefaultAzimuth),
                                           settings.elevation.value_or(kDefaultElevation), probe);
    if (error) return failed(*error);
    return true;
}

bool view(MorvaldenViewerScene* scene, const MorvaldenViewOptions* options, MorvaldenViewOptions* out)
{
    // Kept as a copy because it serves twice: for the settings now and as the base of the
    // write-back after the loop. It also lets out point to the same record as options.
    const MorvaldenViewOptions intake = options_intake(options);
    const ViewSettings settings = read_view_options(intake);
    // Declared outside the inner scope so that the error and camera outlive the backend.
    ViewOutcome outcome;
    {
        PosixTerminal backend;
        outcome = interactive_loop(scene->scene, settings, backend);
    }  // the terminal is restored before anything is reported
    // A failed view returns before the write-back, so out keeps its old contents.
    if (outcome.error) return failed(*outcome.error);
    write_back_options(out, intake, outcome.camera);
    return true;
}

}  // namespace
}  // namespace morvalden::terminal

using namespace morvalden::terminal;

extern "C" {

MORVALDEN_VIEWER_API uint32_t morvalden_viewer_abi_version(void) { return 0x10000; }

// A string literal with static storage: the host must not free it, and it stays valid while the
// library is loaded.
MORVALDEN_VIEWER_API const char* morvalden_viewer_name(void) { return "morvalden-terminal 0.5.1"; }

// Reading does not clear the error, so the host can ask repeatedly. Exports that can fail clear it
// on entry, which means the text must be fetched before the next such call.
MORVALDEN_VIEWER_API const char* morvalden_viewer_last_error(void) { return viewer_last_error(); }

MORVALDEN_VIEWER_API MorvaldenViewerScene* morvalden_viewer_scene_new(const char* title)
{
    clear_viewer_last_error();
    // Stays null if the guarded body fails. The result of guarded is ignored because the null
    // handle itself tells the host about the failure.
    MorvaldenViewerScene* made = nullptr;
    guarded([&] {
        auto scene = std::make_unique<MorvaldenViewerScene>();
        if (title != nullptr) scene->scene.title = printable_title(title);
        // Ownership passes to the host only after the last step that can throw; until then the
        // unique_ptr frees the scene.
        made = scene.release();
        return true;
    });
    return made;
}

MORVALDEN_VIEWER_API bool morvalden_viewer_scene_add_mesh(MorvaldenViewerScene* scene, const float* positions,
                                                          const float* normals, uint32_t vertex_count,
                                                          const uint32_t* indices, uint32_t index_count,
                                                          const double* transform, const float* rgb)
{
    clear_viewer_last_error();
    if (scene == nullptr) return failed("add_mesh: scene is null");
    return guarded([&] {
        // Initialised by position: positions, normals and rgb share one pointer type, so swapping
        // them would still compile. The array lengths rest on the caller's counts.
        const MeshInput mesh{positions, normals, vertex_count, indices, index_count, transform, rgb};
        // Failures take two routes: an error value returned by add_mesh is reported here, while an
        // exception is left to guarded.
        if (auto error = add_mesh(scene->scene, mesh)) return failed(*error);
        return true;
    });
}

MORVALDEN_VIEWER_API bool morvalden_viewer_scene_add_polylines(MorvaldenViewerScene* scene, const float* points,
                                                               uint32_t point_count, const uint32_t* counts,
                                                               uint32_t polyline_count, const double* transform,
                                                               const float* rgb)
{
    clear_viewer_last_error();
    if (scene == nullptr) return failed("add_polylines: scene is null");
    return guarded([&] {
        // Also positional: points and rgb are both float pointers, and point_count and
        // polyline_count are both plain 32-bit counts, so the order must match PolylineInput.
        const PolylineInput lines{points, point_count, counts, polyline_count, transform, rgb};
        if (auto error = add_polylines(scene->scene, lines)) return failed(*error);
        return true;
    });
}

// Null is accepted, as delete ignores it. Any other handle must come from
// morvalden_viewer_scene_new and be freed once. The last error is left alone, so it can still be
// read after cleanup.
MORVALDEN_VIEWER_API void morvalden_viewer_scene_free(MorvaldenViewerScene* scene)
{
    // Destruction only frees memory; nothing in it throws.
    delete scene;
}

MORVALDEN_VIEWER_API bool morvalden_viewer_show(MorvaldenViewerScene* scene, const MorvaldenViewOptions* options)
{
    clear_viewer_last_error();
    if (scene == nullptr) return failed("show: scene is null");
    return guarded([&] { return show(scene, options); });
}

// out may be null when the host does not want the final camera.
MORVALDEN_VIEWER_API bool morvalden_viewer_view(MorvaldenViewerScene* scene, const MorvaldenViewOptions* options,
                                                MorvaldenViewOptions* out)
{
    clear_viewer_last_error();
    if (scene == nullptr) return failed("view: scene is null");
    return guarded([&] { return view(scene, options, out); });
}

}  // extern "C"
