#pragma once
// Welding of coincident mesh vertices on a grid of the tolerance.

#include "core/mesh/triangle_mesh.h"

namespace morvalden {

// Merges vertices within the tolerance (and, with attributes, with equal normals,
// uvs and colours at 1/1000 resolution) and drops triangles that collapse.
void weld_mesh(TriangleMesh& mesh, bool with_attributes, double tolerance);
void weld_mesh_positions(TriangleMesh& mesh, double tolerance);
void weld_mesh_with_attributes(TriangleMesh& mesh, double tolerance);

}  // namespace morvalden
