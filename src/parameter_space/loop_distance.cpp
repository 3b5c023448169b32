/*
 * Measures points and segments against closed rings in the parameter plane, where the last point
 * of a ring joins back to its first. The nearness test stops at the first edge close enough, while
 * the crossing search goes through the outer ring and each hole to keep the largest parameter
 * along the segment. A ring of fewer than two points contributes nothing.
 */
#include "parameter_space/loop_distance.h"

#include <cmath>
#include <cstddef>

#include "core/numeric.h"

namespace morvalden {
namespace {

double length2(Vec2 a) noexcept { return std::sqrt(dot(a, a)); }

double point_edge_distance(Vec2 p, Vec2 q, Vec2 r) noexcept
{
    const Vec2 e = r - q;
    const double ee = dot(e, e);
    double s = ee > 0.0 ? dot(p - q, e) / ee : 0.0;
    // Beyond an end, that end is nearest: p (5, 4) against (0, 0) to (2, 0) gives s = 2.5, clamped
    // to 1, distance 5.
    s = clamp_value(s, 0.0, 1.0);
    return length2(p - (q + s * e));
}

// Folds the crossings of the segment a + t d with the ring's edges into `best`.
void ring_crossings(std::span<const Vec2> ring, Vec2 a, Vec2 d, std::optional<double>& best) noexcept
{
    const std::size_t n = ring.size();
    if (n < 2) return;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 c = ring[i];
        const Vec2 e = ring[(i + 1) % n] - c;
        const double den = cross(d, e);
        // Skips nearly parallel edges, overlapping ones included, and a den that is NaN.
        if (!(std::fabs(den) >= 1e-15)) continue;
        // For a (0, 0), d (4, 0), c (1, -1), e (0, 2): den = 8, t = 0.25, s = 0.5.
        const double t = cross(c - a, e) / den;
        if (!(t >= -1e-9 && t <= 1.000000001)) continue;
        const double s = cross(c - a, d) / den;
        if (!(s >= -1e-9 && s <= 1.000000001)) continue;
        const double clamped = clamp_value(t, 0.0, 1.0);
        if (!best || clamped > *best) best = clamped;
    }
}

}  // namespace

bool point_near_loop_ring(std::span<const Vec2> ring, double u, double v, double d) noexcept
{
    const std::size_t n = ring.size();
    if (n < 2) return false;
    const Vec2 p{u, v};
    for (std::size_t i = 0; i < n; ++i) {
        if (d >= point_edge_distance(p, ring[i], ring[(i + 1) % n])) return true;
    }
    return false;
}

std::optional<double> last_loop_crossing_on_segment(std::span<const Vec2> outer, std::span<const UvRing> holes, Vec2 a,
                                                    Vec2 b) noexcept
{
    std::optional<double> best;
    const Vec2 d = b - a;
    ring_crossings(outer, a, d, best);
    for (const UvRing& hole : holes) ring_crossings(hole, a, d, best);
    return best;
}

double point_segment_distance(Vec3 p, Vec3 a, Vec3 b) noexcept
{
    return point_segment_distance(p, prepare_segment(a, b));
}

}  // namespace morvalden
