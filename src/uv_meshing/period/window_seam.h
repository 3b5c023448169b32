#pragma once
// Where the parameter window of a face whose loops are all holes is cut in a
// periodic direction: every hole is moved by whole periods to start in the
// domain's period, and the seam goes through the middle of the widest band
// that no hole covers; holes below the seam then move up one period so that
// all of them lie inside the window [seam, seam + r].

#include <cstddef>
#include <optional>
#include <vector>

#include "core/vec.h"

namespace morvalden {

// Moves the loops (in coordinate m) and returns the seam, or none when a loop
// is as wide as the period (r - eps), there is no loop, or the widest free
// band is not wider than eps. The loops may be moved also when it declines.
std::optional<double> place_window_seam(std::vector<std::vector<Vec2>>& loops, std::size_t m, double lo, double r,
                                        double eps);

}  // namespace morvalden
