#pragma once
// From view coordinates to pixels: the orthographic fit of the scene into the
// frame with its 0.92 margin, zoom and pan. Pixel (i, j) has its centre at
// (i + 0.5, j + 0.5); row 0 is at the top.

#include <cstdint>
#include <span>

#include "terminal/raster/render_view.h"
#include "terminal/raster/view_rotation.h"

namespace morvalden::terminal {

struct ScreenMapping {
    float s = 1.0f;  // pixels per model unit
    float ox = 0.0f;
    float oy = 0.0f;
    float cx = 0.0f;
    float cy = 0.0f;
    std::uint32_t height = 1;  // the frame height, shortened in fit_crop mode
};

// Fit to the scene's bounding sphere (fit_crop off): depends only on the
// scene box, so it is known before any vertex is rotated.
ScreenMapping sphere_mapping(const ViewerScene& scene, const ViewRotation& r, const RenderView& view, std::uint32_t width,
                             std::uint32_t height);

// Fit to the projected extent of the rotated points (fit_crop on); the frame
// height shrinks to the model's aspect.
ScreenMapping crop_mapping(std::span<const Vec3f> rotated, std::span<const Vec3f> rotated_lines, const RenderView& view,
                           std::uint32_t width, std::uint32_t height);

inline void map_to_screen(const ScreenMapping& m, Vec3f& p) noexcept
{
    p[0] = m.ox + m.s * (p[0] - m.cx);
    p[1] = m.oy - m.s * (p[1] - m.cy);
}

// Extent of x and y over the points, NaN ignored (min > max when none).
struct ProjectedBounds {
    float min_x;
    float max_x;
    float min_y;
    float max_y;
};
ProjectedBounds projected_bounds(std::span<const Vec3f> a, std::span<const Vec3f> b);

}  // namespace morvalden::terminal
