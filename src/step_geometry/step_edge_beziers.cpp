/*
 * Turns the edge curves of a B-rep into cubic Bezier segments, all appended to one list in coedge
 * order. step_edge_beziers draws an edge at the first of its coedges that has a curve, and
 * converts that curve whole, cut to the range its polyline covers, or guided by the polyline. The
 * NURBS route passes the points recorded for the curve to NearestParameter, so that edge_range
 * searches the curve only for the others. Where no usable range or piece results, the polyline
 * itself becomes the chain.
 */
#include "step_geometry/step_edge_beziers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>

#include "brep_model/trimmed_brep/edge_beziers.h"
#include "brep_model/trimmed_brep/edge_curve_parameters.h"
#include "core/flatten/curve_beziers.h"
#include "core/nurbs/bezier_split.h"
#include "core/nurbs/closest_parameter.h"

namespace morvalden {
namespace {

// Bits, not values: -0 and 0 are different points to a search that must give
// the same answer as the one it stands in for.
bool same_bits(Vec3 a, Vec3 b) noexcept
{
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
           std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z);
}

// nurbs_curve_closest_parameter, answered from the known points first.
class NearestParameter {
public:
    NearestParameter(const NurbsCurve& c, std::span<const PointParameter> known) : c_(c), known_(known) {}

    double operator()(Vec3 q) const
    {
        for (const PointParameter& k : known_) {
            if (same_bits(k.point, q)) return k.t;
        }
        return nurbs_curve_closest_parameter(c_, q);
    }

private:
    // Curve and points are only referred to, so both must outlive this object.
    const NurbsCurve& c_;
    std::span<const PointParameter> known_;
};

// nurbs_edge_parameter_range, step for step, with the searches of `nearest`.
std::optional<std::pair<double, double>> edge_range(const NurbsCurve& c, std::span<const Vec3> p,
                                                    const NearestParameter& nearest)
{
    const std::size_t n = p.size();
    if (n < 2) return std::nullopt;
    const NurbsEdgeDomain d = nurbs_edge_domain(c);
    double tf = nearest(p[0]);
    double tl = nearest(p[n - 1]);
    const auto at_seam = [&](double t) { return std::fabs(t - d.d0) <= d.seam || std::fabs(t - d.d1) <= d.seam; };
    // The seam-side end that the neighbouring sample q points to.
    const auto seam_side = [&](Vec3 q) {
        const double m = nearest(q);
        // On a domain of 0 to 10, a nearest parameter of 7 gives 10 and one of 3 gives 0; a tie
        // gives d0.
        return m - d.d0 > d.d1 - m ? d.d1 : d.d0;
    };
    if (nurbs_edge_closure(c, d).closed) {
        if (at_seam(tf) || at_seam(tl)) {
            // On a closed curve both domain ends are the same point, so the search may return
            // either. For an edge running from 7 to the seam at 10, a tl of 0 would select 0 to 7,
            // the wrong part; the middle of the last chord, near 8.5, moves tl to 10.
            if (at_seam(tf)) tf = seam_side((p[0] + p[1]) * 0.5);
            if (at_seam(tl)) tl = seam_side((p[n - 2] + p[n - 1]) * 0.5);
        } else {
            const Vec3 middle = n <= 2 ? (p[0] + p[n - 1]) * 0.5 : p[n / 2];
            const double m = nearest(middle);
            const double lo = std::min(tf, tl), hi = std::max(tf, tl);
            // A middle outside the ends' interval means the edge runs across the seam. With a
            // domain of 0 to 10 and a span of 10, ends at 8 and 2 and a middle at 9.5 give 8 to
            // 12.
            if (m < lo - d.seam || m > hi + d.seam) return std::pair{hi, lo + d.span};
        }
    }
    const double lo = std::min(tf, tl), hi = std::max(tf, tl);
    // Written as a negation so that a NaN parameter is refused along with an empty range.
    if (!(hi > lo + 1e-12)) return std::nullopt;
    return std::pair{std::max(lo, d.d0), std::min(hi, d.d1)};
}

std::vector<CubicBezierSegment> nurbs_edge_chain(const NurbsCurve& c, std::span<const Vec3> polyline,
                                                 const NearestParameter& nearest)
{
    const auto range = edge_range(c, polyline, nearest);
    if (!range) return polyline_to_cubic_beziers(polyline);
    const std::vector<RangedCubicBezier> pieces = nurbs_curve_to_cubic_beziers(c);
    const NurbsEdgeDomain d = nurbs_edge_domain(c);
    std::vector<CubicBezierSegment> out;
    const auto [t0, t1] = *range;
    // Only a range across the seam ends past d1, as the other is clamped. On a domain of 0 to 10,
    // 8 to 12 is drawn as 8 to 10, then 0 to 2.
    if (t1 > d.d1) {
        append_bezier_pieces_in_range(pieces, out, t0, d.d1);
        append_bezier_pieces_in_range(pieces, out, d.d0, t1 - (d.d1 - d.d0));
    } else {
        append_bezier_pieces_in_range(pieces, out, t0, t1);
    }
    if (out.empty()) return polyline_to_cubic_beziers(polyline);
    return out;
}

}  // namespace

std::vector<CubicBezierSegment> step_edge_beziers(const StepBrep& read, double tolerance)
{
    const TrimmedBrep& brep = read.brep;
    std::vector<CubicBezierSegment> out;
    std::unordered_set<std::uint64_t> drawn;
    for (const BrepCoedge& coedge : brep.coedges) {
        // A curve out of range draws nothing and does not claim the edge.
        const Curve* curve = brep_curve_at(brep, coedge.curve);
        if (!curve) continue;
        // The insertion both tests and claims the edge; coedges without an edge id are each drawn.
        if (coedge.edge && !drawn.insert(*coedge.edge).second) continue;
        const std::vector<Vec3>* polyline = brep_polyline_at(brep, coedge.polyline);
        std::vector<CubicBezierSegment> segments;
        if (!polyline || polyline->size() < 2) {
            segments = curve_to_cubic_beziers(*curve, tolerance);
        } else if (const auto* nurbs = curve->as<Curve::Nurbs>();
                   nurbs && *coedge.curve < read.curve_parameters.size()) {
            const NearestParameter nearest(*nurbs, read.curve_parameters[*coedge.curve]);
            segments = nurbs_edge_chain(*nurbs, *polyline, nearest);
        } else {
            // Also takes a NURBS curve whose index lies past the end of the parameter table.
            segments = edge_curve_to_cubic_beziers(*curve, *polyline, tolerance);
        }
        out.insert(out.end(), segments.begin(), segments.end());
    }
    return out;
}

}  // namespace morvalden
