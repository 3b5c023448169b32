/*
 * Turns the edge curves of a B-rep into cubic Bezier chains that cover the part of each curve its
 * polyline spans. The wire builder walks the coedges, lets one coedge draw each edge id and hands
 * curves with a usable polyline to the restricting step. Conics become arcs whose sweep is read
 * from the angles of the polyline's points. NURBS curves are cut to a parameter range found by
 * nearest-parameter searches, and a range that runs past the domain's end is cut in two passes,
 * one on each side of the seam. Where no range or no piece results, the polyline itself is drawn
 * as straight segments.
 */
#include "brep_model/trimmed_brep/edge_beziers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>

#include "brep_model/trimmed_brep/edge_curve_parameters.h"
#include "brep_model/trimmed_brep/rational_cubic_subsegment.h"
#include "core/flat_index_map.h"
#include "core/flatten/curve_beziers.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kFullTurnBelow = 6.283185306179586;  // 2 pi - 1e-9, as the rule is stated

// x in [0, 2 pi).
double norm_angle(double x) noexcept
{
    // The remainder from fmod keeps the sign of x, so a negative one needs a turn added: -pi/2
    // becomes 3 pi/2.
    const double r = std::fmod(x, kTwoPi);
    return r < 0.0 ? r + kTwoPi : r;
}

// The signed sweep from the first point's angle to the last one's, positive along increasing
// angle. The points must not be empty. With d the forward distance between the end angles, the
// answer is d or, the other way round, d - 2 pi.
template <class AngleOf>
double arc_sweep(std::span<const Vec3> p, AngleOf angle) noexcept
{
    const std::size_t n = p.size();
    const double a0 = angle(p[0]);
    const double d = norm_angle(angle(p[n - 1]) - a0);
    // Both sides are tested because a last angle a hair below the first one wraps to just under a
    // full turn instead of to 0.
    const bool ends_meet = d <= 1e-9 || d >= kFullTurnBelow;
    if (n <= 2) {
        if (ends_meet) return kTwoPi;
        // With no inner point to choose the side, the shorter arc wins: d = 3 pi/2 gives -pi/2,
        // and exactly half a turn stays positive.
        return d <= kTwoPi - d ? d : d - kTwoPi;
    }
    // The end angles say nothing about direction here, so the second point decides: found more
    // than half a turn ahead, it was really reached by going backwards.
    if (ends_meet) return norm_angle(angle(p[1]) - a0) > std::numbers::pi ? -kTwoPi : kTwoPi;
    const double mid = norm_angle(angle(p[n / 2]) - a0);
    // The middle point must lie on the forward arc for d to stand. With d = pi/2, a middle at pi/4
    // keeps pi/2, while a middle at pi gives pi/2 - 2 pi = -3 pi/2.
    return clamp_value(mid / d, -1.0, 2.0) > 0.0 && std::fabs(d) >= std::fabs(mid) ? d : d - kTwoPi;
}

std::vector<CubicBezierSegment> nurbs_edge_beziers(const NurbsCurve& c, std::span<const Vec3> polyline,
                                                   std::span<const CurvePointParameter> known)
{
    const auto range = nurbs_edge_parameter_range(c, polyline, known);
    if (!range) return polyline_to_cubic_beziers(polyline);
    const std::vector<RangedCubicBezier> pieces = nurbs_curve_to_cubic_beziers(c);
    const NurbsEdgeDomain d = nurbs_edge_domain(c);
    std::vector<CubicBezierSegment> out;
    // Room for a range that covers the curve, what most edges take.
    out.reserve(pieces.size());
    // On a domain [0, 1] the range 0.8 to 1.3 is taken as [0.8, 1] and then [0, 0.3]. The order
    // matters: it keeps the chain running on through the seam.
    const auto [t0, t1] = *range;
    if (t1 > d.d1) {
        append_bezier_pieces_in_range(pieces, out, t0, d.d1);
        append_bezier_pieces_in_range(pieces, out, d.d0, t1 - (d.d1 - d.d0));
    } else {
        append_bezier_pieces_in_range(pieces, out, t0, t1);
    }
    if (out.empty()) return polyline_to_cubic_beziers(polyline);
    return out;
}

// The nearest parameters of the points of one polyline on one curve: the
// known ones, else from one search that shares the curve's samples, each
// searched point noted once where asked (a closed polyline ends on its first
// point).
class RangeSearches {
public:
    RangeSearches(const NurbsCurve& c, std::span<const CurvePointParameter> known,
                  std::vector<CurvePointParameter>* searched)
        : c_(c), known_(known), searched_(searched), first_noted_(searched ? searched->size() : 0)
    {
    }

    // Asks the cheapest source first: the caller's known points, then the points noted by this
    // object, then a search. The search is built on first need, so a polyline whose points are all
    // known never samples the curve.
    double operator()(Vec3 q)
    {
        if (const std::optional<double> t = known_curve_parameter(known_, q)) return *t;
        if (searched_) {
            // The span is made afresh on each call because push_back may move the list's storage.
            // It starts at first_noted_, since earlier entries were there before this object and
            // may belong to another curve.
            const std::span<const CurvePointParameter> noted(searched_->data() + first_noted_,
                                                             searched_->size() - first_noted_);
            if (const std::optional<double> t = known_curve_parameter(noted, q)) return *t;
        }
        if (!search_) search_.emplace(c_);
        const double t = search_->closest(q);
        if (searched_) searched_->push_back({q, t});
        return t;
    }

private:
    const NurbsCurve& c_;
    std::span<const CurvePointParameter> known_;
    std::vector<CurvePointParameter>* searched_;
    std::size_t first_noted_;
    std::optional<NurbsClosestParameterSearch> search_;
};

// The seam-side end that the neighbouring sample q points to.
double seam_side(const NurbsEdgeDomain& d, Vec3 q, RangeSearches& closest)
{
    // On a domain [0, 1] a sample at 0.9 gives 1 and one at 0.2 gives 0; the exact middle goes to
    // the start.
    const double m = closest(q);
    return m - d.d0 > d.d1 - m ? d.d1 : d.d0;
}

}  // namespace

std::vector<CubicBezierSegment> brep_edge_beziers(const TrimmedBrep& brep, double tolerance)
{
    std::vector<CubicBezierSegment> out;
    // Most edges have two coedges: one flat table for them, not a node each.
    FlatIndexMap<std::uint64_t, WordHash, std::size_t> drawn(brep.coedges.size() / 2);
    for (const BrepCoedge& coedge : brep.coedges) {
        // A curve index out of range draws nothing and so must not claim the
        // edge: a later coedge of the same edge may still draw it.
        const Curve* curve = brep_curve_at(brep, coedge.curve);
        if (!curve) continue;
        // The size before the insert is a number no earlier edge holds, so getting a different one
        // back means the edge id was already drawn.
        const std::size_t fresh = drawn.size();
        if (coedge.edge && drawn.insert(*coedge.edge, fresh) != fresh) continue;
        const std::vector<Vec3>* polyline = brep_polyline_at(brep, coedge.polyline);
        std::vector<CubicBezierSegment> segments = polyline && polyline->size() >= 2
                                                       ? edge_curve_to_cubic_beziers(*curve, *polyline, tolerance,
                                                                                     brep_curve_point_parameters(brep, coedge.curve))
                                                       : curve_to_cubic_beziers(*curve, tolerance);
        out.insert(out.end(), segments.begin(), segments.end());
    }
    return out;
}

std::vector<CubicBezierSegment> edge_curve_to_cubic_beziers(const Curve& curve, std::span<const Vec3> polyline,
                                                            double tolerance, std::span<const CurvePointParameter> known)
{
    if (curve.as<Curve::Line>() || curve.as<Curve::Circle>() || curve.as<Curve::Ellipse>()) {
        // Needed before the restriction, which hands back an unchanged curve for an empty polyline
        // and would so draw all of it.
        if (polyline.empty()) return {};
        return curve_to_cubic_beziers(restrict_curve_to_polyline(curve, polyline), tolerance);
    }
    if (const auto* nurbs = curve.as<Curve::Nurbs>()) return nurbs_edge_beziers(*nurbs, polyline, known);
    return polyline_to_cubic_beziers(polyline);
}

std::optional<std::pair<double, double>> nurbs_edge_parameter_range(const NurbsCurve& c, std::span<const Vec3> p,
                                                                    std::span<const CurvePointParameter> known,
                                                                    std::vector<CurvePointParameter>* searched,
                                                                    bool* closed)
{
    const std::size_t n = p.size();
    if (n < 2) return std::nullopt;
    const NurbsEdgeDomain d = nurbs_edge_domain(c);
    // The searches of one curve share its samples.
    RangeSearches closest(c, known, searched);
    double tf = closest(p[0]);
    double tl = closest(p[n - 1]);
    const auto at_seam = [&](double t) { return std::fabs(t - d.d0) <= d.seam || std::fabs(t - d.d1) <= d.seam; };
    const bool ends_meet = nurbs_edge_closed(c, d);
    if (closed) *closed = ends_meet;
    if (ends_meet) {
        // At the seam both domain ends are the same point, and the search may report either. The
        // middle of the adjoining polyline span tells which one is meant: a polyline leaving the
        // seam towards 0.95 on [0, 1] starts at 1, not at 0.
        if (at_seam(tf) || at_seam(tl)) {
            if (at_seam(tf)) tf = seam_side(d, (p[0] + p[1]) * 0.5, closest);
            if (at_seam(tl)) tl = seam_side(d, (p[n - 2] + p[n - 1]) * 0.5, closest);
        } else {
            const Vec3 middle = n <= 2 ? (p[0] + p[n - 1]) * 0.5 : p[n / 2];
            const double m = closest(middle);
            const double lo = std::min(tf, tl), hi = std::max(tf, tl);
            // A middle outside the two end parameters means the edge crosses the seam: ends 0.8
            // and 0.3 with a middle at 0.95 give 0.8 to 1.3. A closed polyline starting at 0.4 has
            // both ends there and gets the full turn 0.4 to 1.4.
            if (m < lo - d.seam || m > hi + d.seam) return std::pair{hi, lo + d.span};
        }
    }
    const double lo = std::min(tf, tl), hi = std::max(tf, tl);
    // Written as a negation so that a NaN parameter is turned away as well.
    if (!(hi > lo + 1e-12)) return std::nullopt;
    return std::pair{std::max(lo, d.d0), std::min(hi, d.d1)};
}

Curve restrict_curve_to_polyline(const Curve& curve, std::span<const Vec3> p)
{
    if (p.empty()) return curve;
    if (curve.as<Curve::Line>()) return Curve{Curve::Line{p.front(), p.back()}};
    if (const auto* circle = curve.as<Curve::Circle>()) {
        const auto angle = [&](Vec3 q) { return circle_angle_of(*circle, q); };
        Curve::Circle arc = *circle;
        arc.range_start = angle(p[0]);
        // The end is left as start plus sweep, not brought back into one turn, so it lies below
        // the start for a backward arc and keeps the direction.
        arc.range_end = arc.range_start + arc_sweep(p, angle);
        return Curve{arc};
    }
    if (const auto* ellipse = curve.as<Curve::Ellipse>()) {
        const auto angle = [&](Vec3 q) { return ellipse_angle_of(*ellipse, q); };
        Curve::Ellipse arc = *ellipse;
        arc.range_start = angle(p[0]);
        arc.range_end = arc.range_start + arc_sweep(p, angle);
        return Curve{arc};
    }
    return curve;
}

std::vector<CubicBezierSegment> polyline_to_cubic_beziers(std::span<const Vec3> polyline)
{
    std::vector<CubicBezierSegment> out;
    // Also keeps the size - 1 below from wrapping round on an empty polyline.
    if (polyline.size() < 2) return out;
    out.reserve(polyline.size() - 1);
    for (std::size_t i = 0; i + 1 < polyline.size(); ++i) out.push_back(straight_cubic_segment(polyline[i], polyline[i + 1]));
    return out;
}

void append_bezier_pieces_in_range(std::span<const RangedCubicBezier> segments, std::vector<CubicBezierSegment>& out,
                                   double a, double b)
{
    for (const RangedCubicBezier& s : segments) {
        const double s0 = s.t0, s1 = s.t1;
        // Pieces that only touch the range at an end are skipped, and an empty piece is dropped
        // before its length is divided by.
        if (b <= s0 || a >= s1 || s1 - s0 <= 0.0) continue;
        if (a <= s0 && b >= s1) {
            out.push_back(s.bezier);
            continue;
        }
        // The range in the piece's own 0 to 1 parameter: for a piece over [0.5, 1] and a range 0.6
        // to 0.8 this gives 0.2 and 0.6.
        const double la = clamp_value((a - s0) / (s1 - s0), 0.0, 1.0);
        const double lb = clamp_value((b - s0) / (s1 - s0), 0.0, 1.0);
        if (la < lb) out.push_back(rational_cubic_subsegment(s.bezier, la, lb));
    }
}

}  // namespace morvalden
