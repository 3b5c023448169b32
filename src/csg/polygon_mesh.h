#pragma once
// Between triangle meshes and the polygon lists of the booleans.

#include <vector>

#include "core/mesh/triangle_mesh.h"
#include "csg/csg_polygon.h"

namespace morvalden {

// One polygon per triangle that csg_polygon_plane accepts, in triangle order;
// a trailing partial triangle is ignored. Only positions are read. Throws
// InternalError for an index beyond the positions.
std::vector<CsgPolygon> mesh_to_csg_polygons(const TriangleMesh& mesh);

// Every polygon cut into triangles by corners, with its own vertices and its
// normal on each of them: n corners give n - 2 triangles. A corner is cut
// where it turns most among those whose cut leaves area, so straight-angle
// corners (from the T-junction repair) are never cut while another will do.
// Throws InternalError when the vertices outgrow 32-bit indices.
TriangleMesh csg_polygons_to_mesh(const std::vector<CsgPolygon>& polygons);

}  // namespace morvalden
