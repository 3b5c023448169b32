#include "extrusion/extrusion_mesher.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/numeric.h"

#include "brep_tessellation/face/extrusion_face_mesher.h"
#include "core/bounds.h"
#include "uv_meshing/grid/parameter_density.h"
#include "core/mesh/mesh_weld.h"
#include "extrusion/extrusion_mesh_ops.h"
#include "extrusion/extrusion_surface.h"
#include "extrusion/profile_loops.h"

namespace morvalden {
namespace {

// The domain rectangle [0, n] x [0, 1] counter-clockwise, each corner once,
// sampled at the grid values along its sides.
std::vector<Vec2> rectangle_boundary(double n, const std::vector<double>& us, const std::vector<double>& vs)
{
    const std::size_t nu = us.size(), nv = vs.size();
    std::vector<Vec2> loop;
    if (nu < 2 || nv < 2) return loop;
    loop.reserve(2 * (nu + nv) - 4);
    for (std::size_t i = 0; i + 1 < nu; ++i) loop.push_back({us[i], 0.0});
    for (std::size_t j = 0; j + 1 < nv; ++j) loop.push_back({n, vs[j]});
    for (std::size_t i = nu - 1; i >= 1; --i) loop.push_back({us[i], 1.0});
    for (std::size_t j = nv - 1; j >= 1; --j) loop.push_back({0.0, vs[j]});
    return loop;
}

}  // namespace

std::vector<ExtrusionWall> plan_extrusion_walls(const ExtrusionSolid& record, const PreparedLoops& loops, double h,
                                                float quality)
{
    std::vector<ExtrusionWall> walls;
    std::uint64_t points = 0;
    const auto plan = [&](const CubicProfile& loop) {
        for (ProfileRun& run : split_profile_at_corners(loop)) {
            const double size = max_ignore_nan(profile_axis_extent(run.segments), 1e-9);
            ExtrusionSurface surface(std::move(run.segments), record, run.closed);
            // Each list holds at most 2000 values; a wall twisted hard enough to
            // ask for that many both ways is thinned like a face grid.
            GridParameters grid = cap_uv_grid_size(sample_extrusion_profile_parameters(surface, size, quality),
                                                   sample_extrusion_height_parameters(surface, size, h, quality));
            points += std::uint64_t{grid.u.size()} * grid.v.size();
            walls.push_back({std::move(surface), std::move(grid)});
        }
    };
    plan(loops.outer);
    for (const CubicProfile& hole : loops.holes) plan(hole);
    // Each run of a profile is its own wall, and a small record whose sweep
    // is very long against its profile would otherwise make every one of its
    // runs a grid as large as a whole face may be: the walls of one record
    // share one budget, every list thinned by one factor as a single grid is.
    // Lists keep two values at least, so walls of two columns make the
    // rows give up more, in further rounds.
    for (std::uint64_t before = 0; points > kGridPointCap && points != before;) {
        const double s = std::sqrt(static_cast<double>(kGridPointCap) / static_cast<double>(points));
        const auto thinned = [s](const std::vector<double>& list) {
            const std::uint64_t count = saturating_cast<std::uint64_t>(static_cast<double>(list.size()) * s);
            return resample_parameter_list(list, count < 3 ? 2 : count);
        };
        before = std::exchange(points, 0);
        for (ExtrusionWall& wall : walls) {
            wall.grid = {thinned(wall.grid.u), thinned(wall.grid.v)};
            points += std::uint64_t{wall.grid.u.size()} * wall.grid.v.size();
        }
    }
    return walls;
}

TriangleMesh mesh_extrusion(const ExtrusionSolid& record, float quality)
{
    if (record.outer.empty() || length_squared(record.vector) == 0.0 || !extrusion_profiles_usable(record)) return {};
    const PreparedLoops loops = prepare_profile_loops(record);
    const double h = wall_height_step(record, loops.outer, loops.holes, quality);
    const Vec3 n = normalized_or_z(record.placement.z);
    const bool against = dot(record.vector, n) < 0.0;
    const Vec3 N = against ? -n : n;
    const std::vector<ProfileOutline> outlines = profile_outlines(record, quality);

    const std::vector<ExtrusionWall> walls = plan_extrusion_walls(record, loops, h, quality);
    TriangleMesh mesh;
    for (const ExtrusionWall& w : walls) {
        const std::vector<double>& us = w.grid.u;
        const std::vector<double>& vs = w.grid.v;
        const std::vector<Vec2> boundary = rectangle_boundary(w.surface.domain().u1, us, vs);
        TriangleMesh wall = mesh_trimmed_extrusion_face(w.surface, boundary, us, vs);
        if (against) {
            for (Vec3& normal : wall.normals) normal = -normal;
        }
        check_vertex_index_room(mesh.positions.size(), wall.positions.size());
        append_mesh(mesh, wall);
    }

    std::vector<std::vector<Vec2>> rings;
    rings.reserve(outlines.size());
    for (const ProfileOutline& o : outlines) rings.push_back(o.points);
    const Vec3 X = record.placement.x, Y = record.placement.y;
    if (record.cap_start) add_planar_cap(mesh, record, rings, X, Y, -N, 0.0);
    if (record.cap_end) add_planar_cap(mesh, record, rings, X, Y, N, 1.0);

    orient_triangles_to_normals(mesh);
    const double tolerance = mesh.positions.empty() ? 0.0 : 1e-5 * box_of(mesh.positions).largest_extent();
    weld_mesh_with_attributes(mesh, tolerance);
    drop_degenerate_triangles(mesh);
    return mesh;
}

}  // namespace morvalden
