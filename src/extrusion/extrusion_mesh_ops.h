#pragma once
// The small steps the extrusion meshers build with: rings of placed profile
// points, polylines moved along the sweep, planar and twisted caps, and one
// flat triangle. Every step that appends to a mesh checks first that the new
// vertices can still be named by 32-bit indices (InternalError otherwise)
// and refers only to the vertices it appended.

#include <cstdint>
#include <span>
#include <vector>

#include "triangulation/polygon/polygon_triangulation.h"
#include "core/mesh/triangle_mesh.h"
#include "extrusion/extrusion_profile.h"

namespace morvalden {

// Every profile point placed by the point rule at t = k / n.
std::vector<Vec3> slice_ring(const ExtrusionSolid& record, std::span<const Vec2> points, std::uint64_t n,
                             std::uint64_t k);

// Every point plus s v; a closed, non-empty polyline gets its first point again at the end.
std::vector<Vec3> offset_polyline(std::span<const Vec3> polyline, Vec3 v, bool closed, double s);

// A flat cap at origin + t vector (no scale or twist): the rings (outer first,
// holes of fewer than three points taking no part) placed by the in-plane
// axes a and b, every vertex with the normal n, triangulated; the winding is
// the triangulator's (counter-clockwise in the a-b plane).
void add_planar_cap(TriangleMesh& mesh, const ExtrusionSolid& record, std::span<const std::vector<Vec2>> rings,
                    Vec3 a, Vec3 b, Vec3 n, double t);

// The profile points placed by the full point rule at t, sharing the cap
// normal (n at the far end, -n at the near end), with the profile's
// triangles, reversed when far_end equals reverse.
void add_slice_cap(TriangleMesh& mesh, const ExtrusionSolid& record, std::span<const Vec2> points,
                   std::span<const IndexTriple> triangles, Vec3 n, bool reverse, bool far_end, double t);

// Three new vertices with the face normal ((0, 0, 1) for a degenerate
// triangle, which unlike add_flat_triangle's is kept) and one triangle.
void push_flat_triangle(TriangleMesh& mesh, Vec3 a, Vec3 b, Vec3 c);

}  // namespace morvalden
