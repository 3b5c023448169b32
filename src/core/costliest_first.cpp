/*
 * Sorts indices, so the costs themselves are never moved.
 */
#include "core/costliest_first.h"

#include <algorithm>

namespace morvalden {

std::vector<std::size_t> costliest_first(std::span<const double> costs)
{
    std::vector<std::size_t> order(costs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The sort never sees NaN.
    const auto cost = [&](std::size_t i) { return costs[i] > 0.0 ? costs[i] : 0.0; };
    // Stability keeps ties in index order: costs {2, NaN, 5, -1} give {2, 0, 1, 3}.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cost(a) > cost(b); });
    return order;
}

}  // namespace morvalden
