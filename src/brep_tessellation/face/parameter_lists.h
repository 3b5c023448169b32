#pragma once
// Operations on the sorted parameter lists of the structured grid, and the
// test that keeps interior grid points away from a face's boundary.

#include <cstdint>
#include <span>
#include <vector>

#include "uv_meshing/delaunay/boundary_segment_grid.h"

namespace morvalden {

// a, every value strictly inside (a + d, b - d) with d = (b - a) 1e-9 in list
// order, then b. The ends are present even for an empty list.
std::vector<double> clip_parameter_list(std::span<const double> list, double a, double b);

// The list copied into every period of the base interval (a, b) that overlaps
// the window, sorted, with values within P 1e-9 of the previous one dropped.
// A copy when the direction is not periodic or the window lies in the base
// interval; empty when no period overlaps it.
std::vector<double> repeat_parameters_over_periods(std::span<const double> list, bool periodic, double a, double b,
                                                   double window_lo, double window_hi);

// Halves the intervals whose flag is set (flags[j] for the interval from list[j]
// to list[j + 1]), earliest first, never growing the list past 1999 values.
std::vector<double> insert_marked_midpoints(std::span<const double> list, std::span<const std::uint8_t> flags);

// Whether (u, v) lies within 1e-4 of a boundary segment in the normalised
// plane. False for a point whose normalised coordinates are not finite.
bool point_is_near_boundary(const BoundarySegmentGrid& grid, double u, double v);

}  // namespace morvalden
