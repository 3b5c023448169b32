#pragma once
// The flat-shaded mesh of an extrusion that may be scaled and twisted towards
// its far end and cut into slices (the linear extrusion of OpenSCAD).

#include "core/mesh/triangle_mesh.h"
#include "extrusion/extrusion_profile.h"

namespace morvalden {

// Every loop is flattened once (chord 1e-3 of the outer loop's coordinate
// spread), placed as a ring at each slice boundary, and consecutive rings are
// joined by flat triangles of their own; triangulated caps follow the scale
// and twist. Walls and caps face out of the solid for either direction of the
// sweep against the placement's z axis. A clockwise outer loop and
// counter-clockwise holes are turned first; an open outer loop gets no wall
// between its ends. Slices: 0 counts as 1, and at most kMaxExtrusionSlices
// (core/segment_count.h) are made. Fewer than three outer points, a zero
// vector or a profile that extrusion_profiles_usable refuses give an empty
// mesh; a mesh that would need more than 2^24 vertices throws InternalError.
// No welding, winding correction or removal of degenerate triangles: a far
// end scaled to a point keeps its triangles with the normal (0, 0, 1).
TriangleMesh mesh_sliced_extrusion(const ExtrusionSolid& record);

}  // namespace morvalden
