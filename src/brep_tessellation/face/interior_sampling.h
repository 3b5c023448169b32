#pragma once
// Meshes one face piece whose trim loops are known in (u, v) and in 3-D:
// interior points come from the adaptive grid of the surface where it falls
// inside the piece and clear of its boundary, and the constrained Delaunay
// fill triangulates them with the boundary points. A piece flagged planar
// whose surface is, within the tolerance, the bilinear patch of its box
// corners gets no interior points at all.

#include <cstdint>
#include <span>

#include "uv_meshing/boundary/face_boundary.h"
#include "uv_meshing/delaunay/region_triangulation.h"
#include "parameter_space/uv_surface.h"
#include "core/mesh/triangle_mesh.h"

namespace morvalden {

class CarriedNormals;

// Positions (boundary points, then interior points), surface normals,
// arc-length texture coordinates (none for mode 3) and triangles wound with
// the normals. A loop whose 3-D list is shorter than its (u, v) list gets the
// missing points from the surface; loops of fewer than three (u, v) points are
// left out. Empty (texture flag clear) when the outer loop has fewer than three
// points or the fill yields no triangle. Throws InternalError when a hole
// reaches about a hundred box sizes beyond the outer loop's box (the boundary
// grid refuses such a segment): such a hole cannot belong to the face.
// loop_normals: surface.normal at the first points of the piece's loops, as
// face_is_nearly_planar leaves them (piece_loop_normals); the others are
// carried or evaluated, the carried ones found through `carried` when given.
TriangleMesh mesh_face_with_interior_grid(const UvSurface& surface, const FaceBoundary& piece, double tolerance,
                                          bool planar, std::uint8_t mode, std::span<const Vec3> loop_normals = {},
                                          const CarriedNormals* carried = nullptr);

// Whether the surface over the box is within the tolerance of the bilinear
// patch of its four corners, tested on a 5 x 5 grid (25 evaluations). False
// for a NaN tolerance.
bool surface_is_bilinear_over(const UvSurface& surface, double u_min, double v_min, double u_max, double v_max,
                              double tolerance);

}  // namespace morvalden
