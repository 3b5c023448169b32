/*
 * Walks the rectangle of the parameter domain as one closed loop, for a surface that is closed in
 * u and either closed in v or pinched to a point at both v ends. side_collapses makes the second
 * check, with a tolerance scaled to the surface's size.
 */
#include "uv_meshing/period/domain_boundary_loop.h"

#include "core/numeric.h"

namespace morvalden {
namespace {

// Every sample is compared with the one at u0, and a NaN distance counts as not collapsed.
bool side_collapses(const UvSurface& s, double u0, double u1, double v, double tol)
{
    const Vec3 first = s.point(u0, v);
    for (int i = 1; i <= 16; ++i) {
        if (!(distance(s.point(u0 + static_cast<double>(i) * (u1 - u0) / 16.0, v), first) <= tol)) return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<Vec2>> domain_boundary_loop(const UvSurface& surface)
{
    const auto [closed_u, closed_v] = surface.closed_uv();
    if (!closed_u) return std::nullopt;
    const SurfaceDomain d = surface.domain();
    if (!(d.u1 > d.u0) || !(d.v1 > d.v0)) return std::nullopt;
    if (!closed_v) {
        // On a full sphere of radius 1 both diagonals run from pole to pole, so the tolerance is
        // 2e-6.
        const double diagonal = max_first_on_nan(distance(surface.point(d.u0, d.v0), surface.point(d.u1, d.v1)),
                                                 distance(surface.point(d.u0, d.v1), surface.point(d.u1, d.v0)));
        const double tol = 1e-6 * max_first_on_nan(diagonal, 1e-12);
        if (!side_collapses(surface, d.u0, d.u1, d.v0, tol) || !side_collapses(surface, d.u0, d.u1, d.v1, tol))
            return std::nullopt;
    }
    const double du = d.u1 - d.u0, dv = d.v1 - d.v0;
    std::vector<Vec2> loop;
    loop.reserve(128);
    // Each side gives its starting corner and stops one step short of the next, so no corner
    // appears twice.
    for (int k = 0; k < 32; ++k) loop.push_back({d.u0 + k * du / 32.0, d.v0});
    for (int k = 0; k < 32; ++k) loop.push_back({d.u1, d.v0 + k * dv / 32.0});
    for (int k = 0; k < 32; ++k) loop.push_back({d.u1 - k * du / 32.0, d.v1});
    for (int k = 0; k < 32; ++k) loop.push_back({d.u0, d.v1 - k * dv / 32.0});
    return loop;
}

}  // namespace morvalden
