#pragma once
// The display wire of a B-rep: on every non-planar face a few lines of
// constant u and of constant v, cut to the face's trim loops, as cubic Bezier
// segments. Lines are converted exactly where the surface allows it and
// sampled otherwise. Nothing is meshed.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brep_model/isocurve/isocurve_trim.h"
#include "brep_tessellation/isocurve/isocurve_face_loops.h"
#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "parameter_space/uv_surface.h"
#include "core/nurbs/cubic_bezier.h"

namespace morvalden {

// One face ready for its isocurves.
struct IsocurveFace {
    std::vector<Vec2> outer;               // not closed: the first point is not repeated
    std::vector<std::vector<Vec2>> holes;  // likewise
    const Surface* surface = nullptr;      // borrowed from the B-rep
    double size = 0.0;                     // largest extent of the box of the loops' 3-D points
    double u0 = 0.0, u1 = 0.0, v0 = 0.0, v1 = 0.0;  // parameter box
};

// The face's loops and parameter box: from `loops` when the boundary builder
// gave them, else read off the coedges' pcurves. None when the face has no
// usable surface, or (without `loops`) a coedge with an edge polyline but no
// pcurve. A surface or pcurve index beyond its list is a defect of the file:
// the face gives none and, when `diagnostics` is given, a message naming it.
std::optional<IsocurveFace> prepare_isocurve_face(const TrimmedBrep& brep, std::uint64_t face_index,
                                                  const std::optional<IsocurveLoops>& loops,
                                                  std::vector<std::string>* diagnostics = nullptr);

// The surface points of the ring, evaluated as given, then the first again.
std::vector<Vec3> uv_ring_to_points(const Surface& surface, const std::vector<Vec2>& ring);

// (the two points lie closer than the tolerance, their distance).
std::pair<bool, double> surface_points_coincide(const UvSurface& adaptor, double tolerance, Vec2 a, Vec2 b);

// The lines of one face's parameter box: n interior lines per direction plus
// the box's ends (the far end only where the face does not close on itself),
// cut to the face's loops. Exposed for tests; build_face_isocurves converts them.
std::vector<IsocurvePiece> isocurve_face_runs(const IsocurveFace& face, const UvSurface& adaptor, std::uint64_t n);

// A run the exact conversion cannot take: sampled, densified and simplified
// through the adaptor at the face's sampling tolerance, cut where consecutive
// points lie farther apart than the face's size, as straight pieces.
std::vector<CubicBezierSegment> sampled_isoline_beziers(const IsocurveFace& face, const UvSurface& adaptor,
                                                        const IsocurvePiece& run);

// Faces in B-rep order; within a face the lines of constant u, then of
// constant v, each line's runs in increasing parameter. n: interior lines per
// direction; tolerance: handed to the exact conversion. Faces skipped for a
// defect of the file add a message to `diagnostics` when it is given.
std::vector<CubicBezierSegment> build_face_isocurves(const TrimmedBrep& brep, std::uint64_t n, double tolerance,
                                                     std::vector<std::string>* diagnostics = nullptr);

}  // namespace morvalden
