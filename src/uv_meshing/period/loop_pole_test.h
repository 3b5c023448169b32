#pragma once
// Whether a loop on a closed surface whose ends lie a period apart in (u, v)
// is closed through a pole (its two ends are one collapsed point) or crosses
// the seam (its ends are one point reached from both sides of the cut).

#include <span>

#include "parameter_space/uv_surface.h"
#include "core/vec.h"

namespace morvalden {

struct PoleTest {
    bool closes_through_pole = false;
    double distance = 0.0;  // from the surface point at the ends' mean parameters to the first point
};

// True when the first and last 3-D points lie within a relative tolerance of
// each other (min(1e-9 max(R, 1), 1e-6 of the box diagonal)) and the surface
// at the mean of the first and last parameters, wrapped into the domain in a
// periodic direction, is that point too. The surface is not evaluated when
// the ends are apart; empty lists give false.
PoleTest loop_closes_through_pole(const UvSurface& surface, bool u_periodic, bool v_periodic,
                                  std::span<const Vec2> uv, std::span<const Vec3> points);

// A loop that travels more than half the period in u (v) with u (v)
// periodic, and does not close through a pole.
bool is_seam_crossing_in_u(const UvSurface& surface, bool u_periodic, bool v_periodic, std::span<const Vec2> uv,
                           std::span<const Vec3> points);
bool is_seam_crossing_in_v(const UvSurface& surface, bool u_periodic, bool v_periodic, std::span<const Vec2> uv,
                           std::span<const Vec3> points);

}  // namespace morvalden
