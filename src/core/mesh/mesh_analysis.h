#pragma once
// Read-only analyses of a triangle mesh: volume, feature edges, section lines
// and the balance of directed edges. The edge analyses first merge coincident
// vertices on a grid scaled to the mesh, so that faces tessellated separately
// count as connected. Operations that dereference indices throw InternalError on
// an index out of range.

#include <array>
#include <cstdint>
#include <vector>

#include "core/mesh/triangle_mesh.h"

namespace morvalden {

using Segment3 = std::array<Vec3, 2>;

// Signed volume: positive for a closed mesh wound counter-clockwise seen from outside.
double mesh_volume(const TriangleMesh& mesh);
// Boundary edges, edges of three or more triangles and creases (neighbouring
// face normals whose cosine is below the threshold).
std::vector<Segment3> mesh_feature_edges(const TriangleMesh& mesh, double threshold);
// Two-point polylines: axis sections through the box centre where the mesh is
// smoothly curved, sharp and open edges elsewhere.
std::vector<std::vector<Vec3>> mesh_section_lines(const TriangleMesh& mesh);
// Edges (raw vertex index pairs) not used once in each direction; 0 for a closed,
// consistently wound mesh. Indices are not checked against the positions.
std::uint64_t count_unbalanced_edges(const TriangleMesh& mesh);

}  // namespace morvalden
