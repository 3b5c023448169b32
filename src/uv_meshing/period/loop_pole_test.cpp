/*
 * Tells a loop around a collapsed point from one that crosses the seam by evaluating the surface
 * halfway between the loop's end parameters. With ends at u = 0 and u = P the halfway point is u =
 * P / 2: at a pole that is still the same 3-D point, on a cylinder it is the opposite side. The
 * two seam tests first check the travel in their own direction and then ask the pole test.
 */
#include "uv_meshing/period/loop_pole_test.h"

#include <cmath>

#include "parameter_space/period_math.h"
#include "core/bounds.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

double wrap_between(double x, double a, double b) noexcept
{
    const double lo = std::fmin(a, b), hi = std::fmax(a, b);
    return hi > lo ? wrap_from(x, lo, hi - lo) : x;
}

bool travels_half_period(double from, double to, double a, double b) noexcept
{
    return std::fabs(to - from) > std::fabs(b - a) * 0.5;
}

}  // namespace

PoleTest loop_closes_through_pole(const UvSurface& surface, bool u_periodic, bool v_periodic,
                                  std::span<const Vec2> uv, std::span<const Vec3> points)
{
    if (uv.empty() || points.empty()) return {};
    double far = 0.0;
    Box3 box;
    for (const Vec3& p : points) {
        far = max_ignore_nan(far, length(p));
        box.add(p);
    }
    // The smaller bound wins, so a tiny loop far from the origin is not judged by its distance:
    // 100 away with a box diagonal of 0.01 gives 1e-8, not 1e-7.
    const double w = box.empty() ? 0.0 : 1e-6 * box.diagonal();
    double tol = min_propagate_nan(std::fmax(far, 1.0) * 1e-9, w);
    if (tol != tol) tol = std::fmax(far, 1.0) * 1e-9;
    // The distance of 0 returned here is a default, not a measurement.
    if (distance(points.back(), points.front()) > tol) return {};

    const SurfaceDomain d = surface.domain();
    Vec2 mean = (uv.front() + uv.back()) * 0.5;
    if (u_periodic) mean.x = wrap_between(mean.x, d.u0, d.u1);
    if (v_periodic) mean.y = wrap_between(mean.y, d.v0, d.v1);
    const double gap = distance(surface.point(mean.x, mean.y), points.front());
    return {gap <= tol, gap};
}

bool is_seam_crossing_in_u(const UvSurface& surface, bool u_periodic, bool v_periodic, std::span<const Vec2> uv,
                           std::span<const Vec3> points)
{
    if (!u_periodic || uv.empty()) return false;
    const SurfaceDomain d = surface.domain();
    if (!travels_half_period(uv.front().x, uv.back().x, d.u0, d.u1)) return false;
    // A loop whose 3-D ends lie apart fails the pole test too and therefore counts as crossing.
    return !loop_closes_through_pole(surface, u_periodic, v_periodic, uv, points).closes_through_pole;
}

bool is_seam_crossing_in_v(const UvSurface& surface, bool u_periodic, bool v_periodic, std::span<const Vec2> uv,
                           std::span<const Vec3> points)
{
    if (!v_periodic || uv.empty()) return false;
    const SurfaceDomain d = surface.domain();
    if (!travels_half_period(uv.front().y, uv.back().y, d.v0, d.v1)) return false;
    return !loop_closes_through_pole(surface, u_periodic, v_periodic, uv, points).closes_through_pole;
}

}  // namespace morvalden
