/*
 * Builds solids from planar regions in two ways. The straight sweep only fills an extrusion record
 * and hands it to the sliced mesher. The rotational sweep builds its own triangles: it fixes the
 * winding from the ring's orientation and the sign of the turn, checks the vertex count, lays wall
 * quads for every ring, and closes a partial turn with two copies of one triangulation.
 */
#include "extrusion/region_extrusion.h"

#include <algorithm>
#include <cmath>

#include "triangulation/polygon/polygon_triangulation.h"
#include "core/segment_count.h"
#include "extrusion/sliced_extrusion_mesher.h"

namespace morvalden {

TriangleMesh linear_extrude_region(const Region2d& region, const ExtrusionEnd& end, std::uint64_t slices, bool centre,
                                   double height)
{
    if (region.outer.size() < 3 || height == 0.0) return {};
    ExtrusionSolid record;
    record.outer = polyline_to_cubic_profile(region.outer);
    for (const std::vector<Vec2>& hole : region.holes) record.holes.push_back(polyline_to_cubic_profile(hole));
    // The sweep vector always covers the full height, so centring moves only the start: a height
    // of 10 runs from -5 to 5.
    record.placement.translation = {0.0, 0.0, centre ? -height / 2.0 : 0.0};
    record.vector = {0.0, 0.0, height};
    record.scale_x = end.scale_x;
    record.scale_y = end.scale_y;
    record.twist = end.twist;
    record.slices = std::max<std::uint64_t>(slices, 1);
    return mesh_sliced_extrusion(record);
}

TriangleMesh rotate_extrude_region(const Region2d& region, std::uint64_t segments, double angle)
{
    if (region.outer.size() < 3) return {};
    const double turn = angle != angle ? angle : std::clamp(angle, -360.0, 360.0);
    const std::uint64_t n = clamp_circle_segments(segments);
    // Places a profile point after k of n steps. With a turn of 90 and n = 3, the point (2, 5) at
    // k = 3 lands at (0, 2, 5), up to rounding.
    const auto place = [&](Vec2 p, std::uint64_t k) {
        const double theta = static_cast<double>(k) / static_cast<double>(n) * turn * 0.017453292519943295;
        const double r = std::max(p.x, 0.0);
        return Vec3{r * std::cos(theta), r * std::sin(theta), p.y};
    };
    // The winding that faces out: a clockwise profile, or a turn the other
    // way, mirrors the solid, and both at once mirror it back.
    const bool outward = (ring_signed_area(region.outer) > 0.0) != (turn < 0.0);

    // Six vertices per wall quad: a mesh beyond 32-bit indices is refused before it is built.
    std::uint64_t points = region.outer.size();
    for (const std::vector<Vec2>& hole : region.holes) points += hole.size();
    std::uint64_t wall_vertices = 0;
    // An overflowing product becomes the largest 64-bit value, so the room check sees a huge count
    // instead of a small wrapped one.
    if (__builtin_mul_overflow(points, 6 * n, &wall_vertices)) wall_vertices = ~std::uint64_t{0};
    check_vertex_index_room(0, wall_vertices);

    TriangleMesh mesh;
    // Swapping the last two corners reverses the facing. The choice comes from the outer ring
    // alone, so hole rings must run opposite to it for their walls to face out of the material.
    const auto add = [&](Vec3 a, Vec3 b, Vec3 c) {
        if (outward) add_flat_triangle(mesh, a, b, c);
        else add_flat_triangle(mesh, a, c, b);
    };
    const auto walls = [&](const std::vector<Vec2>& ring) {
        const std::size_t count = ring.size();
        for (std::size_t i = 0; i < count; ++i) {
            const Vec2 p = ring[i], q = ring[(i + 1) % count];
            for (std::uint64_t k = 0; k < n; ++k) {
                const Vec3 a0 = place(p, k), b0 = place(q, k), a1 = place(p, k + 1), b1 = place(q, k + 1);
                // The two triangles share the diagonal a1 to b0. For the bottom edge from (1, 0)
                // to (2, 0) of a counter-clockwise ring and a positive turn, the first one faces
                // -z, out of the solid.
                add(a0, a1, b0);
                add(b0, a1, b1);
            }
        }
    };
    walls(region.outer);
    for (const std::vector<Vec2>& hole : region.holes) walls(hole);

    if (std::fabs(turn) < 359.999) {
        const std::vector<IndexTriple> triangles = triangulate_polygon_with_holes(region.outer, region.holes);
        std::vector<Vec2> points = region.outer;
        for (const std::vector<Vec2>& hole : region.holes) {
            // The triangle indices count through the outer ring and then the holes in order, so
            // this list must match that numbering; holes with fewer than three points take no
            // part.
            if (hole.size() > 2) points.insert(points.end(), hole.begin(), hole.end());
        }
        // The triangulator winds counter-clockwise in the profile plane, which
        // at the start faces against the turn: outward for a positive turn.
        const bool start_as_given = !(turn < 0.0);
        for (const IndexTriple& t : triangles) {
            if (std::max({t[0], t[1], t[2]}) >= points.size()) continue;
            const Vec3 s0 = place(points[t[0]], 0), s1 = place(points[t[1]], 0), s2 = place(points[t[2]], 0);
            const Vec3 e0 = place(points[t[0]], n), e1 = place(points[t[1]], n), e2 = place(points[t[2]], n);
            if (start_as_given) {
                add_flat_triangle(mesh, s0, s1, s2);
                // The end cap uses the same triangles with the opposite winding, since the
                // material lies on its other side.
                add_flat_triangle(mesh, e0, e2, e1);
            } else {
                add_flat_triangle(mesh, s0, s2, s1);
                add_flat_triangle(mesh, e0, e1, e2);
            }
        }
    }
    return mesh;
}

}  // namespace morvalden
