/*
 * Plans where the two winding loops are cut so that the seam between them keeps clear of the other
 * loops. It edits private copies of the two, recording closing points, seam points and the
 * rotation for the caller to repeat in that order. Since these edits change indices and offsets,
 * the pair is searched again on the edited loops, and that second result is what the plan carries.
 */
#include "uv_meshing/period/seam_plan.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>

#include "uv_meshing/period/free_seam_position.h"
#include "parameter_space/period_math.h"
#include "uv_meshing/period/period_shifts.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

double sign_of(double s) noexcept
{
    if (s > 0.0) return 1.0;
    if (s < 0.0) return -1.0;
    return s == 0.0 ? 0.0 : std::numeric_limits<double>::quiet_NaN();
}

// Appends the first point moved by one period when the loop does not end
// exactly one period from its start.
void close_over_one_period(std::vector<Vec2>& loop, std::uint64_t index, std::size_t m, double period,
                           std::vector<SeamClosingPoint>& closing)
{
    const double span = coordinate(loop.back(), m) - coordinate(loop.front(), m);
    // A span within 1e-9 of the period counts as closed, so no near-duplicate end point is added.
    if (!(std::fabs(std::fabs(span) - period) > 1e-9 * period)) return;
    Vec2 q = loop.front();
    coordinate(q, m) += sign_of(span) * period;
    loop.push_back(q);
    closing.push_back({index, q});
}

PeriodInterval interval_of(const std::vector<Vec2>& loop, std::size_t m) noexcept
{
    // An empty loop gets an inverted extent; its width is negative, so no point tests as inside
    // it.
    if (loop.empty()) return {DBL_MAX, -DBL_MAX};
    PeriodInterval r{coordinate(loop[0], m), coordinate(loop[0], m)};
    for (const Vec2& p : loop) {
        r.lo = min_first_on_nan(r.lo, coordinate(p, m));
        r.hi = max_first_on_nan(r.hi, coordinate(p, m));
    }
    return r;
}

// The first segment of the loop that the seam position s cuts strictly
// inside, with the fraction along it.
struct Cut {
    std::size_t segment = 0;
    double t = 0.0;
};

std::optional<Cut> first_cut(const std::vector<Vec2>& loop, std::size_t m, double s, double period) noexcept
{
    for (std::size_t c = 0; c + 1 < loop.size(); ++c) {
        const double x0 = coordinate(loop[c], m);
        const double diff = coordinate(loop[c + 1], m) - x0;
        if (!(diff != 0.0) || !(std::fabs(diff) < period)) continue;
        // The remainder measures how far the seam lies ahead in the segment's own direction. From
        // 350 to 370 with s = 0 and period 360 it is 10, so t = 0.5. The limits on t reject cuts
        // at an existing point.
        const double t = diff > 0.0 ? periodic_remainder(s - x0, period) / std::fabs(diff)
                                    : periodic_remainder(x0 - s, period) / std::fabs(diff);
        if (t > 1e-9 && t < 0.999999999) return Cut{c, t};
    }
    return std::nullopt;
}

Vec2 lerp(Vec2 a, Vec2 b, double t) noexcept { return a + t * (b - a); }

}  // namespace

std::optional<SeamPlan> unwrap_loops_on_periodic_face(std::span<const std::vector<Vec2>> loops, double period_u,
                                                      double period_v)
{
    const std::optional<SeamPair> pair = find_seam_pair(loops);
    if (!pair) return std::nullopt;
    const std::size_t m = pair->direction;
    const std::uint64_t i0 = pair->first_loop, i1 = pair->second_loop;
    double period = m == 0 ? period_u : period_v;
    std::vector<Vec2> a = loops[i0], b = loops[i1];

    SeamPlan plan;
    // Without a usable surface period the offset measured on the loops stands in, and no closing
    // points are added.
    if (!usable_period(period)) {
        period = pair->period;
    } else {
        close_over_one_period(a, i0, m, period, plan.closing_points);
        close_over_one_period(b, i1, m, period, plan.closing_points);
    }

    std::size_t e = 0;
    // With two loops there is nothing for the seam to avoid, and A keeps its start.
    if (loops.size() > 2) {
        std::vector<PeriodInterval> intervals;
        for (std::size_t i = 0; i < loops.size(); ++i) {
            if (i != i0 && i != i1) intervals.push_back(interval_of(loops[i], m));
        }
        if (const std::optional<double> s = find_free_seam_position(intervals, period)) {
            // Start A at its point nearest the seam position...
            double nearest = std::numeric_limits<double>::infinity();
            for (std::size_t i = 0; i + 1 < a.size(); ++i)
                nearest = min_first_on_nan(nearest, periodic_distance(coordinate(a[i], m), *s, period));
            for (std::size_t i = 0; i + 1 < a.size(); ++i) {
                // The margin makes points that are equally near up to rounding resolve to the
                // earliest one.
                if (periodic_distance(coordinate(a[i], m), *s, period) <= nearest + 1e-9 * period) {
                    e = i;
                    break;
                }
            }
            // ...unless that point lies inside another loop's extent: then cut
            // both seam loops exactly at the seam position.
            const double x = coordinate(a[e], m);
            for (const PeriodInterval& r : intervals) {
                // Wrapping the distance from the lower end handles extents across the seam: for
                // 350 to 370 with period 360, x = 5 lies 15 inside a width of 20. A point exactly
                // on either end is not inside.
                const double inside = periodic_remainder(x - r.lo, period);
                if (!(inside > 0.0 && inside < r.hi - r.lo)) continue;
                const std::optional<Cut> ca = first_cut(a, m, *s, period);
                const std::optional<Cut> cb = b.size() >= 2 ? first_cut(b, m, *s, period) : std::nullopt;
                // Both loops are cut or neither is; if one has no cut, A still starts at its
                // nearest point.
                if (ca && cb) {
                    a.insert(a.begin() + static_cast<std::ptrdiff_t>(ca->segment + 1),
                             lerp(a[ca->segment], a[ca->segment + 1], ca->t));
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(cb->segment + 1),
                             lerp(b[cb->segment], b[cb->segment + 1], cb->t));
                    plan.seam_points.push_back({i0, ca->segment, ca->t});
                    plan.seam_points.push_back({i1, cb->segment, cb->t});
                    // The inserted point becomes A's start. B is not rotated here: its inserted
                    // point matches A's ends modulo the period, so the second pair search can pick
                    // it as the entry point.
                    e = ca->segment + 1;
                }
                break;
            }
        }
    }
    if (e != 0) {
        restart_closed_list(a, e);
        if (period > 0.0 && a.size() >= 2) make_coordinate_continuous(a, m, period);
    }
    // Nothing was edited, so the indices and shift of the first search still hold.
    if (plan.closing_points.empty() && plan.seam_points.empty() && e == 0) {
        plan.pair = *pair;
        return plan;
    }
    std::vector<std::vector<Vec2>> edited(loops.begin(), loops.end());
    edited[i0] = std::move(a);
    edited[i1] = std::move(b);
    // The edits can leave loops that no longer qualify as a pair, and then there is no plan at
    // all.
    const std::optional<SeamPair> again = find_seam_pair(edited);
    if (!again) return std::nullopt;
    plan.pair = *again;
    plan.rotation = e;
    return plan;
}

}  // namespace morvalden
