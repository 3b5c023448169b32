#pragma once
// Host polylines drawn one pixel wide over the shaded surfaces, with one
// pixel's worth of depth allowance so that lines lying on a surface show.

#include <span>

#include "terminal/raster/frame_buffers.h"
#include "terminal/raster/render_view.h"

namespace morvalden::terminal {

// `points` are the scene's polyline points in pixel x, pixel y and view depth.
// Runs on the calling thread after every worker of the frame has finished.
void draw_polylines(const ViewerScene& scene, std::span<const Vec3f> points, FrameBuffers& buffers, float inv,
                    const PalettePlan& plan, Rgb default_colour);

}  // namespace morvalden::terminal
