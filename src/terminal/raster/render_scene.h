#pragma once
// One picture of a scene: frame size, the draft choice, the palette, the
// raster passes and the enlargement of a pixel scale, timed.

#include <cstdint>

#include "terminal/frame/indexed_frame.h"
#include "terminal/raster/render_view.h"
#include "terminal/scene/viewer_scene.h"

namespace morvalden::terminal {

// Renders at width x height output pixels (each clamped to 1 .. 8192); with a
// pixel scale of s, at 1/s of that and enlarged. Never fails on a valid scene;
// an empty scene gives a background-only picture. `workers` 0 asks the
// platform.
IndexedFrame render_scene(const ViewerScene& scene, const RenderView& view, std::uint32_t width, std::uint32_t height,
                          unsigned workers = 0);

// The zoom and pan that make the projected scene fill 92 % of the limiting
// side of a width x height frame from the view's direction. Reads only the
// view's azimuth, elevation and y_up.
CameraFit fit_camera_to_scene(const ViewerScene& scene, const RenderView& view, std::uint32_t width,
                              std::uint32_t height);

// The scene render_scene draws for this view: the draft proxy when the view
// allows it and the scene is large and far enough, else the scene itself.
const ViewerScene& scene_for_view(const ViewerScene& scene, const RenderView& view, std::uint32_t rendered_width,
                                  std::uint32_t rendered_height);

}  // namespace morvalden::terminal
