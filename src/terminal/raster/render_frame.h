#pragma once
// The tile rasteriser: rotates positions and normals in parallel chunks, sorts
// triangles into horizontal bands ("binning") and fills each band on its own
// worker with a depth test and a quantised diffuse shade, then adds outlines
// or polylines.
//
// Deterministic whatever the worker count: every band visits its triangles in
// ascending triangle number, and a pixel is taken only by a strictly nearer
// depth, so among equal depths the lower-numbered triangle keeps it.

#include <cstdint>
#include <span>
#include <vector>

#include "terminal/raster/frame_buffers.h"
#include "terminal/raster/render_view.h"
#include "terminal/raster/screen_mapping.h"
#include "terminal/raster/view_rotation.h"

namespace morvalden::terminal {

struct RasterResult {
    std::vector<std::uint8_t> index;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Draws `scene` into a width x height index buffer (the height may shrink in
// fit_crop mode). `workers` 0 asks the platform (available_workers()).
RasterResult render_frame(const ViewerScene& scene, const RenderView& view, std::uint32_t width, std::uint32_t height,
                          const PalettePlan& plan, unsigned workers);

// out[i] = R x in[i] for i below the shorter length.
void transform_vertices(std::span<Vec3f> out, std::span<const Vec3f> in, const ViewRotation& r);

// The band lists of one chunk of triangles (first global number `first`):
// every triangle whose pixel box touches a band is listed there, in order.
std::vector<std::vector<std::uint32_t>> bin_triangles(std::span<const Triangle> chunk, std::uint32_t first,
                                                      std::span<const Vec3f> pixel_positions, std::uint32_t band_count,
                                                      std::uint32_t band_height, std::uint32_t width,
                                                      std::uint32_t height);

// The shade level (0 .. levels - 1) of a unit view-space normal.
std::uint32_t shade_level(const Vec3f& n, std::uint64_t levels) noexcept;

}  // namespace morvalden::terminal
