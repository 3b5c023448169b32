#include "brep_model/trimmed_brep/edge_curve_support.h"

#include <algorithm>
#include <cmath>

#include "parameter_space/loop_distance.h"
#include "brep_model/trimmed_brep/edge_curve_parameters.h"
#include "core/error.h"

namespace morvalden {

Vec3 evaluate_edge_curve_at(const EdgeCurveContext& context, double t)
{
    const Curve& c = *context.curve;
    if (context.closed_range && context.marked) {
        const auto [t0, t1] = *context.closed_range;
        const double r = std::fmod(t - t0, t1 - t0);
        return evaluate_curve_point(c, t0 + (r < 0.0 ? r + std::fabs(t1 - t0) : r));
    }
    if (const auto* nurbs = c.as<Curve::Nurbs>()) {
        const NurbsEdgeDomain d = nurbs_edge_domain(*nurbs);
        if (t > d.d1 + d.seam) t -= d.span;
        return evaluate_nurbs_curve(*nurbs, t);
    }
    return evaluate_curve_point(c, t);
}

EdgeCurvePoints::EdgeCurvePoints(const EdgeCurveContext& context) : context_(context)
{
    outer_nurbs_ = context.curve->as<Curve::Nurbs>();
    if (const auto* inner = innermost_curve(*context.curve).curve->as<Curve::Nurbs>()) points_.emplace(*inner);
}

Vec3 EdgeCurvePoints::operator()(double t)
{
    // The branches of evaluate_edge_curve_at, each NURBS evaluation through
    // points_, which gives evaluate_nurbs_curve's bits (evaluate_curve_point
    // evaluates the innermost curve).
    if (context_.closed_range && context_.marked) {
        const auto [t0, t1] = *context_.closed_range;
        const double r = std::fmod(t - t0, t1 - t0);
        const double at = t0 + (r < 0.0 ? r + std::fabs(t1 - t0) : r);
        return points_ ? points_->point(at) : evaluate_curve_point(*context_.curve, at);
    }
    if (outer_nurbs_) {
        if (!domain_) domain_ = nurbs_edge_domain(*outer_nurbs_);
        if (t > domain_->d1 + domain_->seam) t -= domain_->span;
        return points_->point(t);
    }
    return points_ ? points_->point(t) : evaluate_curve_point(*context_.curve, t);
}

std::vector<double> refit_nurbs_parameters(const Curve& c, std::span<const Vec3> points, std::vector<double> t)
{
    const auto* nurbs = c.as<Curve::Nurbs>();
    if (!nurbs || t.empty()) return t;
    if (t.size() != points.size()) fail("refit NURBS parameters: one parameter per point is needed");
    t[0] = nurbs_closest_parameter_near(*nurbs, points[0], t.size() > 1 ? t[1] : t[0]);
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = nurbs_closest_parameter_near(*nurbs, points[i], t[i - 1]);
    return t;
}

std::vector<double> unwrap_closed_curve_parameters(std::optional<std::pair<double, double>> closed_range,
                                                   std::vector<double> t)
{
    if (!closed_range || t.empty()) return t;
    const double a = closed_range->second - closed_range->first;
    double previous = t[0];
    for (std::size_t i = 1; i < t.size(); ++i) {
        double d = std::fmod(t[i] - previous + a / 2.0, a);
        if (d < 0.0) d += std::fabs(a);
        previous = t[i];
        t[i] = t[i - 1] + d - a / 2.0;
    }
    return t;
}

double distance_to_polyline_from_cursor(std::size_t& cursor, std::size_t last_start, std::span<const Vec3> q, Vec3 x)
{
    if (q.size() < 2) fail("distance to polyline: fewer than two points");
    if (last_start > q.size() - 2) last_start = q.size() - 2;
    std::size_t i = std::min(cursor, last_start);
    const auto segment = [&](std::size_t k) { return point_segment_distance(x, q[k], q[k + 1]); };
    // Each segment's distance is taken once.
    double here = segment(i);
    bool moved = false;
    while (i < last_start) {
        const double next = segment(i + 1);
        if (!(next <= here)) break;
        here = next;
        ++i;
        moved = true;
    }
    cursor = i;
    // After a step the segment before is no nearer (the walk left it for this
    // one), so the smaller of the two is this one's, bit for bit.
    if (i == 0 || moved) return here;
    return std::min(here, segment(i - 1));
}

}  // namespace morvalden
