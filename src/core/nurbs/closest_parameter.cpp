// Closest parameter on a NURBS curve: dense sampling, then a pattern search
// with halving steps from the best sample, then the same search again from
// every other place where the sampled distances show a minimum.

#include "core/nurbs/closest_parameter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/numeric.h"
#include "core/nurbs/curve_sample_size.h"

namespace morvalden {
namespace {

// More candidate minima than this are only seen on curves that wind around the
// point many times at nearly the same distance; the nearest of them are searched.
constexpr std::size_t kMaxCandidateSearches = 32;

// The slope of the distance at a sample is read from a point this fraction of
// the way to the neighbouring sample.
constexpr double kSlopeStep = 1e-6;

enum class SampleKind : unsigned char {
    even,   // one of the evenly spaced samples of the first search
    knot,   // an interior knot value: the curve may kink there
    inner,  // inside a knot span too short for the even samples
};

struct Sample {
    double t;
    double d;  // squared distance
    SampleKind kind;
    bool falls_after = false;    // d is smaller just after t
    bool rises_before = false;   // d is smaller just before t
};

double squared_distance_at(const NurbsCurve& c, Vec3 q, double t)
{
    return distance_squared(evaluate_nurbs_curve(c, t), q);
}

// The knot values and, in every knot span shorter than degree + 1 sample
// spacings, `degree` evenly spaced points of it, in parameter order. A short
// span can hold a whole turn of the curve that the even samples step over, and
// the squared distance of a point to a polynomial piece of degree p has at most
// p minima.
std::vector<Sample> span_samples(const NurbsCurve& c, Vec3 q, double t0, double t1, std::uint64_t count,
                                 const std::vector<double>& knots)
{
    std::vector<Sample> out;
    const double spacing = (t1 - t0) / static_cast<double>(count);
    const double pieces = static_cast<double>(c.degree) + 1.0;
    for (std::size_t j = 0; j <= knots.size(); ++j) {
        const double a = j == 0 ? t0 : knots[j - 1];
        const double b = j == knots.size() ? t1 : knots[j];
        if (j > 0) out.push_back({a, squared_distance_at(c, q, a), SampleKind::knot});
        if (!(b - a < pieces * spacing)) continue;
        for (std::uint64_t k = 1; k <= c.degree; ++k) {
            const double t = a + static_cast<double>(k) * (b - a) / pieces;
            out.push_back({t, squared_distance_at(c, q, t), SampleKind::inner});
        }
    }
    return out;
}

// The evenly spaced samples t0 + i (t1 - t0) / count, i = 0 .. count, merged
// with the span samples (which lie inside an ordered domain, and are none
// otherwise), each with the direction in which the distance moves.
std::vector<Sample> curve_samples(const NurbsCurve& c, Vec3 q, double t0, double t1, std::uint64_t count,
                                  const std::vector<double>& knots)
{
    std::vector<Sample> even;
    even.reserve(count + 1);
    for (std::uint64_t i = 0; i <= count; ++i) {
        const double t = i == 0 ? t0 : t0 + static_cast<double>(i) * (t1 - t0) / static_cast<double>(count);
        even.push_back({t, squared_distance_at(c, q, t), SampleKind::even});
    }
    const std::vector<Sample> spans = span_samples(c, q, t0, t1, count, knots);
    std::vector<Sample> out(even.size() + spans.size());
    std::merge(even.begin(), even.end(), spans.begin(), spans.end(), out.begin(),
               [](const Sample& x, const Sample& y) { return x.t < y.t; });

    const std::size_t last = out.size() - 1;
    for (std::size_t i = 0; i <= last; ++i) {
        Sample& s = out[i];
        if (i < last) {
            const double after = squared_distance_at(c, q, s.t + (out[i + 1].t - s.t) * kSlopeStep);
            s.falls_after = after < s.d;
            // Away from kinks the slope before a sample is the slope after it.
            s.rises_before = after > s.d;
        }
        if (i > 0 && (i == last || s.kind == SampleKind::knot)) {
            s.rises_before = squared_distance_at(c, q, s.t - (s.t - out[i - 1].t) * kSlopeStep) < s.d;
        }
    }
    return out;
}

// A place to search again: from sample `at`, between samples lo and hi.
struct Candidate {
    std::size_t at;
    std::size_t lo;
    std::size_t hi;
};

// Samples nearer than their neighbours, searched between them; knots (where a
// kink parts two basins) on each side on its own; and the sample intervals
// not next to those where the distance falls after the first sample and rises
// before the second, so that a minimum between two samples counts even when
// neither is nearer than its neighbours. Nearest first, at most
// kMaxCandidateSearches. A NaN distance is never a candidate, so the sort sees
// numbers only.
std::vector<Candidate> candidate_minima(const std::vector<Sample>& s)
{
    std::vector<Candidate> out;
    const std::size_t last = s.size() - 1;
    // covered[i]: the interval from sample i to i + 1 is searched already.
    std::vector<bool> covered(last, false);
    for (std::size_t i = 0; i <= last; ++i) {
        const bool below_previous = i == 0 ? !std::isnan(s[i].d) : s[i].d < s[i - 1].d;
        const bool not_above_next = i == last ? !std::isnan(s[i].d) : s[i].d <= s[i + 1].d;
        const std::size_t lo = i == 0 ? i : i - 1, hi = i == last ? i : i + 1;
        const bool two_sided = s[i].kind != SampleKind::knot && below_previous && not_above_next;
        if (two_sided || (s[i].kind == SampleKind::knot && below_previous)) {
            out.push_back({i, lo, two_sided ? hi : i});
            if (i > 0) covered[i - 1] = true;
        }
        if (two_sided || (s[i].kind == SampleKind::knot && not_above_next)) {
            if (!two_sided) out.push_back({i, i, hi});
            if (i < last) covered[i] = true;
        }
    }
    for (std::size_t i = 0; i < last; ++i) {
        if (covered[i] || !s[i].falls_after || !s[i + 1].rises_before) continue;
        out.push_back({s[i + 1].d < s[i].d ? i + 1 : i, i, i + 1});
    }
    const auto nearer = [&s](const Candidate& a, const Candidate& b) {
        return s[a.at].d < s[b.at].d || (s[a.at].d == s[b.at].d && a.at < b.at);
    };
    if (out.size() > kMaxCandidateSearches) {
        std::partial_sort(out.begin(), out.begin() + kMaxCandidateSearches, out.end(), nearer);
        out.resize(kMaxCandidateSearches);
    }
    return out;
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
    double h = (t1 - t0) / static_cast<double>(sample_count);
    const double lo = std::min(t0, t1), hi = std::max(t0, t1);
    double best_t = t, best_d = d;
    for (int iteration = 0; iteration < 40; ++iteration) {
        const double s = best_t;
        const double a = clamp_value(s - h, lo, hi);
        const double da = squared_distance_at(c, q, a);
        if (da < best_d) {
            best_t = a;
            best_d = da;
        }
        const double b = clamp_value(s + h, lo, hi);
        const double db = squared_distance_at(c, q, b);
        if (db < best_d) {
            best_t = b;
            best_d = db;
        }
        h *= 0.5;
    }
    return {best_t, best_d};
}

double nurbs_curve_closest_parameter(const NurbsCurve& c, Vec3 q)
{
    const std::uint64_t n = c.control_points.size();
    // The domain ends come from a file unchecked; without them there is nothing to search.
    if (c.degree >= c.knots.size() || n >= c.knots.size()) return c.knots.empty() ? 0.0 : c.knots.front();
    const double t0 = c.knots[c.degree], t1 = c.knots[n];
    const std::vector<double> knots = nurbs_curve_interior_knots(c);
    const std::uint64_t count = nurbs_closest_sample_count(knots.size());
    const std::vector<Sample> samples = curve_samples(c, q, t0, t1, count, knots);

    // The first search: from the nearest evenly spaced sample (the first on
    // ties), or from both ends of a closed curve whose nearest sample is an end.
    std::size_t best_i = 0;
    std::uint64_t even_i = 0, best_even_i = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i].kind != SampleKind::even) continue;
        ++even_i;
        if (samples[i].d < samples[best_i].d) {
            best_i = i;
            best_even_i = even_i;
        }
    }
    std::pair<double, double> best;
    bool searched_from_ends = false;
    if (best_even_i == 0 || best_even_i == count) {
        const double size = nurbs_curve_sample_size(c, t0, t1);
        const Vec3 start = evaluate_nurbs_curve(c, t0), end = evaluate_nurbs_curve(c, t1);
        if (distance(end, start) <= size * 1e-9) {
            // The nearest point may lie just across the seam: search from both ends.
            const auto from_start = refine_nurbs_curve_parameter(c, q, t0, distance_squared(start, q), t0, t1, count);
            const auto from_end = refine_nurbs_curve_parameter(c, q, t1, distance_squared(end, q), t0, t1, count);
            best = from_end.second < from_start.second ? from_end : from_start;
            searched_from_ends = true;
        }
    }
    if (!searched_from_ends) {
        best = refine_nurbs_curve_parameter(c, q, samples[best_i].t, samples[best_i].d, t0, t1, count);
    }

    // The nearest sample can lie on another stretch of the curve than the
    // nearest point (a curve that turns back, moves fast, or kinks), and the
    // first search, whose first steps span a whole sample spacing, can leave a
    // narrow dip. Every candidate minimum is searched between its neighbouring
    // samples, the best sample's included; the first answer stands unless one
    // of them is strictly nearer.
    for (const Candidate& m : candidate_minima(samples)) {
        const Sample& s = samples[m.at];
        const auto found = refine_nurbs_curve_parameter(c, q, s.t, s.d, samples[m.lo].t, samples[m.hi].t, 2);
        if (found.second < best.second) best = found;
    }
    return best.first;
}

}  // namespace morvalden
