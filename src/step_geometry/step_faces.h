#pragma once
// The faces of one representation item into one trimmed B-rep, in placed
// coordinates and the file's length unit: surfaces, one loop per bound, one
// coedge per edge with its own polyline and, where usable, its 3-D curve. Face
// k of the B-rep always stands for input entry k, read or not. No
// parameter-space curves are made.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/nurbs/curve.h"
#include "core/vec.h"
#include "step_file/step_model.h"
#include "step_geometry/placed_face.h"
#include "step_geometry/step_curve.h"

namespace morvalden {

class WorkPool;

// ORIENTED_FACE wrappers followed before a face counts as unresolved.
inline constexpr std::uint32_t kMaxOrientedFaceWrappers = 7;

struct StepBrep {
    // Its curve_point_parameters hold one list per curve: the edge's vertices
    // whose nearest parameters edge flattening found. Empty where nothing was
    // searched, and for curves moved by a placement, whose parameters would
    // not have the same bits.
    TrimmedBrep brep;
    // Largest side of the box of all edge polylines (or of surface samples when
    // there are none); -infinity for no faces. Callers floor tolerances from it.
    double model_size = 0.0;
};

// An empty list gives an empty B-rep and model size -infinity. With a pool of
// two threads or more, the edges of the faces' loops are read and flattened on
// it ahead of the pass over the faces; the B-rep is the same either way, and a
// failure comes out where the pass over the faces meets it.
StepBrep read_step_faces_into_brep(const StepModel& model, std::span<const PlacedFace> faces, WorkPool* pool = nullptr);

struct OrientedFace {
    InstanceRef face;
    bool reversed = false;  // an odd number of ORIENTED_FACEs with orientation .F.
};
// Follows ORIENTED_FACE wrappers; none for an unknown #id, a missing
// "face_element" or more than kMaxOrientedFaceWrappers wrappers.
std::optional<OrientedFace> resolve_oriented_face(const StepModel& model, std::uint64_t face_id);

// An ORIENTED_EDGE: its polyline from the traversal start to its end, its
// curve as read (unplaced), and the nearest parameters on the NURBS curve
// inside it (kept_edge_curve's) of its vertices, as flattening found them, or,
// where the vertices meet, of the points nurbs_edge_parameter_range searches
// for on the polyline; or a reason ("oriented edge has no element", "edge
// vertex", or the curve reader's).
struct EdgeRead {
    std::vector<Vec3> polyline;
    std::optional<Curve> curve;
    std::vector<CurvePointParameter> vertex_parameters;
};
CurveReadResult<EdgeRead> read_oriented_edge(InstanceRef oriented_edge, PlaneAngleFactor& angle);

// The curve a coedge keeps: Trimmed layers removed; lines, conics and valid
// NURBS kept; everything else none.
std::optional<Curve> kept_edge_curve(const Curve& curve);

}  // namespace morvalden
