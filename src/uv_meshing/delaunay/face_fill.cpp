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

// The fill; with `wound`, also the triangles wound with `normals` (one per
// point, as xyz has) as 32-bit corners, three a triangle, into it.
std::vector<IndexTriangle> fill(const UvSurface& surface, std::span<const Vec2> uv, std::span<const Vec3> xyz,
                                const UvBox& box, std::span<const IndexLoop> loops, std::span<const double> u_params,
                                std::span<const double> v_params, const UvNormalisation& scale,
                                std::span<const Vec3> normals, std::vector<std::uint32_t>* wound)
{
    // The triangulation numbers its vertices in 32 bits, and so do the edge keys.
    if (uv.size() > std::numeric_limits<std::uint32_t>::max()) fail("fill: more points than 32-bit indices can name");
    check_loop_indices(loops, uv.size(), xyz.size());
    // Both lists in one block, written whole: sizing vectors would zero them
    // first. The box and scale are read once, as a store of a position could
    // otherwise change them for all the compiler knows.
    const std::size_t n = uv.size();
    PodArray<Vec2> positions;
    const std::span<Vec2> plane(positions.extend(2 * n), n);
    const std::span<Vec2> jittered(plane.data() + n, n);
    const double u_min = box.u_min, v_min = box.v_min, scale_u = scale.scale_u, scale_v = scale.scale_v;
    for (std::size_t i = 0; i < n; ++i) {
        plane[i] = {(uv[i].x - u_min) * scale_u, (uv[i].y - v_min) * scale_v};
        jittered[i] = plane[i] + fill_jitter(i);
    }
    const double tolerance_3d = boundary_tolerance_3d(xyz, loops);
    merge_coincident_boundary_points(loops, xyz, plane, jittered, tolerance_3d);

    if (fill_trace_enabled()) {
        const std::uint64_t boundary = boundary_count(loops);
        write_fill_trace({boundary, static_cast<std::int64_t>(uv.size()) - static_cast<std::int64_t>(boundary),
                          u_params.size(), v_params.size(), scale.world_u, scale.world_v});
    }

    std::vector<IndexTriangle> triangles = triangulate_region_constrained(jittered, loops);

    std::vector<std::uint8_t> is_boundary(uv.size());
    for (const IndexLoop& loop : loops) {
        for (std::uint64_t i : loop) is_boundary[i] = 1;
    }
    const IndexEdgeSet boundary_edges = IndexEdgeSet::of_loops_when_asked(loops);
    const SliverInput slivers{plane, xyz, is_boundary, &boundary_edges};
    // The sliver scan winds the triangles as it goes, while it finds none to
    // flip, which is most fills; the seam filter drops triangles only, so a
    // list it leaves whole keeps that winding.
    bool wound_whole = false;
    if (wound) {
        wound->resize(3 * triangles.size());
        wound_whole = flip_fill_slivers_and_wind(triangles, slivers, normals, wound->data());
    } else {
        flip_fill_slivers(triangles, slivers, xyz.size() >= uv.size());
    }
    if (seam_filter_applies(surface, box)) {
        const std::size_t before = triangles.size();
        filter_seam_spanning_triangles(triangles, {uv, plane, xyz, loops, tolerance_3d}, box);
        wound_whole = wound_whole && triangles.size() == before;
    }
    if (wound) {
        wound->resize(3 * triangles.size());
        if (!wound_whole) orient_triangles_by_normals(triangles, xyz, normals, wound->data());
    }
    return triangles;
}

}  // namespace

std::vector<IndexTriangle> fill_face_by_constrained_delaunay(const UvSurface& surface, std::span<const Vec2> uv,
                                                             std::span<const Vec3> xyz, const UvBox& box,
                                                             std::span<const IndexLoop> loops,
                                                             std::span<const double> u_params,
                                                             std::span<const double> v_params,
                                                             const UvNormalisation& scale)
{
    return fill(surface, uv, xyz, box, loops, u_params, v_params, scale, {}, nullptr);
}

std::vector<std::uint32_t> fill_face_wound_with_normals(const UvSurface& surface, std::span<const Vec2> uv,
                                                        std::span<const Vec3> xyz, const UvBox& box,
                                                        std::span<const IndexLoop> loops,
                                                        std::span<const double> u_params,
                                                        std::span<const double> v_params,
                                                        const UvNormalisation& scale, std::span<const Vec3> normals)
{
    if (xyz.size() < uv.size() || normals.size() < uv.size()) fail("fill: fewer points or normals than parameters");
    std::vector<std::uint32_t> wound;
    fill(surface, uv, xyz, box, loops, u_params, v_params, scale, normals, &wound);
    return wound;
}

}  // namespace morvalden
