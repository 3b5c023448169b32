#pragma once
// Deciding a polygon's side of a plane without visiting its corners. Most
// polygons of a boolean lie far from any one plane; a sphere around the
// polygon, or a box around many, settles their class with one dot product.
// The slack on every test covers the rounding of both forms, so a decided
// class is always the one the corners give.

#include <algorithm>
#include <cmath>

#include "csg/csg_polygon.h"

namespace morvalden {

// The centre of the corners and the largest distance of a corner from it,
// widened for the rounding of the distances.
struct PolygonReach {
    Vec3 centre;
    double radius = 0.0;
};

inline PolygonReach polygon_reach(const CsgPolygon& p) noexcept
{
    Vec3 centre{};
    for (const Vec3& v : p.vertices) centre += v;
    centre = centre / static_cast<double>(p.vertices.size());
    double radius = 0.0;
    for (const Vec3& v : p.vertices) radius = std::max(radius, distance(v, centre));
    return {centre, radius + 1e-12 * (length(centre) + radius)};
}

// kCsgFront or kCsgBack when the sphere lies wholly on that side beyond the
// plane tolerance, else kCsgSpanning (undecided).
inline unsigned reach_side(const CsgPlane& plane, const PolygonReach& r) noexcept
{
    const double d = plane.normal.x * r.centre.x + plane.normal.y * r.centre.y + plane.normal.z * r.centre.z - plane.w;
    const double m = r.radius + kCsgPlaneEpsilon + 1e-12 * std::fabs(plane.w);
    if (d > m) return kCsgFront;
    if (d < -m) return kCsgBack;
    return kCsgSpanning;
}

inline unsigned classify_with_reach(const CsgPlane& plane, const CsgPolygon& p, const PolygonReach& r) noexcept
{
    const unsigned side = reach_side(plane, r);
    return side == kCsgSpanning ? classify_csg_polygon(plane, p) : side;
}

// The same for the points of an axis-aligned box [lo, hi] that also lie in
// the slab a <= m . p <= b. A patch of a smooth surface is thin along its
// mean normal m, so a plane nearly parallel to the patch, which its box
// would cross, may still pass clear of the slab: the plane's normal n is
// split into l m, l = n . m, which the slab bounds, and a rest, which the box
// bounds. With m zero the box alone decides.
[[gnu::always_inline]] inline unsigned box_side(const CsgPlane& plane, Vec3 lo, Vec3 hi, Vec3 m, double a,
                                                double b) noexcept
{
    const Vec3 c = (lo + hi) * 0.5;
    const Vec3 h = (hi - lo) * 0.5;
    const Vec3 n = plane.normal;
    const double slack = kCsgPlaneEpsilon + 1e-10 * (std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z) + h.x + h.y +
                                                     h.z + std::fabs(plane.w) + std::fabs(a) + std::fabs(b));
    const auto side = [&](double low, double high) {
        if (low - plane.w > slack) return kCsgFront;
        if (high - plane.w < -slack) return kCsgBack;
        return kCsgSpanning;
    };
    const auto span = [&](Vec3 u, double& low, double& high) {
        const double mid = u.x * c.x + u.y * c.y + u.z * c.z;
        const double reach = std::fabs(u.x) * h.x + std::fabs(u.y) * h.y + std::fabs(u.z) * h.z;
        low = mid - reach;
        high = mid + reach;
    };
    double low, high;
    span(n, low, high);
    const unsigned by_box = side(low, high);
    const double l = n.x * m.x + n.y * m.y + n.z * m.z;
    if (by_box != kCsgSpanning || l == 0.0) return by_box;
    span(n - m * l, low, high);
    return side(low + (l > 0.0 ? l * a : l * b), high + (l > 0.0 ? l * b : l * a));
}

}  // namespace morvalden
