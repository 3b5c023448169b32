/*
 * Finds the curve parameters of points on edge curves and, from two such points, the point midway
 * between them on the curve. Conics answer with an angle, lines with a projection, and NURBS
 * curves with a nearest-parameter search that is skipped where the parameter is already known.
 * Much of the work is choosing among equal answers: angles repeat every turn, and a closed NURBS
 * curve has the same point at both domain ends. The NURBS functions therefore share one domain
 * record with its seam width, and the closedness test, which has to evaluate the curve, is put off
 * until an end near the seam makes it matter.
 */
#include "brep_model/trimmed_brep/edge_curve_parameters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/bounds.h"
#include "core/error.h"
#include "core/numeric.h"
#include "core/nurbs/closest_parameter.h"
#include "core/nurbs/control_box_reach.h"
#include "core/nurbs/homogeneous.h"

namespace morvalden {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kWindowSamples = 64;
// Each step keeps two thirds of the bracket, so 80 steps shrink it to about 8e-15 of its width,
// near the limit of a double.
constexpr int kTrisections = 80;

bool near_an_end(double t, const NurbsEdgeDomain& d) noexcept
{
    return std::fabs(t - d.d0) <= d.seam || std::fabs(t - d.d1) <= d.seam;
}

std::optional<double> angle_in_window(double theta, double lo, double hi) noexcept
{
    // The fewest whole turns that lift theta to lo or above: theta = -pi/2 with lo = 0 takes one
    // turn and becomes 3 pi/2.
    const double k = std::ceil((lo - theta) / kTwoPi);
    const double t = theta + k * kTwoPi;
    if (t <= hi + (std::fabs(hi) + 1.0) * 1e-9) return t;
    // An angle a rounding error below lo was lifted a full turn too far. With the window 1 to 2,
    // theta = 1 - 1e-12 lands near 7.28 and is brought back here, while theta = 3 fits neither way
    // and gives none.
    const double below = t - kTwoPi;
    if (below >= lo - (std::fabs(lo) + 1.0) * 1e-9) return below;
    return std::nullopt;
}

std::optional<double> nurbs_parameter_in_window(const NurbsCurve& c, Vec3 p, double lo, double hi,
                                                std::span<const CurvePointParameter> known)
{
    const NurbsEdgeDomain d = nurbs_edge_domain(c);
    const double g = nurbs_known_closest_parameter(c, p, known);
    // A window past the domain's end runs across the seam, so parameters before it belong to the
    // next round: on [0, 1] with the window 0.8 to 1.3, 0.2 becomes 1.2 and 0.9 stays. The result
    // is not held to the window, here or below.
    if (hi > d.d1 + d.seam) return g < lo - d.seam ? g + d.span : g;
    if (!near_an_end(g, d)) return g;
    const double other = std::fabs(g - d.d0) <= d.seam ? d.d1 : d.d0;
    const auto inside = [&](double t) { return t >= lo - d.seam && t <= hi + d.seam; };
    // The other end replaces g only where it is the same point and lies in the window: for 0.7 to
    // 1 a g of 0 becomes 1. The closedness test stands last because it evaluates the curve.
    if (!inside(g) && inside(other) && nurbs_edge_closed(c, d)) return other;
    return g;
}

// Shorter-arc middle angle between alpha and beta.
double middle_angle(double alpha, double beta) noexcept
{
    // From 170 to -170 degrees the difference of -340 becomes 20, and the middle is 180 rather
    // than 0. Exactly opposite angles take the side of increasing angle.
    double delta = std::fmod(beta - alpha, kTwoPi);
    if (delta < 0.0) delta += kTwoPi;
    if (delta > std::numbers::pi) delta -= kTwoPi;
    return alpha + delta / 2.0;
}

template <class Conic, class AngleOf>
std::optional<Vec3> conic_midpoint(const Curve& curve, const Conic& conic, AngleOf angle_of, Vec3 a, Vec3 b, double tol)
{
    const double alpha = angle_of(conic, a), beta = angle_of(conic, b);
    // Points far off the curve have an angle too, so each is compared with the curve's point at
    // that angle before the middle is trusted.
    if (distance(evaluate_curve_point(curve, alpha), a) > tol || distance(evaluate_curve_point(curve, beta), b) > tol) {
        return std::nullopt;
    }
    return evaluate_curve_point(curve, middle_angle(alpha, beta));
}

double known_closest_parameter(const NurbsCurve& c, Vec3 p, std::optional<double>& known,
                               NurbsClosestParameterSearch* search)
{
    // The answer stays in the caller's slot, which must be emptied before it is used for another
    // point or curve. A search made for a different curve is passed over.
    if (!known) known = search && search->searches(c) ? search->closest(p) : nurbs_curve_closest_parameter(c, p);
    return *known;
}

std::optional<Vec3> nurbs_midpoint(const NurbsCurve& c, Vec3 a, Vec3 b, double tol, CurveEndParameters& known,
                                   NurbsClosestParameterSearch* search)
{
    const NurbsEdgeDomain d = nurbs_edge_domain(c);
    double ta = known_closest_parameter(c, a, known.a, search);
    double tb = known_closest_parameter(c, b, known.b, search);
    // Only an end near the seam moves: the closedness test runs for those.
    if ((near_an_end(ta, d) || near_an_end(tb, d)) && nurbs_edge_closed(c, d)) {
        // Each end is judged by the other's parameter as first found, hence the copies. On [0, 1]
        // with ends 0 and 0.9, the first moves to 1 and the middle is 0.95; unmoved it would be
        // 0.45, on the far side of the curve. The caller's remembered parameters stay unmoved.
        const double ta0 = ta, tb0 = tb;
        if (near_an_end(ta0, d)) ta = std::fabs(tb0 - d.d0) > std::fabs(tb0 - d.d1) ? d.d1 : d.d0;
        if (near_an_end(tb0, d)) tb = std::fabs(ta0 - d.d0) > std::fabs(d.d1 - ta0) ? d.d1 : d.d0;
    }
    if (distance(evaluate_nurbs_curve(c, ta), a) > tol || distance(evaluate_nurbs_curve(c, tb), b) > tol) {
        return std::nullopt;
    }
    return evaluate_nurbs_curve(c, (ta + tb) / 2.0);
}

}  // namespace

NurbsEdgeDomain nurbs_edge_domain(const NurbsCurve& c)
{
    check_index(c.degree, c.knots.size(), "NURBS edge curve knots (degree)");
    check_index(c.control_points.size(), c.knots.size(), "NURBS edge curve knots (count)");
    // With degree 3, five control points and the knots 0 0 0 0 0.5 1 1 1 1, the domain runs from
    // knot 3 to knot 5, that is from 0 to 1. The seam width is a billionth of the span.
    const double d0 = c.knots[c.degree];
    const double d1 = c.knots[c.control_points.size()];
    return {d0, d1, d1 - d0, std::fabs(d1 - d0) * 1e-9};
}

NurbsEdgeClosure nurbs_edge_closure(const NurbsCurve& c, const NurbsEdgeDomain& d)
{
    Box3 box;
    for (int i = 0; i <= 8; ++i) box.add(evaluate_nurbs_curve(c, d.d0 + i * d.span * 0.125));
    // The size is the diagonal of a box round nine samples, so it is an estimate. The floor keeps
    // it above zero for a curve shrunk to a point. The gap allowed between the ends scales with
    // it: 2e-7 for a size of 200.
    const double size = max_ignore_nan(box.diagonal_or_zero(), 1e-9);
    const bool closed = distance(evaluate_nurbs_curve(c, d.d1), evaluate_nurbs_curve(c, d.d0)) <= size * 1e-9;
    return {size, closed};
}

namespace {

// Whether the ends evaluate_nurbs_curve gives at d0 and d1 are surely more
// than `gap` apart, judged from the end control points of a record control_box_reach
// bounds. Where the knots run equal into both ends of a domain that is not
// empty, every blend factor of the recurrence at d0 has a numerator of
// exactly zero and every one at d1 a numerator equal to its denominator
// (the last knot gap clear of the zero test): the factors are exactly 0 and
// 1, the blends copy a weighted end point, and only its weighting and
// division round, by far less than `rounding`.
bool ends_surely_apart(const NurbsCurve& c, const NurbsEdgeDomain& d, double rounding, double gap)
{
    const std::uint64_t p = c.degree, n = c.control_points.size();
    const std::vector<double>& u = c.knots;
    // A false from here means only that the ends could not be judged this way, not that they meet.
    if (!(d.d0 == u[p] && d.d1 == u[n] && u[p] < u[n]) || !(u[n] - u[n - 1] > kNurbsZero)) return false;
    for (std::uint64_t i = 1; i < p; ++i) {
        if (u[i] != u[p]) return false;
    }
    for (std::uint64_t i = n + 1; i < n + p; ++i) {
        if (u[i] != u[n]) return false;
    }
    const double ends = distance(c.control_points.back(), c.control_points.front());
    // Both ends may be off by the rounding bound, hence twice, and the factor takes off the
    // rounding of the distance itself.
    return ends * (1.0 - 1e-12) - 2.0 * rounding > gap;
}

}  // namespace

bool nurbs_edge_closed(const NurbsCurve& c, const NurbsEdgeDomain& d)
{
    // The full test compares the gap with size 1e-9, size at most the reach.
    if (const std::optional<ControlBoxReach> box = control_box_reach(c)) {
        const double gap = box->reach * 1e-9;
        if (ends_surely_apart(c, d, box->rounding, gap)) return false;
        // The two early exits can only say "open": a gap too wide for the reach is too wide for
        // the smaller size. A closed curve is confirmed by the full test alone.
        if (distance(evaluate_nurbs_curve(c, d.d1), evaluate_nurbs_curve(c, d.d0)) > gap) return false;
    }
    return nurbs_edge_closure(c, d).closed;
}

double circle_angle_of(const Curve::Circle& c, Vec3 q) noexcept
{
    // The radius would scale both arguments of atan2 alike, so it is not needed. The part of w off
    // the circle's plane drops out in the dot products.
    const Vec3 w = q - c.frame.origin;
    return std::atan2(dot(w, c.frame.y_axis), dot(w, c.frame.x_axis));
}

double ellipse_angle_of(const Curve::Ellipse& e, Vec3 q) noexcept
{
    const Vec3 w = q - e.frame.origin;
    // Dividing by the radii gives the ellipse's parameter, not the angle seen from the centre:
    // with radii 2 and 1 the point (1.414, 0.707) gives pi/4, although it is seen at about 0.46.
    return std::atan2(dot(w, e.frame.y_axis) / e.radius2, dot(w, e.frame.x_axis) / e.radius1);
}

double nurbs_known_closest_parameter(const NurbsCurve& c, Vec3 p, std::span<const CurvePointParameter> known)
{
    if (const std::optional<double> t = known_curve_parameter(known, p)) return *t;
    return nurbs_curve_closest_parameter(c, p);
}

double nurbs_known_closest_parameter(const NurbsCurve& c, Vec3 p, std::span<const CurvePointParameter> known,
                                     std::optional<NurbsClosestParameterSearch>& search)
{
    if (const std::optional<double> t = known_curve_parameter(known, p)) return *t;
    // The caller keeps the search between calls, so a run of points on one curve shares its
    // samples; a change of curve replaces it.
    if (!search || !search->searches(c)) search.emplace(c);
    return search->closest(p);
}

std::optional<double> curve_parameter_in_window(const Curve& c, Vec3 p, double a, double b,
                                                std::span<const CurvePointParameter> known)
{
    double lo = min_first_on_nan(a, b), hi = max_first_on_nan(a, b);
    // The bounds may come in either order, and a NaN one is dropped, which leaves a window of the
    // other value alone.
    if (std::isnan(a)) lo = hi = b;
    if (std::isnan(b)) lo = hi = a;
    if (const auto* line = c.as<Curve::Line>()) {
        const Vec3 d = line->end - line->start;
        const double dd = length_squared(d);
        if (!(dd > 0.0)) return std::nullopt;
        // The fraction along the line, 0 at its start and 1 at its end, neither clamped nor
        // compared with the window: 5 on a line from 0 to 4 gives 1.25.
        return dot(p - line->start, d) / dd;
    }
    if (const auto* circle = c.as<Curve::Circle>()) return angle_in_window(circle_angle_of(*circle, p), lo, hi);
    if (const auto* ellipse = c.as<Curve::Ellipse>()) return angle_in_window(ellipse_angle_of(*ellipse, p), lo, hi);
    if (const auto* nurbs = c.as<Curve::Nurbs>()) return nurbs_parameter_in_window(*nurbs, p, lo, hi, known);
    return std::nullopt;
}

double nurbs_closest_parameter_near(const NurbsCurve& c, Vec3 p, double hint)
{
    const NurbsEdgeDomain d = nurbs_edge_domain(c);
    const double g = nurbs_curve_closest_parameter(c, p);
    const double w = std::fabs(d.span) * 0.125;
    const double lo = std::max(hint - w, d.d0), hi = std::min(hint + w, d.d1);
    // The overall nearest parameter is kept if it lies within an eighth of the span of the hint,
    // or if the hint is so far outside the domain that no window is left. On [0, 1] a hint of 0.95
    // gives the window 0.825 to 1.
    if (!(hi > lo) || (lo <= g && g <= hi)) return g;

    const auto dist2 = [&](double t) { return distance_squared(evaluate_nurbs_curve(c, t), p); };
    const double step = (hi - lo) / kWindowSamples;
    double best = lo, best_d = dist2(lo);
    for (int i = 1; i <= kWindowSamples; ++i) {
        const double t = lo + i * step;
        const double dt = dist2(t);
        if (dt < best_d) {
            best = t;
            best_d = dt;
        }
    }
    // The minimum is looked for between the neighbours of the best sample. The trisection counts
    // on the distance having a single dip there.
    double x0 = std::max(best - step, lo), x1 = std::min(best + step, hi);
    for (int i = 0; i < kTrisections; ++i) {
        const double m1 = x0 + (x1 - x0) / 3.0, m2 = x1 - (x1 - x0) / 3.0;
        if (dist2(m2) > dist2(m1)) {
            x1 = m2;
        } else {
            x0 = m1;
        }
    }
    const double t = (x0 + x1) / 2.0;
    const double dg = distance(evaluate_nurbs_curve(c, g), p);
    const double dl = distance(evaluate_nurbs_curve(c, t), p);
    // The local answer may be up to twice as far from p as the overall nearest. The floor by curve
    // size matters when p lies on the curve: twice a distance of zero would turn away a local
    // point that is off only by rounding.
    return dl <= 2.0 * std::max(dg, nurbs_edge_closure(c, d).size * 1e-9) ? t : g;
}

std::optional<Vec3> curve_midpoint_between_points(const Curve& c, Vec3 a, Vec3 b, double tol)
{
    CurveEndParameters known;
    return curve_midpoint_between_points(c, a, b, tol, known);
}

std::optional<Vec3> curve_midpoint_between_points(const Curve& c, Vec3 a, Vec3 b, double tol, CurveEndParameters& known)
{
    return curve_midpoint_between_points(c, a, b, tol, known, nullptr);
}

std::optional<Vec3> curve_midpoint_between_points(const Curve& c, Vec3 a, Vec3 b, double tol, CurveEndParameters& known,
                                                  NurbsClosestParameterSearch* search)
{
    // The kinds are told apart on the innermost curve, and the points are compared with that one
    // too.
    const Curve& curve = *innermost_curve(c).curve;
    if (const auto* line = curve.as<Curve::Line>()) {
        const Vec3 d = line->end - line->start;
        const double dd = length_squared(d);
        // A line of no length has no direction to project on, so both points are compared with its
        // start.
        const double ta = dd > 0.0 ? dot(a - line->start, d) / dd : 0.0;
        const double tb = dd > 0.0 ? dot(b - line->start, d) / dd : 0.0;
        if (distance(evaluate_curve_point(curve, ta), a) <= tol && distance(evaluate_curve_point(curve, tb), b) <= tol) {
            // Halfway between the given points themselves, not their projections; no parameter is
            // remembered for a line or a conic.
            return (a + b) * 0.5;
        }
        return std::nullopt;
    }
    if (const auto* circle = curve.as<Curve::Circle>()) return conic_midpoint(curve, *circle, circle_angle_of, a, b, tol);
    if (const auto* ellipse = curve.as<Curve::Ellipse>()) {
        return conic_midpoint(curve, *ellipse, ellipse_angle_of, a, b, tol);
    }
    if (const auto* nurbs = curve.as<Curve::Nurbs>()) return nurbs_midpoint(*nurbs, a, b, tol, known, search);
    return std::nullopt;
}

}  // namespace morvalden
