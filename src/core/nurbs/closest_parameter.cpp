// Closest parameter on a NURBS curve: dense sampling, then a pattern search
// with halving steps from the best sample, then the same search again from
// every other place where the sampled distances show a minimum.

#include "core/nurbs/closest_parameter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <memory>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "core/numeric.h"
#include "core/nurbs/closest_sample_parameters.h"
#include "core/nurbs/closest_step_bound.h"
#include "core/nurbs/control_box_reach.h"
#include "core/nurbs/curve_sample_size.h"
#include "core/nurbs/homogeneous.h"
#include "core/nurbs/knots.h"
#include "core/nurbs/measured_steps.h"
#include "core/nurbs/nurbs_curve_points.h"

namespace morvalden {
namespace {

// More candidate minima than this are only seen on curves that wind around the
// point many times at nearly the same distance; the nearest of them are searched.
constexpr std::size_t kMaxCandidateSearches = 32;

// The curve at a sample: what every searched point reads its distance and
// slopes from.
struct CurveSample {
    ClosestSampleAt at;
    NurbsCurvePointAndDerivative after;   // from the span after t
    NurbsCurvePointAndDerivative before;  // from the span before t, at a knot only
};

// A sample seen from one point; its parameter is the curve sample's.
struct Sample {
    double d = 0.0;     // squared distance
    bool falls_after = false;   // d is smaller just after t
    bool rises_before = false;  // d is smaller just before t
};

// The curve at a sample parameter: at a knot it is read from the span before
// it too.
CurveSample curve_sample(const NurbsCurve& c, NurbsCurvePoints& points, const ClosestSampleAt& at)
{
    CurveSample sample{at, points.point_and_derivative(at.t), {}};
    if (at.knot) sample.before = evaluate_nurbs_curve_derivative(c, at.t, true);
    return sample;
}

// A sample seen from q, the first or the last of the samples or neither.
// Inlined in the loop over every sample of every point searched.
inline __attribute__((always_inline)) Sample sample_from(const CurveSample& c, Vec3 q, bool first, bool last)
{
    Sample s;
    const Vec3 v = c.after.point - q;
    s.d = length_squared(v);
    const double slope = dot(c.after.derivative, v);
    s.falls_after = !last && slope < 0.0;
    s.rises_before = !first && slope > 0.0;
    if (c.at.knot) s.rises_before = dot(c.before.derivative, c.before.point - q) > 0.0;
    return s;
}

// The nearest evenly spaced sample (the first on ties, the first sample
// among them) and its place among the even samples.
struct NearestEven {
    std::size_t i = 0;
    std::uint64_t even_i = 0;
};

// The samples seen from q: each one's distance and the direction in which the
// distance moves on either side. The slope of the squared distance has the sign
// of C'(t) . (C(t) - q). At a knot, and at the end of the domain, the slope
// before the sample is read from the span before it.
NearestEven samples_from(const std::vector<CurveSample>& curve, Vec3 q, std::vector<Sample>& out)
{
    out.resize(curve.size());
    const std::size_t last = out.size() - 1;
    NearestEven nearest;
    std::uint64_t even_i = 0;
    for (std::size_t i = 0; i <= last; ++i) {
        const CurveSample& c = curve[i];
        Sample& s = out[i];
        s = sample_from(c, q, i == 0, i == last);
        if (i > 0 && c.at.even) {
            ++even_i;
            if (s.d < out[nearest.i].d) nearest = {i, even_i};
        }
    }
    return nearest;
}

// A place to search again: from sample `at`, between samples lo and hi.
struct Candidate {
    std::size_t at;
    std::size_t lo;
    std::size_t hi;
};

// Where the samples show a minimum: a sample nearer than both neighbours
// (searched between them), and a pair of samples after the first of which the
// distance falls and before the second of which it rises (searched between the
// two), so that a minimum between two samples counts even when neither is
// nearer than its neighbours. A knot is never searched across: it can kink, and
// each side of it is a basin of its own, which the slopes on its two sides
// tell apart. Nearest first, at most kMaxCandidateSearches. A NaN distance is
// never a candidate, so the sort sees numbers only.
void candidate_minima(const std::vector<CurveSample>& curve, const std::vector<Sample>& s, std::vector<Candidate>& out,
                      std::vector<Candidate>& pairs)
{
    out.clear();
    pairs.clear();
    const std::size_t last = s.size() - 1;
    // The interval from sample i to i + 1 is searched already where either
    // end is a minimum: a minimum's search spans the intervals on its sides.
    // The ends of the samples are never minima of their own.
    const auto add_pair = [&](std::size_t i) {
        if (s[i].falls_after && s[i + 1].rises_before) pairs.push_back({s[i + 1].d < s[i].d ? i + 1 : i, i, i + 1});
    };
    bool minimum_before = false;
    for (std::size_t i = 1; i < last; ++i) {
        // A knot is a minimum of its own when the distance is no smaller just
        // beside it on either side (a kink pointing at the point).
        const bool minimum = curve[i].at.knot
                                 ? !std::isnan(s[i].d) && !s[i].rises_before && !s[i].falls_after
                                 : s[i].d < s[i - 1].d && s[i].d <= s[i + 1].d;
        if (minimum) {
            out.push_back({i, i - 1, i + 1});
        } else if (!minimum_before) {
            add_pair(i - 1);
        }
        minimum_before = minimum;
    }
    if (!minimum_before) add_pair(last - 1);
    out.insert(out.end(), pairs.begin(), pairs.end());
    const auto nearer = [&s](const Candidate& a, const Candidate& b) {
        return s[a.at].d < s[b.at].d || (s[a.at].d == s[b.at].d && a.at < b.at);
    };
    if (out.size() > kMaxCandidateSearches) {
        std::partial_sort(out.begin(), out.begin() + kMaxCandidateSearches, out.end(), nearer);
        out.resize(kMaxCandidateSearches);
    }
}

// The squared distances a pattern search measures are kept in `record` when
// given, and read from `replay` where it holds them: the candidate searches
// from one point mostly retrace the first search's steps. With a bound, a
// step it proves no nearer than the best point (whose own point is known: the
// given `at` where d is its squared distance, else the step that found it)
// is not measured: measuring it would replace nothing. Nor is the step onto
// t itself where the point c.point(t) gives is known (`point_at_t`) and no
// nearer than d.
template <bool Replaying>
std::pair<double, double> refine_steps(NurbsCurvePoints& c, Vec3 q, double t, double d, const Vec3* at, double t0,
                                       double t1, std::uint64_t sample_count, ClosestStepBound* bound,
                                       MeasuredSteps* record, MeasuredSteps::Replay* replay, const Vec3* point_at_t)
{
    // A step replaces the best only when strictly nearer: from a point on the
    // curve (or a NaN distance) nothing ever does.
    if (!(d > 0.0)) return {t, d};
    double h = (t1 - t0) / static_cast<double>(sample_count);
    const double lo = std::min(t0, t1), hi = std::max(t0, t1);
    double best_t = t, best_d = d;
    if (bound && !bound->usable()) bound = nullptr;
    // The bound reasons from the point measured at best_t: the given one
    // where d is its distance, else the one of the step that found best_t.
    // Its anchor there is made when a step first needs it; once the steps
    // are too short for it to prove anything, they are measured until the
    // best moves.
    Vec3 best_point = at ? *at : Vec3{};
    bool testing = bound && at && distance_squared(*at, q) == d;
    ClosestStepBound::Anchor anchor;
    std::uint64_t span = 0;
    const auto proved_no_nearer = [&](double x, double reach) __attribute__((always_inline)) {
        if (!testing) return false;
        if (!anchor.set) {
            if (bound->beyond_reach(reach, best_d)) {
                testing = false;
                return false;
            }
            anchor = bound->anchor(best_t, best_point, q, span, reach);
            span = anchor.span;
            testing = anchor.set;
        }
        return testing && bound->no_nearer(anchor, x);
    };
    // Once the point at best_t has been measured here, measuring it again gives
    // the same distance, which replaces nothing: a step clamped onto best_t (at
    // an end of the range) is skipped. The given d may come from another
    // evaluation, so the first measure at t still runs, unless its point is
    // known already.
    const double d_at_t = point_at_t ? distance_squared(*point_at_t, q) : 0.0;
    bool best_measured = point_at_t && d_at_t >= d;
    // The record still gets that measure, where the step that would have
    // taken it is skipped, so that a retrace reads it.
    bool unrecorded = record && best_measured;
    // Inlined in both calls: a call would pass all the state above by address.
    const auto step_to = [&](double x, double reach, bool try_bound) __attribute__((always_inline)) {
        // Equal and of one sign, in one comparison.
        const bool at_best = std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(best_t);
        if (at_best && best_measured) {
            if (unrecorded) {
                record->keep(x, d_at_t, *point_at_t);
                unrecorded = false;
            }
            return;
        }
        const MeasuredSteps::Step* kept = Replaying ? replay->find_step(x) : nullptr;
        if (kept && kept->at_least) {
            // An earlier search proved the distance at x no less than this.
            if (kept->value >= best_d) {
                best_measured = best_measured || at_best;
                return;
            }
            kept = nullptr;
        }
        if (!kept && try_bound && proved_no_nearer(x, reach)) {
            if (record) record->keep_at_least(x, best_d);
            return;
        }
        const Vec3 px = kept ? kept->point() : c.point(x);
        const double dx = kept ? kept->value : distance_squared(px, q);
        if (record) record->keep(x, dx, px);
        if (dx < best_d) {
            best_t = x;
            best_d = dx;
            best_measured = true;
            best_point = px;
            anchor.set = false;
            testing = bound != nullptr;
            unrecorded = false;
        } else if (at_best) {
            best_measured = true;
        }
    };
    // While the best moves every round, the first step of a round is
    // usually the one that moves it: the bound is tried on it only after a
    // round that did not move.
    bool moved = false;
    for (int iteration = 0; iteration < 40; ++iteration) {
        const double s = best_t;
        step_to(clamp_value(s - h, lo, hi), h, !moved);
        step_to(clamp_value(s + h, lo, hi), h, true);
        moved = best_t != s;
        h *= 0.5;
    }
    return {best_t, best_d};
}

// The retracing searches apart from the others, so that a first search's
// steps never test for a replay.
std::pair<double, double> refine_parameter(NurbsCurvePoints& c, Vec3 q, double t, double d, const Vec3* at, double t0,
                                           double t1, std::uint64_t sample_count, ClosestStepBound* bound,
                                           MeasuredSteps* record = nullptr, MeasuredSteps::Replay* replay = nullptr,
                                           const Vec3* point_at_t = nullptr)
{
    if (replay) return refine_steps<true>(c, q, t, d, at, t0, t1, sample_count, bound, record, replay, point_at_t);
    return refine_steps<false>(c, q, t, d, at, t0, t1, sample_count, bound, record, nullptr, point_at_t);
}

double largest_coordinate(Vec3 p) { return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}); }

// The largest coordinate of the control points and of q, the weights' range,
// and the rounding that bounds how far a point the de Boor blend gives lies
// off the exact blend, in any direction: many times the few units in the last
// place each level and the division round by. None for a record whose blend
// factors may leave [0, 1] or whose numbers are too large or too small.
struct BlendRounding {
    double w_lo = 0.0, w_hi = 0.0;
    double rounding = 0.0;
};

// What that rounding takes from the curve alone: the weights' range and the
// largest coordinate of the control points.
struct CurveRounding {
    double w_lo = 0.0, w_hi = 0.0;
    double size = 0.0;
    bool finite = true;  // every control point's coordinates
};

std::optional<CurveRounding> curve_rounding(const NurbsCurve& c)
{
    constexpr std::uint64_t kMostDegree = 32;
    if (!nurbs_curve_is_valid(c) || c.degree > kMostDegree || !knots_finite_and_ordered(c.knots)) return std::nullopt;
    CurveRounding out{c.weights.front(), c.weights.front(), 0.0};
    for (const double w : c.weights) {
        // Also keeps every blended weight clear of the division's zero test.
        if (!(w > 4.0 * kNurbsZero && w < 1e100)) return std::nullopt;
        out.w_lo = std::min(out.w_lo, w);
        out.w_hi = std::max(out.w_hi, w);
    }
    for (const Vec3& p : c.control_points) {
        out.size = std::max(out.size, largest_coordinate(p));
        out.finite = out.finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    }
    return out;
}

std::optional<BlendRounding> blend_rounding(const NurbsCurve& c, const CurveRounding& r, Vec3 q)
{
    const double size = std::max(largest_coordinate(q), r.size);
    if (!(size < 1e100)) return std::nullopt;
    // The absolute floor keeps a separation wide enough that its square cannot underflow to zero.
    const double rounding = 1e-12 * static_cast<double>(c.degree + 1) * (r.w_hi / r.w_lo) * size + 1e-140;
    return BlendRounding{r.w_lo, r.w_hi, rounding};
}

std::optional<BlendRounding> blend_rounding(const NurbsCurve& c, Vec3 q)
{
    const std::optional<CurveRounding> r = curve_rounding(c);
    if (!r) return std::nullopt;
    return blend_rounding(c, *r, q);
}

// Whether q lies outside the box of the control points first .. last by more
// than `margin` on some axis.
bool outside_control_box(const NurbsCurve& c, std::uint64_t first, std::uint64_t last, Vec3 q, double margin)
{
    Vec3 lo = c.control_points[first], hi = lo;
    for (std::uint64_t j = first + 1; j <= last; ++j) {
        const Vec3 p = c.control_points[j];
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return q.x < lo.x - margin || q.x > hi.x + margin || q.y < lo.y - margin || q.y > hi.y + margin ||
           q.z < lo.z - margin || q.z > hi.z + margin;
}

// Whether no point the curve evaluates to (through NurbsCurvePoints) at a
// parameter from the domain start up to t, t before the domain end, can be
// q to the bit, proved from the control points alone. The point at a
// parameter of knot span k is a blend of the control points k - degree .. k
// with factors in [0, 1] (ordered knots, positive weights): in their box but
// for rounding. The last span's blend holds the last control point, near q
// when q is the curve's end; there the basis function of that point is at
// most s = (t - knots[n - 1]) / (knots[n] - knots[n - 1]) (each factor of
// its recurrence is), so the other points, all behind q along the end
// direction, keep a share of at least (1 - s) w_lo / w_hi of the blend and
// hold it behind q.
bool curve_misses_before(const NurbsCurve& c, Vec3 q, double t)
{
    const std::optional<BlendRounding> r = blend_rounding(c, q);
    if (!r) return false;
    const std::uint64_t p = c.degree, n = c.control_points.size();
    const std::vector<double>& u = c.knots;
    if (!(u[p] <= t && t < u[n])) return false;
    // The span search places every parameter at most t in span p or in a
    // span k with knots[k] <= t (empty spans included, which is only stricter).
    const auto reached = [&](std::uint64_t k) { return k == p || u[k] <= t; };
    const double margin = 4.0 * r->rounding;
    for (std::uint64_t k = p; k + 1 < n; ++k) {
        if (reached(k) && !outside_control_box(c, k - p, k, q, margin)) return false;
    }
    if (!reached(n - 1)) return true;
    if (!(u[n - 1] < u[n])) return false;
    const double s = std::max((t - u[n - 1]) / (u[n] - u[n - 1]), 0.0);
    if (!(s < 1.0)) return false;
    const Vec3 v = c.control_points[n - 1] - c.control_points[n - 2];
    const double v_length = length(v);
    if (!(v_length > 0.0)) return false;
    double behind = std::numeric_limits<double>::infinity();
    for (std::uint64_t j = n - 1 - p; j + 1 < n; ++j) {
        behind = std::min(behind, -dot(c.control_points[j] - q, v) / v_length);
    }
    const double share = (1.0 - s) * (r->w_lo / r->w_hi) * (1.0 - 1e-9);
    const double off = length(c.control_points[n - 1] - q);
    return behind > 0.0 && share * behind - off * (1.0 + 1e-9) > 2.0 * margin;
}

// Whether every squared distance from q the search measures at a parameter
// from a to b (a <= b), each one clamped to the domain [t0, t1], exceeds d.
// The point at a parameter of knot span k is a blend of the control points
// k - degree .. k with factors in [0, 1] (ordered knots, positive weights):
// in their box but for rounding. Over ordered knots the span search is
// monotone, so the parameters from a to b fall in the spans from a's to b's.
bool stretch_farther_than(const NurbsCurve& c, const BlendRounding& r, double t0, double t1, double a, double b, Vec3 q,
                          double d)
{
    const std::uint64_t p = c.degree, last = c.control_points.size() - 1;
    const std::uint64_t first_span = find_knot_span(last, p, c.knots, clamp_value(a, t0, t1));
    const std::uint64_t last_span = find_knot_span(last, p, c.knots, clamp_value(b, t0, t1));
    Vec3 lo = c.control_points[first_span - p], hi = lo;
    for (std::uint64_t j = first_span - p + 1; j <= last_span; ++j) {
        const Vec3 x = c.control_points[j];
        lo = {std::min(lo.x, x.x), std::min(lo.y, x.y), std::min(lo.z, x.z)};
        hi = {std::max(hi.x, x.x), std::max(hi.y, x.y), std::max(hi.z, x.z)};
    }
    // Wider than the rounding of the points, by more than the few units in
    // the last place the gaps round by.
    const double margin = 5.0 * r.rounding;
    const auto gap = [margin](double v, double l, double h) { return std::max({l - margin - v, v - h - margin, 0.0}); };
    const double gx = gap(q.x, lo.x, hi.x), gy = gap(q.y, lo.y, hi.y), gz = gap(q.z, lo.z, hi.z);
    const double g2 = gx * gx + gy * gy + gz * gz;
    // Each measured squared distance is at least the squared gap less the
    // rounding of either sum of squares; a gap whose square is subnormal
    // proves nothing.
    return g2 > 1e-280 && g2 * (1.0 - 1e-9) > d;
}

}  // namespace

std::uint64_t nurbs_closest_sample_count(std::uint64_t interior_knot_count) noexcept
{
    // 4 m saturates long before it could wrap: beyond 1023 knots the cap applies anyway.
    const std::uint64_t scaled = interior_knot_count > 1023 ? 4092 : 4 * interior_knot_count;
    return std::min<std::uint64_t>(std::max<std::uint64_t>(scaled, 60), 4092) + 4;
}

std::pair<double, double> refine_nurbs_curve_parameter(const NurbsCurve& c, Vec3 q, double t, double d, double t0,
                                                       double t1, std::uint64_t sample_count)
{
    NurbsCurvePoints points(c);
    ClosestStepBound bound(c);
    // The point at t as the search would measure it: where d is its distance,
    // the bound has its anchor from the start.
    const Vec3 at = points.point(t);
    return refine_parameter(points, q, t, d, &at, t0, t1, sample_count, &bound, nullptr, nullptr, &at);
}

struct NurbsClosestParameterSearch::State {
    explicit State(const NurbsCurve& on) : curve(&on), points(on) {}

    const NurbsCurve* curve;  // moved only onto a copy of it to the bit
    const NurbsCurve& c() const noexcept { return *curve; }
    NurbsCurvePoints points;
    std::optional<ClosestStepBound> bound;  // made when a search or a proof first needs it
    std::vector<ClosestSampleAt> parameters;  // the samples', made when first needed
    double t0 = 0.0, t1 = 0.0;
    std::uint64_t count = 0;
    std::vector<CurveSample> samples;
    bool samples_taken = false;
    bool count_known = false;  // with the knots, before the samples for the answers near the ends
    std::vector<double> knots;  // the interior ones
    std::optional<Vec3> last_point;  // the last even sample's, for the end's answer
    // The start as point() and as point_and_derivative() give it.
    struct Start {
        Vec3 point;
        Vec3 sample;
    };
    std::optional<Start> start;
    // The end points, the size, and whether the ends meet (within a
    // billionth of the size), each worked out when first needed.
    std::optional<NurbsClosestParameterSearch::Ends> ends;
    std::optional<double> size;
    std::optional<bool> closed;
    // What the control points bound of the curve's points, once per curve.
    std::optional<ControlBoxReach> box;
    bool box_known = false;

    const std::optional<ControlBoxReach>& control_box()
    {
        if (!box_known) {
            box = control_box_reach(c());
            box_known = true;
        }
        return box;
    }
    // Work lists of one point's search, kept for the next point's.
    std::vector<Sample> seen;
    std::vector<Candidate> candidates;
    std::vector<Candidate> pairs;
    // What the control points prove about stretches of the curve: the
    // curve's own numbers once, worked out when a candidate first needs it.
    std::optional<CurveRounding> hull;
    bool hull_known = false;

    // The rounding of points seen from q, where the control points bound
    // where the curve's points lie; none elsewhere.
    std::optional<BlendRounding> hull_rounding(Vec3 q)
    {
        if (!hull_known) {
            // Where the control points' box bounds the curve, its numbers are
            // the hull's: the same weights' range and largest coordinate, of
            // a record curve_rounding takes too, every coordinate finite.
            const std::optional<ControlBoxReach>& bounds = control_box();
            hull = bounds ? CurveRounding{bounds->w_lo, bounds->w_hi, bounds->largest, true} : curve_rounding(c());
            if (hull && !hull->finite) hull.reset();
            hull_known = true;
        }
        if (!hull) return std::nullopt;
        return blend_rounding(c(), *hull, q);
    }

    // The points are evaluate_nurbs_curve's, which NurbsCurvePoints gives bit for bit.
    const NurbsClosestParameterSearch::Ends& end_points()
    {
        if (!ends) ends = NurbsClosestParameterSearch::Ends{points.point(t0), points.point(t1)};
        return *ends;
    }

    // Whether d <= factor * the size, where factor > 0. The size is at least
    // 1e-9, and every measured box diagonal, and so the size, is at most the
    // reach of the control points' box, so that d up to factor * 1e-9 is
    // within factor * size and d above factor * reach is above it (the
    // product rounds monotonically): the nine points of the size are then
    // not evaluated. Vertices that meet, and the ends of a closed curve,
    // are mostly apart by nothing.
    bool within_size(double d, double factor)
    {
        if (d <= factor * 1e-9) return true;
        const std::optional<ControlBoxReach>& reach = control_box();
        if (reach && d > factor * reach->reach) return false;
        if (!size) size = curve_sample_size([this](double t) { return points.point(t); }, t0, t1 - t0);
        return d <= factor * *size;
    }

    // Closedness as the search from an end tests it, once per curve.
    bool closed_ends()
    {
        if (!closed) {
            const NurbsClosestParameterSearch::Ends& e = end_points();
            closed = within_size(distance(e.end, e.start), 1e-9);
        }
        return *closed;
    }

    // The last even sample's point; the samples end with that very point.
    Vec3 last_even_point()
    {
        if (!last_point) {
            if (samples_taken) {
                last_point = samples.back().after.point;
            } else {
                know_count();
                const double n = static_cast<double>(count);
                last_point = points.point_and_derivative(t0 + n * (t1 - t0) / n).point;
            }
        }
        return *last_point;
    }

    // The answer for a q that is the last even sample's point to the bit, on
    // a curve that no earlier even sample can meet q on and whose ends are
    // apart: the search would find the last sample the first at distance
    // zero, search from it alone and stay there. None where that is not
    // proved.
    std::optional<double> end_answer(Vec3 q)
    {
        know_count();
        const double n = static_cast<double>(count);
        const double last = t0 + n * (t1 - t0) / n;
        if (distance_squared(last_even_point(), q) != 0.0) return std::nullopt;
        const double before = t0 + (n - 1.0) * (t1 - t0) / n;
        if (!curve_misses_before(c(), q, before)) return std::nullopt;
        if (closed_ends()) return std::nullopt;
        return last;
    }

    // Onto a copy of the curve to the bit: what was worked out of the curve
    // holds for the copy. The bound and the evaluator keep the curve they
    // were made on, so they are made again; the bound at once where it was
    // made, as the searches read it once the samples are taken.
    void rebind(const NurbsCurve& copy)
    {
        curve = &copy;
        std::destroy_at(&points);
        std::construct_at(&points, copy);
        if (bound) {
            bound.reset();
            bound.emplace(copy);
        }
    }

    ClosestStepBound& step_bound()
    {
        if (!bound) bound.emplace(c());
        return *bound;
    }

    // The interior knots and the sample count they give, once per curve.
    void know_count()
    {
        if (count_known) return;
        knots = nurbs_curve_interior_knots(c());
        count = nurbs_closest_sample_count(knots.size());
        count_known = true;
    }

    const std::vector<ClosestSampleAt>& sample_parameters_once()
    {
        if (parameters.empty()) {
            know_count();
            parameters = closest_sample_parameters(c(), t0, t1, count, knots);
        }
        return parameters;
    }

    void take_samples()
    {
        if (samples_taken) return;
        const std::vector<ClosestSampleAt>& at = sample_parameters_once();
        samples.reserve(at.size());
        for (const ClosestSampleAt& a : at) samples.push_back(curve_sample(c(), points, a));
        step_bound();
        samples_taken = true;
    }

    // The candidate searches after the first search found `best`: each one
    // between its bounding samples, replacing the best only when strictly
    // nearer; a candidate whose stretch the control points keep farther than
    // the best is passed over, which changes nothing for the rest.
    void search_candidates(Vec3 q, const CurveSample* at, const Sample* seen, std::span<const Candidate> candidates,
                           const MeasuredSteps& first_steps, bool hull_proof, std::pair<double, double>& best)
    {
        std::optional<BlendRounding> rounding;
        bool rounding_known = false;
        for (const Candidate& m : candidates) {
            const Sample& s = seen[m.at];
            if (hull_proof && s.d > best.second) {
                if (!rounding_known) {
                    rounding = hull_rounding(q);
                    rounding_known = true;
                }
                if (rounding && stretch_farther_than(c(), *rounding, t0, t1, at[m.lo].at.t, at[m.hi].at.t, q,
                                                     best.second)) {
                    continue;
                }
            }
            MeasuredSteps::Replay replay(first_steps);
            const auto found = refine_parameter(points, q, at[m.at].at.t, s.d, &at[m.at].after.point, at[m.lo].at.t,
                                                at[m.hi].at.t, 2, &*bound, nullptr, &replay);
            if (found.second < best.second) best = found;
        }
    }

    std::optional<double> near_end_answer(Vec3 q, bool hull_proof);
    // The answer from the sample parameters `at`, the first of which is the
    // domain start's where `starts`, the last the end's where `ends`; none
    // where more of them are needed (`wider`).
    struct NearEnd {
        std::optional<double> answer;
        bool wider = false;
    };
    NearEnd near_end_from(Vec3 q, bool hull_proof, bool from_end, std::span<const ClosestSampleAt> at, bool starts,
                          bool ends);
};

// The answer for a point nearest an end sample of a curve whose ends are
// apart, from the samples near that end alone, where the rest of the curve
// is proved farther from q than that end sample: by the step bound anchored
// there, over its own knot span, and by the control points' boxes beyond.
// Every measure there exceeds the end sample's, so no other even sample is
// the nearest, and no candidate minimum there can replace the best: the
// search would start from the end sample and search the candidates near it
// alone. The proved stretch is taken at twice the bound's step length, where
// the rise beats the rounding twice over, so its samples are strictly
// farther. None where that is not proved, where the samples near the end
// show another even sample as near, or more than one candidate near the end
// (the full list orders candidates by index or by distance, and so would
// the single one near the end, ranked before any farther one).
std::optional<double> NurbsClosestParameterSearch::State::near_end_answer(Vec3 q, bool hull_proof)
{
    ClosestStepBound& b = step_bound();
    if (!b.usable()) return std::nullopt;
    // The nearer end sample, as the point of each end checked above gives it.
    const bool from_end = distance_squared(last_even_point(), q) < distance_squared(start->sample, q);
    // The samples near that end are mostly all that is read: they are taken
    // alone first, while the whole list is not made yet.
    constexpr std::uint64_t kNearEvens = 8;
    know_count();
    if (parameters.empty() && count > 2 * kNearEvens) {
        const std::vector<ClosestSampleAt> near =
            closest_sample_parameters_near(c(), t0, t1, count, knots, from_end, kNearEvens);
        const NearEnd found = near_end_from(q, hull_proof, from_end, near, !from_end, from_end);
        if (!found.wider) return found.answer;
    }
    return near_end_from(q, hull_proof, from_end, sample_parameters_once(), true, true).answer;
}

NurbsClosestParameterSearch::State::NearEnd NurbsClosestParameterSearch::State::near_end_from(
    Vec3 q, bool hull_proof, bool from_end, std::span<const ClosestSampleAt> at, bool starts, bool ends)
{
    const std::size_t last = at.size() - 1;
    // The domain's first and last samples, where these hold them.
    const auto first_sample = [&](std::size_t i) { return starts && i == 0; };
    const auto last_sample = [&](std::size_t i) { return ends && i == last; };
    // The whole list's last parameter, the last even sample's.
    const double n = static_cast<double>(count);
    if (!(t0 + n * (t1 - t0) / n <= t1)) return {};
    if (at.size() < 5) return {std::nullopt, !(starts && ends)};
    ClosestStepBound& b = step_bound();
    const std::size_t e = from_end ? last : 0;
    const CurveSample end_sample = curve_sample(c(), points, at[e]);
    const double de = distance_squared(end_sample.after.point, q);
    if (!(de > 0.0 && de < std::numeric_limits<double>::infinity())) return {};
    const std::optional<BlendRounding> rounding = hull_rounding(q);
    if (!rounding) return {};
    ClosestStepBound::Anchor a = b.anchor(at[e].t, end_sample.after.point, q, 0, t1 - t0);
    if (!a.set) return {};
    const double s = a.s;
    // The knot spans beyond the anchor's own, on the far side.
    if (from_end) {
        if (a.own_lo > t0 && !stretch_farther_than(c(), *rounding, t0, t1, t0, std::nextafter(a.own_lo, t0), q, de))
            return {};
    } else if (a.own_hi < t1 && !stretch_farther_than(c(), *rounding, t0, t1, a.own_hi, t1, q, de)) {
        return {};
    }
    // The sample nearest the end whose parameter, and every one beyond it,
    // the bound proves farther.
    const auto proved = [&](double x) {
        if (from_end) return a.own_lo <= x && x < a.own_hi && s - x > 2.0 * a.own_down;
        return a.own_lo <= x && (x < a.own_hi || a.own_hi == t1) && x - s > 2.0 * a.own_up;
    };
    std::size_t m = e;
    for (std::size_t k = 1; k < last; ++k) {
        const std::size_t i = from_end ? last - k : k;
        if (proved(at[i].t)) {
            m = i;
            break;
        }
    }
    // None proved among these: more of them may show one.
    if (m == e) return {std::nullopt, !(starts && ends)};
    if (first_sample(m) || last_sample(m)) return {};
    // The samples from one before m to the end, in order.
    const std::size_t lo = from_end ? m - 1 : 0, hi = from_end ? last : m + 1;
    std::vector<CurveSample> window;
    window.reserve(hi - lo + 1);
    std::vector<Sample> seen;
    seen.reserve(hi - lo + 1);
    for (std::size_t i = lo; i <= hi; ++i) {
        window.push_back(i == e ? end_sample : curve_sample(c(), points, at[i]));
        seen.push_back(sample_from(window.back(), q, first_sample(i), last_sample(i)));
    }
    const auto sample = [&](std::size_t i) -> const Sample& { return seen[i - lo]; };
    // No other even sample as near: beyond the window they are proved
    // farther; the first on ties is the nearest.
    for (std::size_t i = lo; i <= hi; ++i) {
        if (i == e || !at[i].even) continue;
        if (from_end ? !(sample(i).d > de) : sample(i).d < de) return {};
    }
    if (closed_ends()) return {};
    // The candidates whose stretches reach past the proved samples.
    const auto minimum = [&](std::size_t i) {
        if (first_sample(i) || last_sample(i)) return false;
        const Sample& x = sample(i);
        return at[i].knot ? !std::isnan(x.d) && !x.rises_before && !x.falls_after
                          : x.d < sample(i - 1).d && x.d <= sample(i + 1).d;
    };
    std::vector<Candidate> near;
    const std::size_t min_lo = from_end ? m : 1, min_hi = from_end ? last - 1 : m;
    for (std::size_t i = min_lo; i <= min_hi; ++i) {
        if (minimum(i)) near.push_back({i - lo, i - 1 - lo, i + 1 - lo});
    }
    const std::size_t pair_lo = from_end ? m : 0, pair_hi = from_end ? last - 1 : m - 1;
    for (std::size_t i = pair_lo; i <= pair_hi; ++i) {
        if (!minimum(i) && !minimum(i + 1) && sample(i).falls_after && sample(i + 1).rises_before)
            near.push_back({(sample(i + 1).d < sample(i).d ? i + 1 : i) - lo, i - lo, i + 1 - lo});
    }
    if (near.size() > 1 || (near.size() == 1 && !(seen[near[0].at].d <= de))) return {};
    // Where the end sample lies at the domain's end, c.point's point there
    // is known (from the closedness test above).
    const Ends& domain_ends = end_points();
    const Vec3* end_point = nullptr;
    if (same_bits(at[e].t, from_end ? t1 : t0)) end_point = from_end ? &domain_ends.end : &domain_ends.start;
    // Its steps are kept only for a candidate to retrace.
    MeasuredSteps first_steps;
    std::pair<double, double> best = refine_parameter(points, q, at[e].t, de, &end_sample.after.point, t0, t1, count,
                                                      &b, near.empty() ? nullptr : &first_steps, nullptr, end_point);
    if (!(best.second > 0.0)) return {best.first};
    search_candidates(q, window.data(), seen.data(), near, first_steps, hull_proof, best);
    return {best.first};
}

NurbsClosestParameterSearch::NurbsClosestParameterSearch(const NurbsCurve& c, EndProof end, HullProof hull,
                                                         NearEndProof near_end)
    : curve_(&c), end_proof_(end == EndProof::used), hull_proof_(hull == HullProof::used),
      near_end_proof_(near_end == NearEndProof::used)
{
    const std::uint64_t n = c.control_points.size();
    // The domain ends come from a file unchecked; without them there is nothing to search.
    if (c.degree >= c.knots.size() || n >= c.knots.size()) {
        fallback_ = c.knots.empty() ? 0.0 : c.knots.front();
        return;
    }
    searchable_ = true;
}

NurbsClosestParameterSearch::State* NurbsClosestParameterSearch::state()
{
    if (!state_ && searchable_) {
        const NurbsCurve& c = *curve_;
        state_ = std::make_unique<State>(c);
        state_->t0 = c.knots[c.degree];
        state_->t1 = c.knots[c.control_points.size()];
    }
    return state_.get();
}

NurbsClosestParameterSearch::~NurbsClosestParameterSearch() = default;

double NurbsClosestParameterSearch::closest(Vec3 q)
{
    State* made = state();
    if (!made) return fallback_;
    State& st = *made;
    NurbsCurvePoints& points = st.points;
    const double t0 = st.t0, t1 = st.t1;
    // A point that is the curve's start, to the bit, by both ways the search
    // evaluates it: the start is the first sample, at distance zero, and no
    // search below ever moves off a sample at distance zero. Edge vertices
    // often are the first control point.
    // Both points depend on the curve alone, as do the ends below: each is
    // evaluated once per curve.
    if (!st.start) st.start = {points.point(t0), points.point_and_derivative(t0).point};
    if (distance_squared(st.start->point, q) == 0.0 && distance_squared(st.start->sample, q) == 0.0) return t0;
    if (end_proof_) {
        if (const std::optional<double> end = st.end_answer(q)) return *end;
    }
    // Once the samples are taken, the full search costs no more.
    if (near_end_proof_ && !st.samples_taken) {
        if (const std::optional<double> near_end = st.near_end_answer(q, hull_proof_)) return *near_end;
    }
    st.take_samples();
    MeasuredSteps first_steps;
    const std::uint64_t count = st.count;
    // The first search: from the nearest evenly spaced sample (the first on
    // ties), or from both ends of a closed curve whose nearest sample is an end.
    const auto [best_i, best_even_i] = samples_from(st.samples, q, st.seen);
    const std::vector<Sample>& samples = st.seen;
    const std::vector<CurveSample>& at = st.samples;
    std::pair<double, double> best;
    bool searched_from_ends = false;
    if (best_even_i == 0 || best_even_i == count) {
        const Ends& ends = st.end_points();
        const Vec3 start = ends.start, end = ends.end;
        if (st.closed_ends()) {
            // The nearest point may lie just across the seam: search from both ends.
            const auto from_start = refine_parameter(points, q, t0, distance_squared(start, q), &start, t0, t1, count,
                                                     &*st.bound, &first_steps, nullptr, &start);
            const auto from_end = refine_parameter(points, q, t1, distance_squared(end, q), &end, t0, t1, count,
                                                   &*st.bound, &first_steps, nullptr, &end);
            best = from_end.second < from_start.second ? from_end : from_start;
            searched_from_ends = true;
        }
    }
    if (!searched_from_ends) {
        best = refine_parameter(points, q, at[best_i].at.t, samples[best_i].d, &at[best_i].after.point, t0,
                                t1, count, &*st.bound, &first_steps);
    }

    // The nearest sample can lie on another stretch of the curve than the
    // nearest point (a curve that turns back, moves fast, or kinks), and the
    // first search, whose first steps span a whole sample spacing, can leave a
    // narrow dip. Every candidate minimum is searched between its neighbouring
    // samples, the best sample's included; the first answer stands unless one
    // of them is strictly nearer.
    // Nothing is strictly nearer than a point on the curve.
    if (!(best.second > 0.0)) return best.first;
    candidate_minima(at, st.seen, st.candidates, st.pairs);
    st.search_candidates(q, at.data(), samples.data(), st.candidates, first_steps, hull_proof_, best);
    return best.first;
}

const NurbsClosestParameterSearch::Ends* NurbsClosestParameterSearch::ends()
{
    State* made = state();
    return made ? &made->end_points() : nullptr;
}

bool NurbsClosestParameterSearch::within_size(double d, double factor)
{
    State* made = state();
    return made && made->within_size(d, factor);
}

bool NurbsClosestParameterSearch::sampled() const noexcept { return state_ && state_->samples_taken; }

void NurbsClosestParameterSearch::rebind(const NurbsCurve& copy)
{
    curve_ = &copy;
    if (state_) state_->rebind(copy);
}

void NurbsCurveVertexSearch::keep_copy()
{
    if (searched_ == &curve_) return;
    curve_ = *searched_;
    searched_ = &curve_;
    search_.rebind(curve_);
}

double NurbsCurveVertexSearch::closest(Vec3 q)
{
    const PointKey key = point_key(q);
    for (std::size_t i = 0; i < answer_count_; ++i) {
        if (answered_[i] == key) return answers_[i];
    }
    const double t = search_.closest(q);
    if (answer_count_ < kMostAnswers) {
        answered_[answer_count_] = key;
        answers_[answer_count_++] = t;
    }
    return t;
}

bool NurbsCurveVertexSearch::searches_copy_of(const NurbsCurve& c) const noexcept
{
    const auto same_list = [](std::span<const double> a, std::span<const double> b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same_bits(a[i], b[i])) return false;
        }
        return true;
    };
    if (searched_ == &c) return true;
    const NurbsCurve& own = *searched_;
    if (c.degree != own.degree || c.control_points.size() != own.control_points.size()) return false;
    for (std::size_t i = 0; i < c.control_points.size(); ++i) {
        if (point_key(c.control_points[i]) != point_key(own.control_points[i])) return false;
    }
    return same_list(c.weights, own.weights) && same_list(c.knots, own.knots);
}

double nurbs_curve_closest_parameter(const NurbsCurve& c, Vec3 q)
{
    return NurbsClosestParameterSearch(c).closest(q);
}

}  // namespace morvalden
