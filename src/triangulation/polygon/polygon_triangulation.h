#pragma once
// Ear-clipping triangulation of a plane polygon with holes. Every hole is first
// bridged to the outer boundary, so one ring remains, and ears are then cut off
// that ring one at a time. Worst case cubic in the ring length: rings come from
// faces and profiles of modest size.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/vec.h"

namespace morvalden {

using IndexTriple = std::array<std::uint64_t, 3>;

// Triangles as index triples into the sequence of the outer points followed by the
// points of every hole with more than two points (holes in input order). Ring
// orientation does not matter: each triple is counter-clockwise in the plane.
// Fewer than three outer points give nothing; a hole whose bridge ray meets no
// outer edge is left out. Never fails and always ends (collinear, self-touching or
// NaN rings are forced through).
std::vector<IndexTriple> triangulate_polygon_with_holes(std::span<const Vec2> outer,
                                                        std::span<const std::vector<Vec2>> holes);

// cross(B - A, C - A) for the ring positions i - 1, i, i + 1 (cyclic): positive for
// a left turn. The ring must not be empty and its entries must index `points`.
double corner_turn(std::span<const Vec2> points, std::span<const std::uint64_t> ring, std::size_t i);

}  // namespace morvalden
