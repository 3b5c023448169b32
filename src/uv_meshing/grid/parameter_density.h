#pragma once
// Shaping of parameter lists after refinement: a floor of twelve uniform
// intervals, a cap of about 500000 grid points, even thinning, and filling of
// gaps much wider than the average step.

#include <cstdint>
#include <span>
#include <vector>

#include "uv_meshing/grid/grid_parameters.h"

namespace morvalden {

inline constexpr std::uint64_t kGridPointCap = 500000;

// The list with the k - 1 inner values of a uniform division of [a, b] into
// k = max(n - 1, 12) parts added, sorted by the total order, and every value
// within 1e-9 |b - a| of the last one kept dropped.
std::vector<double> merge_uniform_parameters(std::span<const double> list, double a, double b);

// Both lists thinned evenly, in proportion, so the grid holds at most about
// 500000 points. Lists of fewer than two values are left alone, and each list
// keeps at least two values, so the product may stay above the cap.
GridParameters cap_uv_grid_size(std::span<const double> u, std::span<const double> v);

// `count` values picked evenly (first and last kept) with exact repeats
// removed, when 2 <= count < the list's length; otherwise the list unchanged.
std::vector<double> resample_parameter_list(std::span<const double> list, std::uint64_t count);

// Every gap of at least 1.999999 nominal steps (|b - a| / (n - 1)) gets evenly
// spaced values so no piece is much wider than the step; the list is neither
// sorted nor deduplicated. Unchanged when the step is 0 or NaN. At most 2^20
// values are added in all, which a list lying inside [a, b] never reaches.
std::vector<double> densify_parameter_list(std::span<const double> list, double a, double b);

}  // namespace morvalden
