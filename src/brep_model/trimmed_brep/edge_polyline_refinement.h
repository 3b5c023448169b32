#pragma once
// Rebuilding a coarse edge polyline from the edge's 3-D curve before it is
// projected onto a face, where its chords stray from the curve or from a curved
// surface at the edge by more than the tolerance, so that the faces on both
// sides mesh against the same, fine enough points. Every new point must lie on
// the face's own surface.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brep_model/trimmed_brep/edge_refinement_measure.h"
#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/nurbs/curve.h"
#include "core/vec.h"

namespace morvalden {

// Subdivision searches double their piece count up to this many pieces (per
// polyline segment, or over the whole interval).
inline constexpr std::uint64_t kEdgePolylineMaxPieces = 65536;

// polyline: two or more points; deviations: one refinement ratio per polyline
// segment (the maximum over the surfaces at the edge; only ratios above 1 are
// read, a segment within 1 may give any value not above 1); surfaces: own first,
// with starting hints; tol > 0. A marked polyline of three or more points keeps
// its points and is refined between them along the curve; otherwise the curve
// is sampled uniformly over the polyline's parameter interval. Segments whose
// ratio exceeds 1 gain the points of the parameter bisection.
//
// Returns a new polyline whose ends are bit-identical to the given ones, or none
// when the given polyline is fine, the curve kind has no interval (sampled,
// trimmed, unsupported curves; half circles given by two points), the curve
// misses a given point by more than 2 tol + 2 etol, or a new point leaves the
// own surface by as much. Throws InternalError for a NURBS curve whose knot
// list cannot hold its domain. Known point parameters of the curve (the
// record's) answer the nearest-parameter searches for the points they list.
// With own_answers, a returned polyline comes with the first question its
// check on the own surface put to an inverter about each point (the point
// before the ends were set back to the given ones), and the answer, one per
// point: a projection onto the own surface reads them instead of asking again.
std::optional<std::vector<Vec3>> refine_edge_polyline(const Curve& curve, std::span<const Vec3> polyline,
                                                      std::span<const double> deviations, const EdgeSurfaces& surfaces,
                                                      double tol, double etol, bool marked,
                                                      std::span<const CurvePointParameter> known = {},
                                                      std::vector<KnownInversion>* own_answers = nullptr);

}  // namespace morvalden
