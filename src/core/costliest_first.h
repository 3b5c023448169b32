#pragma once
// The order in which to take jobs by their cost guesses.

#include <cstddef>
#include <span>
#include <vector>

namespace morvalden {

// The indices of `costs`, the costliest first. Ties, and guesses that are
// NaN, negative or 0 (all counted as 0), keep their index order.
std::vector<std::size_t> costliest_first(std::span<const double> costs);

}  // namespace morvalden
