/*
 * Converts curves to cubic segments by stripping the Trimmed layers and then choosing a method by
 * the kind of the inner curve. The two whole-curve functions share one dispatcher, while the
 * point-to-point one first finds an angle or parameter range and converts only that. Reversal is
 * handled at different moments: curve_to_cubic_beziers turns the finished list round, whereas
 * curve_beziers_between_points flips the requested direction beforehand.
 */
#include "core/flatten/curve_beziers.h"

#include <algorithm>

#include "core/flatten/curve_flatten.h"
#include "core/nurbs/bezier_split.h"

namespace morvalden {
namespace {

std::vector<CubicBezierSegment> without_ranges(const std::vector<RangedCubicBezier>& pieces)
{
    std::vector<CubicBezierSegment> out;
    out.reserve(pieces.size());
    for (const RangedCubicBezier& piece : pieces) out.push_back(piece.bezier);
    return out;
}

std::vector<CubicBezierSegment> conic_segments(const Frame& f, double r1, double r2, double a0, double a1)
{
    return conic_arc_to_cubic_beziers(f.origin, f.x_axis, f.y_axis, r1, r2, a0, a1);
}

// Both steps are needed: with the order alone reversed, each segment would still run from its old
// start to its old end and neighbours would no longer join.
void reverse_segments(std::vector<CubicBezierSegment>& segments)
{
    std::reverse(segments.begin(), segments.end());
    for (CubicBezierSegment& s : segments) s = reversed_cubic_segment(s);
}

// The segments of one curve that is not Trimmed.
std::vector<CubicBezierSegment> plain_curve_segments(const Curve& c, double tolerance)
{
    if (const auto* line = c.as<Curve::Line>()) return {straight_cubic_segment(line->start, line->end)};
    if (const auto* circle = c.as<Curve::Circle>()) {
        return conic_segments(circle->frame, circle->radius, circle->radius, circle->range_start, circle->range_end);
    }
    if (const auto* ellipse = c.as<Curve::Ellipse>()) {
        return conic_segments(ellipse->frame, ellipse->radius1, ellipse->radius2, ellipse->range_start,
                              ellipse->range_end);
    }
    if (const auto* nurbs = c.as<Curve::Nurbs>()) return without_ranges(nurbs_curve_to_cubic_beziers(*nurbs));
    if (const auto* sampled = c.as<Curve::Sampled>()) {
        // A single point is no curve: it would otherwise give one zero-length segment.
        if (sampled->points.size() < 2) return {};
        const auto [a, b] = curve_domain(c);
        // flatten_curve_span appends only the end of each span it accepts, so the point at a has
        // to be in the list first.
        std::vector<Vec3> points{evaluate_curve_point(c, a)};
        flatten_curve_span(c, 0, a, b, max_ignore_nan(tolerance, 1e-12), points);
        return straight_segments_through(points);
    }
    return {};
}

}  // namespace

std::vector<CubicBezierSegment> straight_segments_through(const std::vector<Vec3>& points)
{
    std::vector<CubicBezierSegment> out;
    // Also guards the reservation below: for an empty list size() - 1 would wrap round to a huge
    // count.
    if (points.size() < 2) return out;
    out.reserve(points.size() - 1);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) out.push_back(straight_cubic_segment(points[i], points[i + 1]));
    return out;
}

std::vector<CubicBezierSegment> curve_to_cubic_beziers(const Curve& c, double tolerance)
{
    // Trimmed layers are followed without recursion; each that runs against its
    // inner curve reverses the result once.
    const InnermostCurve inner = innermost_curve(c);
    std::vector<CubicBezierSegment> segments = plain_curve_segments(*inner.curve, tolerance);
    if (inner.reversed) reverse_segments(segments);
    return segments;
}

std::vector<CubicBezierSegment> curve_to_cubic_beziers_exact(const Curve& c)
{
    // The temporary ends with this statement, but its curve member is a pointer, so the reference
    // does not refer into it.
    const Curve& curve = *innermost_curve(c).curve;
    if (curve.as<Curve::Sampled>()) return {};
    if (const auto* nurbs = curve.as<Curve::Nurbs>(); nurbs && !nurbs_curve_is_valid(*nurbs)) return {};
    // The tolerance of 0 has no effect, since Sampled curves, the only ones to read it, have
    // already returned.
    return plain_curve_segments(curve, 0.0);
}

std::vector<CubicBezierSegment> curve_beziers_between_points(const Curve& c, Vec3 a, Vec3 b, bool forward)
{
    const InnermostCurve inner = innermost_curve(c);
    // Going forward along a reversed curve means going backward along its inner curve.
    const bool sense = inner.reversed ? !forward : forward;
    const Curve& curve = *inner.curve;
    if (const auto* circle = curve.as<Curve::Circle>()) {
        // A backward arc comes as a falling pair, a1 < a0, so the segments run from a to b.
        const auto [a0, a1] = ellipse_arc_angles(circle->frame, a, b, sense, circle->radius, circle->radius);
        return conic_segments(circle->frame, circle->radius, circle->radius, a0, a1);
    }
    if (const auto* ellipse = curve.as<Curve::Ellipse>()) {
        const auto [a0, a1] = ellipse_arc_angles(ellipse->frame, a, b, sense, ellipse->radius1, ellipse->radius2);
        return conic_segments(ellipse->frame, ellipse->radius1, ellipse->radius2, a0, a1);
    }
    if (const auto* nurbs = curve.as<Curve::Nurbs>(); nurbs && nurbs_curve_is_valid(*nurbs)) {
        // A path across the seam of a closed curve gives two ranges, in the order of travel.
        const auto ranges = nurbs_range_between_points(*nurbs, a, b, sense);
        return trimmed_nurbs_to_cubic_beziers(*nurbs, ranges);
    }
    // Lines and invalid NURBS end here with a single segment from a to b, because flatten_curve
    // gives them just the two points.
    return straight_segments_through(flatten_curve(curve, a, b, sense));
}

}  // namespace morvalden
