#include "core/nurbs/control_box_reach.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/nurbs/homogeneous.h"

namespace morvalden {

std::optional<ControlBoxReach> control_box_reach(const NurbsCurve& c)
{
    constexpr std::uint64_t kMostDegree = 32;
    if (!nurbs_curve_is_valid(c) || c.degree > kMostDegree) return std::nullopt;
    // Ordered knots between finite end knots are finite all along; NaN
    // fails the order test.
    const std::vector<double>& u = c.knots;
    if (!std::isfinite(u.front()) || !std::isfinite(u.back())) return std::nullopt;
    for (std::size_t i = 1; i < u.size(); ++i) {
        if (!(u[i - 1] <= u[i])) return std::nullopt;
    }
    double w_lo = c.weights.front(), w_hi = c.weights.front();
    for (const double w : c.weights) {
        // Also keeps every blended weight clear of the evaluator's zero test.
        if (!(w > 4.0 * kNurbsZero && w < 1e100)) return std::nullopt;
        w_lo = std::min(w_lo, w);
        w_hi = std::max(w_hi, w);
    }
    // Every coordinate is checked finite, NaN too, before it joins the box,
    // so plain minima and maxima make it.
    Vec3 lo = c.control_points.front(), hi = lo;
    double largest = 0.0;
    for (const Vec3& p : c.control_points) {
        const double ax = std::fabs(p.x), ay = std::fabs(p.y), az = std::fabs(p.z);
        if (!(ax < 1e100 && ay < 1e100 && az < 1e100)) return std::nullopt;
        largest = std::max(largest, std::max(ax, std::max(ay, az)));
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const double rounding = 1e-12 * static_cast<double>(c.degree + 1) * (w_hi / w_lo) * largest;
    const Vec3 e = hi - lo;
    const double grown = 2.0 * rounding;
    const double reach = length(Vec3{e.x + grown, e.y + grown, e.z + grown}) * (1.0 + 1e-9);
    if (!std::isfinite(reach)) return std::nullopt;
    return ControlBoxReach{std::max(reach, 1e-9), rounding, w_lo, w_hi, largest};
}

}  // namespace morvalden
