#include "uv_meshing/boundary/face_loop_sampler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "uv_meshing/boundary/coedge_simplification.h"
#include "uv_meshing/boundary/face_boundary.h"
#include "uv_meshing/boundary/nearest_segment.h"
#include "core/bounds.h"
#include "core/numeric.h"
#include "core/point_hash.h"
#include "core/scratch_buffer.h"
#include "core/vector_room.h"

namespace morvalden {
namespace {

struct Periods {
    double u = 0.0;
    double v = 0.0;
    bool periodic_u = false;
    bool periodic_v = false;
};

Periods periods_of(const UvSurface& surface)
{
    const SurfaceDomain d = surface.domain();
    const auto [closed_u, closed_v] = surface.closed_uv();
    Periods p;
    p.u = std::fabs(d.u1 - d.u0);
    p.v = std::fabs(d.v1 - d.v0);
    p.periodic_u = closed_u && std::isfinite(p.u) && p.u != 0.0;
    p.periodic_v = closed_v && std::isfinite(p.v) && p.v != 0.0;
    return p;
}

double length2(Vec2 a) noexcept { return std::sqrt(dot(a, a)); }

// The point tolerance of a 3-D list: a relative epsilon of its size.
double point_tolerance(const std::vector<Vec3>& points) noexcept
{
    if (points.empty()) return 0.0;
    double far = 1.0;
    Box3 box;
    for (const Vec3& p : points) {
        far = max_first_on_nan(far, length(p));
        box.add(p);
    }
    return min_first_on_nan(1e-9 * far, 1e-6 * box.diagonal_or_zero());
}

// The first and last stored points are the edge's ends, so they take the
// ends of the fine sampling, in the direction the interior points run. On a
// closed edge both ends of the fine sampling lie at one point, where the
// nearest segment is decided by rounding: an end placed on the far end of
// the sampling puts the loop's corner a whole period away on a closed
// surface, and the face's triangles then cut across the edge.
void pin_stored_ends(std::vector<TrimSample>& placed, std::vector<double>& along, const std::vector<TrimSample>& fine,
                     double dev)
{
    const std::size_t n = placed.size();
    if (n < 4) return;
    std::size_t rises = 0, falls = 0;
    for (std::size_t i = 2; i + 1 < n; ++i) {
        if (along[i] > along[i - 1]) ++rises;
        if (along[i] < along[i - 1]) ++falls;
    }
    if (rises == falls) return;
    const bool forward = rises > falls;
    const double last = static_cast<double>(fine.size() - 1);
    const auto pin = [&](std::size_t i, const TrimSample& end, double at) {
        if (!(distance(placed[i].point, end.point) <= dev)) return;
        placed[i].uv = end.uv;
        along[i] = at;
    };
    pin(0, forward ? fine.front() : fine.back(), forward ? 0.0 : last);
    pin(n - 1, forward ? fine.back() : fine.front(), forward ? last : 0.0);
}

// How far a stored point of an edge may lie from this coedge to be reused:
// from the length of the edge and the tolerances.
double stored_point_reach(double length, double tolerance, double edge_tolerance) noexcept
{
    return max_first_on_nan(max_first_on_nan(8.0 * tolerance, 0.002 * length), 2.0 * edge_tolerance);
}

double polyline_length(std::span<const Vec3> points) noexcept
{
    double length = 0.0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) length += distance(points[i], points[i + 1]);
    return length;
}

// The stored 3-D points of an edge placed on the fresh fine sampling of this
// coedge and put in its direction; none when a stored point strays too far.
std::optional<std::vector<TrimSample>> reuse_stored_edge(const std::vector<Vec3>& stored,
                                                         const std::vector<TrimSample>& fine, double tolerance,
                                                         double edge_tolerance)
{
    double fine_length = 0.0;
    for (std::size_t i = 0; i + 1 < fine.size(); ++i) fine_length += distance(fine[i].point, fine[i + 1].point);
    const double dev = stored_point_reach(fine_length, tolerance, edge_tolerance);

    // A stored point lies within dev of the fine sampling exactly when its
    // nearest segment does; that segment also places it. Each search starts
    // from the previous point's segment, where the next one usually is.
    const NearestSegmentIndex index(fine);
    std::vector<TrimSample> placed;
    std::vector<double> along;
    placed.reserve(stored.size());
    along.reserve(stored.size());
    std::size_t guess = 0;
    for (const Vec3& p : stored) {
        const auto [best, nearest] = index.nearest(p, guess);
        if (!(nearest.distance <= dev)) return std::nullopt;
        guess = best;
        const Vec2 uv = fine[best].uv + nearest.fraction * (fine[best + 1].uv - fine[best].uv);
        placed.push_back({uv, p});
        along.push_back(static_cast<double>(best) + nearest.fraction);
    }

    const std::size_t n = placed.size();
    pin_stored_ends(placed, along, fine, dev);
    // The common cases need no sort: stored points already in the order of
    // this coedge, or each strictly before the last, keep or turn their order,
    // as the stable sort below would.
    const auto less = [](double a, double b) { return total_order_less(a, b); };
    if (std::is_sorted(along.begin(), along.end(), less)) {
        return std::optional<std::vector<TrimSample>>(std::move(placed));
    }
    if (std::adjacent_find(along.begin(), along.end(), [&](double a, double b) { return !less(b, a); }) == along.end()) {
        std::reverse(placed.begin(), placed.end());
        return std::optional<std::vector<TrimSample>>(std::move(placed));
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return total_order_less(along[a], along[b]); });
    bool identity = true, reverse = true;
    for (std::size_t i = 0; i < n; ++i) {
        identity = identity && order[i] == i;
        reverse = reverse && order[i] == n - 1 - i;
    }
    std::vector<TrimSample> out;
    out.reserve(n);
    if (identity || reverse || (n >= 3 && stored.front() == stored.back())) {
        for (const std::size_t i : order) out.push_back(placed[i]);
        return out;
    }
    std::size_t rises = 0, falls = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (along[i] > along[i - 1]) ++rises;
        if (along[i] < along[i - 1]) ++falls;
    }
    out = std::move(placed);
    if (rises < falls) std::reverse(out.begin(), out.end());
    return out;
}

// A seam edge used the second time by the same loop: each point takes the
// parameters it had the first time, moved by whole periods, when they agree.
void snap_to_first_use(std::vector<TrimSample>& samples, const std::vector<TrimSample>& first_use, const Periods& p)
{
    for (TrimSample& s : samples) {
        const auto it = std::find_if(first_use.begin(), first_use.end(),
                                     [&](const TrimSample& f) { return f.point == s.point; });
        if (it == first_use.end()) continue;
        Vec2 q = it->uv;
        if (p.periodic_u) q.x += std::round((s.uv.x - q.x) / p.u) * p.u;
        if (p.periodic_v) q.y += std::round((s.uv.y - q.y) / p.v) * p.v;
        if (std::fabs(q.x - s.uv.x) <= 1e-4 * p.u && std::fabs(q.y - s.uv.y) <= 1e-4 * p.v) s.uv = q;
    }
}

// The largest of 1 and the four magnitudes, NaN ignored as std::fmax does
// (the values are never -0, so which of two equal ones wins changes nothing),
// without a library call per sample.
double uv_scale(Vec2 a, Vec2 b) noexcept
{
    return max_ignore_nan(max_ignore_nan(max_ignore_nan(1.0, std::fabs(a.x)),
                                         max_ignore_nan(std::fabs(a.y), std::fabs(b.x))),
                          std::fabs(b.y));
}

void append_samples(LoopSamples& loop, const std::vector<TrimSample>& samples, const UvSurface& surface,
                    double tolerance)
{
    // A loop takes its coedges' samples a run at a time.
    make_room(loop.uv, samples.size());
    make_room(loop.points, samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const TrimSample& q = samples[i];
        if (loop.uv.empty()) {
            loop.uv.push_back(q.uv);
            loop.points.push_back(q.point);
            continue;
        }
        const Vec2 prev = loop.uv.back();
        const double scale = uv_scale(prev, q.uv);
        const double d = length2(prev - q.uv);
        const bool same_point = !loop.points.empty() && loop.points.back() == q.point;
        if (d <= 1e-9 * scale || (d <= 1e-6 * scale && same_point)) continue;
        if (i == 0 && same_point && loop.points.size() >= 2 && !(loop.points[loop.points.size() - 2] == q.point)) {
            const bool repeated = std::any_of(samples.begin() + 1, samples.end(),
                                              [&](const TrimSample& s) { return s.point == q.point; });
            // A parameter jump at one 3-D point is kept only where the
            // parametrisation degenerates there.
            if (!repeated && uv_points_coincide_on_surface(q.point, surface, prev, q.uv, tolerance)) continue;
        }
        loop.uv.push_back(q.uv);
        loop.points.push_back(q.point);
    }
}

// Whether the line through `at` along coordinate m is one 3-D point (a pole).
bool on_collapsed_line(const UvSurface& surface, Vec2 at, std::size_t m, double period, double tol3)
{
    const Vec3 p = surface.point(at.x, at.y);
    for (const double f : {0.25, 0.5, 0.75}) {
        Vec2 moved = at;
        (m == 0 ? moved.x : moved.y) += f * period;
        if (!(distance(surface.point(moved.x, moved.y), p) <= tol3)) return false;
    }
    return true;
}

// The line of constant m that every sample of a loop enclosing no area lies
// on, poles aside (flagged in `pole`); none for any other loop.
std::optional<double> folded_onto_line(const LoopSamples& loop, std::size_t m, double period,
                                       const UvSurface& surface, std::vector<std::uint8_t>& pole)
{
    const auto x = [&](std::size_t i) { return m == 0 ? loop.uv[i].x : loop.uv[i].y; };
    Box2 box;
    for (const Vec2& p : loop.uv) box.add(p);
    const double across = m == 0 ? box.max.y - box.min.y : box.max.x - box.min.x;
    if (!(std::fabs(twice_signed_area(loop.uv)) <= 1e-9 * period * across)) return std::nullopt;
    const double tol3 = point_tolerance(loop.points);
    pole.assign(loop.uv.size(), 0);
    std::optional<double> line;
    for (std::size_t i = 0; i < loop.uv.size(); ++i) {
        pole[i] = on_collapsed_line(surface, loop.uv[i], m, period, tol3) ? 1 : 0;
        if (pole[i]) continue;
        if (!line) line = x(i);
        if (!(std::fabs(x(i) - *line) <= 1e-9 * period)) return std::nullopt;
    }
    return line;
}

// The loop with every pole run of one sample doubled (the run at the loop's
// end continues the one at its start), so that each run can reach from one
// side of the domain to the other.
void double_lone_pole_samples(LoopSamples& loop, std::vector<std::uint8_t>& pole)
{
    std::vector<Vec2> uv;
    std::vector<Vec3> points;
    std::vector<std::uint8_t> flags;
    const std::size_t n = loop.uv.size();
    for (std::size_t i = 0; i < n; ++i) {
        const bool alone = pole[i] && i > 0 && !pole[i - 1] && (i + 1 == n || !pole[i + 1]);
        for (int copy = alone ? 2 : 1; copy > 0; --copy) {
            uv.push_back(loop.uv[i]);
            points.push_back(loop.points[i]);
            flags.push_back(pole[i]);
        }
    }
    loop.uv = std::move(uv);
    loop.points = std::move(points);
    pole = std::move(flags);
}

// A loop of nothing but a seam edge used both ways and the two poles it joins
// (a whole sphere whose edges carry 3-D polylines only): both uses project
// onto the same seam line, so the loop runs up the line and back down it and
// encloses nothing. The face between the uses spans a whole period, so the
// second use lies on the far side of the domain, and each pole run goes from
// one side to the other. Left alone, the face boundary takes the loop for a
// slit in an otherwise whole surface, whose poles and seam then miss the
// edge's own points.
void unfold_seam_retrace(LoopSamples& loop, std::size_t m, double period, const UvSurface& surface)
{
    if (loop.uv.size() < 4 || loop.points.size() != loop.uv.size()) return;
    std::vector<std::uint8_t> pole;
    const std::optional<double> line = folded_onto_line(loop, m, period, surface, pole);
    if (!line) return;
    const std::size_t n = loop.uv.size();
    std::size_t first_free = 0, last_free = n - 1;
    while (first_free < n && pole[first_free]) ++first_free;
    while (last_free > first_free && pole[last_free]) --last_free;
    if (first_free >= last_free) return;
    // The pole runs, counted around the loop: one may run across its start.
    const bool across_start = first_free > 0;
    if (across_start != (last_free + 1 < n)) return;
    std::size_t runs = across_start ? 1 : 0;
    for (std::size_t i = first_free + 1; i <= last_free; ++i) runs += pole[i] && !pole[i - 1] ? 1 : 0;
    if (runs != 2) return;

    double_lone_pole_samples(loop, pole);
    const std::size_t count = loop.uv.size();
    last_free = count - 1;
    while (pole[last_free]) --last_free;
    const auto x = [&](std::size_t i) -> double& { return m == 0 ? loop.uv[i].x : loop.uv[i].y; };
    const auto spread = [&](std::size_t b, std::size_t e, double from, double to) {
        for (std::size_t j = b; j <= e; ++j)
            x(j) = from + (to - from) * static_cast<double>(j - b) / static_cast<double>(e - b);
    };
    const SurfaceDomain d = surface.domain();
    const double middle = m == 0 ? (d.u0 + d.u1) / 2.0 : (d.v0 + d.v1) / 2.0;
    const double far_side = *line > middle ? *line - period : *line + period;
    double side = *line;
    for (std::size_t i = first_free; i <= last_free;) {
        if (!pole[i]) {
            x(i++) = side;
            continue;
        }
        std::size_t e = i;
        while (pole[e + 1]) ++e;
        const double next = side == *line ? far_side : *line;
        spread(i, e, side, next);
        side = next;
        i = e + 1;
    }
    if (!across_start) return;
    for (std::size_t i = 0; i < first_free; ++i) x(i) = *line;
    spread(last_free + 1, count - 1, side, *line);
}

// A loop closed in 3-D that ends k periods from its start in one coordinate:
// the jump across the seam (or the half-period jump across a pole) is moved
// back, or a pole where the loop runs along a line of constant m is doubled.
void repair_seam_or_pole(LoopSamples& loop, std::size_t m, double period, const UvSurface& surface)
{
    const auto x = [&](std::size_t i) -> double& { return m == 0 ? loop.uv[i].x : loop.uv[i].y; };
    const std::size_t n = loop.uv.size();
    const double span = x(n - 1) - x(0);
    const double k = std::round(span / period);
    if (k == 0.0 || !(std::fabs(span - k * period) <= 1e-6 * period)) return;
    const double tol3 = point_tolerance(loop.points);
    const bool equal_lengths = loop.uv.size() == loop.points.size();

    for (std::size_t i = 1; i < n; ++i) {
        const double step = x(i) - x(i - 1);
        const bool with_span = span > 0.0 ? step >= 0.0 : step < 0.0;
        if (!with_span) continue;
        const bool pole_jump = std::fabs(k) == 1.0 && std::fabs(std::fabs(step) - period / 2.0) <= 1e-9 * period;
        const bool still_jump = std::fabs(step) > 1e-6 * period && equal_lengths &&
                                distance(loop.points[i - 1], loop.points[i]) <= tol3;
        if (pole_jump || still_jump) {
            for (std::size_t j = i; j < n; ++j) x(j) -= k * period;
            return;
        }
    }
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (!(std::fabs(x(i) - x(i - 1)) <= 1e-9 * period) || !(std::fabs(x(i + 1) - x(i)) <= 1e-9 * period))
            continue;
        const Vec2 at = loop.uv[i];
        if (!on_collapsed_line(surface, at, m, period, tol3)) continue;
        loop.uv.insert(loop.uv.begin() + static_cast<std::ptrdiff_t>(i + 1), at);
        if (equal_lengths) loop.points.insert(loop.points.begin() + static_cast<std::ptrdiff_t>(i + 1), loop.points[i]);
        for (std::size_t j = i + 1; j < loop.uv.size(); ++j) x(j) -= k * period;
        return;
    }
}

// Runs of samples at one 3-D point get parameters evenly spaced between the
// run's first and last.
void spread_degenerate_runs(LoopSamples& loop)
{
    const double tol3 = point_tolerance(loop.points);
    const std::size_t n = loop.points.size();
    std::size_t s = 0;
    while (s < n) {
        std::size_t e = s;
        while (e + 1 < n && distance(loop.points[e + 1], loop.points[s]) <= tol3) ++e;
        for (std::size_t j = s + 1; j < e; ++j) {
            const double f = static_cast<double>(j - s) / static_cast<double>(e - s);
            loop.uv[j] = loop.uv[s] + f * (loop.uv[e] - loop.uv[s]);
        }
        s = e + 1;
    }
}

void drop_closing_duplicate(LoopSamples& loop, const UvSurface& surface, double tolerance)
{
    const Vec2 first = loop.uv.front(), last = loop.uv.back();
    const double scale = uv_scale(first, last);
    const double d = length2(last - first);
    if (loop.uv.size() != loop.points.size()) {
        if (d <= 1e-9 * scale) {
            loop.uv.pop_back();
            if (!loop.points.empty()) loop.points.pop_back();
        }
        return;
    }
    const std::size_t n = loop.points.size();
    const Vec3 p0 = loop.points.front();
    const bool same_point = loop.points.back() == p0;
    bool drop = d <= 1e-9 * scale || (same_point && d <= 1e-6 * scale);
    if (!drop && same_point && !(loop.points[n - 2] == p0) && !(loop.points[1] == p0))
        drop = uv_points_coincide_on_surface(p0, surface, last, first, tolerance);
    if (drop) {
        loop.uv.pop_back();
        loop.points.pop_back();
    }
}

// The edge keys that more than one of the sources carry, ascending.
std::vector<std::uint64_t> keys_used_twice(std::span<const TrimLoopSource* const> sources)
{
    // All keys for this call only, on the stack for most loops; few loops use an edge twice.
    ScratchBuffer<std::uint64_t, 128> all(sources.size());
    std::size_t count = 0;
    for (const TrimLoopSource* source : sources) {
        if (const std::optional<std::uint64_t> key = source->edge_id()) all[count++] = *key;
    }
    const std::span<std::uint64_t> keys = all.span().first(count);
    std::sort(keys.begin(), keys.end());
    std::vector<std::uint64_t> twice;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (keys[i] == keys[i - 1] && (twice.empty() || twice.back() != keys[i])) twice.push_back(keys[i]);
    }
    return twice;
}

}  // namespace

bool uv_points_coincide_on_surface(Vec3 x, const UvSurface& surface, Vec2 a, Vec2 b, double tol)
{
    const Vec3 pa = surface.point(a.x, a.y), pb = surface.point(b.x, b.y);
    if (!(distance(pa, x) <= tol) || !(distance(pb, x) <= tol)) return false;
    const double h = length2(b - a);
    if (!(h > 0.0)) return false;
    const double gu = max_first_on_nan(distance(surface.point(a.x + h, a.y), pa),
                                       distance(surface.point(a.x - h, a.y), pa)) / h;
    const double gv = max_first_on_nan(distance(surface.point(a.x, a.y + h), pa),
                                       distance(surface.point(a.x, a.y - h), pa)) / h;
    return max_first_on_nan(gu, gv) * 0.001 <= distance(pb, pa) / h;
}

LoopSamples sample_face_loop(std::span<const TrimLoopSource* const> sources, const UvSurface& surface,
                             EdgePolylineMap& edge_polylines, std::optional<Vec2>& start, double tolerance,
                             SegmentSet& segments)
{
    const Periods periods = periods_of(surface);
    LoopSamples loop;
    // The samples of an edge this loop stored, kept for its second use in the
    // loop (a seam): only edges the loop uses twice are kept.
    std::unordered_map<std::uint64_t, std::vector<TrimSample>> own_edges;
    const std::vector<std::uint64_t> used_twice = keys_used_twice(sources);
    // The coedges' runs, joined once all are sampled, so that the loop's
    // lists are made once at their size; nothing below reads them before.
    // The segments of straight runs join the set only then too, after those
    // the simplification adds on the way: the set keeps their order.
    ScratchBuffer<std::vector<TrimSample>, 8> runs(sources.size());
    ScratchBuffer<bool, 8> run_straight(sources.size());
    std::size_t run_count = 0, run_total = 0;

    for (const TrimLoopSource* source : sources) {
        const std::optional<std::uint64_t> key = source->edge_id();
        std::vector<TrimSample> samples;
        const auto stored = key ? edge_polylines.find(*key) : edge_polylines.end();
        // An edge the loop uses once is placed directly where its source can:
        // the fine sampling below costs more than the face's first sampling.
        std::optional<std::vector<TrimSample>> direct;
        if (stored != edge_polylines.end() && !std::binary_search(used_twice.begin(), used_twice.end(), *key)) {
            const double reach = stored_point_reach(polyline_length(stored->second), tolerance, source->edge_tolerance());
            direct = source->place_edge_points(stored->second, start, tolerance, reach);
        }
        if (direct) {
            samples = std::move(*direct);
        } else if (stored != edge_polylines.end()) {
            const std::optional<Vec2> saved = start;
            const std::vector<TrimSample> fine = source->sample_trim_fine(start, tolerance * 0.05);
            if (fine.empty()) continue;
            std::optional<std::vector<TrimSample>> reused;
            if (fine.size() > 1) reused = reuse_stored_edge(stored->second, fine, tolerance, source->edge_tolerance());
            if (reused) {
                samples = std::move(*reused);
                if (const auto first = own_edges.find(*key); first != own_edges.end())
                    snap_to_first_use(samples, first->second, periods_of(surface));
            } else {
                start = saved;
                samples = source->sample_trim(start, tolerance);
                if (samples.empty()) continue;
                samples = simplify_coedge_samples(std::move(samples), tolerance, segments, *source);
            }
        } else {
            samples = source->sample_trim(start, tolerance);
            if (samples.empty()) continue;
            samples = simplify_coedge_samples(std::move(samples), tolerance, segments, *source);
            if (key) {
                std::vector<Vec3>& points = edge_polylines.store(*key);
                points.clear();
                points.reserve(samples.size());
                for (const TrimSample& s : samples) points.push_back(s.point);
                if (loop.new_keys.empty()) loop.new_keys.reserve(sources.size());
                loop.new_keys.push_back(*key);
                if (std::binary_search(used_twice.begin(), used_twice.end(), *key)) own_edges[*key] = samples;
            }
        }
        run_total += samples.size();
        run_straight[run_count] = source->is_straight();
        runs[run_count++] = std::move(samples);
    }
    for (std::size_t r = 0; r < run_count; ++r) {
        if (!run_straight[r]) continue;
        const std::vector<TrimSample>& run = runs[r];
        for (std::size_t i = 0; i + 1 < run.size(); ++i) segments.insert(run[i].point, run[i + 1].point);
    }
    loop.uv.reserve(run_total);
    loop.points.reserve(run_total);
    for (std::size_t r = 0; r < run_count; ++r) append_samples(loop, runs[r], surface, tolerance);

    loop.closed = loop.points.size() >= 3 && distance(loop.points.back(), loop.points.front()) <= 0.01 * tolerance;
    if (loop.closed && loop.uv.size() > 2) {
        if (periods.periodic_u) unfold_seam_retrace(loop, 0, periods.u, surface);
        if (periods.periodic_v) unfold_seam_retrace(loop, 1, periods.v, surface);
        if (periods.periodic_u) repair_seam_or_pole(loop, 0, periods.u, surface);
        if (periods.periodic_v) repair_seam_or_pole(loop, 1, periods.v, surface);
    }
    if (loop.uv.size() > 2 && loop.uv.size() == loop.points.size()) spread_degenerate_runs(loop);
    if (loop.uv.size() >= 3) drop_closing_duplicate(loop, surface, tolerance);
    return loop;
}

}  // namespace morvalden
