/*
 * morvalden-terminal: shows triangle meshes and polylines in a text terminal.
 *
 * The host copies its geometry into a scene, then draws the scene once below
 * the cursor (morvalden_viewer_show) or runs an interactive orbit, pan and
 * zoom view (morvalden_viewer_view). Pictures go out as sixel graphics, the
 * kitty graphics protocol or coloured half-block characters, whichever the
 * terminal supports; the interactive view can also save a PNG.
 *
 * Conventions for every function below:
 * - Failure is a false or null result; the reason is then readable with
 *   morvalden_viewer_last_error() on the same thread. The functions that can
 *   fail clear the last error on entry.
 * - No failure crosses into the host: internal failures (including running
 *   out of memory) are caught and reported as "morvalden-terminal panicked: ...".
 * - Host arrays are copied; the library keeps no pointer into host memory.
 * - A scene may be drawn from one thread while nothing changes it; it must
 *   not be changed while another thread draws it.
 */
#ifndef MORVALDEN_TERMINAL_H
#define MORVALDEN_TERMINAL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MORVALDEN_VIEWER_API __attribute__((visibility("default")))

/* ---------------------------------------------------------------------------
 * Library identity and errors
 * ------------------------------------------------------------------------- */

/* The interface version: 0x10000. A host built against another major version
 * (the high 16 bits) must not use this library. */
MORVALDEN_VIEWER_API uint32_t morvalden_viewer_abi_version(void);

/* "morvalden-terminal 0.5.1": static text, never freed. */
MORVALDEN_VIEWER_API const char* morvalden_viewer_name(void);

/* The calling thread's last error, "" when nothing failed. Owned by the
 * library; valid until the next failing or error-clearing call on this thread.
 * Never null. */
MORVALDEN_VIEWER_API const char* morvalden_viewer_last_error(void);

/* ---------------------------------------------------------------------------
 * Building a scene
 * ------------------------------------------------------------------------- */

/* Opaque scene of copied meshes and polylines. */
typedef struct MorvaldenViewerScene MorvaldenViewerScene;

/* A new empty scene, owned by the host until morvalden_viewer_scene_free.
 * `title` (may be null) is shown in the summary and status lines; its bytes
 * are read as UTF-8 and control characters are dropped. Null only when memory
 * runs out. */
MORVALDEN_VIEWER_API MorvaldenViewerScene* morvalden_viewer_scene_new(const char* title);

/* Copies a triangle mesh into the scene.
 * - positions: 3 * vertex_count floats (x, y, z per vertex).
 * - normals: null (computed from the faces) or 3 * vertex_count floats.
 * - indices: index_count values, three per triangle; a trailing one or two are
 *   ignored. Every index must be below vertex_count.
 * - transform: null (identity) or 16 doubles, a column-major 4 x 4 matrix
 *   whose elements 12, 13, 14 are the translation.
 * - rgb: null (light grey) or three floats from 0 to 1.
 * Returns false, with the scene unchanged, when the scene is null, a needed
 * array is null ("add_mesh: indices is null but its count is 6") or an index
 * is out of range ("add_mesh: index 9 is past the 8 vertices"). A mesh with no
 * vertex or fewer than 3 indices is accepted and adds nothing. */
MORVALDEN_VIEWER_API bool morvalden_viewer_scene_add_mesh(MorvaldenViewerScene* scene, const float* positions,
                                                          const float* normals, uint32_t vertex_count,
                                                          const uint32_t* indices, uint32_t index_count,
                                                          const double* transform, const float* rgb);

/* Copies polylines into the scene.
 * - points: 3 * point_count floats.
 * - counts: polyline_count values, the points of each polyline in turn
 *   (polylines of 0 or 1 point are skipped). They must add up to at most
 *   point_count ("add_polylines: the counts add up to 5 points, only 4 given").
 * - transform: as for meshes. rgb: null (a line colour chosen to suit the
 *   background) or three floats shared by all polylines of this call.
 * When a scene has polylines, these are drawn as its edges instead of the
 * outlines computed from the picture. Returns false, with the scene unchanged,
 * on a null scene or a refused argument. */
MORVALDEN_VIEWER_API bool morvalden_viewer_scene_add_polylines(MorvaldenViewerScene* scene, const float* points,
                                                               uint32_t point_count, const uint32_t* counts,
                                                               uint32_t polyline_count, const double* transform,
                                                               const float* rgb);

/* Frees a scene and everything it holds. Null is ignored. */
MORVALDEN_VIEWER_API void morvalden_viewer_scene_free(MorvaldenViewerScene* scene);

/* ---------------------------------------------------------------------------
 * Showing a scene
 * ------------------------------------------------------------------------- */

/* Options of a drawing call. Set `size` to sizeof(MorvaldenViewOptions); an
 * older, shorter record is accepted, and a field that the size does not cover
 * whole keeps its default. A zero-filled record looks along -X (azimuth and
 * elevation 0); set those two to NAN for the default three-quarter view. */
typedef struct MorvaldenViewOptions {
    uint32_t size;     /* bytes of this record as the caller knows it (56) */
    int32_t up_axis;   /* 1: the model's +Y points up; anything else: +Z */
    double azimuth;    /* degrees; NaN or infinite: -50 */
    double elevation;  /* degrees; NaN or infinite: 28 */
    double zoom;       /* relative to the fitted view; used when positive and finite, else 1 */
    uint32_t width;    /* picture width in pixels (cells in blocks mode); 0: from the terminal */
    uint32_t height;   /* picture height in pixels (half cells in blocks mode); 0: from the terminal */
    uint32_t flags;    /* MORVALDEN_VIEW_NO_EDGES: no outlines or polylines */
    const char* graphics; /* "sixel", "kitty", "blocks", or null/other: ask the terminal */
} MorvaldenViewOptions;

#define MORVALDEN_VIEW_NO_EDGES 1u

/* Draws one frame of the scene below the cursor, with a summary line. The
 * graphics mode comes from `options->graphics`, else the environment variable
 * MORVALDEN_TERMINAL_GRAPHICS ("sixel", "kitty", "blocks"), else a probe of the
 * terminal (up to one second in raw mode; half blocks when it does not answer).
 * When standard input or output is not a terminal, nothing is asked and the
 * picture is sixel unless a mode is named. `options` may be null (all
 * defaults). Returns false on a null scene or a failed write ("writing to the
 * terminal failed"). */
MORVALDEN_VIEWER_API bool morvalden_viewer_show(MorvaldenViewerScene* scene, const MorvaldenViewOptions* options);

/* Runs the interactive view until the user quits (q, Escape or Ctrl-C) on the
 * terminal's alternate screen, then prints a closing frame on the normal
 * screen. Keys: drag to orbit, shift- or right-drag to pan, wheel or +/- to
 * zoom, arrows or h/j/k/l to turn, 1-7 preset views, f refit, e edges, s saves
 * the view as "morvalden-view.png" in the current directory.
 * The terminal is restored on every way out, also when a termination signal
 * arrives (the signal is then raised again with the host's own handling).
 * Without a terminal it draws one frame and returns at once.
 * On success, when `out` is not null and out->size is at least 4, the final
 * azimuth, elevation and zoom (relative to the fitted view) are written back:
 * `out` receives a copy of the options with those three fields replaced, as
 * far as out->size covers whole fields. `out` may equal `options`.
 * Returns false on a null scene, when raw mode cannot be entered ("tcgetattr
 * failed: stdin is not a terminal"), on a failed write, when saving fails
 * ("save: ..."), or when a signal ended the view ("interrupted by a signal");
 * `out` is then untouched. */
MORVALDEN_VIEWER_API bool morvalden_viewer_view(MorvaldenViewerScene* scene, const MorvaldenViewOptions* options,
                                                MorvaldenViewOptions* out);

#ifdef __cplusplus
}
#endif

#endif /* MORVALDEN_TERMINAL_H */
