/*
 * Samples the parameters of a surface whose u runs along a profile and v along its height from 0
 * to 1, and meshes a face of it bounded by one loop. The two sampling functions give the u and v
 * lists that the mesher takes as grid lines. The mesher thins the loop, puts its points first in
 * the vertex lists, adds the grid points that lie inside and clear of the boundary, and has the
 * whole triangulated with the loop as constraint. One index names the same vertex in the (u, v)
 * list, the 3-D list and the normals, so these must grow together and keep their order.
 */
#include "brep_tessellation/face/extrusion_face_mesher.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "uv_meshing/delaunay/boundary_segment_grid.h"
#include "uv_meshing/delaunay/face_fill.h"
#include "uv_meshing/delaunay/uv_normalisation.h"
#include "uv_meshing/grid/parameter_density.h"
#include "uv_meshing/grid/parameter_refinement.h"
#include "brep_tessellation/face/even_odd_rows.h"
#include "brep_tessellation/face/parameter_lists.h"
#include "core/bounds.h"
#include "core/error.h"
#include "core/mesh_quality.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// start, the values refinement puts inside every interval of `starts`, each end.
std::vector<double> refined(const UvSurface& surface, ParameterDirection direction, std::span<const double> starts,
                            std::span<const double> probes, double limit, double tolerance)
{
    std::vector<double> out;
    if (starts.empty()) return out;
    out.push_back(starts[0]);
    // Each inner start is pushed once, as the end of its interval: starts 0, 1, 2 give 0, the
    // values inside 0..1, 1, the values inside 1..2, then 2.
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        refine_parameter_interval(RefinementCriterion::chord_deviation, direction, probes, surface, 0, out, starts[i],
                                  starts[i + 1], limit, tolerance);
        out.push_back(starts[i + 1]);
    }
    return out;
}

double segment_count(const UvSurface& surface) { return surface.domain().u1; }

// Whether B lies on the straight stretch from A to C, between them.
bool on_straight_stretch(Vec3 a, Vec3 b, Vec3 c)
{
    const double ac = distance(c, a);
    // A chord without length gives no line to measure from, so the distance from A stands in and
    // the division is avoided. With A = C, a B one unit away is off the stretch and stays as the
    // tip of a spike, while a B equal to A counts as on it.
    const double off = ac <= 1e-30 ? distance(b, a) : length(cross(b - a, c - a)) / ac;
    // The dot product rejects a B on the line but past an end: for A, B, C at 0, 3, 2 it is 3 * -1
    // = -3.
    return off <= 1e-7 * std::max(ac, distance(b, a)) && dot(b - a, c - b) >= 0.0;
}

bool on_straight_stretch(Vec2 a, Vec2 b, Vec2 c)
{
    return on_straight_stretch(Vec3{a.x, a.y, 0.0}, Vec3{b.x, b.y, 0.0}, Vec3{c.x, c.y, 0.0});
}

// The loop without points that lie on the straight line between their kept
// predecessor and their successor (in 3-D where the points are apart, else in
// (u, v)); all points stay when fewer than three would remain.
std::vector<std::size_t> simplified_loop(std::span<const Vec2> uv, std::span<const Vec3> xyz)
{
    const std::size_t m = uv.size();
    std::vector<std::size_t> kept;
    kept.reserve(m);
    for (std::size_t i = 0; i < m; ++i) kept.push_back(i);
    if (m < 4) return kept;
    Box3 box;
    for (const Vec3& p : xyz) box.add(p);
    const double small = 1e-6 * box.largest_extent();
    std::vector<std::size_t> out{0};
    for (std::size_t b = 1; b < m; ++b) {
        // Measuring from the last kept point, not the last visited one, stops small bends from
        // adding up unnoticed over a run of dropped points. Point 0 stays whatever its neighbours,
        // and the last point has it as successor.
        const std::size_t a = out.back(), c = (b + 1) % m;
        const bool apart = distance(xyz[b], xyz[a]) > small && distance(xyz[c], xyz[b]) > small;
        const bool drop = apart ? on_straight_stretch(xyz[a], xyz[b], xyz[c]) : on_straight_stretch(uv[a], uv[b], uv[c]);
        if (!drop) out.push_back(b);
    }
    return out.size() < 3 ? kept : out;
}

}  // namespace

std::vector<double> sample_extrusion_profile_parameters(const UvSurface& surface, double size, float quality)
{
    const double tol = chord_tolerance_from_quality(quality, size);
    const double n = segment_count(surface);
    const double lo = std::min(n, 0.0), hi = std::max(n, 0.0);
    std::vector<double> starts;
    // Whole u values inside the domain are the joints between segments and become fixed starts, so
    // no interval spans a joint. For n = 3 the starts are 0, 1, 2, 3; for n = 0 both ends fall
    // together and one value is left.
    for (double joint = 1.0; joint < hi; joint += 1.0) {
        if (joint > lo) starts.push_back(joint);
    }
    starts.push_back(lo);
    starts.push_back(hi);
    std::sort(starts.begin(), starts.end(), total_order_less);
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    const double probes[] = {0.0, 0.25, 0.5, 0.75, 1.0};
    return refined(surface, ParameterDirection::u, starts, probes, kLargest, tol);
}

std::vector<double> sample_extrusion_height_parameters(const UvSurface& surface, double size, double max_edge_length,
                                                       float quality)
{
    const double tol = chord_tolerance_from_quality(quality, size);
    const double n = segment_count(surface);
    // Probes are values of the other parameter, here u at quarters of the profile: 0, 2, 4, 6, 8
    // for n = 8.
    const double probes[] = {0.0 * n * 0.25, 1.0 * n * 0.25, 2.0 * n * 0.25, 3.0 * n * 0.25, 4.0 * n * 0.25};
    // Zero, a negative length or NaN means no limit on edge length.
    const double limit = max_edge_length > 0.0 ? max_edge_length : kInfinity;
    const double starts[] = {0.0, 1.0};
    return refined(surface, ParameterDirection::v, starts, probes, limit, tol);
}

TriangleMesh mesh_trimmed_extrusion_face(const UvSurface& surface, std::span<const Vec2> loop,
                                         std::span<const double> u_values, std::span<const double> v_values)
{
    std::vector<Vec3> loop_xyz;
    loop_xyz.reserve(loop.size());
    for (const Vec2 p : loop) loop_xyz.push_back(surface.point(p.x, p.y));
    const std::vector<std::size_t> kept = simplified_loop(loop, loop_xyz);
    const std::size_t m = kept.size();
    if (m < 3) return {};

    std::vector<Vec2> uv;
    std::vector<Vec3> xyz;
    uv.reserve(m);
    xyz.reserve(m);
    // The box starts inverted, so the first kept point sets all four sides.
    UvBox box{kInfinity, kInfinity, -kInfinity, -kInfinity};
    for (const std::size_t i : kept) {
        uv.push_back(loop[i]);
        xyz.push_back(loop_xyz[i]);
        box.u_min = min_ignore_nan(box.u_min, loop[i].x);
        box.u_max = max_ignore_nan(box.u_max, loop[i].x);
        box.v_min = min_ignore_nan(box.v_min, loop[i].y);
        box.v_max = max_ignore_nan(box.v_max, loop[i].y);
    }
    // A copy, because uv goes on to receive the interior points while the boundary tests need the
    // loop alone.
    const std::vector<Vec2> boundary(uv.begin(), uv.end());

    const double n = segment_count(surface);
    const std::vector<double> us =
        n != 0.0 ? repeat_parameters_over_periods(u_values, surface.closed_uv().first, 0.0, n, box.u_min, box.u_max)
                 : std::vector<double>(u_values.begin(), u_values.end());
    const std::vector<double> U =
        densify_parameter_list(clip_parameter_list(us, box.u_min, box.u_max), box.u_min, box.u_max);
    const std::vector<double> V =
        densify_parameter_list(clip_parameter_list(v_values, box.v_min, box.v_max), box.v_min, box.v_max);

    const std::vector<Vec2> loops[] = {boundary};
    const UvNormalisation scale = uv_normalisation_scale(surface, U, V, box);
    // The segments near a point are asked of lines along the rows of V where
    // that is cheaper than filing them in a grid of cells, with the same answers.
    const std::optional<BoundarySegmentRows> near_rows = BoundarySegmentRows::fit(loops, box, scale, V, U.size());
    // Exactly one of the two structures is filled, which the choice in the loop below relies on.
    std::optional<BoundarySegmentGrid> near_grid;
    if (!near_rows) near_grid.emplace(build_boundary_segment_grid(loops, box, scale));
    // The even-odd rule of the loop, row by row: each v's crossings once.
    const EvenOddRows inside(boundary, V);
    for (const double u : U) {
        for (std::size_t j = 0; j < V.size(); ++j) {
            const double v = V[j];
            // j is a row of V both here and in near_rows, so all three must be built from the same
            // list.
            if (!inside.contains(j, u)) continue;
            if (near_rows ? near_rows->near(j, u, v) : point_is_near_boundary(*near_grid, u, v)) continue;
            uv.push_back({u, v});
            xyz.push_back(surface.point(u, v));
        }
    }

    // The kept loop points are the first m vertices, so the constraint loop is simply 0 to m - 1;
    // the interior points from m on belong to no loop.
    IndexLoop outer(m);
    for (std::size_t i = 0; i < m; ++i) outer[i] = i;
    const IndexLoop index_loops[] = {outer};
    const std::vector<IndexTriangle> triangles = fill_face_by_constrained_delaunay(surface, uv, xyz, box, index_loops, U, V, scale);

    TriangleMesh mesh;
    // Checked before the indices are narrowed to 32 bits below. From the next line on xyz is moved
    // from, so the count and the normals come from uv.
    check_vertex_index_room(0, uv.size());
    mesh.positions = std::move(xyz);
    mesh.normals.reserve(uv.size());
    for (const Vec2 p : uv) mesh.normals.push_back(extrusion_surface_normal(surface, p.x, p.y));
    mesh.indices.reserve(triangles.size() * 3);
    for (const IndexTriangle& t : triangles) {
        for (const std::uint64_t i : t) {
            check_index(i, mesh.positions.size(), "extrusion face vertex");
            mesh.indices.push_back(static_cast<std::uint32_t>(i));
        }
    }
    return mesh;
}

Vec3 extrusion_surface_normal(const UvSurface& surface, double u, double v)
{
    const double n = segment_count(surface);
    const double h = 1e-5 * n + 1e-9;
    // Keeps both samples of the central difference within the domain. For n = 4, h is 4.0001e-5,
    // and u = 0 is moved to h, so the samples lie at 0 and 2h; v is held off its ends the same
    // way.
    const double cu = clamp_value(u, h, n - h);
    const double cv = clamp_value(v, 1e-5, 0.99999);
    const Vec3 du = surface.point(cu + h, cv) - surface.point(cu - h, cv);
    const Vec3 dv = surface.point(cu, cv + 1e-5) - surface.point(cu, cv - 1e-5);
    // The differences are not divided by their steps, since only the direction counts; the order
    // du, dv decides which side the normal points to.
    return normalized_or_z(cross(du, dv));
}

}  // namespace morvalden
