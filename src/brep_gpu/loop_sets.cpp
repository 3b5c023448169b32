// Normalisation of a face's sampled loops on surfaces that close on
// themselves (see face_loops.h).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "brep_gpu/face_loops.h"
#include "uv_meshing/period/closing_pole_line.h"
#include "uv_meshing/period/domain_boundary_loop.h"
#include "uv_meshing/period/free_seam_position.h"
#include "parameter_space/period_math.h"
#include "uv_meshing/period/period_shifts.h"
#include "uv_meshing/period/seam_plan.h"
#include "parameter_space/uv_surface.h"
#include "core/numeric.h"
#include "core/nurbs/surface_closedness.h"

namespace morvalden {
namespace {

using Loop = std::vector<Vec2>;

// Start value of running minima and maxima; an empty loop therefore has the inverted extent (inf,
// -inf).
constexpr double kInf = std::numeric_limits<double>::infinity();

// Guards divisions by a period: zero, infinity and NaN all fail.
bool finite_positive(double p) noexcept { return p > 0.0 && std::isfinite(p); }

// The face's surface and its periodic set-up, shared by every step.
struct Periodic {
    // Held by reference, so the surface has to outlive this object. In the arrays below, index 0
    // is u and index 1 is v.
    const Surface& surface;
    bool closed[2] = {false, false};
    // Closed, and of a kind whose parameters must be brought into the domain before evaluation.
    bool wrap[2] = {false, false};
    double lo[2] = {0.0, 0.0};
    double hi[2] = {0.0, 0.0};
    double size[2] = {0.0, 0.0};  // signed domain sizes
    double period[2] = {0.0, 0.0};  // their absolute values

    explicit Periodic(const Surface& s) : surface(s)
    {
        const auto [cu, cv] = surface_closed_uv(s);
        closed[0] = cu;
        closed[1] = cv;
        wrap[0] = surface_wraps_parameters(s) && cu;
        wrap[1] = surface_wraps_parameters(s) && cv;
        const SurfaceDomain d = surface_domain(s);
        lo[0] = d.u0;
        hi[0] = d.u1;
        lo[1] = d.v0;
        hi[1] = d.v1;
        for (int m = 0; m < 2; ++m) {
            size[m] = hi[m] - lo[m];
            period[m] = std::fabs(size[m]);
        }
    }

    Vec3 point(Vec2 p) const
    {
        // Unwrapped and shifted loops run outside the domain, which the wrapping kinds cannot
        // evaluate directly.
        const Vec2 w = wrap_uv_into_surface_domain(surface, wrap[0], wrap[1], p.x, p.y);
        return evaluate_surface_point(surface, w.x, w.y);
    }

    bool any_closed() const noexcept { return closed[0] || closed[1]; }
};

// Both ends and the middle of the step meet in 3-D: the step runs along a
// collapsed line of the surface.
bool uv_segment_collapses(const Periodic& s, double tolerance, Vec2 a, Vec2 b)
{
    const Vec3 pa = s.point(a);
    // The midpoint is what tells a pole from a full turn: on a cylinder, u = 0 and u = 2 pi are
    // the same point, but the middle of that step lies a diameter away. Only on a collapsed line
    // do all three meet.
    return distance(pa, s.point(b)) <= tolerance && distance(pa, s.point((a + b) * 0.5)) <= tolerance;
}

double closure_tolerance(const Periodic& s, std::span<const Loop> loops)
{
    double largest = 0.0;
    Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
    bool any = false;
    for (const Loop& loop : loops) {
        for (const Vec2& q : loop) {
            const Vec3 p = s.point(q);
            largest = max_first_on_nan(largest, length(p));
            lo = {min_first_on_nan(lo.x, p.x), min_first_on_nan(lo.y, p.y), min_first_on_nan(lo.z, p.z)};
            hi = {max_first_on_nan(hi.x, p.x), max_first_on_nan(hi.y, p.y), max_first_on_nan(hi.z, p.z)};
            any = true;
        }
    }
    // The smaller of a bound from the distance to the origin and one from the loops' own size.
    // Loops with a box diagonal of 10 lying 1000 from the origin give 1e-6 and 1e-5, so 1e-6 is
    // used. Without any points the result is zero.
    const double first = 1e-9 * std::max(1.0, largest);
    const double second = any ? 1e-6 * length(hi - lo) : 0.0;
    const double t = std::min(first, second);
    return std::isnan(t) ? first : t;
}

// Each point moved by whole periods next to its predecessor.
void unwrap_loop_points(Loop& loop, const Periodic& s)
{
    for (std::size_t m = 0; m < 2; ++m) {
        const double p = s.period[m];
        if (!s.closed[m] || !finite_positive(p)) continue;
        // The predecessor has already been moved, so a shift carries on along the loop; the first
        // point stays fixed.
        for (std::size_t i = 1; i < loop.size(); ++i) {
            const double diff = coordinate(loop[i], m) - coordinate(loop[i - 1], m);
            if (diff > p / 2) {
                coordinate(loop[i], m) -= p * std::ceil((diff - p / 2) / p);
            } else if (diff < -p / 2) {
                // With period 10, a step from 9 to 1 has diff = -8, the ceiling of 0.3 is 1, and
                // the point moves to 11. A step of exactly half a period is left alone.
                coordinate(loop[i], m) += p * std::ceil((-p / 2 - diff) / p);
            }
        }
    }
}

std::vector<unsigned char> mark_run_interiors(std::span<const EdgeRun> runs, std::uint64_t loop_number,
                                              std::size_t length)
{
    std::vector<unsigned char> marks(length, 0);
    if (length == 0) return marks;
    for (const EdgeRun& r : runs) {
        if (r.loop_index != loop_number || r.count <= 1) continue;
        // The first point of a run stays unmarked, because the step into it comes from outside the
        // run. Indices wrap: start 8 and count 4 in a loop of 10 points mark 9, 0 and 1.
        for (std::uint64_t k = 1; k < r.count && k <= length; ++k) marks[(r.start + k) % length] = 1;
    }
    return marks;
}

// A loop that is continuous but ends a whole number of periods from where it
// starts is closed by moving its tail by those periods, where the jump is
// invisible in 3-D (a step along a pole). Returns where points were inserted.
std::vector<std::size_t> close_loop_across_period(Loop& loop, const Periodic& s, std::vector<unsigned char> protect,
                                                  double tc)
{
    std::vector<std::size_t> inserted;
    for (std::size_t m = 0; m < 2; ++m) {
        const double p = s.period[m];
        if (!s.closed[m] || !finite_positive(p) || loop.size() < 2) continue;
        // The periods to add to the tail so that the end meets the start. With period 10, a loop
        // from 0 to 9.5 gives round(-0.95) = -1, so its tail moves down by 10.
        const double j = std::round((coordinate(loop.front(), m) - coordinate(loop.back(), m)) / p);
        if (!(j != 0.0)) continue;
        // The closing step already runs along a pole, so the loop is closed in 3-D as it stands.
        if (uv_segment_collapses(s, tc, loop.back(), loop.front())) continue;
        // Tries the shift on a copy of point q: would the step from q - 1 then run along a
        // collapsed line? The loop itself is not touched.
        const auto jumps_unseen = [&](std::size_t q) {
            Vec2 b = loop[q];
            coordinate(b, m) += j * p;
            return uv_segment_collapses(s, tc, loop[q - 1], b);
        };
        std::optional<std::size_t> cut;
        // First choice is a cut between edges, since a shift inside a run would tear that edge's
        // points apart in (u, v). The second pass accepts a cut anywhere.
        for (std::size_t q = 1; q < loop.size() && !cut; ++q) {
            if (!(q < protect.size() && protect[q]) && jumps_unseen(q)) cut = q;
        }
        for (std::size_t q = 1; q < loop.size() && !cut; ++q) {
            if (jumps_unseen(q)) cut = q;
        }
        if (!cut && loop.size() >= 3) {
            // A stretch of constant coordinate that lies on a pole: cut in the middle of it.
            for (std::size_t q = 2; q < loop.size() && !cut; ++q) {
                const double x = coordinate(loop[q - 1], m);
                if (!(std::fabs(coordinate(loop[q - 2], m) - x) <= 1e-9 * p) ||
                    !(std::fabs(coordinate(loop[q], m) - x) <= 1e-9 * p))
                    continue;
                // A point that stays put at a quarter, half and three quarters of a turn lies on a
                // pole.
                const Vec3 at = s.point(loop[q - 1]);
                bool pole = true;
                for (const double f : {0.25, 0.5, 0.75}) {
                    Vec2 shifted = loop[q - 1];
                    coordinate(shifted, m) += f * p;
                    if (!(distance(at, s.point(shifted)) <= tc)) pole = false;
                }
                if (!pole) continue;
                // The pole point is doubled: the original ends the unmoved part and the copy
                // starts the tail, so that the step between them runs along the pole.
                loop.insert(loop.begin() + static_cast<std::ptrdiff_t>(q), loop[q - 1]);
                inserted.push_back(q);
                // The old marks no longer match the shifted indices, so the second direction
                // treats every point as unmarked.
                protect.assign(loop.size(), 0);
                cut = q;
            }
        }
        // No invisible place for the jump: the loop really winds around the surface and is left
        // for the band and seam steps.
        if (!cut) continue;
        for (std::size_t i = *cut; i < loop.size(); ++i) coordinate(loop[i], m) += j * p;
    }
    return inserted;
}

std::pair<double, double> extent(const Loop& loop, std::size_t m) noexcept
{
    double lo = kInf, hi = -kInf;
    for (const Vec2& p : loop) {
        lo = min_first_on_nan(lo, coordinate(p, m));
        hi = max_first_on_nan(hi, coordinate(p, m));
    }
    return {lo, hi};
}

double extent_size(const Loop& loop, std::size_t m) noexcept
{
    // Without this test an empty loop would measure minus infinity.
    if (loop.empty()) return 0.0;
    const auto [lo, hi] = extent(loop, m);
    return hi - lo;
}

bool kind_wraps(const Surface& s) noexcept { return surface_wraps_parameters(s); }

// Closes the polygon from the last point to the first; the absolute value makes the winding
// irrelevant.
double shoelace_area(const Loop& loop) noexcept
{
    double twice = 0.0;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const Vec2& a = loop[i];
        const Vec2& b = loop[(i + 1) % loop.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::fabs(twice) / 2;
}

// What the steps of the general path hand on to each other. A run names its loop by position in
// loops, which holds until two loops are merged.
struct Working {
    std::vector<Loop> loops;  // 0: outer
    std::vector<EdgeRun> runs;
    // Loop sizes that the runs still fit. closure_step updates them along with the runs; a merge
    // does not, and that difference later discards the runs.
    std::vector<std::size_t> counts;
};

std::vector<std::size_t> loop_point_counts(std::span<const Loop> loops)
{
    std::vector<std::size_t> counts;
    counts.reserve(loops.size());
    for (const Loop& l : loops) counts.push_back(l.size());
    return counts;
}

void remove_inner(std::vector<Loop>& loops, std::uint64_t a, std::uint64_t b)
{
    // The higher index goes first, so that the lower one still points at its loop. Index 0 is
    // passed over because the merged loop has just been stored there.
    const std::uint64_t high = std::max(a, b), low = std::min(a, b);
    if (high >= 1 && high < loops.size()) loops.erase(loops.begin() + static_cast<std::ptrdiff_t>(high));
    if (low >= 1 && low != high && low < loops.size()) loops.erase(loops.begin() + static_cast<std::ptrdiff_t>(low));
}

void closure_step(Working& w, const Periodic& s)
{
    // Taken once over all loops before any is changed, so that every loop is judged by the same
    // tolerance.
    const double tc = closure_tolerance(s, w.loops);
    for (std::size_t k = 0; k < w.loops.size(); ++k) {
        Loop& loop = w.loops[k];
        // The marks can be taken ahead of the unwrapping, which moves points but neither adds nor
        // reorders them.
        std::vector<unsigned char> protect = mark_run_interiors(w.runs, k, loop.size());
        unwrap_loop_points(loop, s);
        const std::vector<std::size_t> inserted = close_loop_across_period(loop, s, std::move(protect), tc);
        for (std::size_t q : inserted) {
            const std::size_t length = loop.size() - 1;  // before that insertion
            for (EdgeRun& r : w.runs) {
                if (r.loop_index != k) continue;
                const std::uint64_t start = r.start;
                if (start >= q) ++r.start;
                // A run that spans the insertion gains the new point. In a loop of 10 with q = 4,
                // a run from 2 with 5 points gives 11 % 10 = 1 < 4 and grows to 6; one with only
                // points 2 and 3 gives 1 < 1 and stays.
                if (r.count > 1 && start < length && (length + q - start - 1) % length < r.count - 1) ++r.count;
            }
        }
        // Recorded so that an inserted pole point alone does not cost the face its edge runs.
        w.counts[k] = loop.size();
        // The outer loop comes first and is final by the time the inner ones are moved next to it.
        if (k == 0) continue;
        for (std::size_t m = 0; m < 2; ++m) {
            if (s.closed[m]) align_points_by_whole_periods(w.loops[0], loop, m, s.period[m]);
        }
    }
}

void recentre(Working& w, const Periodic& s)
{
    if (!kind_wraps(s.surface) || w.loops.empty()) return;
    for (std::size_t m = 0; m < 2; ++m) {
        if (!s.closed[m] || !(s.size[m] != 0.0) || w.loops[0].empty()) continue;
        const auto [lo, hi] = extent(w.loops[0], m);
        // Whole periods that bring the middle of the outer loop nearest to the middle of the
        // domain. For a domain 0..10 and a loop over 12..18, (10 - 30) * 0.5 / 10 = -1, so it
        // moves to 2..8. All loops take the same shift, which keeps holes in place.
        const double n = std::round(((s.lo[m] + s.hi[m]) - (lo + hi)) * 0.5 / s.period[m]);
        if (!(n != 0.0) || !std::isfinite(n)) continue;
        for (Loop& loop : w.loops) {
            for (Vec2& p : loop) coordinate(p, m) += n * s.period[m];
        }
    }
}

// Two loops that are flat lines across the whole period in one direction: the
// face is the band between them.
bool band_search(Working& w, const Periodic& s, bool reversed)
{
    for (std::size_t d = 0; d < 2; ++d) {
        // d is the direction the flat lines run in, e the one across them.
        const std::size_t e = 1 - d;
        std::vector<std::size_t> flat;
        for (std::size_t k = 0; k < w.loops.size(); ++k) {
            const double along = extent_size(w.loops[k], d);
            if (along > 0.0 && extent_size(w.loops[k], e) <= 1e-6 * along) flat.push_back(k);
        }
        if (flat.size() != 2) continue;
        const Loop& A = w.loops[flat[0]];
        const Loop& B = w.loops[flat[1]];
        auto [a, b] = extent(A, d);
        const double width = b - a;
        if (!(std::fabs(width - extent_size(B, d)) <= std::fabs(width) * 1e-6)) continue;
        // A line covering nearly the full period is widened to the exact domain borders, so that
        // no sliver stays open at the seam.
        if (kind_wraps(s.surface) && s.closed[d] && s.size[d] != 0.0 && width >= 0.999 * s.period[d]) {
            a = std::min(s.lo[d], s.hi[d]);
            b = std::max(s.lo[d], s.hi[d]);
        }
        bool gap_found = false;
        const double p = s.size[d];
        if (s.closed[d] && p > 0.0 && width > p / 2) {
            // The band's ends must not cut through a hole, so the stretches covered by the other
            // loops are gathered and a position free of them is sought.
            std::vector<PeriodInterval> ranges;
            for (std::size_t k = 0; k < w.loops.size(); ++k) {
                if (k == flat[0] || k == flat[1]) continue;
                if (w.loops[k].empty()) {
                    ranges.push_back({kInf, -kInf});
                } else {
                    const auto [lo, hi] = extent(w.loops[k], d);
                    ranges.push_back({lo, hi});
                }
            }
            if (const std::optional<double> g = find_free_seam_position(ranges, p)) {
                // The free position is taken in the period nearest the old start: with p = 10, a =
                // 0 and g = 7 the band begins at 7 - 10 = -3 and ends at 7.
                a = *g + p * std::round((a - *g) / p);
                gap_found = true;
            }
            b = a + p;
        }
        const double c1 = coordinate(A.front(), e);
        double c0 = coordinate(B.front(), e);
        // Both lines at the same height would give a band without area.
        if (std::fabs(c1 - c0) <= (b - a) * 1e-9) continue;
        const double pe = s.size[e];
        if (s.closed[e] && pe > 0.0) {
            // Where e is closed too, as on a torus, two bands lie between the lines. The running
            // direction of A picks one: the face lies to its left, which is towards larger v for a
            // line running along +u but towards smaller u for one along +v. The reversed flag
            // swaps the sides.
            double sign = coordinate(A[A.size() / 2], d) >= coordinate(A.front(), d) ? 1.0 : -1.0;
            if (d == 1) sign = -sign;
            if (reversed) sign = -sign;
            // Distance from A to B on the chosen side, brought into one period. With pe = 10, c1 =
            // 8 and c0 = 2, sign +1 gives -6 + 10 = 4 and a band 8..12, while sign -1 gives 6 and
            // a band 8..2.
            double f = std::fmod((c0 - c1) * sign, pe);
            if (f < 0.0) f += pe;
            c0 = c1 + sign * f;
        }
        Loop band = d == 0 ? Loop{{a, c1}, {b, c1}, {b, c0}, {a, c0}} : Loop{{c1, a}, {c1, b}, {c0, b}, {c0, a}};
        const std::uint64_t fa = flat[0], fb = flat[1];
        // A or B may be this very slot, so the band had to be built from them before it is
        // overwritten.
        w.loops[0] = std::move(band);
        remove_inner(w.loops, fa, fb);
        if (gap_found) {
            // The band's ends have moved, so holes may lie a period outside it until they are
            // shifted back.
            for (std::size_t k = 1; k < w.loops.size(); ++k) align_points_by_whole_periods(w.loops[0], w.loops[k], d, p);
        }
        return true;
    }
    return false;
}

// Restarts a closed list (last point repeating the first) at index e and makes
// the coordinate continuous again.
void rotate_closed(Loop& loop, std::uint64_t e, std::size_t m, double period)
{
    if (loop.empty()) return;
    restart_closed_list(loop, static_cast<std::size_t>(e));
    // The old joint between last and first point is now inside the list and may jump by a period.
    if (period > 0.0 && loop.size() >= 2) make_coordinate_continuous(loop, m, period);
}

void seam_cut(Working& w, const Periodic& s)
{
    // Zero tells the planner that the direction does not close.
    const double pu = s.closed[0] ? s.size[0] : 0.0;
    const double pv = s.closed[1] ? s.size[1] : 0.0;
    const std::optional<SeamPlan> plan = unwrap_loops_on_periodic_face(w.loops, pu, pv);
    if (!plan) return;
    const SeamPair& pair = plan->pair;
    const std::size_t m = pair.direction == 0 ? 0 : 1;
    if (pair.first_loop >= w.loops.size() || pair.second_loop >= w.loops.size()) return;
    const double own = m == 0 ? pu : pv;
    const double period = usable_period(own) ? own : pair.period;
    // Worked on as copies, so that the stored loops keep their positions until the joined one
    // replaces them.
    Loop a = w.loops[pair.first_loop];
    Loop b = w.loops[pair.second_loop];
    // Appended ahead of the cuts: a cut on a loop's closing segment needs that segment's end point
    // in the list, or the bounds test below would skip it.
    for (const SeamClosingPoint& c : plan->closing_points) (c.loop == pair.first_loop ? a : b).push_back(c.point);
    for (const SeamCutPoint& c : plan->seam_points) {
        Loop& l = c.loop == pair.first_loop ? a : b;
        if (c.segment + 1 >= l.size()) continue;
        // The cut point lies at fraction t of its segment: t = 0.25 between u = 2 and u = 6 gives
        // u = 3.
        const Vec2 at = l[c.segment] + c.t * (l[c.segment + 1] - l[c.segment]);
        l.insert(l.begin() + static_cast<std::ptrdiff_t>(c.segment + 1), at);
    }
    if (plan->rotation != 0) rotate_closed(a, plan->rotation, m, period);
    // The band runs along the first loop towards growing m and back along the
    // second, entered at the point nearest the first loop's far end.
    if (pair.first_runs_backwards) std::reverse(a.begin(), a.end());
    if (pair.second_runs_forwards) std::reverse(b.begin(), b.end());
    if (pair.start != 0) rotate_closed(b, pair.start, m, period);
    for (Vec2& p : b) coordinate(p, m) += pair.shift;
    // Joined end to end, the two loops become one polygon; the steps from a to b and from b back
    // to a are the two sides of the seam.
    a.insert(a.end(), b.begin(), b.end());
    w.loops[0] = std::move(a);
    remove_inner(w.loops, pair.first_loop, pair.second_loop);
    if (plan->rotation != 0) {
        // Restarting the first loop may have moved it to another period, so the remaining loops
        // follow it.
        for (std::size_t k = 1; k < w.loops.size(); ++k) align_points_by_whole_periods(w.loops[0], w.loops[k], m, period);
    }
}

std::optional<Loop> whole_domain_loop(const Surface& surface)
{
    const BareSurfaceUv uv(surface);
    return domain_boundary_loop(uv);
}

// Every raw loop closes on itself in (u, v) and encloses next to nothing.
bool only_degenerate_loops(std::span<const RawLoop> raw, const Periodic& s)
{
    for (const RawLoop& r : raw) {
        const Loop& l = r.points;
        if (l.empty()) continue;
        for (std::size_t m = 0; m < 2; ++m) {
            // A jump of more than half a period between the ends means that the loop winds around
            // the surface. Its polygon area would say nothing about the face.
            if (s.closed[m] && std::fabs(coordinate(l.back(), m) - coordinate(l.front(), m)) > 0.5 * s.period[m])
                return false;
        }
        if (!(shoelace_area(l) <= 1e-9 * std::fabs(s.size[0] * s.size[1]))) return false;
    }
    return true;
}

std::optional<FaceLoops> whole_domain_of_degenerate_loops(std::span<const RawLoop> raw, const Periodic& s)
{
    std::optional<Loop> polygon = whole_domain_loop(s.surface);
    if (!polygon) return std::nullopt;
    // Kinds that take any angle may have loops anywhere, so the domain polygon is moved to begin
    // at the lowest raw coordinate: with period 10 and a lowest point at 3 it covers 3..13. Raw
    // points that span a full period or more leave it where it is.
    if (!kind_wraps(s.surface)) {
        for (std::size_t m = 0; m < 2; ++m) {
            if (!s.closed[m] || !(s.size[m] != 0.0)) continue;
            double lo = kInf, hi = -kInf;
            for (const RawLoop& r : raw) {
                const auto [l, h] = extent(r.points, m);
                lo = min_first_on_nan(lo, l);
                hi = max_first_on_nan(hi, h);
            }
            if (!(hi - lo < s.period[m])) continue;
            const double shift = lo - extent(*polygon, m).first;
            for (Vec2& p : *polygon) coordinate(p, m) += shift;
        }
    }
    FaceLoops out;
    // No point of this polygon comes from an edge, so the runs stay empty.
    out.outer_loop = std::move(*polygon);
    return out;
}

// A single loop that winds once around a period and cannot be closed there
// is closed by the pole on the face's side, added as a second loop.
void add_pole_line_when_needed(std::vector<RawLoop>& raw, const Periodic& s, bool reversed)
{
    if (s.any_closed()) {
        // Unwrapping and closing are only tried out on copies; the raw loop goes on unchanged.
        Loop continuous = raw[0].points;
        unwrap_loop_points(continuous, s);
        const double tc = closure_tolerance(s, std::span<const Loop>(&continuous, 1));
        Loop closed = continuous;
        close_loop_across_period(closed, s, {}, tc);
        bool winds = false, closable = true;
        for (std::size_t m = 0; m < 2; ++m) {
            if (!s.closed[m] || continuous.empty()) continue;
            if (std::fabs(coordinate(continuous.back(), m) - coordinate(continuous.front(), m)) > 0.5 * s.period[m])
                winds = true;
            if (!closed.empty() &&
                !(std::fabs(coordinate(closed.back(), m) - coordinate(closed.front(), m)) <= 0.5 * s.period[m]))
                closable = false;
        }
        // A winding loop that can be closed along a pole it touches needs no second loop;
        // closure_step will do the same to it later.
        if (winds && closable) return;
    }
    const BareSurfaceUv uv(s.surface);
    if (std::optional<Loop> line = find_closing_pole_line(uv, raw[0].points, reversed)) {
        // The line carries no runs. As a second loop it gives the band or seam step a partner for
        // the winding one.
        raw.push_back(RawLoop{std::move(*line), {}});
    }
}

}  // namespace

bool surface_wraps_parameters(const Surface& surface) noexcept
{
    return surface.as<Surface::Nurbs>() || surface.as<Surface::Revolution>() || surface.as<Surface::Extrusion>() ||
           surface.as<Surface::Sum>();
}

std::optional<FaceLoops> normalise_face_loops(std::vector<RawLoop> raw, const Surface& surface,
                                              const LoopSetFacts& facts)
{
    const Periodic s(surface);
    if (raw.empty()) {
        // The face did have boundary points, though no usable loop came of them, so it must not be
        // mistaken for a face without loops and given the whole domain.
        if (facts.any_loop_had_points) return FaceLoops{};
        std::optional<Loop> whole = whole_domain_loop(surface);
        if (!whole) return std::nullopt;
        FaceLoops out;
        out.outer_loop = std::move(*whole);
        return out;
    }
    // A dropped loop that had points would make the remaining ones an incomplete picture, so the
    // whole domain is not assumed then.
    if (!facts.dropped_loop_had_points && only_degenerate_loops(raw, s)) {
        // Without a whole-domain loop the degenerate loops go on to the general path.
        if (std::optional<FaceLoops> whole = whole_domain_of_degenerate_loops(raw, s)) return whole;
    } else if (raw.size() == 1) {
        add_pole_line_when_needed(raw, s, facts.reversed);
    }

    Working w;
    for (std::size_t k = 0; k < raw.size(); ++k) {
        // The raw index k equals the loop's position in w.loops, which the runs rely on from here
        // on.
        for (const RawLoopRun& r : raw[k].runs) w.runs.push_back(EdgeRun{r.edge_id, k, r.start, r.count});
        w.loops.push_back(std::move(raw[k].points));
    }
    w.counts = loop_point_counts(w.loops);

    // The order matters: the band and seam steps measure extents, which mean something only on
    // continuous loops, and a band that was found leaves no pair for the seam cut.
    if (s.any_closed()) closure_step(w, s);
    recentre(w, s);
    if (!band_search(w, s, facts.reversed)) seam_cut(w, s);

    FaceLoops out;
    // Shifts by whole periods keep the point counts and so the runs; joining loops changes the
    // counts, and the runs are dropped.
    if (loop_point_counts(w.loops) == w.counts) out.edge_runs = std::move(w.runs);
    out.outer_loop = std::move(w.loops[0]);
    out.inner_loops.assign(std::make_move_iterator(w.loops.begin() + 1), std::make_move_iterator(w.loops.end()));
    return out;
}

}  // namespace morvalden
