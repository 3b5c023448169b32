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
// With `close_cut`, the cut is covered by caps facing along the normal: cut loops
// nest by depth (even depth outlines material, odd depth a hole, so an island in
// a hole gets its own cap), and where triangles lying in the plane already cover
// the cut, their edges make no second cap. A normal with a coordinate that is
// not finite, or of length 1e-30 or less, returns an unchanged copy; a huge
// finite normal is scaled before it is normalised. Throws
// InternalError on a triangle index beyond the positions, or when the result would
// need vertex indices beyond 32 bits.
TriangleMesh clip_mesh_by_plane(const TriangleMesh& mesh, Vec3 point, Vec3 normal, bool close_cut);

}  // namespace morvalden
