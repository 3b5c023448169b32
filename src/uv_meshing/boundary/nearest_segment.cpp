#include "uv_meshing/boundary/nearest_segment.h"

#include <algorithm>

namespace morvalden {
namespace {

// Inline: it runs once per box looked at, the bulk of a search.
[[gnu::always_inline]] inline double box_distance_squared(const Box3& b, Vec3 p) noexcept
{
    const auto gap = [](double lo, double hi, double x) { return x < lo ? lo - x : (x > hi ? x - hi : 0.0); };
    const double dx = gap(b.min.x, b.max.x, p.x), dy = gap(b.min.y, b.max.y, p.y), dz = gap(b.min.z, b.max.z, p.z);
    return dx * dx + dy * dy + dz * dz;
}

// The same for the box of one segment, made on the spot: a NaN end leaves
// the box the other end's point (std::min and std::max keep their first
// argument), or no bound at all, never a box the segment's distance misses.
[[gnu::always_inline]] inline double segment_box_distance_squared(Vec3 a, Vec3 b, Vec3 p) noexcept
{
    const auto gap = [](double lo, double hi, double x) { return x < lo ? lo - x : (x > hi ? x - hi : 0.0); };
    const double dx = gap(std::min(a.x, b.x), std::max(a.x, b.x), p.x);
    const double dy = gap(std::min(a.y, b.y), std::max(a.y, b.y), p.y);
    const double dz = gap(std::min(a.z, b.z), std::max(a.z, b.z), p.z);
    return dx * dx + dy * dy + dz * dz;
}

// Boxes whose squared distance passes this lie farther than a segment at
// distance d, with room for the rounding of both distances.
double reach_of(double d) noexcept { return d * d * (1.0 + 1e-9) + 1e-300; }

}  // namespace

NearestSegmentIndex::NearestSegmentIndex(const std::vector<TrimSample>& line) : line_(line)
{
    const std::size_t segments = line.size() - 1;
    blocks_.reserve((segments + kBlock - 1) / kBlock);
    // A run's box holds the points of its segments. When it lies farther, so
    // does every segment in it: a segment is never nearer than its box.
    for (std::size_t first = 0; first < segments; first += kBlock) {
        Box3 b;
        const std::size_t last = std::min(segments, first + kBlock);
        for (std::size_t i = first; i <= last; ++i) b.add(line[i].point);
        blocks_.push_back(b);
    }
}

std::pair<std::size_t, SegmentProjection> NearestSegmentIndex::nearest(Vec3 p, std::size_t guess) const noexcept
{
    // A walk from the guess along the line while the segments come nearer
    // finds where the point usually lies, so that few boxes stay in reach.
    // Each step keeps the least distance with ties to the lower index, as the
    // scan below does; the walked segments are not looked at again.
    std::size_t best = guess;
    SegmentProjection near = at(p, guess);
    std::size_t walked_lo = guess, walked_hi = guess;
    const std::size_t segments = line_.size() - 1;
    while (walked_hi + 1 < segments) {
        const SegmentProjection q = at(p, ++walked_hi);
        if (!(q.distance < near.distance)) break;
        near = q;
        best = walked_hi;
    }
    if (best == guess) {
        while (walked_lo > 0) {
            const SegmentProjection q = at(p, --walked_lo);
            if (!(q.distance <= near.distance)) break;
            near = q;
            best = walked_lo;
        }
    }
    // The segments of a run whose box lies farther than the best so far
    // cannot be as near, so skipping them changes nothing.
    double reach = reach_of(near.distance);
    for (std::size_t block = 0; block < blocks_.size(); ++block) {
        if (box_distance_squared(blocks_[block], p) > reach) continue;
        const std::size_t end = std::min(segments, (block + 1) * kBlock);
        for (std::size_t i = block * kBlock; i < end; ++i) {
            if (i >= walked_lo && i <= walked_hi) continue;
            if (segment_box_distance_squared(line_[i].point, line_[i + 1].point, p) > reach) continue;
            const SegmentProjection q = at(p, i);
            if (q.distance < near.distance || (q.distance == near.distance && i < best)) {
                near = q;
                best = i;
                reach = reach_of(near.distance);
            }
        }
    }
    return {best, near};
}

}  // namespace morvalden
