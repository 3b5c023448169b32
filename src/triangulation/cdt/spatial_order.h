#pragma once
// An order for inserting points one by one into a Delaunay triangulation: rounds
// of growing size drawn at random (each round about twice the one before), each
// round sorted along a Hilbert curve over the points' bounding box. Consecutive
// points are then near each other, so walking location stays short, while the
// random rounds keep the expected cost of the flips low whatever the input order.
// Deterministic: the rounds come from a hash of the point's index.

#include <cstdint>
#include <span>
#include <vector>

#include "core/vec.h"

namespace morvalden {

// A permutation of 0 .. points.size() - 1. Coordinates must be finite.
std::vector<std::uint32_t> brio_hilbert_order(std::span<const Vec2> points);

// The same order as 64-bit sort keys, whose low 32 bits are the point indices
// (the order without a copy).
std::vector<std::uint64_t> brio_hilbert_keys(std::span<const Vec2> points);

// The same keys for a caller that has the points' box already: lo and hi hold
// the least and the greatest coordinates. Points outside it take the nearest
// cell of the grid over it.
std::vector<std::uint64_t> brio_hilbert_keys(std::span<const Vec2> points, Vec2 lo, Vec2 hi);

// The round of the point with index i, 0 to 24: the order takes the rounds
// one after another, the last holding about half the points, the one before
// a quarter, and so on.
int brio_round(std::uint32_t i) noexcept;

// Position of cell (x, y) along the Hilbert curve over a 2^levels x 2^levels grid
// (levels at most 16).
std::uint32_t hilbert_index(std::uint32_t x, std::uint32_t y, int levels) noexcept;

}  // namespace morvalden
