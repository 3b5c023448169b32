#pragma once
// Cutting face boundaries at bridges. After conforming, a face's outer loop can
// run along the same segment twice, in opposite directions, between two points
// that came from neighbours: out along a slit and back, or around two regions
// that meet along a shared edge. Such a bridge is cut, the resulting loops are
// sorted into outer loops and holes by orientation, and every hole goes to one
// outer loop, giving one face boundary per outer loop.

#include <utility>
#include <vector>

#include "uv_meshing/boundary/boundary_tables.h"
#include "uv_meshing/boundary/face_boundary.h"
#include "core/vec.h"

namespace morvalden {

// Every piece cut at its bridges, piece by piece in input order, and within a
// piece in the order of its outer loops. A piece left with only hole-oriented
// loops yields nothing.
std::vector<FaceBoundary> split_boundaries_at_bridges(std::vector<FaceBoundary> pieces, const UvPeriodicity& periodicity,
                                                      const InsertedPointSet& inserted);

std::vector<FaceBoundary> split_piece_at_bridges(FaceBoundary piece, const UvPeriodicity& periodicity,
                                                 const InsertedPointSet& inserted);

// (smaller, larger) extent of the points along their two principal axes;
// (0, 0) for fewer than two points or no usable axis.
std::pair<double, double> principal_extents_2d(const std::vector<Vec2>& points) noexcept;

}  // namespace morvalden
