#pragma once
// Small operations on edge-curve parameters shared by the coedge samplers and
// the edge refinement: evaluation with the seam wrap of closed curves,
// re-projection of NURBS parameters along a polyline, unwrapping of parameters
// of a closed curve, and the distance of points, taken in order, from a polyline.

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "brep_model/trimmed_brep/edge_curve_parameters.h"
#include "core/nurbs/curve.h"
#include "core/nurbs/nurbs_curve_points.h"
#include "core/vec.h"
#include "parameter_space/loop_distance.h"

namespace morvalden {

// How an edge curve is evaluated beyond its domain. With a closed range and
// the marked flag, parameters wrap into the range; otherwise a NURBS curve
// takes a parameter past its domain end (by more than 1e-9 of the span) one
// period back, and other kinds evaluate as given.
struct EdgeCurveContext {
    const Curve* curve = nullptr;
    std::optional<std::pair<double, double>> closed_range;
    bool marked = false;
};

// Throws InternalError for a NURBS curve whose knot list cannot hold its domain ends.
Vec3 evaluate_edge_curve_at(const EdgeCurveContext& context, double t);

// evaluate_edge_curve_at for many parameters of one curve, the same points bit
// for bit: a NURBS curve's domain and its record are read once (through
// NurbsCurvePoints) instead of at every point. Borrows the curve; one thread
// at a time.
class EdgeCurvePoints {
public:
    explicit EdgeCurvePoints(const EdgeCurveContext& context);
    Vec3 operator()(double t);

private:
    EdgeCurveContext context_;
    const NurbsCurve* outer_nurbs_ = nullptr;  // the curve itself when NURBS
    std::optional<NurbsEdgeDomain> domain_;    // of outer_nurbs_, at the first point that reads it
    std::optional<NurbsCurvePoints> points_;   // of the innermost curve when NURBS
};

// How far the point EdgeCurvePoints gives at the mid-parameter of a piece can
// lie from the chord between the points it gives at the piece's ends, for the
// pieces base + (i delta) / m .. base + ((i + 1) delta) / m with
// mid-parameter base + ((2 i + 1) delta) / (2 m), as those parameters round.
// For a curve with a bounded second derivative C'', the point at the middle
// of a piece of parameter length h lies within h^2 max|C''| / 8 of the
// midpoint of its end points, which is on the chord. Lines, circles and
// ellipses bound C'' by their radii and axes; a NURBS curve that evaluates
// as a polynomial B-spline of degree 2 or more, with no knot repeated more
// than degree - 1 times (so its tangent is continuous), by the control
// points of its second derivative. The margin covers the rounding of the
// points, of the distance and of the parameters, many times over. None for
// other curves, for NURBS parameters outside the domain (evaluation would
// wrap or clamp them), and where a number is not finite.
class ChordSagBound {
public:
    // Borrows a NURBS curve, which must outlive it.
    static std::optional<ChordSagBound> of(const Curve& working, double base, double delta);
    // The bound for pieces of parameter length h (|delta| / m).
    double at(double h) const noexcept;
    // The bound for the one piece between the parameters a and b of a level
    // (as they round), from the second derivative over the knot spans it
    // touches: where the curve bends in a few spans, the other pieces pass.
    double over(double a, double b) const noexcept;

private:
    double second_ = 0.0;     // bounds |C''|
    double stretch_ = 0.0;    // added to h for the rounding of the parameters
    double margin_ = 0.0;     // the rounding of points, distances and mid-parameters
    // A NURBS curve's knots and degree, and a bound of |C''| on each knot span
    // k of the domain (at k - degree); empty for other curves.
    const std::vector<double>* knots_ = nullptr;
    std::uint64_t degree_ = 0;
    std::vector<double> span_second_;
};

// For a NURBS curve, each parameter re-found near its predecessor (the first
// near the second's old value); other kinds return the parameters unchanged.
// Throws InternalError when the lists differ in length.
std::vector<double> refit_nurbs_parameters(const Curve& c, std::span<const Vec3> points, std::vector<double> parameters);

// With a closed range [t0, t1], consecutive parameters made to differ by at
// most half the period; without one, the list unchanged.
std::vector<double> unwrap_closed_curve_parameters(std::optional<std::pair<double, double>> closed_range,
                                                   std::vector<double> parameters);

// Distance of x from the polyline of the segments near the cursor: the
// cursor first moves forward while the next segment is not farther, then the
// nearer of its segment and the one before counts. Points queried in order
// along the polyline thus cost one pass. last_start is the index of the last
// segment to walk to (segments size - 1); there must be a segment. Each
// distance is point_segment_distance's, bit for bit.
double distance_to_polyline_from_cursor(std::size_t& cursor, std::size_t last_start,
                                        std::span<const PreparedSegment> segments, Vec3 x);

}  // namespace morvalden
