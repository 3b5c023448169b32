#pragma once
// Welding of coincident mesh vertices on a grid of the tolerance.

#include "core/mesh/triangle_mesh.h"

namespace morvalden {

// Merges vertices within the tolerance (and, with attributes, with equal normals,
// uvs and colours at 1/1000 resolution) and drops triangles that collapse.
// Vertices on one grid cell of the tolerance (at least 1e-12) always merge; a cell
// key that saturated or came from a not-a-number coordinate merges only by
// distance. An infinite tolerance is one cell: every vertex merges (with
// attributes, every vertex of one attribute key) and no triangle is left, also
// where coordinates are infinite or not a number. Output vertices keep the
// first merged vertex's position and attributes, in order of first occurrence. Throws InternalError (the mesh left
// as it was) on an index out of range.
void weld_mesh(TriangleMesh& mesh, bool with_attributes, double tolerance);
void weld_mesh_positions(TriangleMesh& mesh, double tolerance);
void weld_mesh_with_attributes(TriangleMesh& mesh, double tolerance);

}  // namespace morvalden
