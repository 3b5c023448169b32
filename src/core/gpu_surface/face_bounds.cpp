#include "core/gpu_surface/face_bounds.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/gpu_surface/face_trimming.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

std::pair<std::uint64_t, std::uint64_t> nurbs_steps(const NurbsSurface& s) noexcept
{
    const auto four_per_point = [](std::uint64_t count) {
        const std::uint64_t a = count > (UINT64_MAX / 4) ? UINT64_MAX : 4 * count;
        return std::min<std::uint64_t>(std::max<std::uint64_t>(a, 8), 128);
    };
    std::uint64_t u = four_per_point(s.count_u), v = four_per_point(s.count_v);
    if (u * v > 400) {
        const double scale = std::sqrt(400.0 / static_cast<double>(u * v));
        u = std::max<std::uint64_t>(saturating_floor<std::uint64_t>(static_cast<double>(u) * scale), 8);
        v = std::max<std::uint64_t>(saturating_floor<std::uint64_t>(static_cast<double>(v) * scale), 8);
    }
    return {u, v};
}

// Per axis, so that an axis left without a number in one box cannot reach
// infinity in the union.
// Samples on the sides of the (u, v) rectangle are classified a millionth of
// the range inside it. The even-odd rule is half-open: a point on the u_max or
// v_max side of a face bounded by its rectangle counts as outside, which would
// leave a whole side of samples out of the box (the far rim of a cylinder band,
// whose loop holds only the band's four corners) and let a rotated face poke
// out of its placed box.
double inset_parameter(double x, std::uint64_t index, std::uint64_t steps, double lo, double hi) noexcept
{
    const double margin = max_first_on_nan(std::fabs(hi - lo), 1e-12) * 1e-6;
    if (index == 0) return x + margin;
    if (index == steps) return x - margin;
    return x;
}

void union_with(Box3& box, const Box3& other) noexcept
{
    if (other.empty()) return;
    box.min = {min_ignore_nan(box.min.x, other.min.x), min_ignore_nan(box.min.y, other.min.y),
               min_ignore_nan(box.min.z, other.min.z)};
    box.max = {max_ignore_nan(box.max.x, other.max.x), max_ignore_nan(box.max.y, other.max.y),
               max_ignore_nan(box.max.z, other.max.z)};
}

}  // namespace

std::pair<std::uint64_t, std::uint64_t> bound_shape_steps(const Surface& surface) noexcept
{
    if (surface.as<Surface::Plane>()) return {1, 1};
    if (surface.as<Surface::Cylinder>() || surface.as<Surface::Cone>()) return {32, 1};
    if (surface.as<Surface::Sphere>()) return {32, 16};
    if (surface.as<Surface::Torus>()) return {32, 32};
    if (const auto* n = surface.as<Surface::Nurbs>()) return nurbs_steps(*n);
    if (const auto* r = surface.as<Surface::Revolution>()) {
        if (r->swapped) return {64, 32};
        return {32, 64};
    }
    if (surface.as<Surface::Extrusion>()) return {64, 1};
    return {64, 64};  // Sum
}

BoundShape gpu_face_bound_shape(const GpuFace& face)
{
    const auto [u_steps, v_steps] = bound_shape_steps(face.surface);
    const UvBounds& b = face.uv_bounds;
    const bool trimmed = face.outer_loop.size() >= 3;

    BoundShape shape;
    shape.steps = u_steps;
    shape.samples.reserve((u_steps + 1) * (v_steps + 1));
    for (std::uint64_t r = 0; r <= v_steps; ++r) {
        const double v = b.v_min + (static_cast<double>(r) / static_cast<double>(v_steps)) * (b.v_max - b.v_min);
        std::optional<TrimRow> row;
        if (trimmed) row.emplace(face, inset_parameter(v, r, v_steps, b.v_min, b.v_max));
        for (std::uint64_t c = 0; c <= u_steps; ++c) {
            const double u = b.u_min + (static_cast<double>(c) / static_cast<double>(u_steps)) * (b.u_max - b.u_min);
            if (!row || row->inside(inset_parameter(u, c, u_steps, b.u_min, b.u_max))) {
                shape.samples.emplace_back(evaluate_surface_point(face.surface, u, v));
            } else {
                shape.samples.emplace_back();
            }
        }
    }

    std::size_t loop_points = face.outer_loop.size();
    for (const std::vector<Vec2>& loop : face.inner_loops) loop_points += loop.size();
    shape.further_points.reserve(loop_points);
    const auto lift = [&](const std::vector<Vec2>& loop) {
        for (const Vec2& p : loop) shape.further_points.push_back(evaluate_surface_point(face.surface, p.x, p.y));
    };
    lift(face.outer_loop);
    for (const std::vector<Vec2>& loop : face.inner_loops) lift(loop);
    return shape;
}

std::optional<std::vector<BoundShape>> gpu_faces_bound_shapes(std::span<const GpuFace> faces)
{
    if (faces.empty()) return std::nullopt;
    std::vector<BoundShape> shapes;
    shapes.reserve(faces.size());
    for (const GpuFace& face : faces) shapes.push_back(gpu_face_bound_shape(face));
    return shapes;
}

std::optional<Box3> gpu_faces_bounds(std::span<const GpuFace> faces, const Transform& transform)
{
    if (faces.empty()) return std::nullopt;
    Box3 box;
    for (const GpuFace& face : faces) union_with(box, bound_shape_box(gpu_face_bound_shape(face), transform));
    return box;
}

Box3 placed_bounds_of_shapes(std::span<const BoundShape> shapes, const Transform& transform)
{
    Box3 box;
    for (const BoundShape& shape : shapes) union_with(box, bound_shape_box(shape, transform));
    return box;
}

}  // namespace morvalden
