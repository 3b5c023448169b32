#include "uv_meshing/period/free_seam_position.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "parameter_space/period_math.h"
#include "core/numeric.h"

namespace morvalden {

std::optional<double> find_free_seam_position(std::span<const PeriodInterval> intervals, double period)
{
    if (intervals.empty() || !usable_period(period)) return std::nullopt;
    const double p = period;
    std::vector<PeriodInterval> reduced(intervals.begin(), intervals.end());
    for (PeriodInterval& r : reduced) {
        const double shift = std::floor(r.lo / p) * p;
        r.lo -= shift;
        r.hi -= shift;
    }
    double gap = 0.0, gap_start = 0.0;
    if (reduced.size() == 1) {
        const double end = std::fmax(reduced[0].hi, -DBL_MAX);
        gap = reduced[0].lo + p - end;
        gap_start = end;
    } else {
        // Ordered by the total order of doubles: a NaN lower end goes last
        // instead of breaking the sort's ordering requirement.
        std::stable_sort(reduced.begin(), reduced.end(), [](const PeriodInterval& a, const PeriodInterval& b) {
            return total_order_less(a.lo, b.lo);
        });
        const std::size_t n = reduced.size();
        double end = std::fmax(reduced[0].hi, -DBL_MAX);
        gap = reduced[1].lo - end;
        gap_start = end;
        for (std::size_t j = 2; j <= n; ++j) {
            const double next = j == n ? reduced[0].lo + p : reduced[j].lo;
            end = max_first_on_nan(end, reduced[j - 1].hi);
            const double candidate = next - end;
            if (candidate > gap + 1e-9 * p) {
                gap = candidate;
                gap_start = end;
            }
        }
    }
    if (!(gap > 1e-6 * p)) return std::nullopt;
    // With a period so small that the intervals' whole periods overflow, the
    // gaps are no numbers to place a seam by.
    const double position = periodic_remainder(gap_start + gap / 2.0, p);
    if (!std::isfinite(position)) return std::nullopt;
    return position;
}

}  // namespace morvalden
