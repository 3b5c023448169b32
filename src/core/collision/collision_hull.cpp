/*
 * Builds the exact convex hull and, when that has too many triangles, a coarser one from a subset
 * of the points. support_points picks the subset by direction, quickhull_points runs again on it,
 * and fit_error measures the original points against the result. The coarser hull can cut corners
 * off the exact one, which is why its error has to be measured.
 */
#include "core/collision/collision_hull.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace morvalden {
namespace {

constexpr double kGoldenAngle = 2.399963229728653;

// The support point of each direction, the first of the points with the
// greatest dot product, each point taken once, in direction order.
std::vector<Vec3> support_points(std::span<const Vec3> points, std::uint64_t direction_count)
{
    std::vector<std::uint8_t> taken(points.size(), 0);
    std::vector<Vec3> out;
    for (std::uint64_t j = 0; j < direction_count; ++j) {
        // Starts half a step in from the poles: 4 directions give z = 0.75, 0.25, -0.25 and -0.75.
        const double z = 1.0 - 2.0 * (static_cast<double>(j) + 0.5) / static_cast<double>(direction_count);
        const double r = std::sqrt(std::max(1.0 - z * z, 0.0));
        const double angle = static_cast<double>(j) * kGoldenAngle;
        const Vec3 d{r * std::cos(angle), r * std::sin(angle), z};
        // points.size() stands for no point yet, so the first finite point is taken even when its
        // dot product is negative.
        std::size_t best = points.size();
        double best_dot = 0.0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (!is_finite(points[i])) continue;
            const double v = dot(points[i], d);
            if (best == points.size() || v > best_dot) {
                best = i;
                best_dot = v;
            }
        }
        if (best < points.size() && !taken[best]) {
            taken[best] = 1;
            out.push_back(points[best]);
        }
    }
    return out;
}

double fit_error(std::span<const Vec3> points, const HullMesh& hull)
{
    struct Plane {
        Vec3 a;
        Vec3 n;
        double length;
    };
    std::vector<Plane> planes;
    for (std::size_t t = 0; t < hull.triangle_count(); ++t) {
        const Vec3 a = hull.vertices[hull.triangles[t * 3]];
        const Vec3 n = cross(hull.vertices[hull.triangles[t * 3 + 1]] - a, hull.vertices[hull.triangles[t * 3 + 2]] - a);
        const double l = length(n);
        // The length is twice the triangle's area. A triangle without area has no plane, and its
        // zero length must not reach the division below.
        if (l != 0.0) planes.push_back({a, n, l});
    }
    double scale = 0.0;
    double excess = 0.0;
    for (const Vec3 q : points) {
        if (!is_finite(q)) continue;
        scale = std::max({scale, std::fabs(q.x), std::fabs(q.y), std::fabs(q.z)});
        for (const Plane& p : planes) {
            // Only a point above the plane can raise the excess, and most are below:
            // the division is made for those alone.
            const double above = dot(p.n, q - p.a);
            if (above > 0.0) excess = std::max(excess, above / p.length);
        }
    }
    return excess / std::max(scale, 1e-30);
}

}  // namespace

CollisionHull collision_hull(std::span<const Vec3> points, std::uint32_t budget)
{
    HullMesh full = quickhull_points(points);
    if (full.triangles.empty()) return {};
    if (full.triangle_count() <= budget) return {std::move(full), 0.0};
    // A closed triangle hull on v vertices has at most 2v - 4 triangles: budget 255 gives 129
    // directions and so at most 254 triangles. The sum is made in 64 bits so that a budget near
    // the 32-bit limit can't wrap.
    const std::uint64_t directions = std::max<std::uint64_t>((std::uint64_t{budget} + 4) / 2, 4);
    HullMesh reduced = quickhull_points(support_points(points, directions));
    if (reduced.triangles.empty()) return {};
    const double error = fit_error(points, reduced);
    return {std::move(reduced), error};
}

}  // namespace morvalden
