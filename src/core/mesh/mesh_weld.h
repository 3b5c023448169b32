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
// weld_mesh_positions, telling whether it rebuilt the mesh: then true, with
// the lists the mesh had before moved into `input` (which is otherwise left
// as it was). False when no two vertices lay within a cell of each other: the mesh
// then lost only its triangles that name one vertex twice, a trailing partial
// triangle and any list other than the positions without one entry per
// position. Throws as weld_mesh does.
bool weld_mesh_positions_keeping_input(TriangleMesh& mesh, double tolerance, TriangleMesh& input);
void weld_mesh_with_attributes(TriangleMesh& mesh, double tolerance);

}  // namespace morvalden
