/*
 * Clamps (u, v) to the domain kept at construction and evaluates in the knot spans found there;
 * with no domain kept, the general evaluator takes over.
 */
#include "core/nurbs/nurbs_surface_points.h"

#include "core/numeric.h"
#include "core/nurbs/knots.h"

namespace morvalden {

Vec3 NurbsSurfacePoints::point(double u, double v) const
{
    if (!domain_) return evaluate_nurbs_surface(s_, u, v);
    const std::array<double, 4>& d = *domain_;
    v = clamp_value(v, d[2], d[3]);
    u = clamp_value(u, d[0], d[1]);
    // The search takes the last control point's index: 4 points pass 3.
    const std::uint64_t ku = find_knot_span(s_.count_u - 1, s_.degree_u, s_.knots_u, u);
    const std::uint64_t kv = find_knot_span(s_.count_v - 1, s_.degree_v, s_.knots_v, v);
    return nurbs_surface_point_in_spans(s_, u, v, ku, kv);
}

}  // namespace morvalden
