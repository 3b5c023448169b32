#pragma once
// Planar faces given directly by their boundary points (an outer ring, hole rings
// and an optional reference normal saying which way the face looks), their ring
// utilities and their triangulation into a TriangleMesh.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brep_model/mesh_options.h"
#include "core/mesh/triangle_mesh.h"
#include "core/transform.h"
#include "core/vec.h"

namespace morvalden {

struct PolygonFace {
    // Only its direction counts; a length of 1e-30 or less means no reference.
    std::optional<Vec3> reference_normal;
    // Closed implicitly; a repeated first point at the end is removed by cleaning.
    std::vector<Vec3> outer;
    std::vector<std::vector<Vec3>> holes;
};

// In-plane axes of a unit normal n: (u, v, n) is right-handed, so a ring running
// counter-clockwise about n has a positive area in plane coordinates.
struct PlaneBasis {
    Vec3 u;
    Vec3 v;
};
PlaneBasis plane_basis(Vec3 n);
// ((p - origin) . u, (p - origin) . v).
Vec2 plane_coordinates(Vec3 p, Vec3 origin, const PlaneBasis& basis);

// Texture coordinates a triangulated face gives its vertices (the mode byte of
// MeshOptions): plane coordinates (0, 2 and any value above 3), plane coordinates
// scaled into the face's box (1), or (0, 0) (3).
inline constexpr std::uint8_t kUvPlane = 0;
inline constexpr std::uint8_t kUvUnitBox = 1;
inline constexpr std::uint8_t kUvZero = 3;

void push_polygon_face(std::vector<PolygonFace>& faces, PolygonFace face);

std::vector<Vec3> transform_points(std::span<const Vec3> points, const Transform& transform);
std::vector<Vec3> reversed_points(std::span<const Vec3> points);
// transform_points, then reversed when `reverse` is set.
std::vector<Vec3> transform_ring(std::span<const Vec3> points, const Transform& transform, bool reverse);
// Rings moved (and reversed under a mirror, so they keep their turn about the
// normal); the reference normal mapped by the linear part alone, not normalised.
PolygonFace transform_polygon_with_holes(const PolygonFace& face, const Transform& transform);

// Drops points within 1e-6 of the last kept point (and NaN distances), then the
// tail points within 1e-6 of the first. Keeps at least one point of a non-empty ring.
std::vector<Vec3> dedup_polygon_ring(std::span<const Vec3> points);

// Appends the face's vertices (cleaned points, with the face normal and texture
// coordinates of `mode`) and its triangles, facing along the reference normal when
// there is one. A degenerate face appends nothing. Throws InternalError when the
// mesh would need vertex indices beyond 32 bits.
void triangulate_planar_polygon_face(TriangleMesh& mesh, const PolygonFace& face, std::uint8_t mode);

// All faces into one new mesh, then flip, weld and normals as the options say.
TriangleMesh mesh_polygon_faces(std::span<const PolygonFace> faces, const MeshOptions& options);
TriangleMesh mesh_polygon_face(const PolygonFace& face, const MeshOptions& options);

}  // namespace morvalden
