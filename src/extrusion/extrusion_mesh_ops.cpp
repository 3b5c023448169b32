/*
 * Builds the vertex rings and end caps of an extrusion mesh. The two ring helpers only return
 * point lists; the functions that take a mesh append positions and normals in step, and shift
 * their triangle indices by the vertex count from before the append. Room for the new indices is
 * checked before the first append, so a refusal there leaves the mesh as it was.
 */
#include "extrusion/extrusion_mesh_ops.h"

#include <algorithm>

#include "core/error.h"

namespace morvalden {

std::vector<Vec3> slice_ring(const ExtrusionSolid& record, std::span<const Vec2> points, std::uint64_t n,
                             std::uint64_t k)
{
    // n must not be zero. Dividing, rather than adding up steps, gives exactly 1 at k = n, so the
    // last ring lies on the far end.
    const double t = static_cast<double>(k) / static_cast<double>(n);
    std::vector<Vec3> ring;
    ring.reserve(points.size());
    for (const Vec2 p : points) ring.push_back(extrusion_point(record, p.x, p.y, t));
    return ring;
}

std::vector<Vec3> offset_polyline(std::span<const Vec3> polyline, Vec3 v, bool closed, double s)
{
    std::vector<Vec3> out;
    out.reserve(polyline.size() + 1);
    for (const Vec3& p : polyline) out.push_back(p + v * s);
    if (closed && !out.empty()) out.push_back(out.front());
    return out;
}

void add_planar_cap(TriangleMesh& mesh, const ExtrusionSolid& record, std::span<const std::vector<Vec2>> rings,
                    Vec3 a, Vec3 b, Vec3 n, double t)
{
    if (rings.empty()) return;
    // Summed in the point rule's order, so that the rims of the caps meet the
    // ends of the walls bit for bit.
    const Vec3 origin = record.placement.translation;
    const Vec3 sweep = record.vector * t;
    // Must count the same rings as the loop below appends, since it bounds the triangle indices:
    // an outer ring of 4 points with holes of 2 and 3 gives 7, the last hole starting at base + 4.
    std::uint64_t count = rings[0].size();
    for (std::size_t r = 1; r < rings.size(); ++r) {
        if (rings[r].size() > 2) count += rings[r].size();
    }
    check_vertex_index_room(mesh.positions.size(), count);
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    for (std::size_t r = 0; r < rings.size(); ++r) {
        if (r > 0 && rings[r].size() <= 2) continue;
        for (const Vec2 p : rings[r]) {
            mesh.positions.push_back(origin + a * p.x + b * p.y + sweep);
            mesh.normals.push_back(n);
        }
    }
    const std::vector<IndexTriple> triangles = triangulate_polygon_with_holes(rings[0], rings.subspan(1));
    for (const IndexTriple& tri : triangles) {
        check_index(std::max({tri[0], tri[1], tri[2]}), count, "cap point");
        push_triangle_indices(mesh, base + static_cast<std::uint32_t>(tri[0]), base + static_cast<std::uint32_t>(tri[1]),
                              base + static_cast<std::uint32_t>(tri[2]));
    }
}

void add_slice_cap(TriangleMesh& mesh, const ExtrusionSolid& record, std::span<const Vec2> points,
                   std::span<const IndexTriple> triangles, Vec3 n, bool reverse, bool far_end, double t)
{
    const Vec3 normal = far_end ? n : -n;
    check_vertex_index_room(mesh.positions.size(), points.size());
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    for (const Vec2 p : points) {
        mesh.positions.push_back(extrusion_point(record, p.x, p.y, t));
        mesh.normals.push_back(normal);
    }
    for (const IndexTriple& tri : triangles) {
        check_index(std::max({tri[0], tri[1], tri[2]}), points.size(), "cap point");
        const auto i0 = base + static_cast<std::uint32_t>(tri[0]);
        const auto i1 = base + static_cast<std::uint32_t>(tri[1]);
        const auto i2 = base + static_cast<std::uint32_t>(tri[2]);
        // The two caps face opposite ways, so exactly one of them needs its winding swapped: the
        // near one when reverse is false, the far one when it is true.
        if (far_end == reverse) push_triangle_indices(mesh, i0, i2, i1);
        else push_triangle_indices(mesh, i0, i1, i2);
    }
}

void push_flat_triangle(TriangleMesh& mesh, Vec3 a, Vec3 b, Vec3 c)
{
    check_vertex_index_room(mesh.positions.size(), 3);
    const Vec3 normal = normalized_or_z(cross(b - a, c - a));
    const auto m = static_cast<std::uint32_t>(mesh.positions.size());
    // The corners come in by value, so they stay valid while the insert grows the array, even if
    // they were read from this mesh.
    mesh.positions.insert(mesh.positions.end(), {a, b, c});
    mesh.normals.insert(mesh.normals.end(), {normal, normal, normal});
    push_triangle_indices(mesh, m, m + 1, m + 2);
}

}  // namespace morvalden
