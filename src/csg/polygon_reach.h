#pragma once
// Deciding a polygon's side of a plane without visiting its corners. Most
// polygons of a boolean lie far from any one plane; a sphere around the
// polygon settles their class with one dot product.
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
    // The largest distance is the root of the largest square: the root
    // rounds monotonically, so this is the same number with one root.
    double square = 0.0;
    for (const Vec3& v : p.vertices) square = std::max(square, distance_squared(v, centre));
    const double radius = std::sqrt(square);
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

}  // namespace morvalden
