/*
 * Removes period jumps from point lists in place, either by one common move for the whole list or
 * point by point along it.
 */
#include "uv_meshing/period/period_shifts.h"

#include <cmath>

#include "parameter_space/period_math.h"
#include "core/numeric.h"

namespace morvalden {

void align_points_by_whole_periods(std::span<const Vec2> reference, std::span<Vec2> points, std::size_t m,
                                   double period)
{
    if (reference.empty() || points.empty() || !usable_period(period)) return;
    double lo = coordinate(reference[0], m), hi = lo;
    for (const Vec2& p : reference) {
        lo = min_first_on_nan(lo, coordinate(p, m));
        hi = max_first_on_nan(hi, coordinate(p, m));
    }
    double sum = 0.0;
    for (const Vec2& p : points) sum += coordinate(p, m);
    const double mean = sum / static_cast<double>(points.size());
    // With a reference from 0 to 10, period 10 and a mean of 27, k is round(-2.2) = -2 and the
    // mean becomes 7.
    const double k = std::round(((lo + hi) / 2.0 - mean) / period);
    if (!(k != 0.0) || !std::isfinite(k)) return;
    for (Vec2& p : points) coordinate(p, m) += k * period;
}

void make_coordinate_continuous(std::span<Vec2> points, std::size_t m, double period) noexcept
{
    for (std::size_t i = 1; i < points.size(); ++i) {
        // With period 360, the values 350, 10, 20 become 350, 370, 380. A zero period gives a k
        // that is not finite and moves nothing.
        const double k = std::round((coordinate(points[i], m) - coordinate(points[i - 1], m)) / period);
        if (k != 0.0 && std::isfinite(k)) coordinate(points[i], m) -= k * period;
    }
}

}  // namespace morvalden
