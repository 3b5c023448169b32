#include "uv_meshing/boundary/bridge_split.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/error.h"
#include "core/flat_index_map.h"
#include "core/point_hash.h"

namespace morvalden {
namespace {

struct Loop {
    std::vector<Vec2> uv;
    std::vector<Vec3> points;
};

struct DirectedSegment {
    PointKey from;
    PointKey to;
    friend constexpr bool operator==(const DirectedSegment&, const DirectedSegment&) = default;
};

struct DirectedSegmentHash {
    std::size_t operator()(const DirectedSegment& s) const noexcept
    {
        const std::uint64_t words[6] = {s.from.x, s.from.y, s.from.z, s.to.x, s.to.y, s.to.z};
        return static_cast<std::size_t>(hash_words(words, 6));
    }
};

bool same_within_half_period(Vec2 a, Vec2 b, const UvPeriodicity& p) noexcept
{
    if (p.u_periodic && !(std::fabs(a.x - b.x) < 0.5 * p.u_period)) return false;
    if (p.v_periodic && !(std::fabs(a.y - b.y) < 0.5 * p.v_period)) return false;
    return true;
}

// The two parts of the loop on either side of its first acceptable bridge.
std::optional<std::pair<Loop, Loop>> split_at_bridge(const Loop& loop, const UvPeriodicity& p,
                                                     const InsertedPointSet& inserted)
{
    const std::size_t n = loop.points.size();
    if (n < 6 || loop.uv.size() != n || inserted.empty()) return std::nullopt;
    if (n >= FlatIndexMap<DirectedSegment, DirectedSegmentHash>::kAbsent) fail("bridge split: loop too long");

    // Walking backwards makes the last index of a repeated segment win.
    FlatIndexMap<DirectedSegment, DirectedSegmentHash> segments(n);
    for (std::size_t i = n; i-- > 0;) {
        segments.insert({point_key(loop.points[i]), point_key(loop.points[(i + 1) % n])}, static_cast<std::uint32_t>(i));
    }

    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const PointKey ki = point_key(loop.points[i]);
        const PointKey kj = point_key(loop.points[j]);
        if (ki == kj || !inserted.contains(ki) || !inserted.contains(kj)) continue;
        const std::uint32_t found = segments.find({kj, ki});
        if (found == FlatIndexMap<DirectedSegment, DirectedSegmentHash>::kAbsent) continue;
        const std::size_t k = found;
        const std::size_t k1 = (k + 1) % n;
        if ((k + n - j) % n < 3 || (i + n - k1) % n < 3) continue;  // each side keeps three points
        // Two traversals a period apart are a seam, not a bridge.
        if (!same_within_half_period(loop.uv[i], loop.uv[k1], p) || !same_within_half_period(loop.uv[j], loop.uv[k], p)) {
            continue;
        }
        auto first = copy_cyclic_loop_range(loop.uv, loop.points, j, k);
        auto second = copy_cyclic_loop_range(loop.uv, loop.points, k1, i);
        return std::pair{Loop{std::move(first.first), std::move(first.second)},
                         Loop{std::move(second.first), std::move(second.second)}};
    }
    return std::nullopt;
}

// Even-odd test of (x, y) against a closed (u, v) loop.
bool contains_point(const std::vector<Vec2>& loop, Vec2 q) noexcept
{
    const std::size_t m = loop.size();
    if (m == 0) return false;
    bool inside = false;
    std::size_t previous = m - 1;
    for (std::size_t current = 0; current < m; previous = current++) {
        const Vec2 pc = loop[current];
        const Vec2 pp = loop[previous];
        if ((q.y < pc.y) != (q.y < pp.y) && q.x < (pp.x - pc.x) * ((q.y - pc.y) / (pp.y - pc.y)) + pc.x) inside = !inside;
    }
    return inside;
}

bool contains_any(const std::vector<Vec2>& outer, const std::vector<Vec2>& hole) noexcept
{
    for (const Vec2& q : hole) {
        if (contains_point(outer, q)) return true;
    }
    return false;
}

}  // namespace

std::pair<std::vector<Vec2>, std::vector<Vec3>> copy_cyclic_loop_range(const std::vector<Vec2>& uv,
                                                                       const std::vector<Vec3>& points,
                                                                       std::size_t a, std::size_t b)
{
    const std::size_t n = uv.size();
    check_index(a, n, "copy_cyclic_loop_range: start");
    check_index(b, n, "copy_cyclic_loop_range: end");
    std::pair<std::vector<Vec2>, std::vector<Vec3>> out;
    for (std::size_t i = a; i != b; i = (i + 1) % n) {
        check_index(i, points.size(), "copy_cyclic_loop_range: 3-D point");
        out.first.push_back(uv[i]);
        out.second.push_back(points[i]);
    }
    return out;
}

std::pair<double, double> principal_extents_2d(const std::vector<Vec2>& points) noexcept
{
    const std::size_t m = points.size();
    if (m < 2) return {0.0, 0.0};
    Vec2 c{0.0, 0.0};
    for (const Vec2& p : points) c = c + p;
    c = c * (1.0 / static_cast<double>(m));
    double sxx = 0.0, sxy = 0.0, syy = 0.0;
    for (const Vec2& p : points) {
        const Vec2 d = p - c;
        sxx += d.x * d.x;
        sxy += d.x * d.y;
        syy += d.y * d.y;
    }
    Vec2 axis;
    if (sxy == 0.0 || sxy != sxy) {
        axis = syy <= sxx ? Vec2{1.0, 0.0} : Vec2{0.0, 1.0};
    } else {
        const double half = (sxx - syy) / 2.0;
        const double lambda = (sxx + syy) / 2.0 + std::sqrt(half * half + sxy * sxy);
        axis = {lambda - syy, sxy};
    }
    const double len = std::sqrt(axis.x * axis.x + axis.y * axis.y);
    if (!(len > 0.0) || !std::isfinite(len)) return {0.0, 0.0};
    axis = axis * (1.0 / len);
    constexpr double inf = std::numeric_limits<double>::infinity();
    double major_lo = inf, major_hi = -inf, minor_lo = inf, minor_hi = -inf;
    for (const Vec2& p : points) {
        const Vec2 d = p - c;
        const double along = d.x * axis.x + d.y * axis.y;
        const double across = d.y * axis.x - d.x * axis.y;
        major_lo = std::fmin(major_lo, along);
        major_hi = std::fmax(major_hi, along);
        minor_lo = std::fmin(minor_lo, across);
        minor_hi = std::fmax(minor_hi, across);
    }
    const double major = major_hi - major_lo;
    const double minor = minor_hi - minor_lo;
    return {std::fmin(major, minor), std::fmax(major, minor)};
}

std::vector<FaceBoundary> split_piece_at_bridges(FaceBoundary piece, const UvPeriodicity& periodicity,
                                                 const InsertedPointSet& inserted)
{
    const double piece_area = 0.5 * twice_signed_area(piece.outer_uv);

    std::vector<Loop> stack;
    std::vector<Loop> results;
    stack.push_back({std::move(piece.outer_uv), std::move(piece.outer_points)});
    while (!stack.empty()) {
        Loop loop = std::move(stack.back());
        stack.pop_back();
        if (auto parts = split_at_bridge(loop, periodicity, inserted)) {
            stack.push_back(std::move(parts->first));
            stack.push_back(std::move(parts->second));
        } else {
            results.push_back(std::move(loop));
        }
    }

    std::vector<FaceBoundary> out;
    if (results.size() == 1) {
        piece.outer_uv = std::move(results[0].uv);
        piece.outer_points = std::move(results[0].points);
        out.push_back(std::move(piece));
        return out;
    }

    std::vector<double> outer_areas;
    std::vector<Loop> new_holes;
    for (Loop& loop : results) {
        const auto [minor, major] = principal_extents_2d(loop.uv);
        const double area = 0.5 * twice_signed_area(loop.uv);
        const bool sliver = minor < std::fmax(major, 1e-300) * 1e-6;
        if (sliver || area * piece_area >= 0.0) {
            out.push_back({std::move(loop.uv), std::move(loop.points), {}, {}});
            outer_areas.push_back(std::fabs(area));
        } else {
            new_holes.push_back(std::move(loop));
        }
    }
    if (out.empty()) return out;

    const auto place_hole = [&](std::vector<Vec2> uv, std::vector<Vec3> points) {
        std::size_t target = 0;
        bool found = false;
        for (std::size_t o = 0; o < out.size() && !found; ++o) {
            if (contains_any(out[o].outer_uv, uv)) {
                target = o;
                found = true;
            }
        }
        if (!found) {
            // The outer loop of largest area; a later one wins ties and NaNs.
            for (std::size_t o = 1; o < out.size(); ++o) {
                if (!(outer_areas[target] > outer_areas[o])) target = o;
            }
        }
        out[target].holes_uv.push_back(std::move(uv));
        out[target].holes_points.push_back(std::move(points));
    };
    for (Loop& hole : new_holes) place_hole(std::move(hole.uv), std::move(hole.points));
    const std::size_t own_holes = std::min(piece.holes_uv.size(), piece.holes_points.size());
    for (std::size_t h = 0; h < own_holes; ++h) place_hole(std::move(piece.holes_uv[h]), std::move(piece.holes_points[h]));
    return out;
}

std::vector<FaceBoundary> split_boundaries_at_bridges(std::vector<FaceBoundary> pieces, const UvPeriodicity& periodicity,
                                                      const InsertedPointSet& inserted)
{
    std::vector<FaceBoundary> out;
    for (FaceBoundary& piece : pieces) {
        for (FaceBoundary& result : split_piece_at_bridges(std::move(piece), periodicity, inserted)) {
            out.push_back(std::move(result));
        }
    }
    return out;
}

}  // namespace morvalden
