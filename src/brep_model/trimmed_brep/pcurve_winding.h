#pragma once
// How often a pcurve may wind round a closed surface and still be traced.
// A tracer splits each step of the pcurve's samples into pieces that span at
// most a quarter period of a closed direction, and a step into at most
// kMaxPcurvePieces of them: a pcurve whose steps together wind round more
// often than that (256 turns) cannot be followed, and is taken as missing.

#include <cstddef>
#include <span>
#include <utility>

#include "core/nurbs/surface.h"
#include "core/vec.h"

namespace morvalden {

// Pieces per pcurve step at most.
inline constexpr std::size_t kMaxPcurvePieces = 1024;

// A quarter of the surface's period in u and in v (of its domain as stored).
std::pair<double, double> surface_quarter_periods(const Surface& s);

// Whether the (u, v) samples' steps, summed per closed direction, span more
// than kMaxPcurvePieces quarter periods. Summing the steps, not bounding each,
// bounds the pieces of the whole pcurve too. A NaN sum counts as too much.
bool pcurve_winds_beyond_the_pieces(std::span<const Vec2> samples, std::pair<bool, bool> closed, double quarter_u,
                                    double quarter_v) noexcept;

}  // namespace morvalden
