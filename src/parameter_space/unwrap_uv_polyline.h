#pragma once
// Making a (u, v) polyline continuous across the seams of a periodic surface by
// whole-period shifts, so that consecutive points differ by at most half a
// period in each periodic direction.

#include <optional>
#include <span>

#include "core/vec.h"

namespace morvalden {

// Edits the points in place (x = u, y = v). With a reference, the first point
// moves by whole periods next to it; every later point moves next to its
// (already moved) predecessor. A direction is touched only when it is periodic
// and its period is above 0. When an offset is given and the last point moved,
// the offset moves by that last point's shift (so an offset equal to the last
// point before the call equals it after); a one-point list leaves it alone.
// A shift that cannot be computed (NaN neighbours) is not applied.
void unwrap_uv_polyline_across_periods(std::span<Vec2> points, std::optional<Vec2> reference, bool periodic_u,
                                       bool periodic_v, std::optional<Vec2>* offset, double period_u, double period_v);

}  // namespace morvalden
