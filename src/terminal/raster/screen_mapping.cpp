/*
 * Works out the scale, centre and offset that carry rotated points to pixels. Two fits lead to the
 * same last step: one takes its scale from the scene box alone, the other measures the rotated
 * points and may shorten the frame. That last step then applies margin, zoom and pan alike for
 * both.
 */
#include "terminal/raster/screen_mapping.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numeric.h"

namespace morvalden::terminal {
namespace {

// Takes `f` in pixels per model unit before margin and zoom, and the view point (cx, cy) that
// lands at the frame centre when pan is 0. In an 800 x 600 frame at zoom 1, a pan_x of 0.5 moves
// ox from 400 to 700.
ScreenMapping finish(float f, float cx, float cy, const RenderView& view, std::uint32_t width, std::uint32_t height)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float z = std::max(static_cast<float>(view.zoom), 1e-6f);
    const float m = std::min(w, h);
    ScreenMapping out;
    out.s = f * 0.92f * z;
    out.ox = w / 2.0f + z * m * static_cast<float>(view.pan_x);
    // Subtracted because rows count downwards while a positive pan moves the model up.
    out.oy = h / 2.0f - z * m * static_cast<float>(view.pan_y);
    out.cx = cx;
    out.cy = cy;
    out.height = height;
    return out;
}

}  // namespace

ProjectedBounds projected_bounds(std::span<const Vec3f> a, std::span<const Vec3f> b)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    // The box starts inverted so that the first real coordinate replaces both limits; comparisons
    // with NaN are false and change nothing.
    ProjectedBounds box{inf, -inf, inf, -inf};
    for (std::span<const Vec3f> points : {a, b}) {
        for (const Vec3f& p : points) {
            if (p[0] < box.min_x) box.min_x = p[0];
            if (p[0] > box.max_x) box.max_x = p[0];
            if (p[1] < box.min_y) box.min_y = p[1];
            if (p[1] > box.max_y) box.max_y = p[1];
        }
    }
    return box;
}

ScreenMapping sphere_mapping(const ViewerScene& scene, const ViewRotation& r, const RenderView& view, std::uint32_t width,
                             std::uint32_t height)
{
    const Vec3f& lo = scene.bounds_min;
    const Vec3f& hi = scene.bounds_max;
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    // The floor keeps the division below finite when the box is a single point. A diagonal of 10
    // gives radius 5, so an 800 x 600 frame gets f = 60.
    const float radius = std::fmax(0.5f * std::sqrt(dx * dx + dy * dy + dz * dz), 1e-9f);
    const float f = std::min(static_cast<float>(width), static_cast<float>(height)) / (2.0f * radius);
    const Vec3f centre{(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
    return finish(f, row_dot(r.x_row, centre), row_dot(r.y_row, centre), view, width, height);
}

ScreenMapping crop_mapping(std::span<const Vec3f> rotated, std::span<const Vec3f> rotated_lines, const RenderView& view,
                           std::uint32_t width, std::uint32_t height)
{
    const ProjectedBounds box = projected_bounds(rotated, rotated_lines);
    const float ex = std::fmax(box.max_x - box.min_x, 1e-9f);
    const float ey = std::fmax(box.max_y - box.min_y, 1e-9f);
    const float w = static_cast<float>(width);
    // The height that matches the model's aspect: extents 4 by 1 at width 800 give 200 rows.
    const std::uint32_t aspect_height = saturating_cast<std::uint32_t>(std::ceil(static_cast<double>(ey * w / ex)));
    // Very flat models still get a sixth of the width, and at least 12 rows, unless the requested
    // height is smaller.
    const std::uint32_t cropped = std::max({aspect_height, static_cast<std::uint32_t>(width / 6), std::uint32_t{12}});
    const std::uint32_t h = std::min(std::max(height, std::uint32_t{1}), cropped);
    float f = std::min(w / ex, static_cast<float>(h) / ey);
    if (std::isnan(f)) f = w / ex;
    return finish(f, (box.min_x + box.max_x) * 0.5f, (box.min_y + box.max_y) * 0.5f, view, width, h);
}

}  // namespace morvalden::terminal
