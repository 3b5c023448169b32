/*
 * Joins the two loops that wind around a period into one band and passes the remaining loops
 * through. It works on copies, normalised in u and then in v, whose (u, v) lists go to the seam
 * planner. The planner edits lists of its own and returns indices, so its edits are replayed here:
 * closing points, seam points, rotation of the first rail, reversals, entry point of the second
 * rail, shift. Later steps count in the lists that earlier ones produced, so this order has to
 * stay.
 */
#include "uv_meshing/period/general_band.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "parameter_space/period_math.h"
#include "uv_meshing/period/period_shifts.h"
#include "uv_meshing/period/seam_plan.h"
#include "uv_meshing/boundary/seam_segment.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

// The cut c in 1 .. n - 2 whose re-started loop has the smallest extent in m,
// 0 when none beats the loop as it is. Prefix and suffix extents keep it linear.
std::size_t narrowest_cut(const std::vector<Vec2>& uv, std::size_t m, double span)
{
    const std::size_t n = uv.size();
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<double> suffix_lo(n, inf), suffix_hi(n, -inf);  // over c .. n - 2
    for (std::size_t j = n - 1; j-- > 0;) {
        const double x = coordinate(uv[j], m);
        suffix_lo[j] = std::fmin(x, j + 1 < n - 1 ? suffix_lo[j + 1] : inf);
        suffix_hi[j] = std::fmax(x, j + 1 < n - 1 ? suffix_hi[j + 1] : -inf);
    }
    double best = suffix_hi[0] - suffix_lo[0];
    std::size_t cut = 0;
    double prefix_lo = inf, prefix_hi = -inf;  // over j < c, moved by the span
    // Cut c leaves points c .. n - 2 in place and moves those before it by the span. With m values
    // 0, 6, 12, 11, 10 and span 10 the loop occupies 12 as it stands; cut 1 gives 6, 12, 11, 10
    // and occupies 6. Cut 2 also reaches 6 but loses the tie, because the comparison is strict.
    for (std::size_t c = 1; c + 1 < n; ++c) {
        prefix_lo = std::fmin(prefix_lo, coordinate(uv[c - 1], m) + span);
        prefix_hi = std::fmax(prefix_hi, coordinate(uv[c - 1], m) + span);
        const double extent = std::fmax(prefix_hi, suffix_hi[c]) - std::fmin(prefix_lo, suffix_lo[c]);
        if (extent < best) {
            best = extent;
            cut = c;
        }
    }
    return cut;
}

void append(UvLoop& to, const UvLoop& from)
{
    to.uv.insert(to.uv.end(), from.uv.begin(), from.uv.end());
    to.points.insert(to.points.end(), from.points.begin(), from.points.end());
}

// Drops the repeated closing point, rotates by e and closes again (both
// lists), then makes coordinate m continuous.
void restart_loop(UvLoop& loop, std::size_t e, std::size_t m, double period)
{
    restart_closed_list(loop.uv, e);
    restart_closed_list(loop.points, e);
    if (period > 0.0 && loop.uv.size() >= 2) make_coordinate_continuous(loop.uv, m, period);
}

}  // namespace

void put_loop_in_canonical_form(UvLoop& loop, std::size_t m, double period)
{
    if (loop.uv.empty() || !(period > 0.0)) return;
    const double span = coordinate(loop.uv.back(), m) - coordinate(loop.uv.front(), m);
    // A loop sampled without its closing point, say m from 0 to 5.5 with period 6.28, gets its
    // first point again at 6.28. The 3-D point is repeated unmoved, since a whole period leads
    // back to the same place.
    if (period * 0.5 < std::fabs(span) && std::fabs(span) < 0.999999999 * period) {
        Vec2 q = loop.uv.front();
        coordinate(q, m) += span > 0.0 ? period : -period;
        loop.uv.push_back(q);
        if (!loop.points.empty()) loop.points.push_back(loop.points.front());
    }
    const std::size_t n = loop.uv.size();
    if (!(std::fabs(span) > period * 0.5) || n < 4 || loop.points.size() != n || !usable_period(period)) return;
    const double span2 = coordinate(loop.uv.back(), m) - coordinate(loop.uv.front(), m);
    // A restart moves points by span2, which keeps them on the same surface points when it is one
    // period.
    if (!(std::fabs(std::fabs(span2) - period) <= period * 1e-9)) return;

    double step = 0.0, lo = coordinate(loop.uv[0], m), hi = lo;
    // The last point stays out of the extent because it repeats the first one period on, but the
    // step leading to it counts.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        step = max_first_on_nan(step, std::fabs(coordinate(loop.uv[i + 1], m) - coordinate(loop.uv[i], m)));
        lo = min_first_on_nan(lo, coordinate(loop.uv[i], m));
        hi = max_first_on_nan(hi, coordinate(loop.uv[i], m));
    }
    if (!(hi - lo > period + step)) return;
    const std::size_t c = narrowest_cut(loop.uv, m, span2);
    if (c == 0) return;
    UvLoop restarted;
    restarted.uv.reserve(n);
    restarted.points.reserve(n);
    // The old last point is dropped, as point 0 moved by span2 takes its place. Point c then
    // stands at both ends and the size stays n.
    for (std::size_t j = c; j + 1 < n; ++j) {
        restarted.uv.push_back(loop.uv[j]);
        restarted.points.push_back(loop.points[j]);
    }
    for (std::size_t j = 0; j <= c; ++j) {
        Vec2 q = loop.uv[j];
        coordinate(q, m) += span2;
        restarted.uv.push_back(q);
        restarted.points.push_back(loop.points[j]);
    }
    loop = std::move(restarted);
}

std::optional<std::vector<UvLoop>> general_band(const UvSurface& surface, std::span<const SampledLoop> loops,
                                                bool u_periodic, bool v_periodic, double tolerance)
{
    std::vector<UvLoop> work;
    work.reserve(loops.size());
    for (const SampledLoop& l : loops) work.push_back({l.uv, l.points});
    const SurfaceDomain d = surface.domain();
    // A period of 0 marks a direction that is not periodic; put_loop_in_canonical_form returns at
    // once for it.
    const double pu = u_periodic ? std::fabs(d.u1 - d.u0) : 0.0;
    const double pv = v_periodic ? std::fabs(d.v1 - d.v0) : 0.0;
    for (UvLoop& l : work) {
        put_loop_in_canonical_form(l, 0, pu);
        put_loop_in_canonical_form(l, 1, pv);
    }

    std::vector<std::vector<Vec2>> uv_lists;
    uv_lists.reserve(work.size());
    for (const UvLoop& l : work) uv_lists.push_back(l.uv);
    const std::optional<SeamPlan> plan = unwrap_loops_on_periodic_face(uv_lists, pu, pv);
    if (!plan) return std::nullopt;

    // In the plan's order: its indices refer to the loops as each step leaves them.
    for (const SeamClosingPoint& c : plan->closing_points) {
        UvLoop& l = work[c.loop];
        l.uv.push_back(c.point);
        if (!l.points.empty()) l.points.push_back(l.points.front());
    }
    for (const SeamCutPoint& s : plan->seam_points) {
        UvLoop& l = work[s.loop];
        const auto at = static_cast<std::ptrdiff_t>(s.segment + 1);
        l.uv.insert(l.uv.begin() + at, l.uv[s.segment] + s.t * (l.uv[s.segment + 1] - l.uv[s.segment]));
        if (s.segment + 1 < l.points.size()) {
            // The new 3-D point lies on the chord between its neighbours; the surface is not
            // evaluated for it.
            const Vec3 p = l.points[s.segment] + s.t * (l.points[s.segment + 1] - l.points[s.segment]);
            l.points.insert(l.points.begin() + at, p);
        }
    }
    const SeamPair& pair = plan->pair;
    const std::size_t m = pair.direction;
    if (plan->rotation != 0) restart_loop(work[pair.first_loop], plan->rotation, m, pair.period);

    UvLoop a = work[pair.first_loop], b = work[pair.second_loop];
    // Rail A has to run with rising m and rail B with falling m for the band to go round: A from 0
    // to P, across, B from P back to 0, and across again.
    if (pair.first_runs_backwards) {
        std::reverse(a.uv.begin(), a.uv.end());
        std::reverse(a.points.begin(), a.points.end());
    }
    if (pair.second_runs_forwards) {
        std::reverse(b.uv.begin(), b.uv.end());
        std::reverse(b.points.begin(), b.points.end());
    }
    // The start index counts along the second rail with falling m, so this must follow the
    // reversal. The shift was computed for that entry point and is applied last.
    if (pair.start != 0) restart_loop(b, pair.start, m, pair.period);
    for (Vec2& p : b.uv) coordinate(p, m) += pair.shift;

    const SeamSegmentRefiner refine({&surface, d, u_periodic, v_periodic, tolerance});
    if (!a.uv.empty() && !b.uv.empty()) append(a, seam_segment_interior(refine, a.uv.back(), b.uv.front()));
    const Vec2 a_first = a.uv.empty() ? Vec2{} : a.uv.front();
    append(a, b);
    if (!b.uv.empty() && !a.uv.empty()) append(a, seam_segment_interior(refine, b.uv.back(), a_first));

    // Erasing the higher index first keeps the lower one valid.
    const std::size_t hi = std::max(pair.first_loop, pair.second_loop), lo = std::min(pair.first_loop, pair.second_loop);
    work.erase(work.begin() + static_cast<std::ptrdiff_t>(hi));
    work.erase(work.begin() + static_cast<std::ptrdiff_t>(lo));
    work.push_back(std::move(a));
    return work;
}

}  // namespace morvalden
