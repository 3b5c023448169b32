#include "brep_tessellation/face/parameter_lists.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/error.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

constexpr std::size_t kMostGridValues = 1999;

// Sorts a nearly sorted list by insertion, giving up after `budget` moves
// (the list is then still a permutation of itself).
bool insertion_sort_within(std::vector<double>& values, std::size_t budget)
{
    for (std::size_t i = 1; i < values.size(); ++i) {
        const double x = values[i];
        std::size_t j = i;
        while (j > 0 && total_order_less(x, values[j - 1])) {
            if (budget == 0) {
                values[j] = x;
                return false;
            }
            --budget;
            values[j] = values[j - 1];
            --j;
        }
        values[j] = x;
    }
    return true;
}

}  // namespace

std::vector<double> clip_parameter_list(std::span<const double> list, double a, double b)
{
    const double d = (b - a) * 1e-9;
    std::vector<double> out;
    out.reserve(list.size() + 2);
    out.push_back(a);
    for (double t : list) {
        if (t > a + d && t < b - d) out.push_back(t);
    }
    out.push_back(b);
    return out;
}

std::vector<double> repeat_parameters_over_periods(std::span<const double> list, bool periodic, double a, double b,
                                                   double window_lo, double window_hi)
{
    std::vector<double> out(list.begin(), list.end());
    if (!periodic || b - a == 0.0) return out;
    const double period = std::fabs(b - a);
    const std::int64_t k_lo = saturating_cast<std::int64_t>(std::ceil((window_lo - std::max(a, b)) / period));
    const std::int64_t k_hi = saturating_cast<std::int64_t>(std::floor((window_hi - std::min(a, b)) / period));
    if (k_lo == 0 && k_hi == 0) return out;
    out.clear();
    if (k_hi < k_lo) return out;
    // Each period copies the whole list; a window many periods wide is a
    // broken input, not a request for billions of grid lines.
    const double copies = static_cast<double>(k_hi) - static_cast<double>(k_lo) + 1.0;
    if (copies * static_cast<double>(list.size()) > 1e8) fail("repeat_parameters_over_periods: window spans too many periods");
    // The copies of a sorted list spanning about one period follow each other
    // in order but for a few values where they meet, which the insertion
    // sort moves cheaply; a list reaching further is sorted whole.
    std::vector<double> base(list.begin(), list.end());
    std::sort(base.begin(), base.end(), total_order_less);
    out.reserve(static_cast<std::size_t>(copies) * base.size());
    for (std::int64_t k = k_lo;; ++k) {
        for (double t : base) out.push_back(t + static_cast<double>(k) * period);
        if (k == k_hi) break;
    }
    if (out.size() < 2) return out;
    if (!insertion_sort_within(out, out.size())) std::sort(out.begin(), out.end(), total_order_less);
    std::vector<double> merged;
    merged.reserve(out.size());
    for (double t : out) {
        if (!merged.empty() && std::fabs(t - merged.back()) <= period * 1e-9) continue;
        merged.push_back(t);
    }
    return merged;
}

std::vector<double> insert_marked_midpoints(std::span<const double> list, std::span<const std::uint8_t> flags)
{
    std::vector<double> out;
    if (list.empty()) return out;
    const std::size_t n = list.size();
    out.reserve(std::min<std::size_t>(2 * n, std::max(n, kMostGridValues)));
    for (std::size_t j = 0; j + 1 < n; ++j) {
        out.push_back(list[j]);
        const bool marked = j < flags.size() && flags[j] != 0;
        // Room for the midpoint and for every value still to come.
        if (marked && out.size() + 1 + (n - 1 - j) <= kMostGridValues) out.push_back((list[j] + list[j + 1]) * 0.5);
    }
    out.push_back(list[n - 1]);
    return out;
}

bool point_is_near_boundary(const BoundarySegmentGrid& grid, double u, double v)
{
    const Vec2 p = grid.normalise({u, v});
    // A point past the ends of the 0.01 squares' index range is never near.
    if (!normalised_point_is_searched(p)) return false;
    return grid.any_segment_near(p, [&](const NormalisedSegment& s) { return normalised_segment_is_near(s, p); });
}

}  // namespace morvalden
