#include "brep_tessellation/face/interior_sampling.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "uv_meshing/delaunay/boundary_segment_grid.h"
#include "uv_meshing/delaunay/face_fill.h"
#include "uv_meshing/delaunay/uv_normalisation.h"
#include "uv_meshing/grid/grid_parameters.h"
#include "brep_tessellation/face/even_odd_rows.h"
#include "brep_tessellation/face/loop_normals.h"
#include "brep_tessellation/face/parameter_lists.h"
#include "brep_tessellation/grid/arc_length_map.h"
#include "core/bounds.h"

namespace morvalden {
namespace {

struct PointList {
    std::vector<Vec2> uv;
    std::vector<Vec3> xyz;
    std::vector<IndexLoop> loops;
    // The accepted loops' (u, v) points: the piece's outer loop itself when it
    // has no holes, else copies of the accepted loops, kept in accepted_uv.
    std::span<const std::vector<Vec2>> loop_uv;
    std::vector<std::vector<Vec2>> accepted_uv;
    std::vector<Vec3> interior_normals;      // of the points after the loops' ones
};

// Whether the loop was accepted.
bool add_loop(PointList& list, const UvSurface& surface, const std::vector<Vec2>& uv, std::span<const Vec3> xyz)
{
    if (uv.size() < 3) return false;
    IndexLoop indices;
    indices.reserve(uv.size());
    for (std::size_t k = 0; k < uv.size(); ++k) {
        indices.push_back(list.uv.size());
        list.uv.push_back(uv[k]);
        list.xyz.push_back(k < xyz.size() ? xyz[k] : surface.point(uv[k].x, uv[k].y));
    }
    list.loops.push_back(std::move(indices));
    return true;
}

UvBox box_of_loop(const std::vector<Vec2>& loop)
{
    Box2 box;
    for (const Vec2& p : loop) box.add(p);
    return {box.min.x, box.min.y, box.max.x, box.max.y};
}

// near(j, u, v): whether the grid point (u, v), v being grid.v[j], lies near
// the boundary.
template <class Near>
void add_interior_points(PointList& list, const UvSurface& surface, const GridParameters& grid, const Near& near)
{
    const std::size_t nu = grid.u.size();
    const std::size_t nv = grid.v.size();
    if (nu < 3 || nv < 3) return;
    // Inside the outer loop and inside no hole, by the even-odd rule; the grid
    // rows share their crossings (brep_tessellation/face/even_odd_rows.h).
    // The points come up each column, so along each row u ascends: the rows
    // are walked rather than searched.
    std::vector<EvenOddRows> loops;
    loops.reserve(list.loop_uv.size());
    for (const std::vector<Vec2>& loop : list.loop_uv) loops.emplace_back(loop, grid.v);
    std::vector<EvenOddRows::Walk> walks(loops.begin(), loops.end());
    const auto inside_piece = [&](std::size_t row, double u) {
        if (!walks[0].contains(row, u)) return false;
        for (std::size_t k = 1; k < walks.size(); ++k) {
            if (walks[k].contains(row, u)) return false;
        }
        return true;
    };
    // Points stand u by u, each u's column up v; they are evaluated as one
    // grid, a row of v at a time, as a row cache keeps them, each with its
    // normal.
    const std::size_t first = list.uv.size();
    std::vector<std::uint32_t> at((nu - 2) * (nv - 2), 0);  // 1 + the point's place among them, 0 for none
    for (std::size_t i = 1; i + 1 < nu; ++i) {
        for (std::size_t j = 1; j + 1 < nv; ++j) {
            const double u = grid.u[i];
            const double v = grid.v[j];
            if (!inside_piece(j, u) || near(j, u, v)) continue;
            // Every vertex takes a 32-bit index in the mesh, the point's place too.
            check_vertex_index_room(0, list.uv.size() + 1);
            list.uv.push_back({u, v});
            at[(i - 1) * (nv - 2) + (j - 1)] = static_cast<std::uint32_t>(list.uv.size() - first);
        }
    }
    const std::size_t count = list.uv.size() - first;
    list.xyz.resize(first + count);
    list.interior_normals.resize(count);
    surface.grid_points_and_normals(std::span(grid.u).subspan(1, nu - 2), std::span(grid.v).subspan(1, nv - 2), at,
                                    list.xyz.data() + first, list.interior_normals.data());
}

// The interior points, less those near the boundary segments: asked of
// lines along the grid's rows where that is cheaper than filing the segments
// in a grid, which gives the same answers.
void add_interior_points_away_from_boundary(PointList& list, const UvSurface& surface, const GridParameters& grid,
                                            const UvBox& box, const UvNormalisation& scale)
{
    const std::size_t nu = grid.u.size();
    const std::size_t nv = grid.v.size();
    if (nu >= 3 && nv >= 3) {
        const std::optional<BoundarySegmentRows> rows =
            BoundarySegmentRows::fit(list.loop_uv, box, scale, std::span(grid.v).subspan(1, nv - 2), nu - 2);
        if (rows) {
            // The rows are grid.v[1] .. grid.v[nv - 2].
            add_interior_points(list, surface, grid, [&](std::size_t j, double u, double v) { return rows->near(j - 1, u, v); });
            return;
        }
    }
    const BoundarySegmentGrid segments = build_boundary_segment_grid(list.loop_uv, box, scale);
    add_interior_points(list, surface, grid,
                        [&](std::size_t, double u, double v) { return point_is_near_boundary(segments, u, v); });
}

// The mesh of the piece from its points and their normals, its triangles
// wound with the normals by the fill: empty when the fill yields none.
TriangleMesh build_mesh(const UvSurface& surface, PointList&& list, std::vector<Vec3>&& normals, const UvBox& box,
                        const GridParameters& grid, const UvNormalisation& scale, std::uint8_t mode)
{
    std::vector<std::uint32_t> indices =
        fill_face_wound_with_normals(surface, list.uv, list.xyz, box, list.loops, grid.u, grid.v, scale, normals);
    if (indices.empty()) return {};
    check_vertex_index_room(0, list.uv.size());
    TriangleMesh mesh;
    mesh.positions = std::move(list.xyz);
    mesh.normals = std::move(normals);
    mesh.uvs = map_uv_to_arc_length_space(surface, list.uv, mode);
    mesh.has_uvs = !mesh.uvs.empty();
    mesh.indices = std::move(indices);
    return mesh;
}

}  // namespace

bool surface_is_bilinear_over(const UvSurface& surface, double u_min, double v_min, double u_max, double v_max,
                              double tolerance)
{
    const double du = u_max - u_min;
    const double dv = v_max - v_min;
    Vec3 p[5][5];
    for (int i = 0; i <= 4; ++i) {
        for (int j = 0; j <= 4; ++j) p[i][j] = surface.point(i * 0.25 * du + u_min, j * 0.25 * dv + v_min);
    }
    double deviation = 0.0;
    for (int i = 0; i <= 4; ++i) {
        for (int j = 0; j <= 4; ++j) {
            const double s = i * 0.25;
            const double t = j * 0.25;
            const Vec3 b = (1 - s) * (1 - t) * p[0][0] + (1 - s) * t * p[0][4] + s * (1 - t) * p[4][0] + s * t * p[4][4];
            deviation = std::fmax(deviation, distance(p[i][j], b));
        }
    }
    return tolerance >= deviation;
}

TriangleMesh mesh_face_with_interior_grid(const UvSurface& surface, const FaceBoundary& piece, double tolerance,
                                          bool planar, std::uint8_t mode, std::span<const Vec3> loop_normals,
                                          const CarriedNormals* carried)
{
    if (piece.outer_uv.size() < 3) return {};
    PointList list;
    // The loops' points are known: their lists are made once at their size.
    std::size_t loop_points = piece.outer_uv.size();
    for (const std::vector<Vec2>& hole : piece.holes_uv) loop_points += hole.size();
    list.uv.reserve(loop_points);
    list.xyz.reserve(loop_points);
    list.loops.reserve(1 + piece.holes_uv.size());
    // The outer loop is accepted: it has at least three points.
    add_loop(list, surface, piece.outer_uv, piece.outer_points);
    if (piece.holes_uv.empty()) {
        list.loop_uv = std::span(&piece.outer_uv, 1);
    } else {
        list.accepted_uv.reserve(1 + piece.holes_uv.size());
        list.accepted_uv.push_back(piece.outer_uv);
        for (std::size_t k = 0; k < piece.holes_uv.size(); ++k) {
            const std::span<const Vec3> points =
                k < piece.holes_points.size() ? std::span<const Vec3>(piece.holes_points[k]) : std::span<const Vec3>();
            if (add_loop(list, surface, piece.holes_uv[k], points)) list.accepted_uv.push_back(piece.holes_uv[k]);
        }
        list.loop_uv = list.accepted_uv;
    }
    const UvBox box = box_of_loop(piece.outer_uv);
    const GridParameters grid =
        grid_parameters_for_surface(surface, box.u_min, box.v_min, box.u_max, box.v_max, tolerance, piece.grid);
    const bool bilinear = planar && surface_is_bilinear_over(surface, box.u_min, box.v_min, box.u_max, box.v_max, tolerance);
    const UvNormalisation scale = uv_normalisation_scale(surface, grid.u, grid.v, box);
    // A bilinear face takes no interior points, so it asks the boundary
    // segments nothing: they are only checked as the grid would check them.
    if (bilinear) {
        check_boundary_segment_grid(list.loop_uv, box, scale);
    } else {
        add_interior_points_away_from_boundary(list, surface, grid, box, scale);
    }
    // The normals go to the fill, which winds the triangles with them in its
    // scan for slivers. The loops' points are the accepted loops' (u, v)
    // points, in order.
    std::vector<Vec3> normals = piece_loop_normals(surface, piece, piece.holes_uv.size(), loop_normals, carried);
    normals.reserve(list.uv.size());
    normals.insert(normals.end(), list.interior_normals.begin(), list.interior_normals.end());
    return build_mesh(surface, std::move(list), std::move(normals), box, grid, scale, mode);
}

}  // namespace morvalden
