#pragma once
// The cross-face phase of the face mesher, run once over every face's boundary
// before any face is triangulated. Faces sample their trim loops on their own,
// so where two faces meet their points are close but rarely equal:
//   1. snapping: a boundary point within the snap distance of a point seen
//      earlier (of any face) takes that earlier point's exact coordinates;
//   2. the segment set is rewritten with the snapped coordinates;
//   3. the boundary point grid is filled with every face's snapped points;
//   4. every loop is made conforming against that grid, and each face learns
//      which points it received.
// Afterwards the faces' boundaries are final.

#include <optional>
#include <span>
#include <vector>

#include "uv_meshing/boundary/boundary_tables.h"
#include "uv_meshing/boundary/face_boundary.h"
#include "parameter_space/uv_surface.h"
#include "core/work_pool.h"

namespace morvalden {

// Snap distance e = max(1e-6 s, 1e-300) for boundary tolerance s; a NaN
// product gives 1e-300.
double boundary_snap_distance(double boundary_tolerance) noexcept;

// Snaps the 3-D points of all present boundaries (face order; outer loop, then
// holes) to the first representative within `snap_distance`, and rewrites the
// segment set when some point moved. A point is compared only with
// representatives, never with points that were themselves snapped.
void snap_boundary_points(std::span<std::optional<FaceBoundary>> boundaries, SegmentSet& segments,
                          double snap_distance);

// Every 3-D point of every present boundary, in face and loop order.
BoundaryPointGrid build_boundary_point_grid(std::span<const std::optional<FaceBoundary>> boundaries,
                                            double cell_size);

// The whole phase for chord tolerance t (boundary tolerance 0.11 t), over
// faces given as parallel lists of boundaries and surfaces. Returns one
// inserted-point set per face, empty for a face without a boundary. Throws
// InternalError when the lists differ in length or a face with a boundary has
// no surface. The faces' loops are conformed on the pool's threads when one
// is given; the result does not depend on it.
std::vector<InsertedPointSet> snap_and_conform_boundaries(std::span<std::optional<FaceBoundary>> boundaries,
                                                          std::span<const UvSurface* const> surfaces,
                                                          SegmentSet& segments, double chord_tolerance,
                                                          WorkPool* pool = nullptr);

}  // namespace morvalden
