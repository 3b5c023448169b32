/*
 * Turns a scene and a view into an indexed picture, and works out camera values that fit a scene
 * to a frame. render_scene reduces the requested size by the pixel scale, lets scene_for_view swap
 * in a coarser mesh, plans the palette, rasters, enlarges the result and builds the colours last.
 * The plan must come from the scene that is actually drawn, because the raster indices and the
 * final palette both follow it. fit_camera_to_scene is separate and draws nothing.
 */
#include "terminal/raster/render_scene.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "terminal/raster/palette_plan.h"
#include "terminal/raster/render_frame.h"
#include "terminal/raster/screen_mapping.h"
#include "terminal/raster/view_rotation.h"
#include "terminal/scene/draft_mesh.h"

namespace morvalden::terminal {
namespace {

constexpr std::size_t kDraftTriangles = 400000;

// Zero becomes 1, so later divisions and the width - 1 lookup stay valid.
std::uint32_t clamp_size(std::uint32_t v) { return std::clamp<std::uint32_t>(v, 1, 8192); }

float box_radius(const ViewerScene& scene)
{
    const float dx = scene.bounds_max[0] - scene.bounds_min[0];
    const float dy = scene.bounds_max[1] - scene.bounds_min[1];
    const float dz = scene.bounds_max[2] - scene.bounds_min[2];
    // The floor keeps the scale divisions finite when the bounds shrink to a point; fmax also
    // picks it over a NaN.
    return std::fmax(0.5f * std::sqrt(dx * dx + dy * dy + dz * dz), 1e-9f);
}

Vec3f box_centre(const ViewerScene& scene)
{
    return {(scene.bounds_min[0] + scene.bounds_max[0]) * 0.5f, (scene.bounds_min[1] + scene.bounds_max[1]) * 0.5f,
            (scene.bounds_min[2] + scene.bounds_max[2]) * 0.5f};
}

}  // namespace

// Returns a reference either to the given scene or to its draft, without copying. A fit_crop view
// keeps the full scene, because its scale comes from the rotated points and the estimate below
// wouldn't apply.
const ViewerScene& scene_for_view(const ViewerScene& scene, const RenderView& view, std::uint32_t rendered_width,
                                  std::uint32_t rendered_height)
{
    if (view.draft != 1 || view.fit_crop != 0 || scene.triangles.size() < kDraftTriangles) return scene;
    const float ex = scene.bounds_max[0] - scene.bounds_min[0];
    const float ey = scene.bounds_max[1] - scene.bounds_min[1];
    const float ez = scene.bounds_max[2] - scene.bounds_min[2];
    // 1/256 of the longest box side.
    const float cell = std::max({ex, ey, ez}) * 0.00390625f;
    const float r = box_radius(scene);
    // A unit cube has radius 0.866, so at zoom 1 and 800 pixels this is about 425 pixels per unit.
    // A cell then covers 1.66 pixels and the draft is used; at zoom 1.5 it covers 2.49 and the
    // full scene is drawn.
    const float pixels_per_unit =
        static_cast<float>(view.zoom) *
        (static_cast<float>(std::min(rendered_width, rendered_height)) / (2.0f * r)) * 0.92f;
    // Use the proxy only while one clustering cell covers at most two pixels.
    if (!(pixels_per_unit * cell <= 2.0f)) return scene;
    const ViewerScene* proxy = scene_draft(scene, cell);
    return proxy != nullptr ? *proxy : scene;
}

IndexedFrame render_scene(const ViewerScene& full_scene, const RenderView& view, std::uint32_t width,
                          std::uint32_t height, unsigned workers)
{
    const auto started = std::chrono::steady_clock::now();
    const std::uint32_t scale = std::max<std::uint32_t>(view.pixel_scale, 1);
    const std::uint32_t w = clamp_size(width);
    const std::uint32_t h = clamp_size(height);
    // Rounds up so the enlarged picture covers the whole frame: 1001 columns at scale 2 need 501
    // rendered ones, the last shown only once.
    const std::uint32_t rendered_w = (w + scale - 1) / scale;
    const std::uint32_t rendered_h = (h + scale - 1) / scale;

    const ViewerScene& scene = scene_for_view(full_scene, view, rendered_w, rendered_h);
    const PalettePlan plan = plan_palette(scene, view.background);
    RasterResult raster = render_frame(scene, view, rendered_w, rendered_h, plan, workers);

    IndexedFrame frame;
    if (scale >= 2) {
        frame.width = w;
        // A fit_crop raster may be shorter than asked for, so the height follows the raster, while
        // h trims the excess left by rounding up.
        frame.height = static_cast<std::uint32_t>(std::min<std::uint64_t>(h, std::uint64_t{raster.height} * scale));
        frame.pixels.resize(std::size_t{frame.width} * frame.height);
        for (std::uint32_t row = 0; row < frame.height; ++row) {
            // Nearest-neighbour enlargement: the pixels are palette indices, and averaging two of
            // them would give an unrelated colour.
            const std::uint8_t* source = raster.index.data() + std::size_t{row / scale} * raster.width;
            std::uint8_t* target = frame.pixels.data() + std::size_t{row} * frame.width;
            for (std::uint32_t col = 0; col < frame.width; ++col) target[col] = source[std::min(col / scale, raster.width - 1)];
        }
    } else {
        frame.width = raster.width;
        frame.height = raster.height;
        frame.pixels = std::move(raster.index);
    }
    frame.palette = build_palette(plan, view.background);
    frame.render_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return frame;
}

// The first value returned is the zoom that makes the projected extent fill 92 % of the tighter
// frame side. For a 2 x 1 x 2 box seen along its depth at 800 x 600, t = min(400, 600) = 400, the
// radius is 1.5, j = 184 and the zoom is 400 * 0.92 / 184 = 2.
CameraFit fit_camera_to_scene(const ViewerScene& scene, const RenderView& view, std::uint32_t width,
                              std::uint32_t height)
{
    if (scene.positions.empty() && scene.polyline_points.empty()) return {};
    const ViewRotation r = view_rotation(view.azimuth, view.elevation, view.y_up == 1);
    float min_x = std::numeric_limits<float>::infinity(), max_x = -min_x;
    float min_y = min_x, max_y = -min_x;
    for (const auto* points : {&scene.positions, &scene.polyline_points}) {
        for (const Vec3f& p : *points) {
            const float x = row_dot(r.x_row, p);
            const float y = row_dot(r.y_row, p);
            // A NaN coordinate fails both comparisons and leaves the extent unchanged.
            if (x < min_x) min_x = x;
            if (x > max_x) max_x = x;
            if (y < min_y) min_y = y;
            if (y > max_y) max_y = y;
        }
    }
    const double w = std::max<std::uint32_t>(width, 1);
    const double h = std::max<std::uint32_t>(height, 1);
    // A line seen end-on has no extent on one axis; the floor avoids a zero divisor and lets the
    // other axis set the scale.
    const double ex = std::fmax(double{max_x} - double{min_x}, 1e-9);
    const double ey = std::fmax(double{max_y} - double{min_y}, 1e-9);
    const double m = std::min(w, h);
    double t = std::min(w / ex, h / ey);
    if (std::isnan(t)) t = w / ex;
    // Pixels per unit at zoom 1, by the same formula as in scene_for_view, so both must change
    // together.
    const double j = m / (2.0 * double{box_radius(scene)}) * 0.92;
    const Vec3f centre = box_centre(scene);
    const double cxr = row_dot(r.x_row, centre);
    const double cyr = row_dot(r.y_row, centre);
    const double cxb = (double{min_x} + double{max_x}) * 0.5;
    const double cyb = (double{min_y} + double{max_y}) * 0.5;
    // The offsets run from the projected points' centre to the box centre, as fractions of the
    // shorter frame side at zoom 1; the new zoom isn't multiplied in.
    return {t * 0.92 / j, (j / m) * (cxr - cxb), (j / m) * (cyr - cyb)};
}

}  // namespace morvalden::terminal
