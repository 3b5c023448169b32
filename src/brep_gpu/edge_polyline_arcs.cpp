/*
 * Replaces the straight steps of a coarse edge polyline with points along the edge's curve. For
 * each step it finds the curve parameters of both ends, checks that the ends really lie on the
 * curve, decides which way round to go, and flattens that stretch. Closest-point searches on NURBS
 * curves can be costly, so a shared budget is charged before a step searches. A step that cannot
 * be refined keeps its straight segment, or gives no result when it is the whole polyline.
 */
#include "brep_gpu/edge_polyline_arcs.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/bounds.h"
#include "core/flatten/curve_flatten.h"
#include "core/nurbs/closest_parameter.h"
#include "core/nurbs/nurbs_curve.h"

namespace morvalden {
namespace {

// Overflow sticks at the largest value, so an enormous estimate is not mistaken for a cheap one
// after wrapping.
std::uint64_t add_saturated(std::uint64_t a, std::uint64_t b) noexcept
{
    std::uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? ~std::uint64_t{0} : r;
}

std::uint64_t mul_saturated(std::uint64_t a, std::uint64_t b) noexcept
{
    std::uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? ~std::uint64_t{0} : r;
}

const NurbsCurve* valid_nurbs(const Curve& c) noexcept
{
    const auto* n = c.as<Curve::Nurbs>();
    return n && nurbs_curve_is_valid(*n) ? n : nullptr;
}

double angle_in_frame(const Frame& f, Vec3 p, double rx, double ry) noexcept
{
    const Vec3 d = p - f.origin;
    // Dividing by the radii gives the ellipse's parameter, not the polar angle: with radii 2 and
    // 1, the point (1.414, 0.707) gives 45 degrees, though it is seen at about 27. The floor
    // avoids division by zero. The result lies between -pi and pi.
    return std::atan2(dot(d, f.y_axis) / std::max(ry, 1e-12), dot(d, f.x_axis) / std::max(rx, 1e-12));
}

// Searches one refined step may make: both ends, the middle's direction on a
// closed curve, and the flattening's two ends.
constexpr std::uint64_t kSearchesPerStep = 5;

// t0 holds p0's parameter once searched (a step's end is the next step's
// start); t1 comes back with p1's when it was searched.
std::optional<std::vector<Vec3>> refine_step(const Curve& edge, Vec3 p0, Vec3 p1, double tolerance,
                                             CurveSearchBudget& budget, std::optional<double>& t0,
                                             std::optional<double>& t1)
{
    const InnermostCurve inner = innermost_curve(edge);
    const Curve& c = *inner.curve;
    if (!c.as<Curve::Circle>() && !c.as<Curve::Ellipse>() && !valid_nurbs(c)) return std::nullopt;
    if (p0 == p1) return std::nullopt;
    // Charged in full up front, even when t0 is already known, and not given back if a later check
    // fails.
    if (!budget.take(c, kSearchesPerStep)) return std::nullopt;
    if (!t0) t0 = curve_parameter_near_point(c, p0);
    t1 = curve_parameter_near_point(c, p1);
    if (!t0 || !t1) return std::nullopt;
    // The allowance grows with the step: a chord of length 50 accepts ends up to 5e-5 off the
    // curve even if the tolerance is smaller.
    const double tr = std::max(tolerance, 1e-6 * distance(p1, p0));
    // Negated comparisons make a NaN distance fail too.
    if (!(distance(evaluate_curve_point(c, *t0), p0) <= tr) || !(distance(evaluate_curve_point(c, *t1), p1) <= tr))
        return std::nullopt;
    CurveDirection d = curve_direction_through_point(c, (p0 + p1) * 0.5, *t0, *t1);
    if (d == CurveDirection::Undetermined) return std::nullopt;
    // The direction was found on the innermost curve, while the flattening starts from the
    // wrapper. With opposite sense the two run against each other, so Forward becomes Backward and
    // the reverse.
    if (const auto* wrapper = edge.as<Curve::Trimmed>()) {
        d = (d == CurveDirection::Forward) == wrapper->same_sense ? CurveDirection::Forward : CurveDirection::Backward;
    }
    std::vector<Vec3> flat = flatten_curve(edge, p0, p1, d == CurveDirection::Forward);
    if (flat.size() < 2) return std::nullopt;
    return flat;
}

}  // namespace

std::uint64_t curve_search_work(const Curve& curve) noexcept
{
    const NurbsCurve* n = valid_nurbs(*innermost_curve(curve).curve);
    if (!n) return 1;
    // The samples (even ones, knots, and the inner samples of short spans),
    // then the refinement of the best sample and of up to 32 more minima,
    // each point costing about (degree + 1)^2 steps.
    const std::uint64_t knots = n->knots.size();
    const std::uint64_t inner = std::min<std::uint64_t>(n->degree, 16) + 1;
    const std::uint64_t samples = add_saturated(add_saturated(nurbs_closest_sample_count(knots), mul_saturated(knots, inner)),
                                                 std::uint64_t{80 * 33});
    const std::uint64_t per_point = mul_saturated(n->degree + 1, n->degree + 1);
    // For degree 3 and 10 knots this is the sample count plus 40 plus 2640, times 16.
    return mul_saturated(samples, per_point);
}

bool CurveSearchBudget::take(const Curve& curve, std::uint64_t searches, std::uint64_t extra) noexcept
{
    const std::uint64_t work = add_saturated(mul_saturated(curve_search_work(curve), searches), extra);
    // A refusal leaves the budget untouched, so a cheaper curve can still be accepted afterwards.
    if (work > left_) return false;
    left_ -= work;
    spent_ += work;
    return true;
}

std::optional<double> curve_parameter_near_point(const Curve& curve, Vec3 p)
{
    const Curve& c = *innermost_curve(curve).curve;
    if (const auto* l = c.as<Curve::Line>()) {
        const Vec3 ab = l->end - l->start;
        const double len2 = dot(ab, ab);
        if (!(len2 != 0.0)) return std::nullopt;
        // Not clamped to the segment: on a line from x = 0 to x = 4, a point at x = 6 gives 1.5.
        return dot(p - l->start, ab) / len2;
    }
    if (const auto* k = c.as<Curve::Circle>()) return angle_in_frame(k->frame, p, k->radius, k->radius);
    if (const auto* e = c.as<Curve::Ellipse>()) return angle_in_frame(e->frame, p, e->radius1, e->radius2);
    if (const NurbsCurve* n = valid_nurbs(c)) return nurbs_curve_closest_parameter(*n, p);
    return std::nullopt;
}

// Returns the parameter length of one full turn, or nothing for an open curve.
std::optional<double> closed_curve_period(const Curve& curve)
{
    const Curve& c = *innermost_curve(curve).curve;
    if (c.as<Curve::Circle>() || c.as<Curve::Ellipse>()) return 2 * std::numbers::pi;
    const NurbsCurve* n = valid_nurbs(c);
    if (!n) return std::nullopt;
    // These two knots bound the valid domain; knots outside them only support the end spans.
    const double t0 = n->knots[n->degree], t1 = n->knots[n->control_points.size()];
    Box3 box;
    for (int k = 0; k <= 8; ++k) box.add(evaluate_curve_point(c, t0 + k * (t1 - t0) / 8));
    const double size = std::max(box.diagonal(), 1e-9);
    // Closure is judged relative to the size of nine sampled points: a box diagonal of 100 allows
    // a gap of 1e-7 between the ends.
    if (distance(evaluate_curve_point(c, t1), evaluate_curve_point(c, t0)) <= 1e-9 * size) return t1 - t0;
    return std::nullopt;
}

CurveDirection curve_direction_through_point(const Curve& curve, Vec3 m, double t0, double t1)
{
    if (const std::optional<double> d = closed_curve_period(curve)) {
        const std::optional<double> tm = curve_parameter_near_point(curve, m);
        if (!tm) return CurveDirection::Undetermined;
        // Both offsets are measured forward from t0 and brought into one period. With t0 = 3, t1 =
        // -3, tm = 3.14 and period 2 pi, the end lies 0.283 ahead and the middle 0.14, so the way
        // is Forward across the seam.
        const double g = std::fmod(t1 - t0, *d);
        const double h = std::fmod(*tm - t0, *d);
        const double l = h < 0.0 ? h + std::fabs(*d) : h;
        if (l == 0.0) return CurveDirection::Undetermined;
        double e = g < 0.0 ? g + std::fabs(*d) : g;
        // A middle that falls on either end says nothing about the side. This must come before e
        // is replaced below.
        if (l == e) return CurveDirection::Undetermined;
        // When both ends share a parameter, half the period is the limit, so the middle chooses
        // the shorter way to itself.
        if (e == 0.0) e = *d / 2;
        return l < e ? CurveDirection::Forward : CurveDirection::Backward;
    }
    // An open curve has only one way between two parameters, so the middle is searched only when
    // they are equal.
    if (t0 != t1) return t0 < t1 ? CurveDirection::Forward : CurveDirection::Backward;
    const std::optional<double> tm = curve_parameter_near_point(curve, m);
    if (!tm || *tm == t0) return CurveDirection::Undetermined;
    return t0 < *tm ? CurveDirection::Forward : CurveDirection::Backward;
}

// Returns nothing when the polyline should stay as it is. A two-point polyline is always tried; a
// longer one only when its edge is marked, and then the result holds all its original points even
// if no step could be refined.
std::optional<std::vector<Vec3>> refine_edge_polyline_along_curve(const TrimmedBrep& brep, const BrepCoedge& coedge,
                                                                  std::span<const Vec3> points, double tolerance,
                                                                  CurveSearchBudget& budget)
{
    const Curve* edge = brep_curve_at(brep, coedge.curve);
    if (!edge) return std::nullopt;
    std::optional<double> t0, t1;
    if (points.size() == 2) return refine_step(*edge, points[0], points[1], tolerance, budget, t0, t1);
    if (points.size() < 3 || !coedge.edge || !brep.marked_edges.contains(*coedge.edge)) return std::nullopt;
    std::vector<Vec3> out{points[0]};
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        std::optional<std::vector<Vec3>> piece = refine_step(*edge, points[i], points[i + 1], tolerance, budget, t0, t1);
        // The end of this step starts the next, which saves a search. If the step gave up before
        // searching, t1 is empty and the next step finds its own start.
        t0 = t1;
        t1.reset();
        if (piece) {
            // The first point of the piece is skipped because the output already ends with it.
            out.insert(out.end(), piece->begin() + 1, piece->end());
        } else {
            out.push_back(points[i + 1]);
        }
    }
    return out;
}

}  // namespace morvalden
