#pragma once
// The face boundary builder: the trim loops of one prepared face as one outer
// loop and holes in the face's (u, v), ready for a planar triangulator. Faces
// on surfaces that close on themselves (cylinders, cones, spheres, tori,
// closed NURBS) get their loops unwrapped into one parameter window: the
// builder samples the loops, brings seam-crossing loops into the domain, then
// tries in turn the whole surface (no loops), the hole-only window, a pole
// loop closing a cap, the two-rail band and the general band, and finally
// assembles whatever loops it holds.
//
// Faces are built one after the other, in face order, within one meshing run:
// later faces reuse the edge samples that earlier ones stored.

#include <optional>

#include "uv_meshing/boundary/boundary_tables.h"
#include "uv_meshing/boundary/edge_polyline_map.h"
#include "uv_meshing/boundary/face_boundary.h"
#include "uv_meshing/boundary/face_preparation.h"
#include "parameter_space/uv_surface.h"

namespace morvalden {

// None when every sampled loop had fewer than three points (and one had
// some), when a face without loops is not a whole closed surface, or when the
// final outer loop has fewer than three points. Out of memory propagates as
// std::bad_alloc: nothing here catches it. tolerance: the chord tolerance.
std::optional<FaceBoundary> build_face_boundary(const PreparedFace& face, const UvSurface& surface,
                                                EdgePolylineMap& edge_polylines, SegmentSet& segments,
                                                double tolerance);

}  // namespace morvalden
