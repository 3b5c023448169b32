#pragma once
// Pictures of a scene in the terminal: the one-shot frame with its summary
// line, and the pieces the interactive view shares with it.

#include <string>

#include "terminal/frame/indexed_frame.h"
#include "terminal/raster/render_view.h"
#include "terminal/scene/viewer_scene.h"
#include "terminal/term/terminal_backend.h"
#include "terminal/term/terminal_probe.h"
#include "terminal/view/view_settings.h"

namespace morvalden::terminal {

inline constexpr Rgb kDefaultBackground{30, 30, 30};

// The probe's background when the terminal told it, else dark grey.
Rgb background_of(const TerminalProbe& probe);

// Half blocks are too coarse for outlines, so there only polylines are drawn.
bool draws_edges(bool edges_on, GraphicsMode mode, const ViewerScene& scene);

// The picture bytes of a frame in the probe's mode. `interactive` selects the
// interactive flavours (sixel paints the background, kitty replaces image 1).
std::string encode_for_terminal(const IndexedFrame& frame, GraphicsMode mode, bool interactive);

// Renders one frame fitted to the model below the cursor and writes it with
// its summary line in one write.
TerminalError draw_frame(const ViewerScene& scene, const ViewSettings& settings, TerminalBackend& backend,
                         double azimuth, double elevation, const TerminalProbe& probe);

}  // namespace morvalden::terminal
