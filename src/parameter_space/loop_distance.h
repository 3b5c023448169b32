#pragma once
// Distance and crossing tests of (u, v) points and segments against the trim
// rings of a face, with which iso-parameter lines are cut to a face; and the
// distance of a 3-D point from a segment.
//
// A ring is a list of (u, v) points closed implicitly: its last edge joins the
// last point to the first.

#include <optional>
#include <span>
#include <vector>

#include "core/numeric.h"
#include "core/vec.h"

namespace morvalden {

using UvRing = std::vector<Vec2>;

// Whether (u, v) lies within distance d (inclusive) of some edge of the ring.
// A ring of fewer than two points is never near.
bool point_near_loop_ring(std::span<const Vec2> ring, double u, double v, double d) noexcept;

// The largest parameter t in [0, 1] at which the segment a -> b crosses an
// edge of the outer ring or of a hole ring (both ends inclusive, with 1e-9 of
// slack, the answer clamped into [0, 1]); none when no edge is crossed.
// Edges parallel to the segment, and NaN arithmetic, are ignored.
std::optional<double> last_loop_crossing_on_segment(std::span<const Vec2> outer, std::span<const UvRing> holes, Vec2 a,
                                                    Vec2 b) noexcept;

// Distance from p to the segment a -> b; a zero-length segment measures from a.
double point_segment_distance(Vec3 p, Vec3 a, Vec3 b) noexcept;

// A segment a -> b with its direction and squared length worked out once, for
// the many distances a walk along a polyline takes to each of its segments.
struct PreparedSegment {
    Vec3 a;
    Vec3 e;
    double ee = 0.0;
};

inline PreparedSegment prepare_segment(Vec3 a, Vec3 b) noexcept
{
    const Vec3 e = b - a;
    return {a, e, dot(e, e)};
}

// point_segment_distance(p, a, b), bit for bit, of the prepared segment a -> b:
// the same operations in the same order, only e and ee not taken again.
inline double point_segment_distance(Vec3 p, const PreparedSegment& g) noexcept
{
    double s = g.ee > 0.0 ? dot(p - g.a, g.e) / g.ee : 0.0;
    s = clamp_value(s, 0.0, 1.0);
    return length(p - (g.a + s * g.e));
}

}  // namespace morvalden
