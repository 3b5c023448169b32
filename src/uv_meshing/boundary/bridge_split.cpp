/*
 * Turns each face piece whose outer loop runs back over itself into one piece per resulting outer
 * loop. The cutting is left to cut_loop_at_bridges; the code here sorts the returned loops by
 * extent and by the sign of their area against the original's, then hands each hole, new or
 * inherited, to one outer loop. Loops are moved from step to step, so whatever is needed from a
 * piece's outer loop must be read before it is cut.
 */
#include "uv_meshing/boundary/bridge_split.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "uv_meshing/boundary/bridge_cutting.h"

namespace morvalden {
namespace {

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
        // An edge counts only when its ends fall on different sides of q.y, with an end at exactly
        // q.y taken as not above. Horizontal edges therefore never reach the division, and a
        // vertex the loop passes through at q.y is counted once.
        if ((q.y < pc.y) != (q.y < pp.y) && q.x < (pp.x - pc.x) * ((q.y - pc.y) / (pp.y - pc.y)) + pc.x) inside = !inside;
    }
    return inside;
}

// One hole point inside is enough, so a hole that touches or partly leaves the outer loop still
// matches. An empty hole matches nothing.
bool contains_any(const std::vector<Vec2>& outer, const std::vector<Vec2>& hole) noexcept
{
    for (const Vec2& q : hole) {
        if (contains_point(outer, q)) return true;
    }
    return false;
}

}  // namespace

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
    // With sxy zero the eigenvector formula below can give (0, 0), so the coordinate axis of
    // larger scatter is taken directly; NaN sums come here too.
    if (sxy == 0.0 || sxy != sxy) {
        axis = syy <= sxx ? Vec2{1.0, 0.0} : Vec2{0.0, 1.0};
    } else {
        const double half = (sxx - syy) / 2.0;
        // The larger eigenvalue of the scatter matrix, with (lambda - syy, sxy) as its
        // eigenvector. For sxx = syy = 2 and sxy = 1, lambda is 3 and the axis (1, 1) before
        // scaling.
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
    // The axis of larger scatter need not have the larger extent, so the two are ordered here.
    return {std::fmin(major, minor), std::fmax(major, minor)};
}

std::vector<FaceBoundary> split_piece_at_bridges(FaceBoundary piece, const UvPeriodicity& periodicity,
                                                 const InsertedPointSet& inserted)
{
    // Taken before the outer loop is moved away below; its sign is the orientation the parts are
    // compared with.
    const double piece_area = 0.5 * twice_signed_area(piece.outer_uv);

    std::vector<UvLoop> results =
        cut_loop_at_bridges({std::move(piece.outer_uv), std::move(piece.outer_points)}, periodicity, inserted);

    std::vector<FaceBoundary> out;
    if (results.size() == 1) {
        piece.outer_uv = std::move(results[0].uv);
        piece.outer_points = std::move(results[0].points);
        out.push_back(std::move(piece));
        return out;
    }

    std::vector<double> outer_areas;
    std::vector<UvLoop> new_holes;
    for (UvLoop& loop : results) {
        const auto [minor, major] = principal_extents_2d(loop.uv);
        const double area = 0.5 * twice_signed_area(loop.uv);
        // A sliver's area is too close to zero for its sign to mean much, so it stays an outer
        // loop. With major 2 the limit is 2e-6; the 1e-300 floor makes extents of (0, 0) count as
        // a sliver too.
        const bool sliver = minor < std::fmax(major, 1e-300) * 1e-6;
        if (sliver || area * piece_area >= 0.0) {
            out.push_back({std::move(loop.uv), std::move(loop.points), {}, {}, std::nullopt, piece.known_normals});
            outer_areas.push_back(std::fabs(area));
        } else {
            new_holes.push_back(std::move(loop));
        }
    }
    // Without an outer loop there is nothing to hold a hole, so the piece's own holes are dropped
    // as well.
    if (out.empty()) return out;

    // Gives the hole to the first outer loop, in output order, that contains one of its points.
    // Relies on outer_areas running parallel to out.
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
    for (UvLoop& hole : new_holes) place_hole(std::move(hole.uv), std::move(hole.points));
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
