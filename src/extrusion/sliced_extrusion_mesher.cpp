/*
 * Meshes a scaled, twisted and sliced extrusion from flattened loops. The loops are oriented
 * first, then the vertices are counted and checked against the limits before any mesh memory is
 * reserved. Walls join the rings of neighbouring slices, and both caps reuse one triangulation of
 * the untransformed profile. The side of the placement's z axis on which the sweep lies decides
 * the winding of walls and caps alike.
 */
#include "extrusion/sliced_extrusion_mesher.h"

#include <algorithm>
#include <string>

#include "core/error.h"
#include "core/segment_count.h"
#include "extrusion/extrusion_mesh_ops.h"
#include "region2d/region2d.h"

namespace morvalden {
namespace {

// Every slice repeats every edge of every loop as six vertices of their own,
// so slices times profile points can ask for far more memory than any model
// needs: 2^24 vertices (about 800 MB of positions and normals, 5.6 million
// triangles) are the most one extrusion gets.
constexpr std::uint64_t kMaxSlicedExtrusionVertices = std::uint64_t{1} << 24;

// Sticking at the largest value instead of wrapping keeps an oversized request above the limits it
// is compared with later.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) noexcept
{
    std::uint64_t p = 0;
    return __builtin_mul_overflow(a, b, &p) ? ~std::uint64_t{0} : p;
}

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) noexcept
{
    std::uint64_t s = 0;
    return __builtin_add_overflow(a, b, &s) ? ~std::uint64_t{0} : s;
}

}  // namespace

TriangleMesh mesh_sliced_extrusion(const ExtrusionSolid& record)
{
    if (!extrusion_profiles_usable(record)) return {};
    // Holes are flattened with this tolerance too, so their detail depends on the size of the
    // outer loop.
    const double tol = record.outer.empty() ? 1e-9 : std::max(0.001 * profile_coordinate_spread(record.outer), 1e-9);
    std::vector<Vec2> outer = flatten_profile(record.outer, tol).points;
    if (outer.size() < 3 || length_squared(record.vector) == 0.0) return {};
    std::vector<std::vector<Vec2>> holes;
    holes.reserve(record.holes.size());
    for (const CubicProfile& hole : record.holes) holes.push_back(flatten_profile(hole, tol).points);
    const std::uint64_t s = std::min(std::max<std::uint64_t>(record.slices, 1), kMaxExtrusionSlices);

    // The wall winding below assumes a counter-clockwise outer loop and clockwise holes. Reversing
    // the flattened points is enough, as the curves are not used again for the mesh.
    if (ring_signed_area(outer) < 0.0) std::reverse(outer.begin(), outer.end());
    for (std::vector<Vec2>& hole : holes) {
        if (hole.size() > 1 && ring_signed_area(hole) > 0.0) std::reverse(hole.begin(), hole.end());
    }

    const Vec3 n = normalized_or_z(record.placement.z);
    // A sweep against the placement's z axis mirrors the solid, so the wall triangles swap two
    // corners and N is turned to the side the sweep goes to.
    const bool reverse = dot(record.vector, n) < 0.0;
    const Vec3 N = reverse ? -n : n;
    const bool open = profile_is_open(record.outer);

    // Every wall triangle has three vertices of its own; each cap has the cap's points.
    std::uint64_t vertices = 0, cap_points = outer.size();
    // Four points give four edges when the loop is closed and three when the outer loop is open.
    // The count and the wall builder both use this function, so they cannot disagree.
    const auto edges_of = [&](const std::vector<Vec2>& loop, bool is_outer) -> std::uint64_t {
        if (loop.size() < 2) return 0;
        return is_outer && open ? loop.size() - 1 : loop.size();
    };
    // A closed square in 10 slices needs 10 * 4 * 6 = 240 wall vertices, and the two caps add 4
    // each, 248 in all. Both caps are counted even when the record switches one off.
    vertices = saturating_product(saturating_product(s, edges_of(outer, true)), 6);
    for (const std::vector<Vec2>& hole : holes) {
        vertices = saturating_sum(vertices, saturating_product(saturating_product(s, edges_of(hole, false)), 6));
        if (hole.size() > 2) cap_points += hole.size();
    }
    vertices = saturating_sum(vertices, saturating_product(cap_points, 2));
    // This must come before the reserve calls, which would otherwise ask for the memory of a mesh
    // that is about to be refused.
    check_vertex_index_room(0, vertices);
    if (vertices > kMaxSlicedExtrusionVertices) {
        fail("linear extrusion needs " + std::to_string(vertices) + " vertices, more than the limit of " +
             std::to_string(kMaxSlicedExtrusionVertices));
    }

    TriangleMesh mesh;
    mesh.positions.reserve(vertices);
    mesh.normals.reserve(vertices);
    const auto walls = [&](const std::vector<Vec2>& loop, bool is_outer) {
        const std::uint64_t edges = edges_of(loop, is_outer);
        if (edges == 0) return;
        const std::size_t u = loop.size();
        std::vector<Vec3> a = slice_ring(record, loop, s, 0);
        for (std::uint64_t k = 0; k < s; ++k) {
            // Ring k + 1 is the far side of this slice and becomes the near side of the next, so
            // each ring is computed once and neighbouring slices meet at identical positions.
            std::vector<Vec3> b = slice_ring(record, loop, s, k + 1);
            for (std::size_t c = 0; c < edges; ++c) {
                // The wrap closes the loop from the last point to the first; an open outer loop
                // has one edge fewer and never reaches it.
                const std::size_t d = (c + 1) % u;
                if (reverse) {
                    push_flat_triangle(mesh, a[c], b[c], a[d]);
                    push_flat_triangle(mesh, a[d], b[c], b[d]);
                } else {
                    push_flat_triangle(mesh, a[c], a[d], b[c]);
                    push_flat_triangle(mesh, a[d], b[d], b[c]);
                }
            }
            a = std::move(b);
        }
    };
    walls(outer, true);
    for (const std::vector<Vec2>& hole : holes) walls(hole, false);

    const std::vector<IndexTriple> triangles = triangulate_polygon_with_holes(outer, holes);
    // Cap points must stand in the order the triangle indices refer to: the outer loop, then each
    // hole of at least three points.
    std::vector<Vec2> cap = outer;
    for (const std::vector<Vec2>& hole : holes) {
        if (hole.size() > 2) cap.insert(cap.end(), hole.begin(), hole.end());
    }
    if (record.cap_start) add_slice_cap(mesh, record, cap, triangles, N, reverse, false, 0.0);
    if (record.cap_end) add_slice_cap(mesh, record, cap, triangles, N, reverse, true, 1.0);
    return mesh;
}

}  // namespace morvalden
