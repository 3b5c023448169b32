#pragma once
// Keeps the part of a triangle mesh behind a plane, splitting the triangles that
// cross it, and on request closes the cut with flat cap faces so that the surface
// of a closed solid keeps no gap.

#include "core/mesh/triangle_mesh.h"
#include "core/vec.h"

namespace morvalden {

// Keeps what lies behind the plane through `point` (opposite to `normal`, which
// need not be unit length), within 1e-12 of the mesh's largest extent (at least
// 1e-12). Every kept piece brings its own vertices (no sharing, no welding); the
// result has texture coordinates for every vertex, no colours, `has_uvs` clear.
// Normals: pieces carry the input's normals (interpolated on cuts) when the input
// has one per position; otherwise the result has no normals at all, caps included.
// With `close_cut`, the cut is covered by caps facing along the normal. A normal of
// length 1e-30 or less (or not finite) returns an unchanged copy. Throws
// InternalError on a triangle index beyond the positions, or when the result would
// need vertex indices beyond 32 bits.
TriangleMesh clip_mesh_by_plane(const TriangleMesh& mesh, Vec3 point, Vec3 normal, bool close_cut);

}  // namespace morvalden
