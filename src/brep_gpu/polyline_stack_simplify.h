#pragma once
// Douglas-Peucker thinning of the wireframes of packed faces, measured to the
// chord segment (not the line through it) and run with an explicit stack of
// spans, in place, so that long boundary runs cost no recursion.
//   D. H. Douglas, T. K. Peucker, "Algorithms for the reduction of the number of
//   points required to represent a digitized line or its caricature", 1973.
//
// It differs from core/flatten/douglas_peucker.h on purpose: that one measures
// to the chord's line and treats a tolerance of 0 as 1e-9; wireframes of packed
// faces keep every point at a tolerance of 0 (or NaN), and a point beyond a
// chord's end is measured to that end.

#include <vector>

#include "core/vec.h"

namespace morvalden {

// The kept points in their order; the first and the last are always kept. A
// tolerance that is not above 0, or at most two points: the input unchanged.
// Of two points equally far from a chord the earlier is kept first.
std::vector<Vec3> simplify_polyline_stack(std::vector<Vec3> points, double tolerance);

}  // namespace morvalden
