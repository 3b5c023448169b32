/*
 * Turns indexed triangles into separate planar polygons and back. On the way in, a triangle that
 * yields no plane is dropped, so there may be fewer polygons than triangles. On the way out, a
 * first pass over the polygons checks index room and sizes the arrays, then a second copies the
 * corners and cuts each polygon one corner at a time. Polygons share no vertices, which lets every
 * vertex carry its own polygon's normal.
 */
#include "csg/polygon_mesh.h"

#include <algorithm>
#include <cstdint>

#include "core/error.h"

namespace morvalden {

std::vector<CsgPolygon> mesh_to_csg_polygons(const TriangleMesh& mesh)
{
    std::vector<CsgPolygon> out;
    out.reserve(mesh.triangle_count());
    const std::size_t whole = mesh.triangle_count() * 3;
    const std::size_t count = mesh.positions.size();
    for (std::size_t i = 0; i < whole; i += 3) {
        const std::uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
        // All three checks must come before the positions are read below.
        check_index(a, count, "mesh position");
        check_index(b, count, "mesh position");
        check_index(c, count, "mesh position");
        std::optional<CsgPolygon> p = csg_polygon_plane({mesh.positions[a], mesh.positions[b], mesh.positions[c]});
        if (p) out.push_back(std::move(*p));
    }
    return out;
}

namespace {

// Appends the triangles of one polygon whose corner k is vertex base + k.
void cut_polygon(const CsgPolygon& polygon, std::uint32_t base, std::vector<std::uint32_t>& indices,
                 std::vector<std::uint32_t>& ring)
{
    const std::vector<Vec3>& v = polygon.vertices;
    const Vec3 normal = polygon.normal;
    const std::size_t n = v.size();
    if (n == 3) {
        indices.insert(indices.end(), {base, base + 1, base + 2});
        return;
    }
    double longest = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double l = distance(v[i], v[i + 1 == n ? 0 : i + 1]);
        if (l > longest) longest = l;
    }
    const double eps = 1e-5 * longest;

    ring.resize(n);
    for (std::size_t i = 0; i < n; ++i) ring[i] = static_cast<std::uint32_t>(i);
    while (ring.size() > 3) {
        const std::size_t m = ring.size();
        // Area of the whole ring; the area left by cutting corner k follows
        // from it in constant time.
        Vec3 sum{};
        for (std::size_t k = 0; k < m; ++k) sum += cross(v[ring[k]], v[ring[k + 1 == m ? 0 : k + 1]]);
        // Twice the ring's area for a unit normal, positive when the corners run counter-clockwise
        // about it. A unit square gives 2, and cutting any one corner leaves 1.
        const double whole_area = dot(normal, sum);

        std::size_t fallback = 0, accepted = 0;
        double fallback_turn = 0.0, accepted_turn = 0.0;
        bool have_accepted = false;
        for (std::size_t k = 0; k < m; ++k) {
            const Vec3 prev = v[ring[k == 0 ? m - 1 : k - 1]];
            const Vec3 cur = v[ring[k]];
            const Vec3 next = v[ring[k + 1 == m ? 0 : k + 1]];
            const double turn = dot(normal, cross(cur - prev, next - cur));
            // The sharpest corner is remembered whatever the tests say, so each round has
            // something to cut and the loop ends even for a degenerate ring.
            if (k == 0 || turn > fallback_turn) {
                fallback = k;
                fallback_turn = turn;
            }
            // A turn that is not positive fails the test below whatever the
            // reach (a length, never negative), so its roots are spared.
            if (!(turn > 0.0)) continue;
            const double reach = std::max({distance(cur, prev), distance(next, cur), distance(next, prev)});
            // turn is twice the area of the triangle cut off and reach its longest side, so turn /
            // reach is the triangle's height; this refuses slivers no higher than 1e-5.
            if (!(turn > 1e-5 * reach)) continue;
            const double left =
                whole_area - dot(normal, cross(prev, cur) + cross(cur, next) - cross(prev, next));
            // Ties keep the earliest corner: a unit square loses corner 0 first as (3, 0, 1), and
            // (1, 2, 3) remains.
            if (left > eps && (!have_accepted || turn > accepted_turn)) {
                accepted = k;
                accepted_turn = turn;
                have_accepted = true;
            }
        }
        const std::size_t k = have_accepted ? accepted : fallback;
        indices.insert(indices.end(),
                       {base + ring[k == 0 ? m - 1 : k - 1], base + ring[k], base + ring[k + 1 == m ? 0 : k + 1]});
        ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(k));
    }
    // A polygon of fewer than three corners arrives here with a short ring and adds no triangle.
    if (ring.size() == 3) indices.insert(indices.end(), {base + ring[0], base + ring[1], base + ring[2]});
}

}  // namespace

TriangleMesh csg_polygons_to_mesh(const std::vector<CsgPolygon>& polygons)
{
    TriangleMesh mesh;
    std::size_t vertex_count = 0, index_count = 0;
    for (const CsgPolygon& p : polygons) {
        // Checked before the sum grows, so the narrowing of base to 32 bits in the second pass
        // loses nothing.
        check_vertex_index_room(vertex_count, p.vertices.size());
        vertex_count += p.vertices.size();
        // The guard keeps the unsigned subtraction from wrapping for a polygon with fewer than two
        // corners.
        if (p.vertices.size() >= 3) index_count += 3 * (p.vertices.size() - 2);
    }
    mesh.positions.resize(vertex_count);
    mesh.normals.resize(vertex_count);
    mesh.indices.reserve(index_count);
    std::vector<std::uint32_t> ring;
    std::size_t base = 0;
    for (const CsgPolygon& p : polygons) {
        std::copy(p.vertices.begin(), p.vertices.end(), mesh.positions.begin() + static_cast<std::ptrdiff_t>(base));
        std::fill_n(mesh.normals.begin() + static_cast<std::ptrdiff_t>(base), p.vertices.size(), p.normal);
        cut_polygon(p, static_cast<std::uint32_t>(base), mesh.indices, ring);
        base += p.vertices.size();
    }
    return mesh;
}

}  // namespace morvalden
