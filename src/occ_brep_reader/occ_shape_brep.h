#pragma once
// The faces reachable from a shape of a .brep file as one trimmed B-rep, in the
// frame of that shape: surfaces placed by the locations below it, parameter-space
// curves where the file has them, flattened 3-D curves where it has not, and one
// loop per wire with its edges chained by their shared vertices. Nothing here
// fails: what cannot be used is left out, the reason noted once in the B-rep.

#include <cstdint>
#include <vector>

#include "occ_brep_reader/occ_brep_file.h"
#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/bounds.h"
#include "core/nurbs/cubic_bezier.h"
#include "core/transform.h"

namespace morvalden {

// A file can place one shape under many placements, which multiply down the
// levels of an assembly; a walk stops expanding after this many placed shapes
// and notes that the rest was left out.
inline constexpr std::uint64_t kMaxPlacedShapes = 1u << 20;

struct OccFaceUse {
    Transform placement;      // every location from the start shape down to the face
    Transform surface_frame;  // the placement after the face's own surface location
    std::uint64_t face = 0;
    bool reversed = false;    // an odd number of reversed references on the way down
};

struct OccFaceCollection {
    std::vector<OccFaceUse> faces;
    bool truncated = false;  // kMaxPlacedShapes was reached
};

// Each face once per distinct placement, in visiting order (the last reference
// of a shape first). A reference back to a shape on the current path is a cycle
// and is not followed.
OccFaceCollection collect_subtree_faces(const OccBrepFile& file, std::uint64_t start);

TrimmedBrep convert_occ_shape_to_brep(const OccBrepFile& file, std::uint64_t start);

// The segments of the edges' 3-D curves, each placed edge once, in the start
// shape's frame.
std::vector<CubicBezierSegment> occ_edge_curve_beziers(const OccBrepFile& file, std::uint64_t start);

// The exact box of the 3-D curves of every edge reachable from the start
// shape (in faces, wires or free), each placed edge once, carried by
// `placement` (the start shape's own place). Edges without a 3-D curve add
// their vertices.
Box3 occ_edge_curve_box(const OccBrepFile& file, std::uint64_t start, const Transform& placement);

// The largest side of the box of the B-rep's 3-D boundary: its edge polylines,
// and points of its parameter-space trims carried onto their faces' surfaces
// (ends included, so vertices count, and the quarter points between samples).
// 1.0 when that is not a positive number.
double occ_brep_boundary_size(const TrimmedBrep& brep);

}  // namespace morvalden
