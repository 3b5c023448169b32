/*
 * Derives the period of each direction from the surface's closed flags and domain widths.
 */
#include "uv_meshing/boundary/surface_periodicity.h"

#include <cmath>

namespace morvalden {

UvPeriodicity uv_periodicity_of(const UvSurface& surface)
{
    const auto [closed_u, closed_v] = surface.closed_uv();
    const SurfaceDomain d = surface.domain();
    // Reversed bounds count too: u0 = 3, u1 = 1 gives 2. An infinite bound makes the width
    // infinite or NaN, which isfinite rejects below.
    const double width_u = std::fabs(d.u1 - d.u0);
    const double width_v = std::fabs(d.v1 - d.v0);
    UvPeriodicity p;
    if (closed_u && std::isfinite(width_u) && width_u > 0.0) {
        p.u_periodic = true;
        p.u_period = width_u;
    }
    if (closed_v && std::isfinite(width_v) && width_v > 0.0) {
        p.v_periodic = true;
        p.v_period = width_v;
    }
    return p;
}

}  // namespace morvalden
