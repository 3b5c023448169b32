// Closest parameter on a NURBS curve: dense sampling, then a pattern search
// with halving steps from the best sample.

#include "core/nurbs/closest_parameter.h"

#include <algorithm>

#include "core/numeric.h"
#include "core/nurbs/curve_sample_size.h"

namespace morvalden {
namespace {

double squared_distance_at(const NurbsCurve& c, Vec3 q, double t) noexcept
{
    return distance_squared(evaluate_nurbs_curve(c, t), q);
}

}  // namespace

std::uint64_t nurbs_closest_sample_count(std::uint64_t interior_knot_count) noexcept
{
    // 4 m saturates long before it could wrap: beyond 1023 knots the cap applies anyway.
    const std::uint64_t scaled = interior_knot_count > 1023 ? 4092 : 4 * interior_knot_count;
    return std::min<std::uint64_t>(std::max<std::uint64_t>(scaled, 60), 4092) + 4;
}

std::pair<double, double> refine_nurbs_curve_parameter(const NurbsCurve& c, Vec3 q, double t, double d, double t0,
                                                       double t1, std::uint64_t sample_count)
{
    double h = (t1 - t0) / static_cast<double>(sample_count);
    const double lo = std::min(t0, t1), hi = std::max(t0, t1);
    double best_t = t, best_d = d;
    for (int iteration = 0; iteration < 40; ++iteration) {
        const double s = best_t;
        const double a = clamp_value(s - h, lo, hi);
        const double da = squared_distance_at(c, q, a);
        if (da < best_d) {
            best_t = a;
            best_d = da;
        }
        const double b = clamp_value(s + h, lo, hi);
        const double db = squared_distance_at(c, q, b);
        if (db < best_d) {
            best_t = b;
            best_d = db;
        }
        h *= 0.5;
    }
    return {best_t, best_d};
}

double nurbs_curve_closest_parameter(const NurbsCurve& c, Vec3 q)
{
    const std::uint64_t n = c.control_points.size();
    // The domain ends come from a file unchecked; without them there is nothing to search.
    if (c.degree >= c.knots.size() || n >= c.knots.size()) return c.knots.empty() ? 0.0 : c.knots.front();
    const double t0 = c.knots[c.degree], t1 = c.knots[n];
    const std::uint64_t count = nurbs_closest_sample_count(nurbs_curve_interior_knots(c).size());

    std::uint64_t best_i = 0;
    double best_t = t0, best_d = squared_distance_at(c, q, t0);
    for (std::uint64_t i = 1; i <= count; ++i) {
        const double t = t0 + static_cast<double>(i) * (t1 - t0) / static_cast<double>(count);
        const double d = squared_distance_at(c, q, t);
        if (d < best_d) {
            best_i = i;
            best_t = t;
            best_d = d;
        }
    }

    if (best_i == 0 || best_i == count) {
        const double size = nurbs_curve_sample_size(c, t0, t1);
        const Vec3 start = evaluate_nurbs_curve(c, t0), end = evaluate_nurbs_curve(c, t1);
        if (distance(end, start) <= size * 1e-9) {
            // The nearest point may lie just across the seam: search from both ends.
            const auto from_start = refine_nurbs_curve_parameter(c, q, t0, distance_squared(start, q), t0, t1, count);
            const auto from_end = refine_nurbs_curve_parameter(c, q, t1, distance_squared(end, q), t0, t1, count);
            return from_end.second < from_start.second ? from_end.first : from_start.first;
        }
    }
    return refine_nurbs_curve_parameter(c, q, best_t, best_d, t0, t1, count).first;
}

}  // namespace morvalden
