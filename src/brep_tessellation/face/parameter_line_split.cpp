/*
 * Divides a face's outer loop at sorted cut values, once every cut has passed a check against the
 * loop and the holes. Each slab starts again from the whole outer loop and is clipped at its lower
 * line, then at its upper one. Holes are not clipped: a slab takes over whole those that fit
 * inside it. The checks and the hole placement share one tolerance, while the clipping compares
 * exactly.
 */
#include "brep_tessellation/face/parameter_line_split.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/numeric.h"

namespace morvalden {
namespace {

double tested(Vec2 p, ParameterDirection d) noexcept { return d == ParameterDirection::u ? p.x : p.y; }

// Counts side changes around the closed loop, skipping points within eps of the line so that they
// cannot add false crossings. Offsets 1, 0, -1, -1 leave the sides +, -, - and two changes. A loop
// that only touches the line, or misses it, has none and fails.
bool crosses_exactly_twice(const std::vector<Vec2>& outer, ParameterDirection d, double c, double eps)
{
    std::vector<bool> sides;
    for (const Vec2& p : outer) {
        const double offset = tested(p, d) - c;
        if (std::fabs(offset) > eps) sides.push_back(offset > 0.0);
    }
    if (sides.empty()) return false;
    std::size_t changes = 0;
    for (std::size_t i = 0; i < sides.size(); ++i) changes += sides[i] != sides[(i + 1) % sides.size()] ? 1 : 0;
    return changes == 2;
}

bool straddles(const std::vector<Vec2>& hole, ParameterDirection d, double c, double eps)
{
    bool above = false;
    bool below = false;
    for (const Vec2& p : hole) {
        const double offset = tested(p, d) - c;
        above = above || offset > eps;
        below = below || offset < -eps;
    }
    return above && below;
}

struct Slab {
    std::optional<double> lo;
    std::optional<double> hi;
};

// An absent bound is open. The negated comparisons make a NaN coordinate fail against a bound that
// is present.
bool within_slab(const std::vector<Vec2>& hole, ParameterDirection d, const Slab& slab, double eps)
{
    for (const Vec2& p : hole) {
        const double x = tested(p, d);
        if (slab.lo && !(x >= *slab.lo - eps)) return false;
        if (slab.hi && !(x <= *slab.hi + eps)) return false;
    }
    return true;
}

}  // namespace

std::pair<std::vector<Vec2>, std::vector<Vec3>> clip_loop_at_parameter_line(const UvSurface& surface,
                                                                             std::span<const Vec2> uv,
                                                                             std::span<const Vec3> points, double c,
                                                                             ParameterDirection direction,
                                                                             bool keep_greater)
{
    std::pair<std::vector<Vec2>, std::vector<Vec3>> out;
    std::vector<Vec2>& out_uv = out.first;
    std::vector<Vec3>& out_points = out.second;
    const auto append = [&](Vec2 p, Vec3 x) {
        // A vertex lying on the line also comes out as the crossing of its edge; the repeat is
        // dropped from both lists, keeping them in step.
        if (!out_uv.empty() && out_uv.back() == p) return;
        out_uv.push_back(p);
        out_points.push_back(x);
    };
    const auto inside = [&](double x) { return keep_greater ? x >= c : x <= c; };
    const std::size_t n = uv.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 cur = uv[i];
        const Vec2 next = uv[(i + 1) % n];
        const double x = tested(cur, direction);
        const double y = tested(next, direction);
        const bool cur_in = inside(x);
        if (cur_in) append(cur, i < points.size() ? points[i] : surface.point(cur.x, cur.y));
        if (cur_in != inside(y)) {
            // The ends are on different sides, so the divisor is not zero. With x = 1, y = 4 and c
            // = 2, f is -1 / (-1 - 2) = 1/3.
            const double f = (x - c) / ((x - c) - (y - c));
            // The tested coordinate is c itself, not interpolated, so rounding in f cannot move
            // the point off the line.
            const Vec2 crossing = direction == ParameterDirection::u ? Vec2{c, cur.y + (next.y - cur.y) * f}
                                                                     : Vec2{cur.x + (next.x - cur.x) * f, c};
            append(crossing, surface.point(crossing.x, crossing.y));
        }
    }
    // The loop closes implicitly, and append compares only neighbours, so a last point equal to
    // the first is removed here.
    if (out_uv.size() >= 2 && out_uv.front() == out_uv.back()) {
        out_uv.pop_back();
        out_points.pop_back();
    }
    return out;
}

std::optional<std::vector<FaceBoundary>> split_piece_along_parameter_lines(const UvSurface& surface,
                                                                           const FaceBoundary& piece,
                                                                           ParameterDirection direction,
                                                                           std::span<const double> cuts)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    double lo = inf;
    double hi = -inf;
    for (const Vec2& p : piece.outer_uv) {
        const double x = tested(p, direction);
        if (x < lo) lo = x;
        if (x > hi) hi = x;
    }
    // Relative to the loop's extent: a width of 2 gives 2e-9. An empty loop makes this infinite,
    // and any cut is then declined.
    const double eps = std::fabs(hi - lo) * 1e-9;

    std::vector<double> sorted(cuts.begin(), cuts.end());
    std::sort(sorted.begin(), sorted.end(), total_order_less);

    for (const double c : sorted) {
        if (!crosses_exactly_twice(piece.outer_uv, direction, c, eps)) return std::nullopt;
        for (const std::vector<Vec2>& hole : piece.holes_uv) {
            if (straddles(hole, direction, c, eps)) return std::nullopt;
        }
    }

    std::vector<Slab> slabs;
    // Cuts 2 and 5 give the slabs up to 2, 2 to 5, and from 5 on; no cuts give one unbounded slab.
    for (std::size_t k = 0; k <= sorted.size(); ++k) {
        Slab slab;
        if (k > 0) slab.lo = sorted[k - 1];
        if (k < sorted.size()) slab.hi = sorted[k];
        slabs.push_back(slab);
    }

    // Holes are paired by index, so one lacking its entry in the other list is left out.
    const std::size_t holes = std::min(piece.holes_uv.size(), piece.holes_points.size());
    std::vector<FaceBoundary> out;
    for (const Slab& slab : slabs) {
        std::vector<Vec2> uv = piece.outer_uv;
        std::vector<Vec3> points = piece.outer_points;
        if (slab.lo) std::tie(uv, points) = clip_loop_at_parameter_line(surface, uv, points, *slab.lo, direction, true);
        if (slab.hi) std::tie(uv, points) = clip_loop_at_parameter_line(surface, uv, points, *slab.hi, direction, false);
        if (uv.size() <= 2) continue;
        FaceBoundary result{std::move(uv), std::move(points), {}, {}, std::nullopt, piece.known_normals};
        for (std::size_t h = 0; h < holes; ++h) {
            // With the same eps as straddles, a hole reaching over a line by less than that still
            // fits the slab holding the rest of it.
            if (!within_slab(piece.holes_uv[h], direction, slab, eps)) continue;
            result.holes_uv.push_back(piece.holes_uv[h]);
            result.holes_points.push_back(piece.holes_points[h]);
        }
        out.push_back(std::move(result));
    }
    return out;
}

}  // namespace morvalden
