#pragma once
// Adaptive flattening of curves to polylines: a point function sampled on twelve
// equal spans, spans halved breadth-first where the curve leaves the chord by
// more than a tolerance relative to the curve's own size, then Douglas-Peucker.

#include <bit>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/flatten/douglas_peucker.h"
#include "core/flatten/parameter_sample.h"
#include "core/numeric.h"
#include "core/nurbs/curve.h"
#include "core/nurbs/curve_sample_size.h"
#include "core/transform.h"

namespace morvalden {

class NurbsCurveVertexSearch;

// One refinement run: passes of halving every span whose ends lie more than tol
// apart and whose middle point leaves the chord's midpoint by more than tol,
// until a pass changes nothing or `pass_limit` passes were made.
// `known(pass, span, t)` may give the point f(t) of the middle t of the span-th
// span of a pass (a pointer to it, or null), evaluated already; and
// `middle_within(ta, tb, tol)` may tell that the middle of a span surely stays
// within tol of its chord's midpoint, which leaves the span whole unevaluated.
// Neither may change an answer.
template <class PointFunction, class KnownMiddle, class MiddleWithin>
std::vector<ParameterSample> refine_parameter_samples(PointFunction&& f, std::vector<ParameterSample> samples, double tol,
                                                      int pass_limit, KnownMiddle&& known, MiddleWithin&& middle_within)
{
    std::vector<ParameterSample> next;
    for (int pass = 1;; ++pass) {
        next.clear();
        next.reserve(samples.size() * 2);
        bool changed = false;
        for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
            const ParameterSample& a = samples[i];
            const ParameterSample& b = samples[i + 1];
            next.push_back(a);
            if (!(length(b.point - a.point) > tol)) continue;
            if (middle_within(a.t, b.t, tol)) continue;
            const double m = (a.t + b.t) * 0.5;
            const Vec3* k = known(pass, i, m);
            const Vec3 pm = k ? *k : f(m);
            if (length(pm - (a.point + b.point) * 0.5) > tol) {
                next.push_back({m, pm});
                changed = true;
            }
        }
        if (!samples.empty()) next.push_back(samples.back());
        samples.swap(next);
        if (!changed || pass >= pass_limit) return samples;
    }
}

template <class PointFunction>
std::vector<ParameterSample> refine_parameter_samples(PointFunction&& f, std::vector<ParameterSample> samples, double tol,
                                                      int pass_limit)
{
    return refine_parameter_samples(
        f, std::move(samples), tol, pass_limit, [](int, std::size_t, double) -> const Vec3* { return nullptr; },
        [](double, double, double) { return false; });
}

// Samples of f from t0 to t1 (which may run downwards), refined and thinned;
// the first and last samples are those at t0 and t1. `middle_within` as for
// refine_parameter_samples.
template <class PointFunction, class MiddleWithin>
std::vector<ParameterSample> flatten_parameter_range(PointFunction&& f, double t0, double t1, MiddleWithin&& middle_within)
{
    static constexpr double kTwelfths[12] = {0.0 / 12, 1.0 / 12, 2.0 / 12, 3.0 / 12, 4.0 / 12,  5.0 / 12,
                                             6.0 / 12, 7.0 / 12, 8.0 / 12, 9.0 / 12, 10.0 / 12, 11.0 / 12};
    const double span = t1 - t0;
    std::vector<ParameterSample> samples;
    samples.reserve(13);
    for (double k : kTwelfths) samples.push_back({t0 + k * span, {}});
    samples.push_back({t0 + span, {}});

    for (ParameterSample& s : samples) s.point = f(s.t);
    // Every second of the size's nine parameters is usually a twelfth too
    // (0, 3, 6, 9, 12): its point is read back where the parameter is the same
    // to the bit, which gives the same point. The others (1, 3, 5, 7 eighths)
    // are evaluated here, as the size would, and kept: they are mostly the
    // middles of twelfths 1, 4, 7 and 10 to the bit, which the first pass of
    // the refinement would evaluate again.
    const double size_span = samples.back().t - t0;
    ParameterSample eighths[4];
    for (int j = 0; j < 4; ++j) {
        const double t = t0 + (2 * j + 1) * size_span / 8;
        eighths[j] = {t, f(t)};
    }
    const auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
    const auto known = [&](int k, double t) -> const Vec3* {
        const ParameterSample& s = k % 2 == 0 ? samples[static_cast<std::size_t>(3 * k / 2)] : eighths[k / 2];
        return same(s.t, t) ? &s.point : nullptr;
    };
    const double tol = curve_sample_size(f, t0, size_span, known) * 0.001;

    const auto known_middle = [&](int pass, std::size_t i, double t) -> const Vec3* {
        if (pass != 1 || i % 3 != 1) return nullptr;
        const ParameterSample& s = eighths[i / 3];
        return same(s.t, t) ? &s.point : nullptr;
    };
    samples = refine_parameter_samples(f, std::move(samples), tol, 8, known_middle, middle_within);
    return simplify_parameter_samples(samples, tol);
}

template <class PointFunction>
std::vector<ParameterSample> flatten_parameter_range(PointFunction&& f, double t0, double t1)
{
    return flatten_parameter_range(f, t0, t1, [](double, double, double) { return false; });
}

// (angle, point) samples of origin + r1 cos a x + r2 sin a y from a0 to a1.
std::vector<ParameterSample> flatten_ellipse_arc(const Frame& frame, double r1, double r2, double a0, double a1);

// Angles of a and b on the ellipse, the end angle moved so that the sweep runs in
// the given sense: (0, 2 pi] forwards, [-2 pi, 0) backwards; a full turn when a = b.
std::pair<double, double> ellipse_arc_angles(const Frame& frame, Vec3 a, Vec3 b, bool forward, double r1, double r2);

std::vector<Vec3> ellipse_arc_points_between(const Frame& frame, Vec3 a, Vec3 b, bool forward, double r1, double r2);

// Parameter ranges of a valid NURBS curve from the point a to the point b:
// the whole domain when a = b, two ranges through the seam of a closed curve.
std::vector<std::pair<double, double>> nurbs_range_between_points(const NurbsCurve& c, Vec3 a, Vec3 b, bool forward);

// The polyline of an edge's curve from its start vertex a to its end vertex b.
std::vector<Vec3> flatten_curve(const Curve& c, Vec3 a, Vec3 b, bool forward);

// The nearest parameters (nurbs_curve_closest_parameter) of the two vertices
// on the NURBS curve that flatten_curve searched for them; unset where it did
// not search: other kinds of curve, and vertices that meet, which take the
// whole domain. A reader that asks the same curve about the same points later
// keeps them, as each search runs over the whole curve.
struct VertexParameters {
    std::optional<double> a;
    std::optional<double> b;

    friend bool operator==(const VertexParameters&, const VertexParameters&) = default;
};
// The same polyline, with the parameters found on the way.
std::vector<Vec3> flatten_curve(const Curve& c, Vec3 a, Vec3 b, bool forward, VertexParameters& found);

// The same, the vertices searched by `shared` where it is given and searches
// c's NURBS curve, to the bit (NurbsCurveVertexSearch::searches_copy_of):
// each edge on one curve then reuses its samples and its answers.
std::vector<Vec3> flatten_curve(const Curve& c, Vec3 a, Vec3 b, bool forward, VertexParameters& found,
                                NurbsCurveVertexSearch* shared);

// Appends the points after C(ta) up to C(tb), halving spans whose middle point
// lies more than tol from the chord segment, to depth 12.
void flatten_curve_span(const Curve& c, int depth, double ta, double tb, double tol, std::vector<Vec3>& out);

}  // namespace morvalden
