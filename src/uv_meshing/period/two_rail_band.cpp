/*
 * Joins two loops that each go round a period into one polygon, working in a frame whose x is the
 * seam direction. Each direction tried unrolls the loops, picks the lower and the upper rail and
 * closes both over a period. The upper rail is then re-entered near the lower one's start and
 * moved by whole periods, so that the order test and the seam edges can use the coordinates of
 * both directly. Reversals, rotations and closing points are applied to uv and points alike, while
 * shifts by whole periods change uv alone.
 */
#include "uv_meshing/period/two_rail_band.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "parameter_space/period_math.h"
#include "uv_meshing/period/period_shifts.h"
#include "uv_meshing/period/polyline_not_below.h"
#include "uv_meshing/boundary/seam_iso_edge.h"

namespace morvalden {
namespace {

// Its own inverse: the same call takes v-direction loops into the seam frame and the finished band
// back out.
Vec2 swapped(Vec2 p) noexcept { return {p.y, p.x}; }

double mean_of(const std::vector<Vec2>& points, std::size_t m) noexcept
{
    double sum = 0.0;
    for (const Vec2& p : points) sum += coordinate(p, m);
    return sum / static_cast<double>(std::max<std::size_t>(points.size(), 1));
}

// Net signed travel in x, meaningful only once the points are continuous; the sign tells which way
// round the loop runs.
double span_of(const std::vector<Vec2>& points) noexcept
{
    return points.empty() ? 0.0 : points.back().x - points.front().x;
}

// Enters R1 at its point cyclically nearest R0's start.
void start_rail_near(UvLoop& r1, double x0, double period)
{
    const std::size_t n = r1.uv.size();
    if (n < 3) return;
    // The same factor as in prepare_seam_rail, so a rail counted as closed there is counted as
    // closed here.
    const bool closing = r1.uv.back().x - r1.uv.front().x >= 0.999999999 * period;
    const auto gap = [&](std::size_t j) {
        const double r = periodic_remainder(r1.uv[j].x - x0, period);
        return std::fmin(r, period - r);
    };
    std::size_t best = 0;
    double nearest = gap(0);
    // The closing point is the first one a period on and has the same gap, so it is no candidate.
    const std::size_t end = closing ? n - 1 : n;
    for (std::size_t j = 1; j < end; ++j) {
        if (gap(j) < nearest) {
            nearest = gap(j);
            best = j;
        }
    }
    if (best == 0) return;
    // The closing point must go before the rotation, or it would end up inside the rail as a
    // duplicate. With period 360, x 0, 90, 180, 270, 360 and x0 = 100, point 1 is nearest (gap
    // 10): the rail becomes 90, 180, 270, 0, then 90, 180, 270, 360, and is closed again at 450.
    if (closing) {
        r1.uv.pop_back();
        if (!r1.points.empty()) r1.points.pop_back();
    }
    std::rotate(r1.uv.begin(), r1.uv.begin() + static_cast<std::ptrdiff_t>(best), r1.uv.end());
    if (best < r1.points.size())
        std::rotate(r1.points.begin(), r1.points.begin() + static_cast<std::ptrdiff_t>(best), r1.points.end());
    if (period > 0.0 && r1.uv.size() >= 2) make_coordinate_continuous(r1.uv, 0, period);
    r1.uv.push_back({r1.uv.front().x + period, r1.uv.front().y});
    if (!r1.points.empty()) r1.points.push_back(r1.points.front());
}

}  // namespace

UvLoop prepare_seam_rail(const std::vector<Vec2>& frame_uv, const std::vector<Vec3>& points, double period)
{
    UvLoop rail;
    if (frame_uv.empty()) {
        rail.points = points;
        return rail;
    }
    rail.uv = frame_uv;
    rail.points = points;
    if (frame_uv.back().x < frame_uv.front().x) {
        std::reverse(rail.uv.begin(), rail.uv.end());
        std::reverse(rail.points.begin(), rail.points.end());
    }
    // A loop sampled at 0, 90, 180, 270 with period 360 spans only 270 and gets a point at 360;
    // one that already ends at 360 is left alone.
    if (0.999999999 * period > rail.uv.back().x - rail.uv.front().x) {
        rail.uv.push_back({rail.uv.front().x + period, rail.uv.front().y});
        if (!rail.points.empty()) rail.points.push_back(rail.points.front());
    }
    return rail;
}

std::optional<UvLoop> two_rail_band_in_direction(const UvSurface& surface, const SurfaceDomain& d,
                                                 const SampledLoop& first, const SampledLoop& second,
                                                 bool u_periodic, bool v_periodic, bool reversed, double tolerance,
                                                 std::size_t p)
{
    const double range = p == 0 ? d.u1 - d.u0 : d.v1 - d.v0;
    const double other_range = p == 0 ? d.v1 - d.v0 : d.u1 - d.u0;
    const bool periodic = p == 0 ? u_periodic : v_periodic;
    const bool other_periodic = p == 0 ? v_periodic : u_periodic;
    if (!(range != 0.0) || !periodic) return std::nullopt;
    const double period = std::fabs(range), q = std::fabs(other_range);

    const SampledLoop* loops[2] = {&first, &second};
    std::vector<Vec2> frames[2];
    for (int j = 0; j < 2; ++j) {
        for (const Vec2& uv : loops[j]->uv) frames[j].push_back(p == 0 ? uv : swapped(uv));
        if (frames[j].size() >= 2) make_coordinate_continuous(frames[j], 0, period);
    }
    const double s0 = span_of(frames[0]), s1 = span_of(frames[1]);
    // Half a period separates a loop that goes round, even without its closing point, from one
    // that returns to its start with a span near 0. The negated comparisons also decline a NaN
    // span.
    if (!(std::fabs(s0) > period * 0.5) || !(std::fabs(s1) > period * 0.5)) return std::nullopt;

    std::size_t lower = 0;
    if (other_periodic) {
        // On a torus both loops go round in opposite senses; which is the
        // lower rail follows from the senses, not from a position.
        if ((s0 > 0.0) == (s1 > 0.0)) return std::nullopt;
        // With p = 0 and a face not reversed, the first loop is the lower rail when it runs in
        // increasing x. Either p = 1 or a reversed face swaps the choice, and both together
        // restore it.
        lower = (s0 > 0.0) != (p == (reversed ? 1u : 0u)) ? 1 : 0;
    } else {
        lower = mean_of(frames[1], 1) < mean_of(frames[0], 1) ? 1 : 0;
    }
    const UvLoop r0 = prepare_seam_rail(frames[lower], loops[lower]->points, period);
    UvLoop r1 = prepare_seam_rail(frames[1 - lower], loops[1 - lower]->points, period);
    if (r0.uv.empty() || r1.uv.empty()) return std::nullopt;

    start_rail_near(r1, r0.uv.front().x, period);
    // Entering near the same place still leaves whole periods between the rails: means of 180 and
    // 540 with period 360 give kx = -1.
    const double kx = std::round((mean_of(r0.uv, 0) - mean_of(r1.uv, 0)) / period);
    if (kx * period != 0.0) {
        for (Vec2& f : r1.uv) f.x += kx * period;
    }
    if (other_periodic && other_range != 0.0) {
        // Brings the upper rail's mean to less than one period q above the lower's: with q = 10
        // and means 2 (lower) and -3 (upper), ky is -1 and the upper rail rises to 7.
        const double ky = std::floor((mean_of(r1.uv, 1) - mean_of(r0.uv, 1)) / q);
        if (ky != 0.0) {
            for (Vec2& f : r1.uv) f.y -= ky * q;
        }
    }
    if (polyline_not_below(r0.uv, r1.uv, period)) return std::nullopt;

    const SeamEdgeContext context{period, p, d, &surface};
    const UvLoop up = sample_seam_iso_edge(context, tolerance, r0.uv.back(), r1.uv.back());
    const UvLoop down = sample_seam_iso_edge(context, tolerance, r1.uv.front(), r0.uv.front());
    UvLoop band;
    band.uv.reserve(r0.uv.size() + r1.uv.size() + up.uv.size() + down.uv.size());
    const auto append = [&band](const UvLoop& part) {
        band.uv.insert(band.uv.end(), part.uv.begin(), part.uv.end());
        band.points.insert(band.points.end(), part.points.begin(), part.points.end());
    };
    append(r0);
    append(up);
    // The upper rail runs backwards from the end where the up edge arrives to its front, where the
    // down edge starts; its points are reversed the same way.
    band.uv.insert(band.uv.end(), r1.uv.rbegin(), r1.uv.rend());
    band.points.insert(band.points.end(), r1.points.rbegin(), r1.points.rend());
    append(down);
    if (p == 1) {
        for (Vec2& f : band.uv) f = swapped(f);
    }
    if (band.uv.size() < 3) return std::nullopt;
    return band;
}

std::optional<UvLoop> two_rail_band(const UvSurface& surface, const SampledLoop& first, const SampledLoop& second,
                                    bool u_periodic, bool v_periodic, bool reversed, double tolerance)
{
    const SurfaceDomain d = surface.domain();
    if (auto band = two_rail_band_in_direction(surface, d, first, second, u_periodic, v_periodic, reversed, tolerance, 0))
        return band;
    return two_rail_band_in_direction(surface, d, first, second, u_periodic, v_periodic, reversed, tolerance, 1);
}

}  // namespace morvalden
