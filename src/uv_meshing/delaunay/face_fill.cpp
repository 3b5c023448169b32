#include "uv_meshing/delaunay/face_fill.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "uv_meshing/delaunay/fill_trace.h"
#include "uv_meshing/delaunay/normal_winding.h"
#include "uv_meshing/delaunay/seam_filter.h"
#include "uv_meshing/delaunay/sliver_flips.h"
#include "uv_meshing/delaunay/uv_normalisation.h"
#include "core/bounds.h"
#include "core/error.h"
#include "core/pod_array.h"

namespace morvalden {
namespace {

// Passes of the boundary merge over one loop. A pass copies positions from
// neighbour to neighbour; a handful settle any real loop, and the bound keeps
// a pathological one from cycling.
constexpr int kMaxMergePasses = 64;

void check_loop_indices(std::span<const IndexLoop> loops, std::uint64_t points, std::uint64_t xyz)
{
    for (const IndexLoop& loop : loops) {
        for (std::uint64_t i : loop) {
            check_index(i, points, "fill loop index (uv)");
            check_index(i, xyz, "fill loop index (xyz)");
        }
    }
}

double boundary_tolerance_3d(std::span<const Vec3> xyz, std::span<const IndexLoop> loops)
{
    Box3 box;
    for (const IndexLoop& loop : loops) {
        for (std::uint64_t i : loop) box.add(xyz[i]);
    }
    const double e = box.largest_extent();
    return std::isfinite(e) ? 1e-6 * e : 0.0;
}

double plane_distance(Vec2 a, Vec2 b) noexcept
{
    const Vec2 d = a - b;
    return std::sqrt(dot(d, d));
}

// Consecutive loop points at one place in 3-D and in the plane get the same
// jittered position, so the triangulation makes them one vertex (owned by the
// lowest index). The two sides of a seam coincide in 3-D only and stay apart.
void merge_coincident_boundary_points(std::span<const IndexLoop> loops, std::span<const Vec3> xyz,
                                      std::span<const Vec2> plane, std::span<Vec2> jittered, double tolerance_3d)
{
    // Only loop points are read or merged: the others need no entry.
    const auto rep = std::make_unique_for_overwrite<std::uint64_t[]>(plane.size());
    for (const IndexLoop& loop : loops) {
        for (std::uint64_t i : loop) rep[i] = i;
    }
    for (const IndexLoop& loop : loops) {
        const std::size_t n = loop.size();
        if (n == 0) continue;
        for (int pass = 0; pass < kMaxMergePasses; ++pass) {
            bool changed = false;
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint64_t prev = loop[(k + n - 1) % n];
                const std::uint64_t cur = loop[k];
                if (prev == cur) continue;
                const std::uint64_t r = rep[prev];
                if (r == cur) continue;
                if (!(distance(xyz[r], xyz[cur]) <= tolerance_3d && plane_distance(plane[r], plane[cur]) <= 1e-6)) {
                    continue;
                }
                if (jittered[cur] == jittered[r]) continue;
                jittered[cur] = jittered[r];
                rep[cur] = r;
                changed = true;
            }
            if (!changed) break;
        }
    }
}

std::uint64_t boundary_count(std::span<const IndexLoop> loops) noexcept
{
    std::uint64_t count = 0;
    for (const IndexLoop& loop : loops) count += loop.size();
    return count;
}

}  // namespace

Vec2 fill_jitter(std::uint64_t index) noexcept
{
    const std::uint32_t h = static_cast<std::uint32_t>(index) * 0x9E3779B1u;
    return {(static_cast<double>(h & 0xFFFFu) / 65535.0 - 0.5) * 1e-6,
            (static_cast<double>((h >> 16) & 0xFFFFu) / 65535.0 - 0.5) * 1e-6};
}

std::vector<IndexTriangle> fill_face_by_constrained_delaunay(const UvSurface& surface, std::span<const Vec2> uv,
                                                             std::span<const Vec3> xyz, const UvBox& box,
                                                             std::span<const IndexLoop> loops,
                                                             std::span<const double> u_params,
                                                             std::span<const double> v_params)
{
    return fill_face_by_constrained_delaunay(surface, uv, xyz, box, loops, u_params, v_params,
                                             uv_normalisation_scale(surface, u_params, v_params, box));
}

namespace {

// The positions a fill triangulates, and what its later steps share.
struct FillPlane {
    PodArray<Vec2> positions;     // the plane's, then the jittered
    std::span<Vec2> plane;        // normalised positions, one per point
    std::span<Vec2> jittered;     // the same moved by fill_jitter, loop points merged
    double tolerance_3d = 0.0;
};

void prepare_fill(FillPlane& out, std::span<const Vec2> uv, std::span<const Vec3> xyz, const UvBox& box,
                  std::span<const IndexLoop> loops, std::span<const double> u_params,
                  std::span<const double> v_params, const UvNormalisation& scale)
{
    // The triangulation numbers its vertices in 32 bits, and so do the edge keys.
    if (uv.size() > std::numeric_limits<std::uint32_t>::max()) fail("fill: more points than 32-bit indices can name");
    check_loop_indices(loops, uv.size(), xyz.size());
    // Both lists in one block, written whole: sizing vectors would zero them
    // first. The box and scale are read once, as a store of a position could
    // otherwise change them for all the compiler knows.
    const std::size_t n = uv.size();
    out.plane = std::span<Vec2>(out.positions.extend(2 * n), n);
    out.jittered = std::span<Vec2>(out.plane.data() + n, n);
    const std::span<Vec2> plane = out.plane, jittered = out.jittered;
    const double u_min = box.u_min, v_min = box.v_min, scale_u = scale.scale_u, scale_v = scale.scale_v;
    for (std::size_t i = 0; i < n; ++i) {
        plane[i] = {(uv[i].x - u_min) * scale_u, (uv[i].y - v_min) * scale_v};
        jittered[i] = plane[i] + fill_jitter(i);
    }
    out.tolerance_3d = boundary_tolerance_3d(xyz, loops);
    merge_coincident_boundary_points(loops, xyz, plane, jittered, out.tolerance_3d);

    if (fill_trace_enabled()) {
        const std::uint64_t boundary = boundary_count(loops);
        write_fill_trace({boundary, static_cast<std::int64_t>(uv.size()) - static_cast<std::int64_t>(boundary),
                          u_params.size(), v_params.size(), scale.world_u, scale.world_v});
    }
}

std::vector<std::uint8_t> boundary_flags(std::span<const IndexLoop> loops, std::size_t points)
{
    std::vector<std::uint8_t> is_boundary(points);
    for (const IndexLoop& loop : loops) {
        for (std::uint64_t i : loop) is_boundary[i] = 1;
    }
    return is_boundary;
}

}  // namespace

std::vector<IndexTriangle> fill_face_by_constrained_delaunay(const UvSurface& surface, std::span<const Vec2> uv,
                                                             std::span<const Vec3> xyz, const UvBox& box,
                                                             std::span<const IndexLoop> loops,
                                                             std::span<const double> u_params,
                                                             std::span<const double> v_params,
                                                             const UvNormalisation& scale)
{
    FillPlane fp;
    prepare_fill(fp, uv, xyz, box, loops, u_params, v_params, scale);
    std::vector<IndexTriangle> triangles = triangulate_region_constrained(fp.jittered, loops);
    const std::vector<std::uint8_t> is_boundary = boundary_flags(loops, uv.size());
    const IndexEdgeSet boundary_edges = IndexEdgeSet::of_loops_when_asked(loops);
    flip_fill_slivers(triangles, {fp.plane, xyz, is_boundary, &boundary_edges}, xyz.size() >= uv.size());
    if (seam_filter_applies(surface, box)) {
        filter_seam_spanning_triangles(triangles, {uv, fp.plane, xyz, loops, fp.tolerance_3d}, box);
    }
    return triangles;
}

std::vector<std::uint32_t> fill_face_wound_with_normals(const UvSurface& surface, std::span<const Vec2> uv,
                                                        std::span<const Vec3> xyz, const UvBox& box,
                                                        std::span<const IndexLoop> loops,
                                                        std::span<const double> u_params,
                                                        std::span<const double> v_params,
                                                        const UvNormalisation& scale, std::span<const Vec3> normals)
{
    if (xyz.size() < uv.size() || normals.size() < uv.size()) fail("fill: fewer points or normals than parameters");
    FillPlane fp;
    prepare_fill(fp, uv, xyz, box, loops, u_params, v_params, scale);
    // 32-bit corners, which most fills take straight from the triangulation.
    const std::vector<IndexTriangle32> corners = triangulate_region_constrained_32(fp.jittered, loops);
    const std::vector<std::uint8_t> is_boundary = boundary_flags(loops, uv.size());
    const IndexEdgeSet boundary_edges = IndexEdgeSet::of_loops_when_asked(loops);
    // The sliver scan winds the triangles as it goes, while it finds none to
    // flip, which is most fills; the list it flips is wound afterwards.
    std::vector<std::uint32_t> wound(3 * corners.size());
    std::vector<IndexTriangle> flipped;
    if (!flip_fill_slivers_and_wind(corners, {fp.plane, xyz, is_boundary, &boundary_edges}, normals, wound.data(),
                                    flipped)) {
        orient_triangles_by_normals(flipped, xyz, normals, wound.data());
    }
    // Winding only turns a triangle, which the seam filter's choice does not
    // depend on: filtering the wound list keeps what winding the filtered one
    // would give.
    if (seam_filter_applies(surface, box)) {
        filter_seam_spanning_corners(wound, {uv, fp.plane, xyz, loops, fp.tolerance_3d}, box);
    }
    return wound;
}

}  // namespace morvalden
