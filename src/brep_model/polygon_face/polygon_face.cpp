/*
 * Turns planar rings of 3D points into triangles appended to a shared mesh. Each face is cleaned,
 * given a normal from its outer ring and projected onto a plane basis; the triangulation runs in
 * 2D, and its indices are then applied to the 3D points. This works because points, plane
 * coordinates and texture coordinates all keep one order: outer ring first, then the kept holes.
 * Flip, weld and normal passes run once, after the last face.
 */
#include "brep_model/polygon_face/polygon_face.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "triangulation/polygon/polygon_triangulation.h"
#include "core/error.h"
#include "core/mesh/mesh_weld.h"
#include "core/bounds.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

// Compared with squared distances, so it stands for a distance of 1e-6 without a square root.
constexpr double kSameSquared = 1e-12;

// Sums one cross term per edge, giving a vector along the normal with twice the ring's area as
// length: the unit square (0,0), (1,0), (1,1), (0,1) in z = 0 gives (0, 0, 2). Repeated points add
// zero.
Vec3 newell_normal(std::span<const Vec3> ring)
{
    Vec3 n;
    const std::size_t count = ring.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3 a = ring[i];
        const Vec3 b = ring[(i + 1) % count];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

// Unit-box scaling spans the outer ring and holes together: with x from 2 to 6, x = 3 becomes
// 0.25.
void apply_texture_mode(std::vector<Vec2>& uvs, std::uint8_t mode)
{
    if (mode == kUvZero) {
        for (Vec2& uv : uvs) uv = {0.0, 0.0};
        return;
    }
    if (mode != kUvUnitBox) return;
    Box2 box;
    for (const Vec2& uv : uvs) box.add(uv);
    const Vec2 lo = box.min;
    Vec2 extent = box.max - box.min;
    // A flat extent would divide by zero; with 1 its coordinates stay near 0.
    if (std::abs(extent.x) < 1e-12) extent.x = 1.0;
    if (std::abs(extent.y) < 1e-12) extent.y = 1.0;
    for (Vec2& uv : uvs) uv = {(uv.x - lo.x) / extent.x, (uv.y - lo.y) / extent.y};
}

}  // namespace

PlaneBasis plane_basis(Vec3 n)
{
    const double ax = std::abs(n.x);
    const double ay = std::abs(n.y);
    const double az = std::abs(n.z);
    Vec3 a{1.0, 0.0, 0.0};
    // Picks an axis where n is not largest, so the cross product cannot vanish for a unit n: (0,
    // 0, 1) takes x and yields u = (0, 1, 0), v = (-1, 0, 0).
    if (ax >= ay && ax >= az)
        a = {0.0, 1.0, 0.0};
    else if (ay >= az)
        a = {0.0, 0.0, 1.0};
    const Vec3 na = cross(n, a);
    const double l = length(na);
    const Vec3 u = l > 1e-30 ? na / l : Vec3{0.0, 0.0, 1.0};
    return {u, cross(n, u)};
}

Vec2 plane_coordinates(Vec3 p, Vec3 origin, const PlaneBasis& basis)
{
    const Vec3 d = p - origin;
    return {dot(d, basis.u), dot(d, basis.v)};
}

void push_polygon_face(std::vector<PolygonFace>& faces, PolygonFace face)
{
    faces.push_back(std::move(face));
}

std::vector<Vec3> transform_points(std::span<const Vec3> points, const Transform& transform)
{
    std::vector<Vec3> out;
    out.reserve(points.size());
    for (const Vec3& p : points) out.push_back(apply_point(transform, p));
    return out;
}

std::vector<Vec3> reversed_points(std::span<const Vec3> points)
{
    return std::vector<Vec3>(points.rbegin(), points.rend());
}

std::vector<Vec3> transform_ring(std::span<const Vec3> points, const Transform& transform, bool reverse)
{
    std::vector<Vec3> out = transform_points(points, transform);
    if (reverse) return reversed_points(out);
    return out;
}

PolygonFace transform_polygon_with_holes(const PolygonFace& face, const Transform& transform)
{
    // A mirror has a negative determinant and would turn the rings' normal against the mapped
    // reference; reversing outer ring and holes alike keeps the sign of their dot product.
    const bool reverse = transform_determinant(transform) < 0.0;
    PolygonFace out;
    out.outer = transform_ring(face.outer, transform, reverse);
    out.holes.reserve(face.holes.size());
    for (const std::vector<Vec3>& hole : face.holes) out.holes.push_back(transform_ring(hole, transform, reverse));
    if (face.reference_normal) out.reference_normal = apply_direction(transform, *face.reference_normal);
    return out;
}

std::vector<Vec3> dedup_polygon_ring(std::span<const Vec3> points)
{
    std::vector<Vec3> kept;
    kept.reserve(points.size());
    // Measured from the last kept point, not the previous one, so tiny steps add up: at 0, 0.6e-6
    // and 1.2e-6 only the middle point goes.
    for (const Vec3& p : points)
        if (kept.empty() || distance_squared(p, kept.back()) > kSameSquared) kept.push_back(p);
    while (kept.size() >= 2 && distance_squared(kept.back(), kept.front()) <= kSameSquared) kept.pop_back();
    return kept;
}

void triangulate_planar_polygon_face(TriangleMesh& mesh, const PolygonFace& face, std::uint8_t mode)
{
    std::vector<Vec3> points = dedup_polygon_ring(face.outer);
    if (points.size() < 3) return;

    const Vec3 raw_normal = newell_normal(face.outer);
    const double normal_length = length(raw_normal);
    // Written as a negation so that a NaN length is rejected too.
    if (!(normal_length > 1e-30)) return;
    Vec3 n = raw_normal / normal_length;
    if (face.reference_normal) {
        const Vec3 r = *face.reference_normal;
        const double rl = length(r);
        // After this turn the outer ring runs clockwise in the plane coordinates below.
        if (rl > 1e-30 && dot(n, r / rl) < 0.0) n = -n;
    }

    const PlaneBasis basis = plane_basis(n);
    const Vec3 origin = points.front();
    std::vector<Vec2> outer2;
    outer2.reserve(points.size());
    for (const Vec3& p : points) outer2.push_back(plane_coordinates(p, origin, basis));

    std::vector<std::vector<Vec2>> holes2;
    for (const std::vector<Vec3>& hole : face.holes) {
        std::vector<Vec3> cleaned = dedup_polygon_ring(hole);
        // A dropped hole must be missing from both holes2 and points, or later indices would
        // shift.
        if (cleaned.size() < 3) continue;
        std::vector<Vec2>& h2 = holes2.emplace_back();
        h2.reserve(cleaned.size());
        for (const Vec3& p : cleaned) h2.push_back(plane_coordinates(p, origin, basis));
        points.insert(points.end(), cleaned.begin(), cleaned.end());
    }

    const std::vector<IndexTriple> triangles = triangulate_polygon_with_holes(outer2, holes2);
    if (triangles.empty()) return;

    std::vector<Vec2> uvs = outer2;
    for (const std::vector<Vec2>& h : holes2) uvs.insert(uvs.end(), h.begin(), h.end());
    apply_texture_mode(uvs, mode);

    const std::uint64_t base = mesh.positions.size();
    // Checked before the first push, so a refusal leaves the mesh as it was.
    check_vertex_index_room(base, points.size());
    for (std::size_t i = 0; i < points.size(); ++i) push_vertex(mesh, points[i], n, uvs[i]);
    for (const IndexTriple& t : triangles) {
        for (std::uint64_t index : t) check_index(index, points.size(), "polygon face triangle");
        // Triangle indices count from this face's first vertex: with base 10, (0, 1, 2) becomes
        // (10, 11, 12).
        push_triangle_indices(mesh, static_cast<std::uint32_t>(base + t[0]), static_cast<std::uint32_t>(base + t[1]),
                              static_cast<std::uint32_t>(base + t[2]));
    }
}

TriangleMesh mesh_polygon_faces(std::span<const PolygonFace> faces, const MeshOptions& options)
{
    TriangleMesh mesh;
    for (const PolygonFace& face : faces) triangulate_planar_polygon_face(mesh, face, options.mode);
    // Faces share no vertices until a weld merges them. Normals come last because they depend on
    // the final winding and on which vertices were merged.
    if (options.flip_winding) flip_mesh(mesh);
    if (options.weld_mode == 1)
        weld_mesh_with_attributes(mesh, options.weld_tolerance);
    else if (options.weld_mode != 0)
        weld_mesh_positions(mesh, options.weld_tolerance);
    if (options.compute_normals) compute_vertex_normals(mesh);
    return mesh;
}

TriangleMesh mesh_polygon_face(const PolygonFace& face, const MeshOptions& options)
{
    return mesh_polygon_faces(std::span<const PolygonFace>(&face, 1), options);
}

}  // namespace morvalden
