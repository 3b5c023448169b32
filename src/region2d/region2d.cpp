/*
 * Builds circle and rectangle outlines, measures rings and moves their edges by a distance.
 * offset_region takes the orientation from the signed area of the outer ring, fixes the sign of
 * the distance, and hands the outer ring and the holes to offset_ring. That function removes
 * repeated points, turns corners into output points by the join, and then tests the result against
 * its input. A refused ring comes back as nullopt, which empties the region or drops the hole.
 */
#include "region2d/region2d.h"

#include <bit>
#include <cmath>
#include <numbers>

#include "core/numeric.h"
#include "core/segment_count.h"

namespace morvalden {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kTiny = 1e-12;

double length2(Vec2 a) noexcept { return std::sqrt(a.x * a.x + a.y * a.y); }

// Distance from p to the segment ab; a segment not longer than 1e-12 counts as a.
double segment_distance(Vec2 p, Vec2 a, Vec2 b) noexcept
{
    const Vec2 ab = b - a;
    const double l = length2(ab);
    // The negated test also sends a NaN length here, and it keeps the division by l * l away from
    // a zero length.
    if (!(l > kTiny)) return length2(p - a);
    const double t = clamp_value(dot(p - a, ab) / (l * l), 0.0, 1.0);
    return length2(p - (a + ab * t));
}

// Whether every point keeps at least `least` from the closed polyline of the ring.
bool keeps_away(std::span<const Vec2> points, std::span<const Vec2> ring, double least) noexcept
{
    const std::size_t n = ring.size();
    for (const Vec2 p : points) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!(segment_distance(p, ring[i], ring[(i + 1) % n]) >= least)) return false;
        }
    }
    return true;
}

// Compares with the last point kept, then drops trailing points that repeat the first, since the
// ring closes by itself: (0, 0), (0, 0), (1, 0), (1, 1), (0, 0) leaves three points.
std::vector<Vec2> cleaned(std::span<const Vec2> ring)
{
    std::vector<Vec2> out;
    for (const Vec2 p : ring) {
        if (out.empty() || length2(p - out.back()) > kTiny) out.push_back(p);
    }
    while (out.size() > 1 && !(length2(out.back() - out.front()) > kTiny)) out.pop_back();
    return out;
}

}  // namespace

OffsetJoin OffsetJoin::from_words(std::uint64_t kind, std::uint64_t payload) noexcept
{
    if (kind == 0) return round(payload);
    if (kind == 1) return miter(std::bit_cast<double>(payload));
    return bevel();
}

double ring_signed_area(std::span<const Vec2> ring) noexcept
{
    const std::size_t n = ring.size();
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += cross(ring[i], ring[(i + 1) % n]);
    return 0.5 * sum;
}

Region2d circle_polygon(std::uint64_t segments, double radius)
{
    const std::uint64_t n = clamp_circle_segments(segments);
    Region2d region;
    region.outer.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        const double theta = static_cast<double>(i) * kTwoPi / static_cast<double>(n);
        region.outer.push_back({radius * std::cos(theta), radius * std::sin(theta)});
    }
    return region;
}

Region2d square_region(double width, double height)
{
    return {{{0.0, 0.0}, {width, 0.0}, {width, height}, {0.0, height}}, {}};
}

double region_max_radius(const Region2d& region) noexcept
{
    double r = 0.0;
    const auto grow = [&r](std::span<const Vec2> ring) {
        for (const Vec2 p : ring) r = max_first_on_nan(r, std::sqrt(p.x * p.x + p.y * p.y));
    };
    grow(region.outer);
    for (const std::vector<Vec2>& hole : region.holes) grow(hole);
    return r;
}

std::optional<std::vector<Vec2>> offset_ring(double d, const OffsetJoin& join, std::span<const Vec2> ring)
{
    if (ring.empty()) return std::nullopt;
    const std::vector<Vec2> pts = cleaned(ring);
    const std::size_t n = pts.size();
    if (n < 3) return std::nullopt;

    std::vector<Vec2> out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 prev = pts[(i + n - 1) % n], u = pts[i], next = pts[(i + 1) % n];
        const double l_in = length2(u - prev), l_out = length2(next - u);
        if (!(l_in > kTiny) || !(l_out > kTiny)) continue;
        const Vec2 a{(u.x - prev.x) / l_in, (u.y - prev.y) / l_in};
        const Vec2 b{(next.x - u.x) / l_out, (next.y - u.y) / l_out};
        const double c = cross(a, b);
        const Vec2 F = u + Vec2{b.y, -b.x} * d;
        // Parallel edges have no single crossing point to divide for; on a straight run E and F
        // coincide, so F is enough.
        if (std::fabs(c) < kTiny) {
            out.push_back(F);
            continue;
        }
        const Vec2 E = u + Vec2{a.y, -a.x} * d;
        const Vec2 FE = F - E;
        // P is where the two offset edge lines cross. For u = (1, 0), a = (1, 0), b = (0, 1) and d
        // = 0.5, E is (1, -0.5), F is (1.5, 0), t is 0.5 and P is (1.5, -0.5).
        const double t = (FE.x * b.y - FE.y * b.x) / c;
        const Vec2 P = E + a * t;
        // On the inner side of a turn the offset edges meet, so their crossing replaces the
        // corner. With d * c positive they part, and the join has to fill the gap.
        if (d * c <= 0.0) {
            out.push_back(P);
            continue;
        }
        switch (join.kind) {
        case OffsetJoin::Kind::round: {
            out.push_back(E);
            const double a0 = std::atan2(E.y - u.y, E.x - u.x);
            const double a1 = std::atan2(F.y - u.y, F.x - u.x);
            double sweep = a1 - a0;
            // The arc must follow the turn, not the raw difference of the atan2 angles: for a left
            // turn from 170 to -170 degrees, -340 becomes 20.
            if (c < 0.0) {
                while (sweep > 0.0) sweep -= kTwoPi;
            } else {
                while (sweep < 0.0) sweep += kTwoPi;
            }
            const double per_turn = static_cast<double>(clamp_circle_segments(join.segments));
            // The arc gets its share of a full turn's segments, rounded up: a quarter turn at 8
            // per turn takes 2 steps, hence one point between E and F.
            const auto k = saturating_cast<std::uint64_t>(std::ceil(std::fabs(sweep) * per_turn / kTwoPi));
            const std::uint64_t steps = std::max<std::uint64_t>(k, 1);
            const double r = std::fabs(d);
            for (std::uint64_t j = 1; j < steps; ++j) {
                const double angle = a0 + static_cast<double>(j) * sweep / static_cast<double>(steps);
                out.push_back(u + Vec2{std::cos(angle), std::sin(angle)} * r);
            }
            out.push_back(F);
            break;
        }
        case OffsetJoin::Kind::miter:
            // At a right-angle corner with d = 1 the tip lies about 1.414 from u, so a limit of 2
            // keeps it and a limit of 1 cuts the corner like a bevel.
            if (length2(P - u) <= std::fabs(d) * join.miter_limit) {
                out.push_back(P);
            } else {
                out.push_back(E);
                out.push_back(F);
            }
            break;
        case OffsetJoin::Kind::bevel:
            out.push_back(E);
            out.push_back(F);
            break;
        }
    }
    if (out.size() <= 2) return std::nullopt;
    // The slack absorbs rounding. Shrinking a 2 by 2 square by 1.5 turns it over into a small
    // square whose corners lie 0.5 from an input edge, less than 1.5, so it is refused.
    if (!keeps_away(out, ring, std::fabs(d) * 0.999999 - kTiny)) return std::nullopt;
    return out;
}

Region2d offset_region(const Region2d& region, const OffsetJoin& join, double delta)
{
    if (delta == 0.0) return region;
    const double area = ring_signed_area(region.outer);
    if (region.outer.empty() || area == 0.0) return {};
    // A clockwise outer ring needs the opposite sign to grow. The holes get this same d, so a hole
    // wound against the outer ring shrinks as the region grows.
    const double d = area < 0.0 ? -delta : delta;  // a NaN area keeps the sign of delta
    std::optional<std::vector<Vec2>> outer = offset_ring(d, join, region.outer);
    if (!outer) return {};
    Region2d out;
    out.outer = std::move(*outer);
    for (const std::vector<Vec2>& hole : region.holes) {
        if (std::optional<std::vector<Vec2>> h = offset_ring(d, join, hole)) out.holes.push_back(std::move(*h));
    }
    return out;
}

}  // namespace morvalden
