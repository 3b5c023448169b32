#pragma once
// B-rep edges as chains of rational cubic Bezier segments for display: the
// edge curve restricted to the part the edge covers, which its polyline (the
// points the reader sampled along the edge) bounds with its first and last
// point and, on closed curves, orients with its inner points.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/nurbs/bezier_split.h"
#include "core/nurbs/cubic_bezier.h"
#include "core/nurbs/curve.h"

namespace morvalden {

// The wire of a B-rep, one chain per edge: coedges in list order, the first
// coedge of each edge id with a curve in range drawing it, coedges without an
// edge id always drawing. A coedge with a valid polyline of two or more points
// draws the part of its curve the polyline covers, otherwise the whole curve.
// The record's known point parameters of each curve stand in for searches.
std::vector<CubicBezierSegment> brep_edge_beziers(const TrimmedBrep& brep, double tolerance);

// One edge curve restricted to its polyline (two or more points; fewer give the
// straight chain through them, that is nothing or nothing but a point).
// Lines, circles and ellipses are restricted exactly; NURBS curves keep their
// exact pieces inside the polyline's parameter range (in increasing curve
// parameter, across the seam of a closed curve); everything else, and a NURBS
// range that cannot be found, gives straight segments through the polyline.
// Known point parameters answer the nearest-parameter searches on a NURBS curve.
std::vector<CubicBezierSegment> edge_curve_to_cubic_beziers(const Curve& curve, std::span<const Vec3> polyline,
                                                            double tolerance,
                                                            std::span<const CurvePointParameter> known = {});

// The parameter range (t0 < t1) of a NURBS curve that the polyline covers; on a
// closed curve t1 may exceed the domain's end (the range runs across the seam).
// None for fewer than two points or a range shorter than 1e-12. Known point
// parameters answer the nearest-parameter searches for the points they list;
// with `searched`, every other point searched for is appended to it with its
// answer (a reader that knows the polyline early can hand them on as known).
// With `closed`, it is set to nurbs_edge_closed of the curve over its domain
// whenever there are two points or more (left as it is otherwise).
std::optional<std::pair<double, double>> nurbs_edge_parameter_range(const NurbsCurve& c, std::span<const Vec3> polyline,
                                                                    std::span<const CurvePointParameter> known = {},
                                                                    std::vector<CurvePointParameter>* searched = nullptr,
                                                                    bool* closed = nullptr);

// A line from the polyline's first to its last point; a circle or ellipse arc
// from the first point's angle, sweeping to the last point's along the side the
// inner points choose (the shorter arc for two points, a full turn when the
// ends meet). Other kinds, and an empty polyline, give an unchanged copy.
Curve restrict_curve_to_polyline(const Curve& curve, std::span<const Vec3> polyline);

// One straight segment per span of the polyline; empty for fewer than two points.
std::vector<CubicBezierSegment> polyline_to_cubic_beziers(std::span<const Vec3> polyline);

// Appends the parts of the range-tagged segments inside [a, b]: whole segments
// unchanged, segments cut by the range through rational_cubic_subsegment.
void append_bezier_pieces_in_range(std::span<const RangedCubicBezier> segments, std::vector<CubicBezierSegment>& out,
                                   double a, double b);

}  // namespace morvalden
