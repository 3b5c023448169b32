/*
 * Converts one trimmed iso-line run into cubic Beziers from the surface's own form. Elementary
 * surfaces first yield a line or circle, which the general curve conversion then turns into
 * Beziers. A NURBS surface yields an iso-curve that is split into Beziers, checked against the
 * curve and clipped to the run. No result means this route does not apply and the caller must find
 * another, whereas an empty list means that nothing of the run lies on the surface.
 */
#include "brep_tessellation/isocurve/isoline_beziers.h"

#include <cmath>
#include <cstdint>

#include "parameter_space/period_math.h"
#include "brep_model/trimmed_brep/rational_cubic_subsegment.h"
#include "core/flatten/curve_beziers.h"
#include "core/numeric.h"
#include "core/nurbs/bezier_split.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/nurbs/surface_closedness.h"
#include "core/nurbs/surface_isocurve.h"

namespace morvalden {
namespace {

// A Bezier split of a NURBS iso-curve is trusted only this close to the curve.
constexpr double kSplitAccuracy = 1e-6;

// Sample 0 lies at the start of the range and kIsocurveLastSample at its end, matching the grid
// used when a run is sampled.
double sample_parameter(const IsocurvePiece& run, std::uint64_t i) noexcept
{
    const auto [lo, hi] = run.range;
    return lo + (hi - lo) * (static_cast<double>(i) / static_cast<double>(kIsocurveLastSample));
}

Vec3 radial(const Frame& f, double angle) noexcept
{
    return std::cos(angle) * f.x_axis + std::sin(angle) * f.y_axis;
}

// The frame's third axis is derived from x and y, which therefore have to be perpendicular unit
// vectors.
Curve circle(Vec3 centre, double radius, Vec3 x, Vec3 y, double a, double b)
{
    return Curve{Curve::Circle{radius, a, b, Frame{centre, x, y, cross(x, y)}}};
}

std::optional<Curve> isoline_of(const Surface& surface, const IsocurvePiece& run, double a, double b)
{
    // At fixed u the surfaces that use this are straight along v, so the two end points define the
    // whole run.
    const auto line = [&]() -> Curve {
        const double u = *run.fixed_u;
        return Curve{Curve::Line{evaluate_surface_point(surface, u, a), evaluate_surface_point(surface, u, b)}};
    };
    if (surface.as<Surface::Plane>()) {
        if (run.fixed_u) return line();
        const double v = *run.fixed_v;
        return Curve{Curve::Line{evaluate_surface_point(surface, a, v), evaluate_surface_point(surface, b, v)}};
    }
    if (const auto* c = surface.as<Surface::Cylinder>()) {
        if (run.fixed_u) return line();
        const Frame& f = c->frame;
        return circle(f.origin + *run.fixed_v * f.z_axis, c->radius, f.x_axis, f.y_axis, a, b);
    }
    if (const auto* c = surface.as<Surface::Cone>()) {
        if (run.fixed_u) return line();
        const Frame& f = c->frame;
        const double v = *run.fixed_v;
        // The radius grows with height along the axis: a radius of 2 at the origin and a
        // semi-angle of 45 degrees give 5 at v = 3.
        return circle(f.origin + v * f.z_axis, c->radius + v * std::tan(c->semi_angle), f.x_axis, f.y_axis, a, b);
    }
    if (const auto* s = surface.as<Surface::Sphere>()) {
        const Frame& f = s->frame;
        // A meridian: with the radial direction as x and the sphere's axis as y, the circle's
        // angle equals the latitude v, so a and b carry over unchanged.
        if (run.fixed_u) return circle(f.origin, s->radius, radial(f, *run.fixed_u), f.z_axis, a, b);
        const double v = *run.fixed_v;
        // A circle of latitude, raised by r sin v and narrowed to r cos v; at v = 0 it is the
        // equator.
        return circle(f.origin + s->radius * std::sin(v) * f.z_axis, s->radius * std::cos(v), f.x_axis, f.y_axis, a, b);
    }
    if (const auto* t = surface.as<Surface::Torus>()) {
        const Frame& f = t->frame;
        if (run.fixed_u) {
            // The tube's circle lies in the plane of the outward direction and the axis, centred
            // at the major radius, so its angle is v itself.
            const Vec3 out = radial(f, *run.fixed_u);
            return circle(f.origin + t->major_radius * out, t->minor_radius, out, f.z_axis, a, b);
        }
        const double v = *run.fixed_v;
        // With radii 5 and 2 the circle has radius 7 at v = 0 and 3 half a turn later.
        return circle(f.origin + t->minor_radius * std::sin(v) * f.z_axis,
                      t->major_radius + t->minor_radius * std::cos(v), f.x_axis, f.y_axis, a, b);
    }
    // An extrusion is straight along its sweep; a line of constant v follows the profile instead
    // and gets no analytic curve.
    if (surface.as<Surface::Extrusion>() && run.fixed_u) return line();
    return std::nullopt;
}

// The value brought into [min, max] by whole spans when it lies outside.
double into_closed_range(double value, double lo, double hi) noexcept
{
    // With a range of 0 to 5 the value 12 becomes 2. Both ends count as inside, so 5 stays 5 and
    // is not folded to 0.
    const double min = std::fmin(lo, hi), max = std::fmax(lo, hi);
    if (!(max > min) || (value >= min && value <= max)) return value;
    return min + periodic_remainder(value - min, max - min);
}

bool split_follows_curve(const NurbsCurve& curve, const std::vector<RangedCubicBezier>& pieces)
{
    const std::optional<std::pair<double, double>> domain = nurbs_curve_domain(curve);
    if (!domain) return false;
    double worst = 0.0;
    for (const RangedCubicBezier& piece : pieces) {
        // Compares at equal shares of the parameter range, because the clipping in nurbs_isoline
        // maps parameters to a piece linearly. A piece with the right shape but another speed
        // would be cut in the wrong place.
        for (const double s : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            const double t = clamp_value(piece.t0 + (piece.t1 - piece.t0) * s, domain->first, domain->second);
            worst = max_ignore_nan(worst, distance(evaluate_nurbs_curve(curve, t), evaluate_cubic_bezier(piece.bezier, s)));
        }
    }
    return !(worst > kSplitAccuracy);
}

std::optional<std::vector<CubicBezierSegment>> nurbs_isoline(const NurbsSurface& nurbs, const Surface& surface,
                                                             const IsocurvePiece& run, double a, double b)
{
    const SurfaceDomain d = surface_domain(surface);
    const auto [closed_u, closed_v] = surface_closed_uv(surface);
    const bool fixed_is_u = run.fixed_u.has_value();
    double fixed = fixed_is_u ? *run.fixed_u : *run.fixed_v;
    // Wrapping is valid just where the surface closes in the fixed direction; elsewhere the value
    // goes on as given.
    if (fixed_is_u ? closed_u : closed_v) {
        fixed = fixed_is_u ? into_closed_range(fixed, d.u0, d.u1) : into_closed_range(fixed, d.v0, d.v1);
    }
    const std::optional<NurbsCurve> curve = fixed_is_u ? nurbs_surface_isocurve(nurbs, fixed, std::nullopt)
                                                       : nurbs_surface_isocurve(nurbs, std::nullopt, fixed);
    if (!curve) return std::nullopt;
    const std::vector<RangedCubicBezier> pieces = nurbs_curve_to_cubic_beziers(*curve);
    if (!pieces.empty() && !split_follows_curve(*curve, pieces)) return std::nullopt;

    const double rmin = std::fmin(a, b), rmax = std::fmax(a, b);
    const double lo = fixed_is_u ? d.v0 : d.u0, hi = fixed_is_u ? d.v1 : d.u1;
    const bool closed_varying = fixed_is_u ? closed_v : closed_u;
    const double period = std::fabs(hi - lo);
    // In an open direction k stays at 0 and the run is clipped once, without an offset.
    std::int64_t k_first = 0, k_last = 0;
    double step = 0.0;  // the offset between consecutive k
    if (closed_varying && hi - lo != 0.0 && !std::isnan(hi - lo)) {
        // A run lies within one window of the period, so at most three offsets
        // meet the domain; bounds that are not finite give none.
        if (!std::isfinite(rmin) || !std::isfinite(rmax) || !std::isfinite(period)) {
            return std::vector<CubicBezierSegment>{};
        }
        // Finds the offsets at which the shifted run can meet the domain. For a domain of 0 to 10
        // and a run from -3 to 4, k goes from 0 to 1: the windows -3 to 4 and 7 to 14 then give
        // the parts 0 to 4 and 7 to 10.
        k_first = saturating_cast<std::int64_t>(std::ceil((std::fmin(lo, hi) - rmax) / period));
        k_last = saturating_cast<std::int64_t>(std::floor((std::fmax(lo, hi) - rmin) / period));
        step = period;
    }
    std::vector<CubicBezierSegment> out;
    for (std::int64_t k = k_first; k <= k_last; ++k) {
        const double offset = static_cast<double>(k) * step;
        const double from = offset + rmin, to = offset + rmax;
        for (const RangedCubicBezier& piece : pieces) {
            const double span = piece.t1 - piece.t0;
            // Dropping pieces without length guards the divisions by span; pieces that merely
            // touch the window at an end are dropped too.
            if (!(span > 0.0) || from >= piece.t1 || piece.t0 >= to) continue;
            // A piece wholly inside is copied unchanged, which avoids the rounding of a needless
            // cut.
            if (piece.t0 >= from && piece.t1 <= to) {
                out.push_back(piece.bezier);
                continue;
            }
            // A piece from 2 to 6 cut by a window from 3 to 5 keeps the shares 0.25 to 0.75.
            const double sa = clamp_value((from - piece.t0) / span, 0.0, 1.0);
            const double sb = clamp_value((to - piece.t0) / span, 0.0, 1.0);
            if (sb > sa) out.push_back(rational_cubic_subsegment(piece.bezier, sa, sb));
        }
        if (k == k_last) break;  // k_last may be the largest integer
    }
    return out;
}

}  // namespace

std::pair<double, double> isoline_run_range(const IsocurvePiece& run) noexcept
{
    // An exact cut takes precedence; an end without one falls back to the run's first or last grid
    // sample.
    return {run.start.value_or(sample_parameter(run, run.first)), run.end.value_or(sample_parameter(run, run.last))};
}

std::optional<Curve> analytic_isoline_curve(const Surface& surface, const IsocurvePiece& run)
{
    // isoline_of reads fixed_v whenever fixed_u is absent, so exactly one of them has to be set.
    if (run.fixed_u.has_value() == run.fixed_v.has_value()) return std::nullopt;
    const auto [a, b] = isoline_run_range(run);
    return isoline_of(surface, run, a, b);
}

std::optional<std::vector<CubicBezierSegment>> isoline_run_to_beziers(const Surface& surface,
                                                                      const IsocurvePiece& run, double tolerance)
{
    if (run.fixed_u.has_value() == run.fixed_v.has_value()) return std::nullopt;
    if (const std::optional<Curve> curve = analytic_isoline_curve(surface, run)) {
        // The caller's tolerance matters for this route alone; the NURBS route checks against the
        // fixed kSplitAccuracy.
        return curve_to_cubic_beziers(*curve, tolerance);
    }
    if (const auto* nurbs = surface.as<Surface::Nurbs>()) {
        const auto [a, b] = isoline_run_range(run);
        return nurbs_isoline(*nurbs, surface, run, a, b);
    }
    return std::nullopt;
}

}  // namespace morvalden
