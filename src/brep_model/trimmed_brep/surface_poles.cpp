#include "brep_model/trimmed_brep/surface_poles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "core/bounds.h"
#include "core/numeric.h"
#include "core/nurbs/nurbs_row_cache.h"
#include "core/nurbs/nurbs_surface.h"

namespace morvalden {

namespace {

constexpr int kSteps = 8;  // sample steps per direction (9 x 9 points)

// A side collapses when all its samples lie within eps of its first one.
template <class PointAt>
bool side_collapses(PointAt point_at, double eps)
{
    const Vec3 first = point_at(0);
    for (int k = 1; k <= kSteps; ++k) {
        // A NaN distance is "not within".
        if (!(distance(point_at(k), first) <= eps)) return false;
    }
    return true;
}

// Above this many control points, bounding them costs about what the grid does.
constexpr std::size_t kMostBoundedControlPoints = 1024;

bool nondecreasing_finite(std::span<const double> knots) noexcept
{
    for (std::size_t i = 0; i < knots.size(); ++i) {
        if (!std::isfinite(knots[i]) || (i > 0 && !(knots[i - 1] <= knots[i]))) return false;
    }
    return true;
}

// A bound above the collapse distance that the grid would give, from the
// control points alone: with nondecreasing knots and positive weights every
// point of the domain is a convex combination of the control points, so the
// grid's box lies in theirs but for rounding, which grows with the size of the
// coordinates and stays far below a millionth of them. None when that does not
// hold or the bound costs too much.
std::optional<double> collapse_distance_bound(const NurbsSurface& s)
{
    if (s.control_points.size() > kMostBoundedControlPoints) return std::nullopt;
    if (!nondecreasing_finite(s.knots_u) || !nondecreasing_finite(s.knots_v)) return std::nullopt;
    Box3 hull;
    double largest_coordinate = 0.0;
    for (std::size_t i = 0; i < s.control_points.size(); ++i) {
        const Vec3 p = s.control_points[i];
        const double w = s.weights[i];
        if (!(w > 0.0) || !std::isfinite(w) || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return std::nullopt;
        hull.add(p);
        largest_coordinate = std::fmax(largest_coordinate, std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))));
    }
    const double bound = 2e-9 * (hull.largest_extent() + 1e-6 * largest_coordinate);
    if (!std::isfinite(bound)) return std::nullopt;
    return bound;
}

SurfacePoles nurbs_poles(const NurbsSurface& s)
{
    // A record without an ordered domain evaluates to one point everywhere,
    // which the size test below would reject anyway.
    const auto domain = nurbs_surface_ordered_domain(s);
    if (!domain) return {};
    const double u0 = (*domain)[0], u1 = (*domain)[1], v0 = (*domain)[2], v1 = (*domain)[3];
    auto u_at = [&](int i) { return u0 + i * (u1 - u0) * 0.125; };
    auto v_at = [&](int j) { return v0 + j * (v1 - v0) * 0.125; };

    // The grid and the sides share nine values of v, whose stage along v the
    // row cache keeps; its points are those of evaluate_nurbs_surface.
    NurbsRowCache points(s);

    // Most sides open at once: when each side's first step is longer than any
    // collapse distance the grid could give, every side tests false at that
    // step whatever the grid's size, and the grid is not needed.
    if (const std::optional<double> bound = collapse_distance_bound(s)) {
        const auto opens = [&](Vec3 a, Vec3 b) { return distance(a, b) > *bound; };
        if (opens(points.point(u0, v_at(0)), points.point(u0, v_at(1))) &&
            opens(points.point(u1, v_at(0)), points.point(u1, v_at(1))) &&
            opens(points.point(u_at(0), v0), points.point(u_at(1), v0)) &&
            opens(points.point(u_at(0), v1), points.point(u_at(1), v1)))
            return {};
    }
    std::array<double, kSteps + 1> us, vs;
    for (int k = 0; k <= kSteps; ++k) {
        us[static_cast<std::size_t>(k)] = u_at(k);
        vs[static_cast<std::size_t>(k)] = v_at(k);
    }
    std::array<Vec3, (kSteps + 1) * (kSteps + 1)> grid;
    points.grid_points(us, vs, grid.data());
    Box3 box;
    for (const Vec3& p : grid) box.add(p);
    const double size = box.largest_extent();
    if (!(size > 0.0) || !std::isfinite(size)) return {};

    const double eps = size * 1e-9;
    SurfacePoles poles;
    poles.u_min = side_collapses([&](int k) { return points.point(u0, v_at(k)); }, eps);
    poles.u_max = side_collapses([&](int k) { return points.point(u1, v_at(k)); }, eps);
    poles.v_min = side_collapses([&](int k) { return points.point(u_at(k), v0); }, eps);
    poles.v_max = side_collapses([&](int k) { return points.point(u_at(k), v1); }, eps);
    return poles;
}

}  // namespace

SurfacePoles find_surface_poles(const Surface& surface)
{
    SurfacePoles poles;
    if (surface.as<Surface::Sphere>()) {
        poles.v_min = true;
        poles.v_max = true;
    } else if (const auto* cone = surface.as<Surface::Cone>()) {
        const double t = std::tan(cone->semi_angle);
        if (std::fabs(t) >= 1e-12 && std::isfinite(t)) {
            const double v = -cone->radius / t;
            poles.apex = SurfaceApex{v, (std::fabs(v) + 1.0) * 1e-6};
        }
    } else if (const auto* nurbs = surface.as<Surface::Nurbs>()) {
        poles = nurbs_poles(*nurbs);
    }
    return poles;
}

void snap_uv_points_on_poles(const Surface& surface, std::span<Vec2> points)
{
    snap_uv_points_on_poles(surface, find_surface_poles(surface), points);
}

void snap_uv_points_on_poles(const Surface& surface, const SurfacePoles& poles, std::span<Vec2> points)
{
    if (!poles.any() || points.empty()) return;
    const SurfaceDomain d = surface_domain(surface);
    const double tu = std::fabs(d.u1 - d.u0) * 1e-6;
    const double tv = std::fabs(d.v1 - d.v0) * 1e-6;

    const auto on_u_pole = [&](Vec2 p) {
        return (poles.u_min && std::fabs(p.x - d.u0) <= tu) || (poles.u_max && std::fabs(p.x - d.u1) <= tu);
    };
    const auto on_v_pole = [&](Vec2 p) {
        return (poles.v_min && std::fabs(p.y - d.v0) <= tv) || (poles.v_max && std::fabs(p.y - d.v1) <= tv) ||
               (poles.apex && std::fabs(p.y - poles.apex->v) <= poles.apex->tolerance);
    };
    // Most polylines on a surface with poles never reach one: nothing moves,
    // and the lists below are not made.
    if (std::none_of(points.begin(), points.end(), [&](Vec2 p) { return on_u_pole(p) || on_v_pole(p); })) return;

    const std::size_t n = points.size();
    std::vector<std::uint8_t> on_u(n), on_v(n);
    for (std::size_t i = 0; i < n; ++i) {
        on_u[i] = on_u_pole(points[i]);
        on_v[i] = on_v_pole(points[i]);
    }

    // Nearest pole-free point before and after each position, found in two
    // sweeps so that long runs of pole points stay linear.
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> prev_free(n, kNone), next_free(n, kNone);
    for (std::size_t i = 1; i < n; ++i) {
        prev_free[i] = (!on_u[i - 1] && !on_v[i - 1]) ? i - 1 : prev_free[i - 1];
    }
    for (std::size_t i = n - 1; i-- > 0;) {
        next_free[i] = (!on_u[i + 1] && !on_v[i + 1]) ? i + 1 : next_free[i + 1];
    }
    auto neighbour = [&](std::size_t i) -> std::size_t {
        const std::size_t prev = prev_free[i], next = next_free[i];
        if (prev != kNone && next != kNone) return next - i < i - prev ? next : prev;
        return prev != kNone ? prev : next;
    };

    // Pole-free points never change, so the two passes read the same sources.
    for (std::size_t i = 0; i < n; ++i) {
        if (!on_u[i] || on_v[i]) continue;
        if (const std::size_t j = neighbour(i); j != kNone) points[i].y = points[j].y;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!on_v[i] || on_u[i]) continue;
        if (const std::size_t j = neighbour(i); j != kNone) points[i].x = points[j].x;
    }
}

}  // namespace morvalden
