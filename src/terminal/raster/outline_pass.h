#pragma once
// Outlines computed from the frame itself, for scenes without polylines: a
// pixel is marked where the visible object changes, where the surface folds
// by more than the crease angle, or where the depth jumps. The outline is one
// pixel wide, on the nearer side of each discontinuity.

#include <cstdint>
#include <span>

#include "terminal/raster/frame_buffers.h"

namespace morvalden::terminal {

// Marks outline pixels (palette index 1) in the index buffer. `inv` is one
// pixel's size in model units.
void outline_pass(FrameBuffers& buffers, float inv, double crease_angle_degrees, unsigned workers);

// The mask bytes (0 or 1) of rows [first_row, first_row + mask.size() / width).
void detect_edges(std::span<std::uint8_t> mask, std::uint32_t first_row, const FrameBuffers& buffers, float inv,
                  float crease_cos);

}  // namespace morvalden::terminal
