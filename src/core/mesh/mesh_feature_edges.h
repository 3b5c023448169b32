#pragma once
// Feature edges of a triangle mesh. Coincident vertices are first merged on a
// grid scaled to the mesh, so that faces tessellated separately count as
// connected. Throws InternalError on an index out of range.

#include <array>
#include <vector>

#include "core/mesh/triangle_mesh.h"

namespace morvalden {

using Segment3 = std::array<Vec3, 2>;

// Boundary edges, edges of three or more triangles and creases (neighbouring
// face normals whose cosine is below the threshold).
std::vector<Segment3> mesh_feature_edges(const TriangleMesh& mesh, double threshold);

}  // namespace morvalden
