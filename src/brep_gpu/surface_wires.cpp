#include "brep_gpu/surface_wires.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "core/gpu_surface/face_trimming.h"
#include "brep_gpu/polyline_stack_simplify.h"
#include "core/numeric.h"
#include "core/nurbs/grid_parameters.h"

namespace morvalden {
namespace {

Vec3 lift(const GpuFace& face, Vec2 p) noexcept { return evaluate_surface_point(face.surface, p.x, p.y); }

void append_simplified(std::vector<Polyline3>& out, Polyline3 points, double tolerance)
{
    out.push_back(simplify_polyline_stack(std::move(points), tolerance));
}

void closed_loop_edges(std::vector<Polyline3>& out, const GpuFace& face, const std::vector<Vec2>& loop)
{
    if (loop.size() < 2) return;
    Polyline3 points;
    points.reserve(loop.size() + 1);
    for (const Vec2& p : loop) points.push_back(lift(face, p));
    points.push_back(points.front());
    append_simplified(out, std::move(points), face.tolerance);
}

// A face is trimmed when it has holes or its outer loop leaves the sides of
// its (u, v) rectangle; such faces get finer isocurves, since their cut ends
// show.
bool face_is_trimmed(const GpuFace& face) noexcept
{
    if (!face.inner_loops.empty()) return true;
    const UvBounds& b = face.uv_bounds;
    const double mu = max_first_on_nan(std::fabs(b.u_max - b.u_min), 1e-12) * 1e-6;
    const double mv = max_first_on_nan(std::fabs(b.v_max - b.v_min), 1e-12) * 1e-6;
    return std::any_of(face.outer_loop.begin(), face.outer_loop.end(), [&](Vec2 p) {
        return std::fabs(p.x - b.u_min) > mu && std::fabs(b.u_max - p.x) > mu && std::fabs(p.y - b.v_min) > mv &&
               std::fabs(b.v_max - p.y) > mv;
    });
}

// Enough segments for the line's bulge: the middle point's distance from the
// chord's middle, against a thousandth of the chord.
std::uint64_t isocurve_segments(const GpuFace& face, Vec2 start, Vec2 end, bool trimmed)
{
    const Vec3 s0 = lift(face, start), s1 = lift(face, end), sm = lift(face, (start + end) * 0.5);
    std::uint64_t w = 1;
    const double chord = distance(s1, s0);
    if (chord != 0.0) {
        const double c = 0.001 * chord;
        const double dev = distance(sm, (s0 + s1) * 0.5);
        if (!(c >= dev)) w = std::max<std::uint64_t>(saturating_cast<std::uint64_t>(std::ceil(std::sqrt(dev / c))), 1);
        w = std::min<std::uint64_t>(w, 32);
    }
    if (trimmed) w = std::max<std::uint64_t>(w, 16);
    return w;
}

// The line from start to end (along u or v) cut where it leaves the face. Its
// two end samples are classified a millionth of the range inside the line
// (but drawn where they are): the even-odd rule is half-open, so the end on
// the u_max or v_max side of a face bounded by its rectangle would count as
// outside, and a straight line of one segment (any line across an untrimmed
// cylinder) would lose its end and vanish.
void isocurve_line(std::vector<Polyline3>& out, const GpuFace& face, Vec2 start, Vec2 end, bool trimmed)
{
    const std::uint64_t w = isocurve_segments(face, start, end, trimmed);
    const Vec2 inset = 1e-6 * (end - start);
    Polyline3 run;
    const auto flush = [&] {
        if (run.size() >= 2) append_simplified(out, std::move(run), face.tolerance);
        run.clear();
    };
    for (std::uint64_t j = 0; j <= w; ++j) {
        const double f = static_cast<double>(j) / static_cast<double>(w);
        const Vec2 p = start + f * (end - start);
        const Vec2 probe = j == 0 ? p + inset : (j == w ? p - inset : p);
        if (uv_inside_face(face, probe.x, probe.y)) {
            run.push_back(lift(face, p));
        } else {
            flush();
        }
    }
    flush();
}

}  // namespace

std::vector<Polyline3> gpu_faces_surface_edges(std::span<const GpuFace> faces)
{
    std::vector<Polyline3> out;
    std::unordered_set<std::uint64_t> drawn;
    for (const GpuFace& face : faces) {
        if (face.edge_runs.empty()) {
            closed_loop_edges(out, face, face.outer_loop);
            for (const std::vector<Vec2>& loop : face.inner_loops) closed_loop_edges(out, face, loop);
            continue;
        }
        for (const EdgeRun& run : face.edge_runs) {
            const std::vector<Vec2>* loop = gpu_face_loop(face, run.loop_index);
            if (!loop || loop->size() < 2 || run.count <= 1) continue;
            if (run.edge_id && !drawn.insert(*run.edge_id).second) continue;
            Polyline3 points;
            points.reserve(std::min<std::uint64_t>(run.count, loop->size() + 1));
            for (std::uint64_t i = 0; i < run.count; ++i) points.push_back(lift(face, (*loop)[(run.start + i) % loop->size()]));
            append_simplified(out, std::move(points), face.tolerance);
        }
    }
    return out;
}

std::vector<Polyline3> gpu_faces_surface_isocurves(std::span<const GpuFace> faces)
{
    std::vector<Polyline3> out;
    for (const GpuFace& face : faces) {
        if (face.surface.as<Surface::Plane>()) continue;
        const UvBounds& b = face.uv_bounds;
        const auto [u_breaks, v_breaks] = surface_breakpoints(face.surface);
        const std::vector<double> us = isocurve_parameters(u_breaks, b.u_min, b.u_max);
        const std::vector<double> vs = isocurve_parameters(v_breaks, b.v_min, b.v_max);
        const bool trimmed = face_is_trimmed(face);
        for (double u : us) isocurve_line(out, face, {u, b.v_min}, {u, b.v_max}, trimmed);
        for (double v : vs) isocurve_line(out, face, {b.u_min, v}, {b.u_max, v}, trimmed);
    }
    return out;
}

}  // namespace morvalden
