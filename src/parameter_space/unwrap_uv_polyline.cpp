/*
 * Shifts a polyline in one forward pass: each coordinate's gap to its anchor is rounded to whole
 * periods and subtracted, u and v independently. The anchor is the reference for the first point
 * and the predecessor for the rest, so a seam crossing carries on to all later points.
 */
#include "parameter_space/unwrap_uv_polyline.h"

#include <cmath>
#include <cstddef>

namespace morvalden {
namespace {

// Whole periods to subtract from value to bring it next to anchor; 0 when the
// direction is not periodic or the count is not a finite number.
double whole_periods(double value, double anchor, bool periodic, double period) noexcept
{
    // The negated comparison also turns away a NaN period.
    if (!periodic || !(period > 0.0)) return 0.0;
    const double k = std::round((value - anchor) / period);
    return std::isfinite(k) ? k : 0.0;
}

}  // namespace

void unwrap_uv_polyline_across_periods(std::span<Vec2> points, std::optional<Vec2> reference, bool periodic_u,
                                       bool periodic_v, std::optional<Vec2>* offset, double period_u, double period_v)
{
    if (points.empty()) return;
    if (reference) {
        const double ku = whole_periods(points[0].x, reference->x, periodic_u, period_u);
        const double kv = whole_periods(points[0].y, reference->y, periodic_v, period_v);
        if (ku != 0.0) points[0].x -= ku * period_u;
        if (kv != 0.0) points[0].y -= kv * period_v;
    }
    double ku = 0.0, kv = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        // The predecessor must already be shifted: with period 360, u values 350, 10, 20 give k =
        // -1 twice and become 350, 370, 380.
        ku = whole_periods(points[i].x, points[i - 1].x, periodic_u, period_u);
        kv = whole_periods(points[i].y, points[i - 1].y, periodic_v, period_v);
        if (ku != 0.0) points[i].x -= ku * period_u;
        if (kv != 0.0) points[i].y -= kv * period_v;
    }
    // Here ku and kv still hold the last point's counts, which are its whole shift from the loop,
    // not one step's share.
    if (points.size() == 1 || (ku == 0.0 && kv == 0.0) || offset == nullptr || !*offset) return;
    (*offset)->x -= ku * period_u;
    (*offset)->y -= kv * period_v;
}

}  // namespace morvalden
