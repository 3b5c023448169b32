/*
 * Finds a seam value for loops that are all holes and shifts the loops, in place, to fit the
 * window that starts there. Each loop is reduced to its interval in coordinate m, and a sweep over
 * the sorted intervals picks the widest gap. With period 360 and holes at 10..50 and 200..240 the
 * gaps are 150 and, round the end, 130; the seam is 125 and the first hole moves to 370..410.
 */
#include "uv_meshing/period/window_seam.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "uv_meshing/period/free_seam_position.h"
#include "parameter_space/period_math.h"
#include "core/numeric.h"

namespace morvalden {

std::optional<double> place_window_seam(std::vector<std::vector<Vec2>>& loops, std::size_t m, double lo, double r,
                                        double eps)
{
    std::vector<PeriodInterval> intervals;
    for (std::vector<Vec2>& loop : loops) {
        if (loop.empty()) continue;
        double a = coordinate(loop[0], m), b = a;
        for (const Vec2& p : loop) {
            a = min_first_on_nan(a, coordinate(p, m));
            b = max_first_on_nan(b, coordinate(p, m));
        }
        if (b - a > r - eps) return std::nullopt;
        // A hole from -30 to 20 with lo = 0 and r = 360 gives k = -1 and becomes 330..380: only
        // its start is sure to lie in the period.
        const double k = std::floor((a - lo) / r);
        for (Vec2& p : loop) coordinate(p, m) -= k * r;
        intervals.push_back({a - k * r, b - k * r});
    }
    if (intervals.empty()) return std::nullopt;
    std::stable_sort(intervals.begin(), intervals.end(),
                     [](const PeriodInterval& x, const PeriodInterval& y) { return total_order_less(x.lo, y.lo); });
    double reach = -DBL_MAX, widest = 0.0, seam_start = 0.0;
    bool first = true;
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        // The furthest end so far, not the last hole's own: after 10..100, a nested 20..30 must
        // not open a gap at 30.
        reach = max_first_on_nan(reach, intervals[i].hi);
        const double next = i + 1 < intervals.size() ? intervals[i + 1].lo : intervals[0].lo + r;
        const double gap = next - reach;
        if (first || gap > widest) {
            widest = gap;
            seam_start = reach;
            first = false;
        }
    }
    if (!(widest > eps)) return std::nullopt;
    const double seam = seam_start + widest / 2.0;
    for (std::vector<Vec2>& loop : loops) {
        if (loop.empty()) continue;
        double a = coordinate(loop[0], m);
        for (const Vec2& p : loop) a = min_first_on_nan(a, coordinate(p, m));
        if (a < seam - eps) {
            for (Vec2& p : loop) coordinate(p, m) += r;
        }
    }
    return seam;
}

}  // namespace morvalden
