#include "terminal/raster/render_frame.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/numeric.h"
#include "terminal/raster/outline_pass.h"
#include "terminal/raster/palette_plan.h"
#include "terminal/raster/polyline_draw.h"
#include "terminal/raster/scoped_workers.h"

namespace morvalden::terminal {
namespace {

// Unit vector from the surface towards the light, in view space: from the
// upper left, in front of the model.
constexpr Vec3f kLight{-0.30406055f, 0.390935f, -0.8687445f};


std::size_t div_ceil(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

constexpr std::size_t kBandsPerWorker = 4;

// Twice the signed area in pixels; the triangle is drawn only when it is
// finite and not degenerate (either winding).
float twice_area(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2) noexcept
{
    return (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p2[0] - p0[0]) * (p1[1] - p0[1]);
}

bool drawable(float area) noexcept { return std::isfinite(area) && std::fabs(area) >= 1e-12f; }

// The pixels whose centres the triangle's box covers, clamped to the rows
// [row_lo, row_hi] and the frame's columns; empty when lo > hi.
struct PixelBox {
    std::int64_t x_lo, x_hi, y_lo, y_hi;
    bool empty() const noexcept { return x_lo > x_hi || y_lo > y_hi; }
};

// floor and ceil of a value already clamped to a few pixels around the frame,
// by truncation: the library calls (no SSE4.1 in the base instruction set)
// cost more than the rest of a small triangle's set-up.
inline std::int64_t floor_in_frame(float v) noexcept
{
    const auto t = static_cast<std::int64_t>(v);
    return static_cast<float>(t) > v ? t - 1 : t;
}
inline std::int64_t ceil_in_frame(float v) noexcept
{
    const auto t = static_cast<std::int64_t>(v);
    return static_cast<float>(t) < v ? t + 1 : t;
}

inline PixelBox pixel_box(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2, std::uint32_t width,
                          std::int64_t row_lo, std::int64_t row_hi) noexcept
{
    const float min_x = std::min(std::min(p0[0], p1[0]), p2[0]) - 0.5f;
    const float max_x = std::max(std::max(p0[0], p1[0]), p2[0]) - 0.5f;
    const float min_y = std::min(std::min(p0[1], p1[1]), p2[1]) - 0.5f;
    const float max_y = std::max(std::max(p0[1], p1[1]), p2[1]) - 0.5f;
    const float last_x = static_cast<float>(width) - 1.0f;
    const auto first_row = static_cast<float>(row_lo);
    const auto last_row = static_cast<float>(row_hi);
    // The corners are finite (the area was), but may lie far outside: a box
    // wholly beside the frame is empty, and the rest is clamped to the frame
    // before rounding (the limits are whole numbers, so no pixel changes).
    if (!(min_x <= last_x && max_x >= 0.0f && min_y <= last_row && max_y >= first_row)) return {1, 0, 1, 0};
    return {ceil_in_frame(std::max(min_x, 0.0f)), floor_in_frame(std::min(max_x, last_x)),
            ceil_in_frame(std::max(min_y, first_row)), floor_in_frame(std::min(max_y, last_row))};
}

Vec3f normalized_or_facing(Vec3f n) noexcept
{
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length == 0.0f) return {0.0f, 0.0f, -1.0f};
    return {n[0] / length, n[1] / length, n[2] / length};
}

struct BandContext {
    const ViewerScene& scene;
    const std::vector<Vec3f>& pixel_positions;
    const std::vector<Vec3f>& view_normals;  // rotated into view space
    const std::vector<std::vector<std::vector<std::uint32_t>>>& bins;
    const PalettePlan& plan;
    FrameBuffers& buffers;
    std::uint32_t band_height;
    float s;
};

// What a triangle needs once it covers a pixel centre: most triangles of a
// large model cover none, so this is worked out only on the first hit.
struct TriangleShading {
    Vec3f face;
    Vec3f n0, n1, n2;
    std::uint32_t mesh;
    std::uint64_t base;  // palette index of the slot's darkest shade
};

TriangleShading prepare_shading(const BandContext& c, std::uint32_t t, const Triangle& tri, const Vec3f& p0,
                                const Vec3f& p1, const Vec3f& p2, float inv_s)
{
    TriangleShading out;
    // The face normal in view space (pixel y grows downwards); it always
    // faces the eye.
    const Vec3f e1{(p1[0] - p0[0]) * inv_s, -(p1[1] - p0[1]) * inv_s, p1[2] - p0[2]};
    const Vec3f e2{(p2[0] - p0[0]) * inv_s, -(p2[1] - p0[1]) * inv_s, p2[2] - p0[2]};
    out.face = normalized_or_facing(
        {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]});
    if (out.face[2] > 0.0f) out.face = {-out.face[0], -out.face[1], -out.face[2]};

    // Back faces are lit like front faces.
    out.n0 = c.view_normals[tri[0]];
    out.n1 = c.view_normals[tri[1]];
    out.n2 = c.view_normals[tri[2]];
    if (out.n0[2] + out.n1[2] + out.n2[2] > 0.0f) {
        for (int k = 0; k < 3; ++k) {
            out.n0[k] = -out.n0[k];
            out.n1[k] = -out.n1[k];
            out.n2[k] = -out.n2[k];
        }
    }

    out.mesh = c.scene.triangle_mesh[t];
    if (out.mesh >= c.scene.mesh_colour.size()) check_index(out.mesh, c.scene.mesh_colour.size(), "mesh colours");
    const std::uint32_t colour = c.scene.mesh_colour[out.mesh];
    if (colour >= c.plan.colour_slots.size()) check_index(colour, c.plan.colour_slots.size(), "colour slots");
    out.base = 2 + c.plan.colour_slots[colour] * c.plan.shade_levels;
    if (out.base + c.plan.shade_levels > 256) fail("palette plan does not fit 256 entries");
    return out;
}

void raster_tile(const BandContext& c, std::uint32_t band)
{
    const std::uint32_t width = c.buffers.width;
    const std::int64_t y_first = std::int64_t{band} * c.band_height;
    const std::int64_t y_last = std::min<std::int64_t>(y_first + c.band_height, c.buffers.height) - 1;
    c.buffers.clear_rows(static_cast<std::uint32_t>(y_first), static_cast<std::uint32_t>(y_last - y_first + 1));
    const std::uint64_t levels = c.plan.shade_levels;
    const Vec3f* positions = c.pixel_positions.data();
    float* depth = c.buffers.depth.get();
    std::uint8_t* index = c.buffers.index.data();
    std::uint32_t* object = c.buffers.object.get();
    Vec3f* face_normals = c.buffers.normal.get();
    const float inv_s = 1.0f / c.s;

    for (const auto& worker_bins : c.bins) {
        for (std::uint32_t t : worker_bins[band]) {
            const Triangle& tri = c.scene.triangles[t];
            const Vec3f& p0 = positions[tri[0]];
            const Vec3f& p1 = positions[tri[1]];
            const Vec3f& p2 = positions[tri[2]];
            const float area = twice_area(p0, p1, p2);
            if (!drawable(area)) continue;
            const PixelBox box = pixel_box(p0, p1, p2, width, y_first, y_last);
            if (box.empty()) continue;

            bool prepared = false;
            TriangleShading shading{};
            for (std::int64_t py = box.y_lo; py <= box.y_hi; ++py) {
                const float cy = static_cast<float>(py) + 0.5f;
                const std::size_t row = static_cast<std::size_t>(py) * width;
                for (std::int64_t px = box.x_lo; px <= box.x_hi; ++px) {
                    const float cx = static_cast<float>(px) + 0.5f;
                    const float w0 = ((p1[0] - cx) * (p2[1] - cy) - (p2[0] - cx) * (p1[1] - cy)) / area;
                    const float w1 = ((p2[0] - cx) * (p0[1] - cy) - (p0[0] - cx) * (p2[1] - cy)) / area;
                    const float w2 = 1.0f - w0 - w1;
                    // No top-left rule: a centre on a shared edge belongs to
                    // both triangles and the depth test decides.
                    if (!(w0 >= 0.0f && w1 >= 0.0f && w2 >= 0.0f)) continue;
                    const std::size_t p = row + static_cast<std::size_t>(px);
                    const float d = w0 * p0[2] + w1 * p1[2] + w2 * p2[2];
                    if (!(d < depth[p])) continue;
                    if (!prepared) {
                        shading = prepare_shading(c, t, tri, p0, p1, p2, inv_s);
                        prepared = true;
                    }
                    depth[p] = d;
                    const Vec3f& n0 = shading.n0;
                    const Vec3f& n1 = shading.n1;
                    const Vec3f& n2 = shading.n2;
                    const Vec3f n = normalized_or_facing({w0 * n0[0] + w1 * n1[0] + w2 * n2[0],
                                                          w0 * n0[1] + w1 * n1[1] + w2 * n2[1],
                                                          w0 * n0[2] + w1 * n1[2] + w2 * n2[2]});
                    index[p] = static_cast<std::uint8_t>(shading.base + shade_level(n, levels));
                    object[p] = shading.mesh;
                    face_normals[p] = shading.face;
                }
            }
        }
    }
}

// Takes the scene's reusable transformed-vertex vectors, leaving empty ones;
// a second frame drawn at the same time simply allocates its own.
void borrow_buffers(const ViewerScene& scene, std::vector<Vec3f>& positions, std::vector<Vec3f>& normals)
{
    RenderBuffers& shared = scene.render_buffers;
    std::lock_guard<std::mutex> hold(shared.lock);
    positions.swap(shared.positions);
    normals.swap(shared.normals);
}

void return_buffers(const ViewerScene& scene, std::vector<Vec3f>& positions, std::vector<Vec3f>& normals)
{
    RenderBuffers& shared = scene.render_buffers;
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.positions.swap(positions);
    shared.normals.swap(normals);
}

}  // namespace

std::uint32_t shade_level(const Vec3f& n, std::uint64_t levels) noexcept
{
    const float diffuse = std::max(0.0f, n[0] * kLight[0] + n[1] * kLight[1] + n[2] * kLight[2]);
    const float facing = 0.25f * std::max(0.0f, -n[2]);
    const float shade = std::min(1.0f, std::max(facing, diffuse));
    const float top = static_cast<float>(levels > 0 ? levels - 1 : 0);
    return saturating_round<std::uint32_t>(static_cast<double>(shade * top));
}

void transform_vertices(std::span<Vec3f> out, std::span<const Vec3f> in, const ViewRotation& r)
{
    const std::size_t n = std::min(out.size(), in.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = rotate(r, in[i]);
}

std::vector<std::vector<std::uint32_t>> bin_triangles(std::span<const Triangle> chunk, std::uint32_t first,
                                                      std::span<const Vec3f> pixel_positions, std::uint32_t band_count,
                                                      std::uint32_t band_height, std::uint32_t width,
                                                      std::uint32_t height)
{
    std::vector<std::vector<std::uint32_t>> bins(band_count);
    for (auto& list : bins) list.reserve(chunk.size() / band_count + 16);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        const Triangle& tri = chunk[i];
        const std::size_t n = pixel_positions.size();
        if (tri[0] >= n || tri[1] >= n || tri[2] >= n) {
            for (std::uint32_t corner : tri) check_index(corner, n, "triangle corner");
        }
        const Vec3f& p0 = pixel_positions[tri[0]];
        const Vec3f& p1 = pixel_positions[tri[1]];
        const Vec3f& p2 = pixel_positions[tri[2]];
        if (!drawable(twice_area(p0, p1, p2))) continue;
        const PixelBox box = pixel_box(p0, p1, p2, width, 0, std::int64_t{height} - 1);
        if (box.empty()) continue;
        const auto band_lo = static_cast<std::uint32_t>(box.y_lo / band_height);
        const auto band_hi = static_cast<std::uint32_t>(box.y_hi / band_height);
        for (std::uint32_t band = band_lo; band <= band_hi; ++band) {
            bins[band].push_back(first + static_cast<std::uint32_t>(i));
        }
    }
    return bins;
}

RasterResult render_frame(const ViewerScene& scene, const RenderView& view, std::uint32_t width, std::uint32_t height,
                          const PalettePlan& plan, unsigned workers)
{
    const ViewRotation r = view_rotation(view.azimuth, view.elevation, view.y_up == 1);
    const std::size_t n_workers = workers == 0 ? available_workers() : std::min(workers, 32u);

    std::vector<Vec3f> positions;
    std::vector<Vec3f> normals;
    borrow_buffers(scene, positions, normals);
    positions.resize(scene.positions.size());
    normals.resize(scene.normals.size());

    // Transform pass. With the sphere fit the mapping is known up front and is
    // applied by the same workers; with fit_crop it needs every rotated point.
    const bool crop = view.fit_crop == 1;
    ScreenMapping mapping;
    if (!crop) mapping = sphere_mapping(scene, r, view, width, height);
    const std::size_t chunk = std::max<std::size_t>(1024, div_ceil(std::max<std::size_t>(positions.size(), 1), n_workers));
    const std::size_t position_chunks = div_ceil(positions.size(), chunk);
    const std::size_t normal_chunks = div_ceil(normals.size(), chunk);
    run_scoped(
        position_chunks + normal_chunks,
        [&](std::size_t job) {
            const bool is_position = job < position_chunks;
            const std::size_t first = (is_position ? job : job - position_chunks) * chunk;
            std::vector<Vec3f>& out = is_position ? positions : normals;
            const std::vector<Vec3f>& in = is_position ? scene.positions : scene.normals;
            const std::size_t count = std::min(chunk, out.size() - first);
            transform_vertices(std::span(out).subspan(first, count), std::span(in).subspan(first, count), r);
            if (is_position && !crop) {
                for (std::size_t i = first; i < first + count; ++i) map_to_screen(mapping, out[i]);
            }
        },
        "a scoped thread panicked");

    std::vector<Vec3f> line_points(scene.polyline_points.size());
    transform_vertices(line_points, scene.polyline_points, r);
    if (crop) {
        mapping = crop_mapping(positions, line_points, view, width, height);
        for (Vec3f& p : positions) map_to_screen(mapping, p);
    }
    for (Vec3f& p : line_points) map_to_screen(mapping, p);
    const std::uint32_t frame_height = mapping.height;

    FrameBuffers buffers(width, frame_height, FrameBuffers::Clear::by_bands);

    // Binning pass. A model's silhouette covers only some of the frame's
    // rows, so the frame is cut into four bands per worker, and the raster
    // workers take bands as they finish; the picture is the same for any cut.
    const std::uint32_t band_height =
        static_cast<std::uint32_t>(std::max<std::size_t>(1, div_ceil(frame_height, n_workers * kBandsPerWorker)));
    const std::uint32_t band_count = static_cast<std::uint32_t>(div_ceil(frame_height, band_height));
    const std::size_t triangle_count = scene.triangles.size();
    const std::size_t tri_chunk = std::max<std::size_t>(4096, div_ceil(std::max<std::size_t>(triangle_count, 1), n_workers));
    const std::size_t bin_workers = div_ceil(triangle_count, tri_chunk);
    std::vector<std::vector<std::vector<std::uint32_t>>> bins(bin_workers);
    run_scoped(
        bin_workers,
        [&](std::size_t w) {
            const std::size_t first = w * tri_chunk;
            const std::size_t count = std::min(tri_chunk, triangle_count - first);
            bins[w] = bin_triangles(std::span(scene.triangles).subspan(first, count), static_cast<std::uint32_t>(first),
                                    positions, band_count, band_height, width, frame_height);
        },
        "binning thread");

    // Raster pass: each band filled by one worker, which writes only its rows.
    const BandContext context{scene, positions, normals, bins, plan, buffers, band_height, mapping.s};
    run_scoped_queue(
        band_count, n_workers, [&](std::size_t band) { raster_tile(context, static_cast<std::uint32_t>(band)); },
        "a scoped thread panicked");

    if (view.edges == 1) {
        const float inv = 1.0f / mapping.s;
        if (scene.polylines.empty()) {
            outline_pass(buffers, inv, view.crease_angle, static_cast<unsigned>(n_workers));
        } else {
            draw_polylines(scene, line_points, buffers, inv, plan, default_line_colour(scene, view.background));
        }
    }

    return_buffers(scene, positions, normals);
    return {std::move(buffers.index), width, frame_height};
}

}  // namespace morvalden::terminal
