#pragma once
// Whether one (u, v) polyline stays strictly below another across the seam of
// a surface periodic in u: the test that two rails of a band neither cross
// nor come in the wrong order.

#include <span>

#include "core/vec.h"

namespace morvalden {

// False when A lies below B in v without touching it, with B repeated at
// u - P, u and u + P: B's lowest v is at or above A's highest, or no segment
// of A meets a segment of a copy of B and every edge of a copy of B that spans
// A's highest point passes strictly above it. True otherwise, also for an
// empty A or a B of fewer than two points. NaN coordinates are skipped when
// the v extents are taken.
bool polyline_not_below(std::span<const Vec2> a, std::span<const Vec2> b, double period);

}  // namespace morvalden
