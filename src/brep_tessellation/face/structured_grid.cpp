#include "brep_tessellation/face/structured_grid.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>

#include "uv_meshing/delaunay/boundary_segment_grid.h"
#include "uv_meshing/delaunay/face_fill.h"
#include "uv_meshing/delaunay/uv_normalisation.h"
#include "parameter_space/near_planarity.h"
#include "uv_meshing/grid/grid_parameters.h"
#include "uv_meshing/grid/parameter_density.h"
#include "uv_meshing/grid/parameter_refinement.h"
#include "brep_tessellation/face/bent_cells.h"
#include "brep_tessellation/face/even_odd_rows.h"
#include "brep_tessellation/face/loop_normals.h"
#include "brep_tessellation/face/parameter_lists.h"
#include "brep_tessellation/grid/arc_length_map.h"
#include "core/flat_index_map.h"
#include "core/numeric.h"
#include "core/point_hash.h"

namespace morvalden {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kRefinementNodeLimit = 250001;

UvBox piece_box(const FaceBoundary& piece) noexcept
{
    UvBox box{kInf, kInf, -kInf, -kInf};
    for (const Vec2& p : piece.outer_uv) {
        box.u_min = min_ignore_nan(box.u_min, p.x);
        box.u_max = max_ignore_nan(box.u_max, p.x);
        box.v_min = min_ignore_nan(box.v_min, p.y);
        box.v_max = max_ignore_nan(box.v_max, p.y);
    }
    return box;
}

// The 3-D length of the iso-line at `fixed`, walked through the list's values
// strictly inside [a, b] and both ends; 0 when not finite. The line's points
// are left in `line` for the piece's normalised plane to take again.
double width_across(const UvSurface& surface, bool along_v, double fixed, double a, double b,
                    const std::vector<double>& list, IsoLinePoints& line)
{
    line.along_v = along_v;
    line.fixed = fixed;
    std::vector<double>& at = line.at;
    at.assign(1, std::fmin(a, b));
    for (const double x : list)
        if (x > std::fmin(a, b) && x < std::fmax(a, b)) at.push_back(x);
    at.push_back(std::fmax(a, b));
    line.points = iso_line_points(surface, along_v, fixed, at);
    const std::vector<Vec3>& points = line.points;
    double sum = 0.0;
    for (std::size_t k = 1; k < at.size(); ++k) sum += distance(points[k - 1], points[k]);
    return std::isfinite(sum) ? sum : 0.0;
}

// Lines no further apart than the piece is wide across them (when it is wider
// than two chords), and never past the edge limit.
double edge_limit_from_width(double width, double chord_tolerance, double max_edge_length) noexcept
{
    if (!(width > 2.0 * chord_tolerance)) return max_edge_length;
    return max_edge_length > 0.0 ? std::min(width, max_edge_length) : width;
}

// For every value of `now`, the index of the same value (bit for bit) in
// `before`, the lists walked together in order, or kNew. A list refined by
// inserted midpoints keeps the values it had, in their order.
constexpr std::size_t kNew = std::numeric_limits<std::size_t>::max();

std::vector<std::size_t> kept_positions(std::span<const double> before, std::span<const double> now)
{
    std::vector<std::size_t> out(now.size(), kNew);
    std::size_t i = 0;
    for (std::size_t k = 0; k < now.size() && i < before.size(); ++k) {
        if (std::bit_cast<std::uint64_t>(now[k]) == std::bit_cast<std::uint64_t>(before[i])) out[k] = i++;
    }
    return out;
}

// The surface points at the grid nodes (u outer, v inner); the nodes of the
// last pass's grid keep their points, which evaluation would give again. The
// others are evaluated as two grids, every u line across the new v values and
// the new u lines across the kept ones, so the surface can share each
// parameter's work along them, and a row cache meets each v in one of them.
struct FlatnessGrid {
    std::vector<double> u;
    std::vector<double> v;
    std::vector<Vec3> points;
};

// The values of `list` whose position is new (keep false) or kept (keep true),
// and their indices.
void pick_lines(std::span<const double> list, const std::vector<std::size_t>& old, bool keep,
                std::vector<double>& values, std::vector<std::size_t>& at)
{
    values.clear();
    at.clear();
    for (std::size_t k = 0; k < list.size(); ++k) {
        if ((old[k] != kNew) != keep) continue;
        values.push_back(list[k]);
        at.push_back(k);
    }
}

void evaluate_flatness_grid(const UvSurface& surface, const FlatnessGrid& before, FlatnessGrid& grid)
{
    const std::size_t nu = grid.u.size(), nv = grid.v.size();
    grid.points.resize(nu * nv);
    if (before.u.empty() || before.v.empty()) {
        surface.grid_points(grid.u, grid.v, grid.points.data());
        return;
    }
    const std::vector<std::size_t> old_u = kept_positions(before.u, grid.u);
    const std::vector<std::size_t> old_v = kept_positions(before.v, grid.v);
    const std::size_t before_nv = before.v.size();
    std::vector<double> lines, across;
    std::vector<std::size_t> line_at, across_at;
    std::vector<Vec3> points;
    // Every u line across the new v values.
    pick_lines(grid.v, old_v, false, across, across_at);
    points.resize(nu * across.size());
    surface.grid_points(grid.u, across, points.data());
    for (std::size_t i = 0; i < nu; ++i) {
        for (std::size_t b = 0; b < across_at.size(); ++b)
            grid.points[i * nv + across_at[b]] = points[i * across.size() + b];
    }
    // The new u lines across the kept v values; the kept lines keep their points there.
    pick_lines(grid.u, old_u, false, lines, line_at);
    pick_lines(grid.v, old_v, true, across, across_at);
    points.resize(lines.size() * across.size());
    surface.grid_points(lines, across, points.data());
    for (std::size_t a = 0; a < line_at.size(); ++a) {
        for (std::size_t b = 0; b < across_at.size(); ++b)
            grid.points[line_at[a] * nv + across_at[b]] = points[a * across.size() + b];
    }
    for (std::size_t i = 0; i < nu; ++i) {
        if (old_u[i] == kNew) continue;
        for (std::size_t b = 0; b < across_at.size(); ++b) {
            const std::size_t j = across_at[b];
            grid.points[i * nv + j] = before.points[old_u[i] * before_nv + old_v[j]];
        }
    }
}

void refine_by_flatness(const UvSurface& surface, std::vector<double>& u, std::vector<double>& v, double t)
{
    if (!(t > 0.0) || u.size() < 2) return;
    std::vector<std::uint8_t> u_flags, v_flags;
    FlatnessGrid before, grid;
    while (v.size() >= 2) {
        const std::uint64_t nu = u.size(), nv = v.size();
        if (nu > kRefinementNodeLimit / nv || nu * nv >= kRefinementNodeLimit) return;
        // Where the surface bounds every cell's twist below what the test
        // lets pass unmeasured, no cell would be marked: the grid need not be
        // evaluated.
        const std::optional<double> twist = surface.grid_twist_bound(u, v);
        if (twist && twist_flattens_every_cell(*twist, t)) return;
        grid.u = u;
        grid.v = v;
        evaluate_flatness_grid(surface, before, grid);
        if (!mark_bent_grid_cells(grid.points, grid.u.size(), grid.v.size(), t, u_flags, v_flags)) return;
        std::vector<double> u2 = insert_marked_midpoints(u, u_flags);
        std::vector<double> v2 = insert_marked_midpoints(v, v_flags);
        if (u2.size() == u.size() && v2.size() == v.size()) return;
        u = std::move(u2);
        v = std::move(v2);
        std::swap(before, grid);
    }
}

// The 3-D vertices of one loop. Where the loop visits one 3-D point more than
// once, only the visit whose (u, v) maps closest to it keeps the stored point
// (and both copies of a point on a periodic seam, and every visit whose (u, v)
// maps as close as that one, as the parameters along a pole all do); the
// others are evaluated from their (u, v), so a fold in the loop does not pin
// two parameter positions to one vertex.
//
// A visit whose (u, v) maps within the chord tolerance of the stored point
// keeps it too: that is where a face narrower than the conforming distance
// took a point of its own far side into an edge, as the face across the edge
// did. Evaluating it afresh would move it off the point the neighbour's
// triangles end on, and open the edge.
std::vector<Vec3> loop_vertices(const UvSurface& surface, const std::vector<Vec2>& uv, const std::vector<Vec3>& xyz,
                                double chord_tolerance)
{
    const std::size_t n = std::min(uv.size(), xyz.size());
    // Each visit's group: the first visit of its 3-D point.
    FlatIndexMap<PointKey, PointKeyHash, std::uint64_t> first_seen(n);
    std::vector<std::uint64_t> group(n);
    bool repeated = false;
    for (std::size_t k = 0; k < n; ++k) {
        group[k] = first_seen.insert(point_key(xyz[k]), k);
        repeated = group[k] != k || repeated;
    }

    std::vector<std::uint8_t> retained(n, 1);
    if (repeated) {
        // A point visited once keeps it, whatever its (u, v) maps to: only
        // the visits of the groups with more are evaluated and compared.
        std::vector<std::uint8_t> shared(n, 0);
        for (std::size_t k = 0; k < n; ++k) {
            if (group[k] != k) shared[group[k]] = 1;
        }
        // Per group, the visit whose (u, v) maps closest (the earliest of equals).
        std::vector<double> gap(n);
        std::vector<std::uint64_t> best(n, n);
        for (std::size_t k = 0; k < n; ++k) {
            if (!shared[group[k]]) continue;
            gap[k] = distance(surface.point(uv[k].x, uv[k].y), xyz[k]);
            std::uint64_t& b = best[group[k]];
            if (b == n || gap[k] < gap[b]) b = k;
        }
        const auto [closed_u, closed_v] = surface.closed_uv();
        const SurfaceDomain dom = surface.domain();
        const double pu = std::fabs(dom.u1 - dom.u0), pv = std::fabs(dom.v1 - dom.v0);
        const bool periodic_u = closed_u && dom.u1 - dom.u0 != 0.0 && pu == pu;
        const bool periodic_v = closed_v && dom.v1 - dom.v0 != 0.0 && pv == pv;
        for (std::size_t k = 0; k < n; ++k) {
            if (!shared[group[k]]) continue;
            const std::size_t b = best[group[k]];
            if (k == b) continue;
            const double du = uv[k].x - uv[b].x, dv = uv[k].y - uv[b].y;
            const bool seam_u = periodic_u && std::fabs(du) > 0.5 * pu &&
                                std::fabs(dv) <= 0.001 * std::max(pv, 1e-12) && std::fabs(std::fabs(du) - pu) <= 0.001 * pu;
            const bool seam_v = periodic_v && std::fabs(dv) > 0.5 * pv &&
                                std::fabs(du) <= 0.001 * std::max(pu, 1e-12) && std::fabs(std::fabs(dv) - pv) <= 0.001 * pv;
            const double d = gap[k];
            const bool as_close = d <= gap[b] + 1e-9 * (1.0 + length(xyz[k]));
            retained[k] = seam_u || seam_v || as_close || d <= chord_tolerance ? 1 : 0;
        }
    }
    std::vector<Vec3> out;
    out.reserve(uv.size());
    for (std::size_t k = 0; k < uv.size(); ++k) {
        const bool stored = k < n && retained[k];
        out.push_back(stored ? xyz[k] : surface.point(uv[k].x, uv[k].y));
    }
    return out;
}

void add_loop(StructuredGridPlan& plan, const UvSurface& surface, const std::vector<Vec2>& uv,
              const std::vector<Vec3>& xyz, double chord_tolerance)
{
    if (uv.size() < 3) return;
    const std::vector<Vec3> vertices = loop_vertices(surface, uv, xyz, chord_tolerance);
    IndexLoop loop;
    loop.reserve(uv.size());
    for (std::size_t k = 0; k < uv.size(); ++k) {
        loop.push_back(plan.uv.size());
        plan.uv.push_back(uv[k]);
        plan.points.push_back(vertices[k]);
    }
    plan.loops.push_back(std::move(loop));
}

}  // namespace

std::pair<std::vector<double>, std::vector<double>> structured_grid_lists(const UvSurface& surface,
                                                                           const FaceBoundary& piece,
                                                                           double chord_tolerance,
                                                                           double max_edge_length,
                                                                           MidLinePoints* mid_lines)
{
    const double t = chord_tolerance;
    const double l = max_edge_length;
    const SurfaceDomain d = surface.domain();
    const auto [bu, bv] = surface.breakpoints();
    const std::array<double, 7> pv = seven_probes(d.v0, d.v1);
    const std::array<double, 7> pu = seven_probes(d.u0, d.u1);
    RefinementRowStore rows_u, rows_v;
    const std::vector<double> u0 = sample_grid_parameters_u(bu, pv, surface, d.u0, d.u1, l, t, &rows_u);
    const std::vector<double> v0 = sample_grid_parameters_v(bv, pu, surface, d.v0, d.v1, l, t, &rows_v);

    const UvBox box = piece_box(piece);
    const double u_mid = (box.u_min + box.u_max) * 0.5;
    const double v_mid = (box.v_min + box.v_max) * 0.5;
    MidLinePoints lines;
    const double width_v = width_across(surface, true, u_mid, box.v_min, box.v_max, v0, lines.along_v);
    const double width_u = width_across(surface, false, v_mid, box.u_min, box.u_max, u0, lines.along_u);
    if (mid_lines != nullptr) *mid_lines = std::move(lines);
    const double limit_u = edge_limit_from_width(width_v, t, l);
    const double limit_v = edge_limit_from_width(width_u, t, l);
    std::vector<double> u = limit_u == l ? u0 : sample_grid_parameters_u(bu, pv, surface, d.u0, d.u1, limit_u, t, &rows_u);
    std::vector<double> v = limit_v == l ? v0 : sample_grid_parameters_v(bv, pu, surface, d.v0, d.v1, limit_v, t, &rows_v);

    refine_by_flatness(surface, u, v, t);
    GridParameters capped = cap_uv_grid_size(u, v);
    return {std::move(capped.u), std::move(capped.v)};
}

StructuredGridPlan plan_structured_grid(const UvSurface& surface, const FaceBoundary& piece, double chord_tolerance,
                                        double max_edge_length)
{
    StructuredGridPlan plan;
    plan.box = piece_box(piece);
    if (piece.outer_uv.size() < 3) return plan;
    MidLinePoints mid_lines;
    const auto [u, v] = structured_grid_lists(surface, piece, chord_tolerance, max_edge_length, &mid_lines);

    const std::size_t holes = std::min(piece.holes_uv.size(), piece.holes_points.size());
    std::size_t boundary_points = piece.outer_uv.size();
    for (std::size_t h = 0; h < holes; ++h) boundary_points += piece.holes_uv[h].size();
    plan.uv.reserve(boundary_points);
    plan.points.reserve(boundary_points);
    plan.loops.reserve(1 + holes);
    add_loop(plan, surface, piece.outer_uv, piece.outer_points, chord_tolerance);
    for (std::size_t h = 0; h < holes; ++h) add_loop(plan, surface, piece.holes_uv[h], piece.holes_points[h], chord_tolerance);

    const auto [closed_u, closed_v] = surface.closed_uv();
    const SurfaceDomain d = surface.domain();
    const UvBox& box = plan.box;
    const std::vector<double> u1 = repeat_parameters_over_periods(u, closed_u, d.u0, d.u1, box.u_min, box.u_max);
    const std::vector<double> v1 = repeat_parameters_over_periods(v, closed_v, d.v0, d.v1, box.v_min, box.v_max);
    // Evening out the lists can add values where the clipped lists are
    // uneven; the grid keeps to its point cap after that as well.
    GridParameters lists =
        cap_uv_grid_size(densify_parameter_list(clip_parameter_list(u1, box.u_min, box.u_max), box.u_min, box.u_max),
                         densify_parameter_list(clip_parameter_list(v1, box.v_min, box.v_max), box.v_min, box.v_max));
    plan.u = std::move(lists.u);
    plan.v = std::move(lists.v);

    // Every used hole counts for the boundary segments, also one too short to mesh.
    std::vector<std::vector<Vec2>> loops{piece.outer_uv};
    for (std::size_t h = 0; h < holes; ++h) loops.push_back(piece.holes_uv[h]);
    plan.scale = uv_normalisation_scale(surface, plan.u, plan.v, box, &mid_lines.along_u, &mid_lines.along_v);
    const std::size_t nu = plan.u.size(), nv = plan.v.size();
    // The boundary segments near a node are asked of lines along the grid's
    // rows where that is cheaper than filing them in a grid of cells, which
    // gives the same answers.
    const std::optional<BoundarySegmentRows> segment_rows = BoundarySegmentRows::fit(loops, box, plan.scale, plan.v, nu);
    std::optional<BoundarySegmentGrid> segment_grid;
    if (!segment_rows) segment_grid.emplace(build_boundary_segment_grid(loops, box, plan.scale));
    const auto near_boundary = [&](std::size_t row, double u, double v) {
        return segment_rows ? segment_rows->near(row, u, v) : point_is_near_boundary(*segment_grid, u, v);
    };

    // The loops' crossings with each grid row are worked out once: a long
    // boundary is not walked again for every grid point.
    const EvenOddRows outer(piece.outer_uv, plan.v);
    std::vector<EvenOddRows> hole_rows;
    hole_rows.reserve(holes);
    for (std::size_t h = 0; h < holes; ++h) {
        if (piece.holes_uv[h].size() >= 3) hole_rows.emplace_back(piece.holes_uv[h], plan.v);
    }
    // The nodes stand u by u, each u's column up v; they are chosen in that
    // order, then evaluated as one grid, a row of v at a time, as a row cache
    // keeps them, each with its normal.
    const std::size_t first = plan.uv.size();
    std::vector<std::uint32_t> at(nu * nv, 0);  // 1 + the node's place among the nodes, 0 for none
    for (std::size_t i = 0; i < nu; ++i) {
        const double gu = plan.u[i];
        for (std::size_t row = 0; row < nv; ++row) {
            const double gv = plan.v[row];
            if (!outer.contains(row, gu)) continue;
            bool in_hole = false;
            for (std::size_t h = 0; h < hole_rows.size() && !in_hole; ++h) in_hole = hole_rows[h].contains(row, gu);
            if (in_hole || near_boundary(row, gu, gv)) continue;
            // Every vertex takes a 32-bit index in the mesh, the node's place too.
            check_vertex_index_room(0, plan.uv.size() + 1);
            plan.uv.push_back({gu, gv});
            at[i * nv + row] = static_cast<std::uint32_t>(plan.uv.size() - first);
        }
    }
    const std::size_t count = plan.uv.size() - first;
    plan.points.resize(first + count);
    plan.node_normals.resize(count);
    surface.grid_points_and_normals(plan.u, plan.v, at, plan.points.data() + first, plan.node_normals.data());
    return plan;
}

TriangleMesh mesh_piece_on_structured_grid(const UvSurface& surface, const FaceBoundary& piece,
                                           double chord_tolerance, double max_edge_length, std::uint8_t mode,
                                           std::span<const Vec3> loop_normals, const CarriedNormals* carried)
{
    TriangleMesh mesh;
    StructuredGridPlan plan = plan_structured_grid(surface, piece, chord_tolerance, max_edge_length);
    if (plan.loops.empty()) return mesh;
    const std::vector<IndexTriangle> triangles =
        fill_face_by_constrained_delaunay(surface, plan.uv, plan.points, plan.box, plan.loops, plan.u, plan.v, plan.scale);
    check_vertex_index_room(0, plan.uv.size());
    // The plan's loops are the piece's accepted loops, of the holes with points.
    const std::size_t holes = std::min(piece.holes_uv.size(), piece.holes_points.size());
    mesh.normals = piece_loop_normals(surface, piece, holes, loop_normals, carried);
    mesh.normals.reserve(plan.uv.size());
    mesh.normals.insert(mesh.normals.end(), plan.node_normals.begin(), plan.node_normals.end());
    mesh.uvs = map_uv_to_arc_length_space(surface, plan.uv, mode);
    mesh.has_uvs = !mesh.uvs.empty();
    mesh.positions = std::move(plan.points);
    mesh.indices.reserve(triangles.size() * 3);
    for (const IndexTriangle& t : triangles)
        for (const std::uint64_t i : t) mesh.indices.push_back(static_cast<std::uint32_t>(i));
    return mesh;
}

}  // namespace morvalden
