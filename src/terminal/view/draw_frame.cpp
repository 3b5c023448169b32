/*
 * Draws a scene once as terminal text: it picks a size from the window and the options, renders
 * with a view built from the settings and the probe, encodes for the probed mode and appends a
 * summary. The helpers for background, edges and encoding depend on their arguments alone, so the
 * interactive loop can call them with its own state.
 */
#include "terminal/view/draw_frame.h"

#include "terminal/encode/blocks_encoder.h"
#include "terminal/encode/kitty_encoder.h"
#include "terminal/encode/sixel_encoder.h"
#include "terminal/raster/render_scene.h"
#include "terminal/view/picture_size.h"
#include "terminal/view/status_text.h"

namespace morvalden::terminal {

Rgb background_of(const TerminalProbe& probe) { return probe.background_known ? probe.background : kDefaultBackground; }

bool draws_edges(bool edges_on, GraphicsMode mode, const ViewerScene& scene)
{
    return edges_on && (mode != GraphicsMode::blocks || !scene.polylines.empty());
}

std::string encode_for_terminal(const IndexedFrame& frame, GraphicsMode mode, bool interactive)
{
    switch (mode) {
    case GraphicsMode::kitty: return encode_kitty(frame, interactive);
    case GraphicsMode::blocks: return encode_blocks(frame);
    case GraphicsMode::sixel:
    case GraphicsMode::automatic: break;
    }
    // Sixel also serves automatic, so a mode that was left undecided still gives a picture. The
    // flag is inverted because the sixel encoder's second argument is true for the one-shot
    // picture.
    return encode_sixel(frame, !interactive);
}

TerminalError draw_frame(const ViewerScene& scene, const ViewSettings& settings, TerminalBackend& backend,
                         double azimuth, double elevation, const TerminalProbe& probe)
{
    const PictureSize size = one_shot_picture_size(backend.terminal_size(), probe, settings);
    RenderView view;
    view.azimuth = azimuth;
    view.elevation = elevation;
    view.zoom = settings.zoom;
    view.crease_angle = 35.0;
    view.pixel_scale = 1;
    view.background = background_of(probe);
    view.y_up = settings.y_up ? 1 : 0;
    view.fit_crop = 1;
    view.draft = 0;
    view.edges = draws_edges(settings.edges, probe.mode, scene) ? 1 : 0;
    const IndexedFrame frame = render_scene(scene, view, size.width, size.height);
    std::string out = encode_for_terminal(frame, probe.mode, false);
    // Taken before the line breaks and the summary are added, since the summary reports the size
    // of the picture alone.
    const std::size_t picture_bytes = out.size();
    out += "\r\n";
    out += frame_summary(scene.title, scene.triangles.size(), azimuth, elevation, picture_bytes, probe.mode,
                         frame.render_ms);
    out += "\r\n";
    return backend.write_terminal(out);
}

}  // namespace morvalden::terminal
