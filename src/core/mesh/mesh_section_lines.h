#pragma once
// Section lines of a triangle mesh for display. Coincident vertices are first
// merged on a grid scaled to the mesh. Throws InternalError on an index out of
// range.

#include <vector>

#include "core/mesh/triangle_mesh.h"

namespace morvalden {

// Two-point polylines: axis sections through the box centre where the mesh is
// smoothly curved, sharp and open edges elsewhere.
std::vector<std::vector<Vec3>> mesh_section_lines(const TriangleMesh& mesh);

}  // namespace morvalden
