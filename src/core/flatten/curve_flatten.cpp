/*
 * Turns curves into polylines between two points, and finds the angle or parameter range that such
 * a piece covers. The shorter flatten_curve overloads forward to the longest, which strips Trimmed
 * layers, adjusts the direction and picks a method by kind. Conics convert the end points to
 * angles, valid NURBS search for the closest parameters, and a Sampled curve returns its stored
 * points. Other kinds become the chord. flatten_curve_span stands apart: it subdivides a parameter
 * interval by distance from the chord.
 */
#include "core/flatten/curve_flatten.h"

#include <cmath>
#include <numbers>

#include "core/bounds.h"
#include "core/flatten/ellipse_span_bound.h"
#include "core/flatten/nurbs_span_bound.h"
#include "core/nurbs/closest_parameter.h"
#include "core/nurbs/nurbs_curve_points.h"
#include "core/vector_room.h"

namespace morvalden {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::vector<Vec3> points_of(const std::vector<ParameterSample>& samples)
{
    std::vector<Vec3> out;
    out.reserve(samples.size());
    for (const ParameterSample& s : samples) out.push_back(s.point);
    return out;
}

// Declared ahead because flatten_nurbs_between calls it before the definition further down.
template <class Search>
std::vector<std::pair<double, double>> nurbs_range_between(const NurbsCurve& c, Vec3 a, Vec3 b, bool forward,
                                                           VertexParameters& found, Search& search);

// `shared`, where given, searches c (a copy of it to the bit).
std::vector<Vec3> flatten_nurbs_between(const NurbsCurve& c, Vec3 a, Vec3 b, bool forward, VertexParameters& found,
                                        NurbsCurveVertexSearch* shared)
{
    std::vector<Vec3> out;
    // evaluate_nurbs_curve's points, the span kept between nearby parameters.
    NurbsCurvePoints points(c);
    std::vector<std::pair<double, double>> ranges;
    if (shared) {
        ranges = nurbs_range_between(c, a, b, forward, found, *shared);
    } else {
        // One search for both ends: the curve is sampled once.
        NurbsClosestParameterSearch search(c);
        ranges = nurbs_range_between(c, a, b, forward, found, search);
    }
    // No usable domain or end points, or only negligible pieces on both sides of the seam: the
    // chord stands in.
    if (ranges.empty()) return {a, b};
    NurbsSpanBound bound(c);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const auto samples = flatten_parameter_range(
            [&points](double t) { return points.point(t); }, ranges[i].first, ranges[i].second,
            [&bound](double ta, double tb, double tol) { return bound.middle_within(ta, tb, tol); });
        make_room(out, samples.size());
        if (i == 0) {
            for (const ParameterSample& s : samples) out.push_back(s.point);
        } else if (samples.size() >= 2) {
            // A second range starts across the seam, at the place where the first one ended, so
            // its first sample would repeat a point.
            for (std::size_t k = 1; k < samples.size(); ++k) out.push_back(samples[k].point);
        }
    }
    // Both seam ranges too short to keep: the edge is a hop across the seam of a
    // closed curve, which still joins its two vertices.
    if (out.empty()) out = {a, b};
    return out;
}

// Moves the end points exactly onto the vertices, but only when they are near: a polyline whose
// box has a diagonal of 10 allows a shift of up to 1. The size is measured before either end
// moves.
void snap_ends(std::vector<Vec3>& points, Vec3 a, Vec3 b)
{
    if (points.empty()) return;
    const double d = 0.1 * box_of(points).diagonal();
    if (length(points.front() - a) <= d) points.front() = a;
    if (length(points.back() - b) <= d) points.back() = b;
}

}  // namespace

std::vector<ParameterSample> flatten_ellipse_arc(const Frame& frame, double r1, double r2, double a0, double a1)
{
    const EllipseSpanBound bound(frame, r1, r2);
    return flatten_parameter_range(
        [&](double a) { return frame.origin + frame.x_axis * (r1 * std::cos(a)) + frame.y_axis * (r2 * std::sin(a)); },
        a0, a1, [&bound](double ta, double tb, double tol) { return bound.middle_within(ta, tb, tol); });
}

// Gives the angles of a and b, with the second unwrapped in the direction of travel. Forward from
// 3pi/4 to -3pi/4, a1 becomes 5pi/4 and the arc sweeps pi/2; backward, a1 stays and the arc sweeps
// 3pi/2.
std::pair<double, double> ellipse_arc_angles(const Frame& frame, Vec3 a, Vec3 b, bool forward, double r1, double r2)
{
    // The floor keeps a zero radius from dividing by zero below.
    const double s1 = max_ignore_nan(r1, 1e-12), s2 = max_ignore_nan(r2, 1e-12);
    const auto angle = [&](Vec3 p) {
        const Vec3 d = p - frame.origin;
        // Dividing by the radii gives the ellipse's parameter, not the geometric angle. With radii
        // 2 and 1, the point (1.414, 0.707) gives pi/4, the value flatten_ellipse_arc needs to
        // reach it again.
        return std::atan2(dot(d, frame.y_axis) / s2, dot(d, frame.x_axis) / s1);
    };
    const double a0 = angle(a);
    double a1 = angle(b);
    // Coinciding end points mean a full turn; their angles alone would give almost no arc.
    if (length(b - a) < 1e-9) {
        a1 = forward ? a0 + kTwoPi : a0 - kTwoPi;
    } else if (forward) {
        // atan2 keeps both angles in [-pi, pi], so each loop runs at most once.
        while (a1 <= a0) a1 += kTwoPi;
    } else {
        while (a1 >= a0) a1 -= kTwoPi;
    }
    return {a0, a1};
}

std::vector<Vec3> ellipse_arc_points_between(const Frame& frame, Vec3 a, Vec3 b, bool forward, double r1, double r2)
{
    const auto [a0, a1] = ellipse_arc_angles(frame, a, b, forward, r1, r2);
    return points_of(flatten_ellipse_arc(frame, r1, r2, a0, a1));
}

namespace {

template <class Search>
std::vector<std::pair<double, double>> nurbs_range_between(const NurbsCurve& c, Vec3 a, Vec3 b, bool forward,
                                                           VertexParameters& found, Search& search)
{
    const auto domain = nurbs_curve_domain(c);
    if (!domain) return {};
    const auto [lo, hi] = *domain;
    // The search's size and end points, the points at lo and hi, serve here too.
    const NurbsClosestParameterSearch::Ends* ends = search.ends();
    if (!ends) return {};
    // Coinciding vertices stand for the whole curve. This comes before the searches, which could
    // return equal parameters, and leaves `found` as it was.
    if (search.within_size(length(b - a), 1e-9)) {
        if (forward) return {{lo, hi}};
        return {{hi, lo}};
    }
    const double u0 = search.closest(a);
    const double u1 = search.closest(b);
    found = {u0, u1};
    const bool closed = search.within_size(length(ends->start - ends->end), 1e-6);
    // Relative to the domain, so that a vertex lying on the seam adds no empty piece: with u0
    // equal to hi, the first range is dropped.
    const double min_length = 1e-9 * std::fabs(hi - lo);
    std::vector<std::pair<double, double>> ranges;
    const auto add = [&](double s, double e) {
        if (std::fabs(e - s) > min_length) ranges.emplace_back(s, e);
    };
    // On the domain [0, 1], forward from 0.8 to 0.3 gives {0.8, 1} and then {0, 0.3}.
    if (closed && forward && u1 < u0) {
        add(u0, hi);
        add(lo, u1);
        return ranges;
    }
    // The mirror case: backward from 0.3 to 0.8 gives {0.3, 0} and then {1, 0.8}.
    if (closed && !forward && u1 > u0) {
        add(u0, lo);
        add(hi, u1);
        return ranges;
    }
    // No seam is crossed, so the order of u0 and u1 alone sets the direction; on an open curve
    // `forward` plays no part.
    return {{u0, u1}};
}

}  // namespace

std::vector<std::pair<double, double>> nurbs_range_between_points(const NurbsCurve& c, Vec3 a, Vec3 b, bool forward)
{
    VertexParameters unused;
    NurbsClosestParameterSearch search(c);
    return nurbs_range_between(c, a, b, forward, unused, search);
}

std::vector<Vec3> flatten_curve(const Curve& c, Vec3 a, Vec3 b, bool forward)
{
    VertexParameters unused;
    return flatten_curve(c, a, b, forward, unused);
}

std::vector<Vec3> flatten_curve(const Curve& c, Vec3 a, Vec3 b, bool forward, VertexParameters& found)
{
    return flatten_curve(c, a, b, forward, found, nullptr);
}

std::vector<Vec3> flatten_curve(const Curve& c, Vec3 a, Vec3 b, bool forward, VertexParameters& found,
                                NurbsCurveVertexSearch* shared)
{
    // Cleared first, so that a curve without a parameter search does not hand back values from an
    // earlier call.
    found = {};
    const InnermostCurve inner = innermost_curve(c);
    const bool sense = inner.reversed ? !forward : forward;
    const Curve& curve = *inner.curve;
    std::vector<Vec3> points;
    if (const auto* sampled = curve.as<Curve::Sampled>()) return sampled->points;
    if (const auto* circle = curve.as<Curve::Circle>()) {
        points = ellipse_arc_points_between(circle->frame, a, b, sense, circle->radius, circle->radius);
    } else if (const auto* ellipse = curve.as<Curve::Ellipse>()) {
        points = ellipse_arc_points_between(ellipse->frame, a, b, sense, ellipse->radius1, ellipse->radius2);
    } else if (const auto* nurbs = curve.as<Curve::Nurbs>(); nurbs && nurbs_curve_is_valid(*nurbs)) {
        // A shared search is used only if it was built for the same curve; otherwise a null
        // pointer makes flatten_nurbs_between build its own.
        points = flatten_nurbs_between(*nurbs, a, b, sense, found,
                                       shared && shared->searches_copy_of(*nurbs) ? shared : nullptr);
    } else {
        points = {a, b};
    }
    snap_ends(points, a, b);
    return points;
}

// Appends the points after ta up to and including tb; the caller supplies the one at ta. Started
// at depth 0, it halves at most 12 times, which limits the output to 4096 points.
void flatten_curve_span(const Curve& c, int depth, double ta, double tb, double tol, std::vector<Vec3>& out)
{
    // Recurses into the left half and iterates over the right one; depth <= 12.
    for (;;) {
        const Vec3 a = evaluate_curve_point(c, ta);
        const Vec3 b = evaluate_curve_point(c, tb);
        const double tm = (ta + tb) * 0.5;
        const Vec3 m = evaluate_curve_point(c, tm);
        const Vec3 chord = b - a;
        const double chord2 = length_squared(chord);
        double d;
        if (chord2 > 0.0) {
            // Clamping measures to the chord as a segment: a middle point that lies beyond one end
            // counts its distance to that end.
            const double s = clamp_value(dot(m - a, chord) / chord2, 0.0, 1.0);
            d = length(m - (a + chord * s));
        } else {
            // The ends coincide, as on a closed loop, and there is no chord to project on, so the
            // distance to the shared point decides.
            d = length(m - a);
        }
        // A NaN distance fails the second test, so the depth limit is what ends such a branch.
        if (depth > 11 || tol >= d) {
            out.push_back(b);
            return;
        }
        ++depth;
        // The left half goes first, which keeps the output in order from ta to tb.
        flatten_curve_span(c, depth, ta, tm, tol, out);
        ta = tm;
    }
}

}  // namespace morvalden
